/*
 * Checks that a named mutex works between two processes: this one and a helper program started
 * with posix_spawn. The fixture gives each test a temporary folder holding the device root and
 * runtime folder; the child gets the first as an argument and the second through the environment,
 * so both processes meet on the same names. They talk in lines over two pipes: commands go to the
 * child's stdin and answers come back on its stdout. A test reads the child's first line before
 * going on, which fixes who came first without sleeping.
 */
#include "platform/files/deviceroot.h"
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A private device root and runtime folder, so that concurrent test runs
// never share a mutex name.
class NamedMutexProcesses : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/trekko-kernel-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_temp = pattern;
        ASSERT_EQ(mkdir((m_temp + "/root").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_temp + "/run").c_str(), 0700), 0);
        // The old value is copied before setenv, which may invalidate getenv's pointer; the flag
        // tells unset from set but empty.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_hadRuntime = old != nullptr;
        if (old)
            m_oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", (m_temp + "/run").c_str(), 1);
        platform::setDeviceRoot(m_temp + "/root");
    }

    void TearDown() override
    {
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code error;
        std::filesystem::remove_all(m_temp, error);
        EXPECT_FALSE(error) << error.message();
    }

    // The second process: owns `name` once started.
    struct Child {
        pid_t pid = -1;
        FILE* in = nullptr; // its stdin
        FILE* out = nullptr; // its stdout
        // Stays empty when a pipe could not be made; only a failed spawn fills it.
        std::string error; // why it could not be started

        // Blocks until a line or end of file. A child that has gone gives "", so the comparison
        // fails instead of hanging.
        std::string readLine()
        {
            char line[64] = {};
            if (!std::fgets(line, sizeof line, out))
                return "";
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            return s;
        }
        void send(const char* line)
        {
            std::fputs(line, in);
            // A stream on a pipe is fully buffered: unflushed, the command would stay here while
            // both sides wait.
            std::fflush(in);
        }
        // Call once, after a successful start. Closing stdin first gives a child still reading end
        // of file, so waitpid can return. The result is the raw wait status, 0 only for a normal
        // exit with code 0.
        int finish()
        {
            std::fclose(in);
            std::fclose(out);
            int status = 0;
            waitpid(pid, &status, 0);
            return status;
        }
    };

    Child start(const char* name)
    {
        int toChild[2], fromChild[2];
        Child child;
        // Close-on-exec keeps the child from inheriting the write end of its own stdin, which
        // would hide end of file from it. The dup2 copies on 0 and 1 lose the flag and survive.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return child;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::string root = m_temp + "/root";
        char* argv[]
            = { const_cast<char*>(TREKKO_MUTEX_CHILD), root.data(), const_cast<char*>(name), nullptr };
        // posix_spawn returns the error number and leaves the pid unspecified on failure, hence
        // the reset.
        if (const int error = posix_spawn(&child.pid, TREKKO_MUTEX_CHILD, &actions, nullptr, argv, environ)) {
            child.pid = -1;
            child.error = std::strerror(error);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        // While this process held the write end, readLine would never see the child's end of file.
        close(fromChild[1]);
        child.in = fdopen(toChild[1], "w");
        child.out = fdopen(fromChild[0], "r");
        return child;
    }

    std::string m_temp;
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
};

TEST_F(NamedMutexProcesses, HeldByAnotherProcessThenReleased)
{
    Child child = start("/Storage Card/trekko.exe_ENDUP");
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.readLine(), "owned 0");

    HANDLE m = CreateMutexW(nullptr, TRUE, u"/Storage Card/trekko.exe_ENDUP");
    ASSERT_TRUE(m);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Asking for ownership of an existing mutex does not give it.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(m));

    child.send("release\n");
    EXPECT_EQ(WaitForSingleObject(m, 6000), WAIT_OBJECT_0);
    EXPECT_EQ(child.readLine(), "released");
    EXPECT_TRUE(ReleaseMutex(m));
    child.send("exit\n");
    EXPECT_EQ(child.finish(), 0);
    // The child has exited, so this is the last handle to the name.
    CloseHandle(m);

    // Nobody holds the name any more.
    m = CreateMutexW(nullptr, FALSE, u"/Storage Card/trekko.exe_ENDUP");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(m);

    // The runtime folder is private to the user.
    struct stat st;
    ASSERT_EQ(lstat((m_temp + "/run/trekko").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedMutexProcesses, OwnerThatDiesReleasesIt)
{
    Child child = start("trekko_STARTUP");
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.readLine(), "owned 0");
    HANDLE m = CreateMutexW(nullptr, FALSE, u"trekko_STARTUP");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
    child.send("die\n");
    // The dead owner's mutex is expected as a plain WAIT_OBJECT_0, not WAIT_ABANDONED.
    EXPECT_EQ(WaitForSingleObject(m, 6000), WAIT_OBJECT_0);
    child.finish();
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST_F(NamedMutexProcesses, SecondProcessFindsTheNameTaken)
{
    // Closed on every way out: a child that cannot be started must not
    // leave the name held for the tests after this one.
    struct Held {
        HANDLE handle;
        ~Held()
        {
            if (handle)
                CloseHandle(handle);
        }
    } const m { CreateMutexW(nullptr, TRUE, u"trekko") };
    ASSERT_TRUE(m.handle);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Child child = start("trekko");
    ASSERT_GT(child.pid, 0) << "the child program could not be started: " << child.error;
    // The number is the child's last error after creating: 0 for a new name, 183 here.
    EXPECT_EQ(child.readLine(), "owned " + std::to_string(ERROR_ALREADY_EXISTS));
    child.send("release\n");
    EXPECT_EQ(child.readLine(), "not released");
    child.send("exit\n");
    child.finish();
}

TEST_F(NamedMutexProcesses, RuntimeFolderBehindASymlinkIsRefused)
{
    // The link leads to an existing 0700 folder, so only the link itself can be the reason to
    // refuse.
    ASSERT_EQ(symlink((m_temp + "/root").c_str(), (m_temp + "/run/trekko").c_str()), 0);
    EXPECT_FALSE(CreateMutexW(nullptr, FALSE, u"trekko"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
