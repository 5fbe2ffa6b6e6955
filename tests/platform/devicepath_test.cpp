#include "platform/files/files.h"
#include "platform/kernel/lasterror.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/openwatch.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::PathStatus;

struct Mapped {
    PathStatus status;
    std::string host;
};

Mapped map(std::u16string_view path)
{
    Mapped m;
    m.status = platform::mapDevicePath(path, m.host);
    return m;
}

class DevicePath : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    std::string host(const std::string& relative) const { return root.path() + "/" + relative; }
};

TEST_F(DevicePath, ResolvesEveryComponentWithoutCase)
{
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\maps\\X.fsr", "x"));
    ASSERT_TRUE(root.writeFile(u"\\Windows\\Kelpo.ini", "k"));

    struct Case {
        std::u16string_view device;
        PathStatus status;
        std::string host;
    } cases[] = {
        { u"\\STORAGE CARD\\Maps\\x.FSR", PathStatus::Ok, "Storage Card/maps/X.fsr" },
        { u"/storage card/MAPS/x.fsr", PathStatus::Ok, "Storage Card/maps/X.fsr" },
        { u"windows\\KELPO.INI", PathStatus::Ok, "Windows/Kelpo.ini" },
        { u"\\Windows\\\\.\\kelpo.ini", PathStatus::Ok, "Windows/Kelpo.ini" },
        { u"\\Storage Card\\Maps\\..\\..\\windows\\kelpo.ini", PathStatus::Ok, "Windows/Kelpo.ini" },
        // A missing last component keeps its spelling; the folder is still resolved.
        { u"\\storage card\\MAPS\\New.Fsr", PathStatus::NotFound, "Storage Card/maps/New.Fsr" },
        { u"\\Storage Card\\nomaps\\x.fsr", PathStatus::PathNotFound, "Storage Card/nomaps/x.fsr" },
        // A file used as a folder is a missing path.
        { u"\\Windows\\Kelpo.ini\\x", PathStatus::PathNotFound, "Windows/Kelpo.ini/x" },
    };
    for (const Case& c : cases) {
        Mapped m = map(c.device);
        EXPECT_EQ(m.status, c.status) << std::string(c.device.begin(), c.device.end());
        EXPECT_EQ(m.host, host(c.host)) << std::string(c.device.begin(), c.device.end());
    }
    EXPECT_EQ(map(u"\\").status, PathStatus::Ok);
    EXPECT_EQ(map(u"\\").host, root.path());
}

TEST_F(DevicePath, ComparesNamesInUpperCase)
{
    // Names match when their upper-case forms do: the final sigma and the sigma are both "Σ";
    // "ß" is its own upper case and never "SS".
    ASSERT_TRUE(root.writeFile(u"\\σοφος.txt", "s"));
    ASSERT_TRUE(root.writeFile(u"\\Straße\\ΦΩΣ.txt", "f"));
    struct Case {
        std::u16string_view device;
        PathStatus status;
        std::string host;
    } cases[] = {
        { u"\\ΣΟΦΟΣ.TXT", PathStatus::Ok, "σοφος.txt" },
        { u"\\σοφοσ.txt", PathStatus::Ok, "σοφος.txt" },
        { u"\\ΣΟΦΟς.Txt", PathStatus::Ok, "σοφος.txt" },
        { u"\\STRAßE\\φως.TXT", PathStatus::Ok, "Straße/ΦΩΣ.txt" },
        { u"\\straße\\φωσ.txt", PathStatus::Ok, "Straße/ΦΩΣ.txt" },
        { u"\\STRASSE\\φως.txt", PathStatus::PathNotFound, "STRASSE/φως.txt" },
        { u"\\ΣΟΦΟ.TXT", PathStatus::NotFound, "ΣΟΦΟ.TXT" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.device));
        // Twice: the second lookup goes through the remembered spelling.
        for (int pass = 0; pass < 2; ++pass) {
            Mapped m = map(c.device);
            EXPECT_EQ(m.status, c.status);
            EXPECT_EQ(m.host, host(c.host));
        }
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\ΣΟΦΟΣ.*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"σοφος.txt");
    FindClose(find);
}

TEST_F(DevicePath, NeverLeavesTheRoot)
{
    for (std::u16string_view path :
        { u"..\\..\\etc\\passwd", u"\\..", u"/a/../../etc", u"\\Windows\\..\\..\\x" })
        EXPECT_EQ(map(path).status, PathStatus::AccessDenied) << std::string(path.begin(), path.end());

    ASSERT_TRUE(root.makeDir(u"\\Inside"));
    ASSERT_EQ(symlink("/etc", host("out").c_str()), 0);
    ASSERT_EQ(symlink("Inside", host("in").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent-target", host("dangling").c_str()), 0);
    EXPECT_EQ(map(u"\\OUT\\passwd").status, PathStatus::AccessDenied);
    EXPECT_EQ(map(u"\\out").status, PathStatus::AccessDenied);
    EXPECT_EQ(map(u"\\dangling").status, PathStatus::AccessDenied);
    EXPECT_EQ(map(u"\\in\\file").status, PathStatus::NotFound);

    // A search does not show links that lead outside either.
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_EQ(names, (std::vector<std::u16string> { u"in", u"Inside" }));
    EXPECT_EQ(
        CreateFileW(u"\\out\\passwd", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    platform::setLastErrorFromPathStatus(PathStatus::AccessDenied);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(DevicePath, RejectsNamesTheDeviceForbids)
{
    const std::u16string_view names[] = { u"", u"\\a:b", u"\\a*", u"\\a?b", u"\\x\\a|b",
        std::u16string_view(u"\\a\0b", 4), std::u16string_view(u"\\a\xD800", 3) };
    for (std::u16string_view path : names)
        EXPECT_EQ(map(path).status, PathStatus::Invalid);
}

TEST_F(DevicePath, FindsANewFileAtOnceAfterACachedLookup)
{
    ASSERT_TRUE(root.writeFile(u"\\Dir\\Data.BIN", "1"));
    EXPECT_EQ(map(u"\\dir\\data.bin").host, host("Dir/Data.BIN"));

    // Replace the file by one spelled differently: the cached spelling is stale.
    ASSERT_EQ(unlink(host("Dir/Data.BIN").c_str()), 0);
    EXPECT_EQ(map(u"\\dir\\data.bin").status, PathStatus::NotFound);
    ASSERT_TRUE(root.writeFile(u"\\Dir\\DATA.bin", "2"));
    Mapped m = map(u"\\dir\\data.bin");
    EXPECT_EQ(m.status, PathStatus::Ok);
    EXPECT_EQ(m.host, host("Dir/DATA.bin"));

    // Non-ASCII names fold too.
    ASSERT_TRUE(root.writeFile(u"\\Dir\\Müller.txt", "3"));
    EXPECT_EQ(map(u"\\DIR\\MÜLLER.TXT").host, host("Dir/Müller.txt"));
}

// The lookup keeps the listings of the folders it scanned: names added,
// removed or re-cased in a folder after its listing was taken, by the program
// or outside it, are followed all the same, and a folder replaced by another
// of the same name is listed afresh. A listing is kept only once the folder's
// times are 100 ms old, so each change is given longer than that to settle
// before the lookup that must see it.
TEST_F(DevicePath, KeptFolderListingsFollowTheirFolders)
{
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    ASSERT_TRUE(root.writeFile(u"\\Maps\\Alpha.lvl", "a"));
    testsupport::OpenWatch scans(root.path(), "Maps", testsupport::OpenWatch::Kind::Folder);
    ASSERT_TRUE(scans.watching());
    settle();
    EXPECT_EQ(map(u"\\maps\\ALPHA.LVL").host, host("Maps/Alpha.lvl"));
    EXPECT_EQ(scans.take(), 1);
    EXPECT_EQ(map(u"\\maps\\BETA.LVL").status, PathStatus::NotFound);
    EXPECT_EQ(scans.take(), 0) << "the listing was not kept";

    // Set back an hour, as a folder untouched for long is.
    const timespec past[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
    struct Step {
        const char* what;
        std::function<bool()> change;
        std::u16string_view device;
        PathStatus status;
        std::string host;
    };
    const std::vector<Step> steps = {
        { "added outside", [&] { return root.writeFile(u"\\Maps\\Beta.lvl", "b"); }, u"\\MAPS\\beta.LVL",
            PathStatus::Ok, "Maps/Beta.lvl" },
        { "re-cased outside",
            [&] { return rename(host("Maps/Beta.lvl").c_str(), host("Maps/BETA.lvl").c_str()) == 0; },
            u"\\maps\\Beta.Lvl", PathStatus::Ok, "Maps/BETA.lvl" },
        { "removed outside", [&] { return unlink(host("Maps/Alpha.lvl").c_str()) == 0; },
            u"\\maps\\alpha.lvl", PathStatus::NotFound, "Maps/alpha.lvl" },
        { "added by the program",
            [&] {
                HANDLE h
                    = CreateFileW(u"\\Maps\\Gamma.LVL", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
                return h != INVALID_HANDLE_VALUE && CloseHandle(h);
            },
            u"\\MAPS\\gamma.lvl", PathStatus::Ok, "Maps/Gamma.LVL" },
        { "folder replaced",
            [&] {
                return rename(host("Maps").c_str(), host("Old").c_str()) == 0
                    && root.writeFile(u"\\Maps\\Delta.lvl", "d")
                    && utimensat(AT_FDCWD, host("Maps").c_str(), past, 0) == 0;
            },
            u"\\maps\\DELTA.lvl", PathStatus::Ok, "Maps/Delta.lvl" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        settle();
        scans.take();
        const Mapped m = map(step.device);
        EXPECT_EQ(m.status, step.status);
        EXPECT_EQ(m.host, host(step.host));
        EXPECT_EQ(scans.take(), 1) << "the changed folder was not listed again";
        // The new listing is kept in its turn.
        EXPECT_EQ(map(u"\\maps\\none.lvl").status, PathStatus::NotFound);
        EXPECT_EQ(scans.take(), 0) << "the listing was not kept";
    }
}

// Mapped folders are remembered; a lookup under one that fails checks the
// folder again, so renames and removals, by the program or outside it, are
// followed at once.
TEST_F(DevicePath, RememberedFoldersFollowRenamesAndRemovals)
{
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\Maps\\Europe\\A.fsr", "a"));
    const std::u16string_view europe = u"\\storage card\\MAPS\\europe\\a.FSR";
    const std::u16string_view eu = u"\\storage card\\MAPS\\eu\\a.FSR";
    EXPECT_EQ(map(europe).host, host("Storage Card/Maps/Europe/A.fsr"));
    EXPECT_EQ(map(europe).host, host("Storage Card/Maps/Europe/A.fsr"));

    // Renamed by the program.
    ASSERT_TRUE(MoveFileW(u"\\Storage Card\\Maps\\Europe", u"\\Storage Card\\Maps\\EU"));
    EXPECT_EQ(map(europe).status, PathStatus::PathNotFound);
    EXPECT_EQ(map(eu).host, host("Storage Card/Maps/EU/A.fsr"));

    // Renamed outside the program to another case of the same name; a missing
    // file there is missing with its folder resolved.
    ASSERT_EQ(rename(host("Storage Card/Maps/EU").c_str(), host("Storage Card/Maps/eU").c_str()), 0);
    EXPECT_EQ(map(eu).host, host("Storage Card/Maps/eU/A.fsr"));
    Mapped missing = map(u"\\STORAGE CARD\\maps\\EU\\New.fsr");
    EXPECT_EQ(missing.status, PathStatus::NotFound);
    EXPECT_EQ(missing.host, host("Storage Card/Maps/eU/New.fsr"));

    // Removed outside the program, then made again under another case.
    ASSERT_EQ(unlink(host("Storage Card/Maps/eU/A.fsr").c_str()), 0);
    ASSERT_EQ(rmdir(host("Storage Card/Maps/eU").c_str()), 0);
    EXPECT_EQ(map(eu).status, PathStatus::PathNotFound);
    EXPECT_EQ(map(eu).status, PathStatus::PathNotFound);
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\Maps\\Eu\\A.fsr", "b"));
    EXPECT_EQ(map(eu).host, host("Storage Card/Maps/Eu/A.fsr"));

    // Replaced outside the program by a file of the same name.
    ASSERT_EQ(unlink(host("Storage Card/Maps/Eu/A.fsr").c_str()), 0);
    ASSERT_EQ(rmdir(host("Storage Card/Maps/Eu").c_str()), 0);
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\Maps\\Eu", "file"));
    EXPECT_EQ(map(eu).status, PathStatus::PathNotFound);
}

TEST(PlatformOptions, RemovesRootAndProgramOnly)
{
    std::string previousRoot = platform::deviceRoot();
    char a0[] = "prog", a1[] = "--root", a2[] = "/tmp/dev", a3[] = "-x", a4[] = "--program=\\Windows\\t.exe",
         a5[] = "--rooted", a6[] = "last";
    char* argv[] = { a0, a1, a2, a3, a4, a5, a6, nullptr };
    int argc = 7;
    EXPECT_TRUE(platform::takePlatformOptions(argc, argv));
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[1], "-x");
    EXPECT_STREQ(argv[2], "--rooted");
    EXPECT_STREQ(argv[3], "last");
    EXPECT_EQ(argv[4], nullptr);
    EXPECT_EQ(platform::deviceRoot(), "/tmp/dev");
    EXPECT_EQ(platform::programPath(), u"\\Windows\\t.exe");

    // A default does not override a path that was given.
    platform::setDefaultProgramPath(u"\\Other.exe");
    EXPECT_EQ(platform::programPath(), u"\\Windows\\t.exe");

    char b0[] = "prog", b1[] = "--root";
    char* argv2[] = { b0, b1, nullptr };
    argc = 2;
    EXPECT_FALSE(platform::takePlatformOptions(argc, argv2));
    EXPECT_EQ(argc, 1);
    platform::setDeviceRoot(previousRoot);
}

TEST(ModuleFileName, CopiesOrCutsShortAtTheBuffer)
{
    platform::setProgramPath(u"\\Windows\\trekko.exe");
    WCHAR buffer[64];
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 64), 19u);
    EXPECT_EQ(std::u16string(buffer), u"\\Windows\\trekko.exe");

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
    EXPECT_EQ(std::u16string(buffer), u"\\Win");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(DevicePath, AtomicReplaceLeavesOnlyTheNewFile)
{
    ASSERT_TRUE(root.writeFile(u"\\a.ini", "old"));
    ASSERT_EQ(chmod(host("a.ini").c_str(), 0640), 0);
    EXPECT_TRUE(platform::replaceFileAtomically(host("a.ini"), "new content"));
    EXPECT_EQ(root.readFile(u"\\a.ini"), "new content");
    struct stat st;
    ASSERT_EQ(stat(host("a.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_TRUE(platform::replaceFileAtomically(host("b.ini"), ""));
    EXPECT_EQ(root.readFile(u"\\b.ini"), "");

    // A rename that fails (the target is a folder) leaves the folder and no
    // temporary file behind.
    ASSERT_TRUE(root.makeDir(u"\\c.ini"));
    EXPECT_FALSE(platform::replaceFileAtomically(host("c.ini"), "x"));
    EXPECT_FALSE(platform::replaceFileAtomically(host("missing/d.ini"), "x"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    int entries = 0;
    DIR* dir = opendir(root.path().c_str());
    while (dirent* e = readdir(dir))
        entries += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 3); // a.ini, b.ini, c.ini
}

} // namespace
