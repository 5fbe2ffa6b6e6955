/*
 * Checks how the preference store behaves when another thread or another process touches files at
 * the same moment. One test runs a store flush and a profile write side by side on two files of
 * one folder. The other stops a write behind a file lock held by a forked child and shows that
 * reads still finish. That test goes in fixed steps: the child takes the lock, the writer is seen
 * waiting in the kernel's lock table, the reader runs, and only then is the lock released and both
 * threads joined.
 */
#include "foundation/prefstore.h"
#include "tests/foundation/prefstorefixture.h"

#include "foundation/profile.h"
#include "platform/files/files.h"
#include "platform/kernel/sync.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both threads write into the same folder under a stopped clock, so anything they derived from the
// time alone would be equal. Content swapped between the files, or a leftover third file, would
// show it.
TEST(PrefStoreThreads, AFlushAndAProfileWriteInOneSecondKeepTheirOwnContent)
{
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock; // the time stands still: every write falls in one second
    ASSERT_TRUE(root.writeFile(u"\\conf\\prefs.ini", "[A]\r\nk=0\r\n"));
    ASSERT_TRUE(root.writeFile(u"\\conf\\other.ini", "[B]\r\nk=0\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(u"\\conf\\prefs.ini"));

    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        // The value differs in each round, so each flush has a real change to write.
        store.writeInt(u"\\conf\\prefs.ini", u"A", u"k", round);
        bool flushed = false;
        int written = 0;
        std::thread flusher([&] { flushed = store.flushAll(); });
        std::thread profile([&] { written = ProfileWriteInt(u"B", u"k", -round, u"\\conf\\other.ini"); });
        flusher.join();
        profile.join();
        ASSERT_TRUE(flushed);
        ASSERT_EQ(written, 1);
    }
    // After 20 rounds the store's file reads "k = 20" and the profile's "k=-20": the two writers
    // space the equals sign differently.
    EXPECT_EQ(root.readFile(u"\\conf\\prefs.ini"), "[A]\r\nk = " + std::to_string(kRounds) + "\r\n");
    EXPECT_EQ(root.readFile(u"\\conf\\other.ini"), "[B]\r\nk=-" + std::to_string(kRounds) + "\r\n");
    EXPECT_EQ(names(root.hostPath(u"\\conf")).size(), 2u);
}

// Another program that holds a file's lock and does not let go (a stopped
// initool): a child process that locks the file and waits until it is
// released.
class OtherProgramsLock {
public:
    // Returns only once the child has reported, so the lock is already held or locked() is false.
    // If a pipe or the fork fails, no child is recorded and release() does nothing.
    explicit OtherProgramsLock(const std::string& hostPath)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            // The child must first drop its copy of the release pipe's write end; otherwise its
            // read below would never see end of file and release() would wait forever.
            const int fd = ::open(hostPath.c_str(), O_RDONLY);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            // Nothing is ever sent on the release pipe: the read ends when the parent closes its
            // end. The lock then goes with the process.
            if (::write(ready[1], &c, 1) == 1)
                static_cast<void>(::read(m_release[0], &c, 1));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char c = 0;
        m_locked = m_child > 0 && ::read(ready[0], &c, 1) == 1 && c == 1;
        ::close(ready[0]);
    }
    ~OtherProgramsLock() { release(); }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;

    bool locked() const { return m_locked; }
    // Closing the pipe has to come before waitpid, because it is what lets the child exit.
    // Clearing m_child makes the destructor's later call harmless.
    void release()
    {
        if (m_child <= 0)
            return;
        ::close(m_release[1]);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
    }

private:
    int m_release[2] = { -1, -1 };
    pid_t m_child = -1;
    bool m_locked = false;
};

// How many waits for a lock of the file the kernel lists (/proc/locks marks
// a blocked lock with "->").
int lockWaiters(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return 0;
    // The colon and the space bound the number, so inode 567 does not match ":5678 ".
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    int waiters = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            ++waiters;
    return waiters;
}

// While another program holds prefs.ini, a write of the program waits for it
// without holding the program's own locks: the program's reads, of the
// preferences and of other profile files, go on meanwhile.
TEST(PrefStoreThreads, ReadsGoOnWhileAWriteWaitsForAnotherProgramsLock)
{
    constexpr const char16_t* kPrefs = u"\\conf\\prefs.ini";
    constexpr const char16_t* kOther = u"\\conf\\other.ini";
    constexpr const char16_t* kMine = u"\\conf\\mine.ini";
    struct Case {
        const char* what;
        // In the second case this is mine.ini, so the pending edit read back belongs to a
        // different file from the one being written.
        const char16_t* held; // the file the store holds, with an edit
        std::function<bool(PrefStore&)> write; // of prefs.ini
        const char* written;
    };
    const Case cases[] = {
        { "the store's flush", kPrefs, [](PrefStore& store) { return store.flushAll(); },
            "[A]\r\nk = 2\r\n" },
        { "a profile write", kMine, [](PrefStore&) { return ProfileWriteInt(u"A", u"k", 3, kPrefs) == 1; },
            "[A]\r\nk=3\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(root.writeFile(kPrefs, "[A]\r\nk=1\r\n"));
        ASSERT_TRUE(root.writeFile(kOther, "[B]\r\nk=5\r\n"));
        // Declared after root and so destroyed before it: the destructor still writes the pending
        // mine.ini edit while the folder exists.
        PrefStore store;
        ASSERT_TRUE(root.writeFile(kMine, "[A]\r\nk=1\r\n"));
        ASSERT_TRUE(store.open(c.held));
        store.writeString(c.held, u"A", u"k", u"2");
        const std::string host = root.hostPath(kPrefs);
        OtherProgramsLock other(host);
        ASSERT_TRUE(other.locked());

        std::atomic<bool> written { false };
        bool writeOk = false;
        std::thread writer([&] {
            writeOk = c.write(store);
            written = true;
        });
        // The reader starts only once the write is really blocked; a read that ran earlier would
        // prove nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return lockWaiters(host) > 0; }));

        std::atomic<bool> read { false };
        std::u16string pref;
        int profile = 0;
        std::thread reader([&] {
            pref = store.readString(c.held, u"A", u"k", u"-");
            profile = ProfileReadInt(u"B", u"k", kOther, 0);
            read = true;
        });
        // The reader ends, or it waits for a lock the writer holds.
        ASSERT_TRUE(testsupport::waitUntil([&] { return read || platform::criticalSectionWaiters() > 0; }));
        EXPECT_TRUE(read) << "a read waits for the writer";
        // Still false here, so the read finished during the wait and not after the write.
        EXPECT_FALSE(written);

        // The writer cannot finish until the lock is gone, so this must precede the joins.
        other.release();
        writer.join();
        reader.join();
        EXPECT_TRUE(writeOk);
        EXPECT_EQ(pref, u"2");
        EXPECT_EQ(profile, 5);
        EXPECT_EQ(root.readFile(kPrefs), c.written);
    }
}

} // namespace
