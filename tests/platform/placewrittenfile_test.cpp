#include "platform/files/atomicfile.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file written beside another takes its place where DeleteFileW and
// MoveFileW would let the other go; where they would not, both stay as they
// were.
TEST(PlaceWrittenFile, TakesTheOldFilesPlaceOnlyWhereItMayGo)
{
    constexpr DWORD kNone = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        const char* old; // null: no old file; "": a folder in its place
        bool readOnly;
        DWORD handleShare; // a handle held on the old file, kNone for none
        DWORD error; // ERROR_SUCCESS when the written file takes the place
    };
    const Case cases[] = {
        { "no old file", nullptr, false, kNone, ERROR_SUCCESS },
        { "an old file", "old", false, kNone, ERROR_SUCCESS },
        { "read-only", "old", true, kNone, ERROR_ACCESS_DENIED },
        { "a folder", "", false, kNone, ERROR_ACCESS_DENIED },
        { "a handle sharing reading", "old", false, FILE_SHARE_READ, ERROR_SHARING_VIOLATION },
        { "a handle sharing deletion", "old", false, FILE_SHARE_READ | FILE_SHARE_DELETE, ERROR_SUCCESS },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(root.writeFile(u"\\a.xls.new", "new"));
        if (c.old && *c.old) {
            ASSERT_TRUE(root.writeFile(u"\\a.xls", c.old));
        } else if (c.old) {
            ASSERT_TRUE(root.makeDir(u"\\a.xls"));
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\a.xls", FILE_ATTRIBUTE_READONLY));
        }
        HANDLE handle = c.handleShare == kNone
            ? INVALID_HANDLE_VALUE
            : CreateFileW(u"\\a.xls", GENERIC_READ, c.handleShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(handle == INVALID_HANDLE_VALUE, c.handleShare == kNone);

        SetLastError(ERROR_SUCCESS);
        const bool placed
            = platform::placeWrittenFile(root.hostPath(u"\\a.xls.new"), root.hostPath(u"\\a.xls"));
        EXPECT_EQ(placed, c.error == ERROR_SUCCESS);
        EXPECT_EQ(GetLastError(), c.error);
        if (placed) {
            EXPECT_EQ(root.readFile(u"\\a.xls"), "new");
            EXPECT_FALSE(root.readFile(u"\\a.xls.new"));
        } else {
            EXPECT_EQ(root.readFile(u"\\a.xls.new"), "new");
            if (c.old && *c.old) {
                EXPECT_EQ(root.readFile(u"\\a.xls"), c.old);
            }
        }
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        SetFileAttributesW(u"\\a.xls", FILE_ATTRIBUTE_NORMAL);
    }
}

std::string hostBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder on another file system than the device root, for a link that
// leads there; empty when the machine has none at hand.
std::string folderOnAnotherFileSystem(const std::string& root)
{
    struct stat rootStat;
    struct stat shmStat;
    if (::stat(root.c_str(), &rootStat) != 0 || ::stat("/dev/shm", &shmStat) != 0
        || rootStat.st_dev == shmStat.st_dev)
        return {};
    std::string folder = "/dev/shm/trekko-place-XXXXXX";
    return ::mkdtemp(folder.data()) ? folder : std::string();
}

// A spreadsheet whose name is a symbolic link is written where the link
// leads: the link stays, on the same file system as on another one.
TEST(PlaceWrittenFile, WritesThroughASymbolicLink)
{
    testsupport::TempDeviceRoot root;
    const std::string top = root.path();
    struct Case {
        const char* what;
        std::string folder; // where the link's file lies
    };
    const Case cases[] = {
        { "same file system", top + "/real" },
        { "another file system", folderOnAnotherFileSystem(top) },
    };
    // The folder on the other file system goes with the test, however it ends.
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
    } removeOther { cases[1].folder };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder.empty())
            GTEST_SKIP() << "no second file system at hand (/dev/shm)"; // the last case
        std::filesystem::create_directories(c.folder);
        std::filesystem::remove(top + "/a.xls");
        {
            std::ofstream(c.folder + "/a.xls", std::ios::binary) << "old";
        }
        ASSERT_EQ(::symlink((c.folder + "/a.xls").c_str(), (top + "/a.xls").c_str()), 0);
        ASSERT_TRUE(root.writeFile(u"\\a.xls.new", "new"));

        ASSERT_TRUE(platform::placeWrittenFile(top + "/a.xls.new", top + "/a.xls")) << GetLastError();
        struct stat st;
        ASSERT_EQ(::lstat((top + "/a.xls").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(hostBytes(c.folder + "/a.xls"), "new");
        EXPECT_FALSE(root.readFile(u"\\a.xls.new"));
        // Nothing is left beside the file: no temporary, no copy.
        for (const auto& entry : std::filesystem::directory_iterator(c.folder))
            EXPECT_EQ(entry.path().filename(), "a.xls");
    }
}

} // namespace
