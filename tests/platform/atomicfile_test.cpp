#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class AtomicReplace : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;

    // The names in the device root, dot files included.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        DIR* dir = opendir(root.path().c_str());
        while (dirent* e = dir ? readdir(dir) : nullptr) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                list.push_back(name);
        }
        if (dir)
            closedir(dir);
        return list;
    }
};

// The file goes only where DeleteFileW and MoveFileW would let it go; the
// caller's own stream does not hold it.
TEST_F(AtomicReplace, HonoursReadOnlyFilesAndTheShareModesOfOtherOpens)
{
    constexpr DWORD kNone = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        bool readOnly;
        DWORD handleShare; // a handle held on the file, kNone for none
        int streams; // C runtime streams held on the file
        bool passOwnStream; // the first stream is the caller's own
        DWORD error; // ERROR_SUCCESS when the file is replaced
    };
    const Case cases[] = {
        { "read-only", true, kNone, 0, false, ERROR_ACCESS_DENIED },
        { "handle sharing reading", false, FILE_SHARE_READ, 0, false, ERROR_SHARING_VIOLATION },
        { "handle sharing reading and writing", false, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, false,
            ERROR_SHARING_VIOLATION },
        { "handle sharing deletion", false, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, false,
            ERROR_SUCCESS },
        { "a stream not the caller's", false, kNone, 1, false, ERROR_SHARING_VIOLATION },
        { "the caller's own stream", false, kNone, 1, true, ERROR_SUCCESS },
        { "the caller's own stream and another", false, kNone, 2, true, ERROR_SHARING_VIOLATION },
        { "the caller's own stream and a handle", false, FILE_SHARE_READ, 1, true, ERROR_SHARING_VIOLATION },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root.writeFile(u"\\a.ini", "old"));
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\a.ini", FILE_ATTRIBUTE_READONLY));
        }
        HANDLE handle = c.handleShare == kNone
            ? INVALID_HANDLE_VALUE
            : CreateFileW(u"\\a.ini", GENERIC_READ, c.handleShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(handle == INVALID_HANDLE_VALUE, c.handleShare == kNone);
        std::vector<WFILE*> streams;
        for (int i = 0; i < c.streams; ++i) {
            streams.push_back(_wfopen(u"\\a.ini", u"rt"));
            ASSERT_NE(streams.back(), nullptr);
        }

        SetLastError(ERROR_SUCCESS);
        const bool replaced = platform::replaceFileAtomically(
            root.hostPath(u"\\a.ini"), "new", c.passOwnStream ? streams.front() : nullptr);
        EXPECT_EQ(replaced, c.error == ERROR_SUCCESS);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(root.readFile(u"\\a.ini"), replaced ? "new" : "old");
        if (!replaced) {
            // DeleteFileW gives the same answer.
            EXPECT_FALSE(DeleteFileW(u"\\a.ini"));
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(names(), std::vector<std::string> { "a.ini" });

        for (WFILE* stream : streams)
            fclose(stream);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        ASSERT_TRUE(SetFileAttributesW(u"\\a.ini", FILE_ATTRIBUTE_NORMAL));
    }
}

TEST_F(AtomicReplace, TheFailureHookFailsTheNextRenamesOfItsThreadOnly)
{
    ASSERT_TRUE(root.writeFile(u"\\a.ini", "old"));
    const std::string path = root.hostPath(u"\\a.ini");

    platform::failNextReplaces(2, ERROR_DISK_FULL);
    bool otherThread = false;
    std::thread([&] { otherThread = platform::replaceFileAtomically(path, "other"); }).join();
    EXPECT_TRUE(otherThread);
    for (int i = 0; i < 2; ++i) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(platform::replaceFileAtomically(path, "new"));
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        EXPECT_EQ(root.readFile(u"\\a.ini"), "other");
        EXPECT_EQ(names(), std::vector<std::string> { "a.ini" }); // no temporary file left
    }
    EXPECT_TRUE(platform::replaceFileAtomically(path, "new"));
    EXPECT_EQ(root.readFile(u"\\a.ini"), "new");

    platform::failNextReplaces(1);
    platform::failNextReplaces(0); // cancels
    EXPECT_TRUE(platform::replaceFileAtomically(path, "newer"));
}

// A file that is a symbolic link is written where the link leads: the link
// stays, and the file it names holds the new bytes.
TEST_F(AtomicReplace, WritesThroughSymbolicLinks)
{
    struct Case {
        const char* what;
        const char* target; // what the link holds
        const char* written; // the host file that receives the bytes, below the root
    };
    const Case cases[] = {
        { "absolute", "", "real/a.ini" }, // the absolute path of real/a.ini
        { "relative, into a folder", "real/a.ini", "real/a.ini" },
        { "a link to a link", "b.ini", "real/a.ini" }, // b.ini leads to real/a.ini
        { "dangling", "real/new.ini", "real/new.ini" },
    };
    const std::string top = root.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(top + "/real");
        std::filesystem::remove(top + "/a.ini");
        std::filesystem::remove(top + "/b.ini");
        ASSERT_TRUE(root.writeFile(u"\\real\\a.ini", "old"));
        ASSERT_EQ(::symlink("real/a.ini", (top + "/b.ini").c_str()), 0);
        const std::string target = *c.target ? c.target : top + "/real/a.ini";
        ASSERT_EQ(::symlink(target.c_str(), (top + "/a.ini").c_str()), 0);

        ASSERT_TRUE(platform::replaceFileAtomically(top + "/a.ini", "new"));
        struct stat st;
        ASSERT_EQ(::lstat((top + "/a.ini").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        std::ifstream in(top + "/" + c.written, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "new");
        // No temporary file stays, beside the link or beside its file.
        for (const std::string& name : names())
            EXPECT_NE(name[0], '.') << name;
    }
}

// The leftovers of writes of a file that were killed before their rename go
// at its next write; a temporary file a write holds stays, and so do the
// leftovers of other files.
TEST_F(AtomicReplace, TheNextWriteRemovesTheLeftoversOfItsFile)
{
    ASSERT_TRUE(root.writeFile(u"\\devicestate.ini", "old"));
    ASSERT_TRUE(root.writeFile(u"\\.devicestate.ini.k1LLed", "half"));
    ASSERT_TRUE(root.writeFile(u"\\.devicestate.ini.Hel0Dx", "being written"));
    ASSERT_TRUE(root.writeFile(u"\\.NavLib.ini.k1LLed", "another file's"));
    const int held = ::open(root.hostPath(u"\\.devicestate.ini.Hel0Dx").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(platform::replaceFileAtomically(root.hostPath(u"\\devicestate.ini"), "new"));
    std::vector<std::string> left = names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
        (std::vector<std::string> { ".NavLib.ini.k1LLed", ".devicestate.ini.Hel0Dx", "devicestate.ini" }));
    ::close(held);
}

// A write's temporary file is locked from its making to its rename, so a
// program that removes leftovers meanwhile (another program's start, another
// file's write) never takes it away.
TEST_F(AtomicReplace, ATemporaryFileIsNeverTakenFromALiveWrite)
{
    const std::string path = root.hostPath(u"\\a.ini");
    std::atomic<bool> done { false };
    std::thread remover([&] {
        while (!done.load())
            static_cast<void>(platform::removeLeftoverTemporaries(path));
    });
    int failed = 0;
    for (int i = 0; i < 300; ++i)
        failed += !platform::replaceFileAtomically(path, std::to_string(i));
    done.store(true);
    remover.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(root.readFile(u"\\a.ini"), "299");
}

} // namespace
