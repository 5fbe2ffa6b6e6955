// A folder replaced in one step: its hidden folders' names, the exchange and
// its undoing, the mode the umask gives, and what a new install removes of
// the installs before it.
#include "platform/files/folderinstall.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(FolderInstall, TellsTheNamesOfItsHiddenFolders)
{
    const struct {
        const char* name;
        bool install;
    } cases[] = {
        { ".town.init-a1B2c3", true },
        { ".town.old-Z9y8X7", true },
        { ".my.town.init-000000", true },
        { ".town.init-a1B2c", false }, // five characters
        { ".town.init-a1B2c3d", false }, // seven
        { ".town.init-a1B2_3", false },
        { "town.init-a1B2c3", false }, // not hidden
        { "..init-a1B2c3", false }, // no name
        { ".town.tmp-a1B2c3", false },
        { ".town", false },
        { ".", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::isFolderInstallName(std::string_view(c.name)), c.install) << c.name;
        const std::string name = c.name;
        EXPECT_EQ(platform::isFolderInstallName(std::u16string(name.begin(), name.end())), c.install)
            << c.name;
    }
}

TEST(FolderInstall, TellsTheNameOfItsLock)
{
    const struct {
        const char* name;
        bool lock;
    } cases[] = {
        { ".town.lock", true },
        { ".Town.LOCK", true }, // the device's names know no case
        { ".my.town.lock", true },
        { "..lock", false }, // no name
        { "town.lock", false }, // not hidden
        { ".town.locks", false },
        { ".townlock", false },
        { ".lock", false },
        { ".town.init-a1B2c3", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isFolderInstallLockName(c.name), c.lock) << c.name;
}

// The new folder goes in with an exchange; an install that ends without its
// commit puts the old folder back, one that commits removes it.
TEST(FolderInstall, ExchangesTheFolderAndUndoesAnInstallNotCommitted)
{
    testsupport::TempHostDir dir;
    const fs::path target = fs::path(dir.path()) / "town";
    writeText(target / "maps" / "town.lvl", "old");
    const mode_t umaskBefore = ::umask(027);
    for (const bool commit : { false, true }) {
        std::string copy;
        {
            platform::FolderInstall install;
            ASSERT_TRUE(install.begin(target.string()));
            copy = install.copyPath();
            EXPECT_EQ(fs::path(copy).parent_path(), target.parent_path());
            EXPECT_TRUE(platform::isFolderInstallName(fs::path(copy).filename().string())) << copy;
            struct stat st { };
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0750u);
            writeText(fs::path(copy) / "maps" / "town.lvl", "new");
            ASSERT_TRUE(install.place());
            EXPECT_EQ(readText(target / "maps" / "town.lvl"), "new");
            EXPECT_EQ(readText(fs::path(copy) / "maps" / "town.lvl"), "old");
            if (commit)
                install.commit();
        }
        EXPECT_EQ(readText(target / "maps" / "town.lvl"), commit ? "new" : "old") << commit;
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string> { "town" }) << commit;
    }
    // A folder new to its parent is renamed into place.
    {
        platform::FolderInstall install;
        ASSERT_TRUE(install.begin((fs::path(dir.path()) / "fresh").string()));
        writeText(fs::path(install.copyPath()) / "a.txt", "a");
        ASSERT_TRUE(install.place());
        install.commit();
    }
    ::umask(umaskBefore);
    EXPECT_EQ(readText(fs::path(dir.path()) / "fresh" / "a.txt"), "a");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> { "fresh", "town" }));
}

// What installs that were killed left goes at the next install of the same
// folder, their lock file too; the folders of other folders and names that
// only look alike stay. Where the folder is missing, its old folder set aside
// goes back in place.
TEST(FolderInstall, BeginRemovesWhatKilledInstallsOfTheFolderLeft)
{
    testsupport::TempHostDir dir;
    const fs::path top = dir.path();
    writeText(top / "town" / "a.txt", "town");
    for (const char* name :
        { ".town.init-aaaaaa", ".town.old-bbbbbb", ".other.init-cccccc", ".town.init-dddd" })
        writeText(top / name / "a.txt", name);
    writeText(top / ".town.lock", "");
    const std::set<std::string> others { ".other.init-cccccc", ".town.init-dddd" };
    {
        platform::FolderInstall next;
        ASSERT_TRUE(next.begin((top / "town").string()));
        std::set<std::string> names = others;
        names.insert({ "town", ".town.lock", fs::path(next.copyPath()).filename().string() });
        EXPECT_EQ(namesIn(top), names);
        EXPECT_TRUE(next.unremoved().empty());
    }
    std::set<std::string> names = others;
    names.insert("town");
    EXPECT_EQ(namesIn(top), names);

    fs::remove_all(top / "town");
    writeText(top / ".town.old-eeeeee" / "a.txt", "set aside");
    writeText(top / ".town.init-ffffff" / "a.txt", "new, not in place");
    {
        platform::FolderInstall next;
        ASSERT_TRUE(next.begin((top / "town").string()));
    }
    EXPECT_EQ(readText(top / "town" / "a.txt"), "set aside");
    EXPECT_EQ(namesIn(top), names);
}

// One install of a folder runs at a time: a second one is refused at once and
// changes nothing, least of all the running one's folders; an install of
// another folder beside it goes on. Once the first ends, the next may begin.
TEST(FolderInstall, ASecondInstallOfTheFolderIsRefusedWhileOneRuns)
{
    testsupport::TempHostDir dir;
    const fs::path top = dir.path();
    writeText(top / "town" / "a.txt", "old");
    {
        platform::FolderInstall running;
        ASSERT_TRUE(running.begin((top / "town").string()));
        writeText(fs::path(running.copyPath()) / "a.txt", "new");
        const std::set<std::string> before = namesIn(top);
        {
            platform::FolderInstall second;
            errno = 0;
            EXPECT_FALSE(second.begin((top / "town").string()));
            EXPECT_EQ(errno, EWOULDBLOCK);
            EXPECT_TRUE(second.copyPath().empty());
        }
        EXPECT_EQ(namesIn(top), before);
        {
            platform::FolderInstall beside;
            EXPECT_TRUE(beside.begin((top / "other").string()));
        }
        ASSERT_TRUE(running.place());
        running.commit();
    }
    EXPECT_EQ(readText(top / "town" / "a.txt"), "new");
    EXPECT_EQ(namesIn(top), std::set<std::string> { "town" });
    platform::FolderInstall next;
    EXPECT_TRUE(next.begin((top / "town").string()));
}

// Only a folder is replaced: a file, or a symbolic link (even to a folder),
// in the folder's place is refused and left as it is.
TEST(FolderInstall, RefusesWhatIsNoFolder)
{
    testsupport::TempHostDir dir;
    const fs::path top = dir.path();
    writeText(top / "file", "a file");
    writeText(top / "real" / "a.txt", "real");
    fs::create_directory_symlink(top / "real", top / "link");
    for (const char* name : { "file", "link" }) {
        platform::FolderInstall install;
        errno = 0;
        EXPECT_FALSE(install.begin((top / name).string())) << name;
        EXPECT_EQ(errno, ENOTDIR) << name;
    }
    EXPECT_EQ(namesIn(top), (std::set<std::string> { "file", "link", "real" }));
    EXPECT_EQ(readText(top / "file"), "a file");
    EXPECT_TRUE(fs::is_symlink(top / "link"));
}

} // namespace
