// Programs that share one device root's registry, each a process of its own
// (tests/platform/helpers/registry_child.cpp is the other program).
#include "platform/registry/registry.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The other program, its stdout read line by line.
struct OtherProgram {
    pid_t pid = -1;
    FILE* out = nullptr;

    std::string readLine() const
    {
        char line[256] = {};
        if (!out || !std::fgets(line, sizeof line, out))
            return "";
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // The exit status once it ended; -1 when it did not end normally.
    int wait()
    {
        int status = 0;
        if (out)
            std::fclose(out);
        out = nullptr;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void end()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
        wait();
    }
    ~OtherProgram()
    {
        if (pid > 0)
            end();
    }
};

OtherProgram startOther(const std::vector<std::string>& args)
{
    OtherProgram child;
    int fromChild[2];
    if (::pipe2(fromChild, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> all { TREKKO_REGISTRY_CHILD };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, TREKKO_REGISTRY_CHILD, &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fromChild[1]);
    child.out = ::fdopen(fromChild[0], "r");
    return child;
}

std::string wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

DWORD currentUserDword(const char16_t* key, const char16_t* name, bool& found)
{
    HKEY open;
    DWORD value = 0;
    DWORD size = sizeof value;
    found = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, 0, &open) == ERROR_SUCCESS;
    if (found) {
        found = RegQueryValueExW(open, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size)
            == ERROR_SUCCESS;
        RegCloseKey(open);
    }
    return value;
}

class RegistryProcesses : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot device;
    std::string root = device.path();
};

// Two programs that set values at the same moment each write onto the file
// as the other left it: no value is lost.
TEST_F(RegistryProcesses, OverlappingWritesOfTwoProgramsKeepEveryValue)
{
    constexpr int kEach = 40;
    OtherProgram first = startOther({ root, "set", "Shared", "a", std::to_string(kEach) });
    OtherProgram second = startOther({ root, "set", "Shared", "b", std::to_string(kEach) });
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    platform::registry::reload();
    int missing = 0;
    for (int i = 0; i < kEach; ++i) {
        for (const char* prefix : { "a", "b" }) {
            const std::string name = prefix + std::to_string(i);
            bool found = false;
            const DWORD value
                = currentUserDword(u"Shared", std::u16string(name.begin(), name.end()).c_str(), found);
            missing += !found || value != DWORD(i);
        }
    }
    EXPECT_EQ(missing, 0) << wholeFile(root + "/registry.reg");
}

// A program that rewrites the file in place (truncates it, then writes it)
// while it holds the registry's lock is never read half done: neither by a
// first load nor when an open key takes in the change.
TEST_F(RegistryProcesses, AFileRewrittenInPlaceUnderTheLockIsNeverReadHalfDone)
{
    std::string text = "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n";
    for (int i = 0; i < 200; ++i)
        text += "\"Filler" + std::to_string(i) + "\"=dword:00000001\n";
    text += "\"OnOff\"=dword:00000007\n";
    const std::string source = root + "/source.reg";
    std::ofstream(source, std::ios::binary) << text;
    std::ofstream(root + "/registry.reg", std::ios::binary) << text;

    OtherProgram rewriter = startOther({ root, "rewrite", source });
    ASSERT_GT(rewriter.pid, 0);
    ASSERT_EQ(rewriter.readLine(), "rewriting");
    int halfRead = 0;
    for (int i = 0; i < 60; ++i) {
        platform::registry::reload();
        for (int open = 0; open < 5; ++open) {
            bool found = false;
            const DWORD value = currentUserDword(u"ControlPanel\\Backlight", u"OnOff", found);
            halfRead += !found || value != 7;
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    }
    rewriter.end();
    EXPECT_EQ(halfRead, 0);
}

// A program that starts while another writes the registry leaves the other
// one's temporary file alone, even in the moment before that write has
// locked it: leftovers are removed only under the registry's lock.
TEST_F(RegistryProcesses, AStartingProgramLeavesAWriteInProgressAlone)
{
    std::ofstream(root + "/registry.reg", std::ios::binary)
        << "[HKEY_CURRENT_USER\\Probe]\n\"Kept\"=dword:00000007\n";
    // This process writes: it holds the lock, and its temporary file exists.
    const int lock = ::open((root + "/.registry.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string temp = root + "/.registry.reg.Wr1teX";
    std::ofstream(temp, std::ios::binary) << "[HKEY_CURRENT_USER\\Probe]\n\"Kept\"=dword:00000009\n";

    OtherProgram starting = startOther({ root, "query", "Probe", "Kept" });
    ASSERT_GT(starting.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(temp));
    std::error_code error;
    fs::rename(temp, root + "/registry.reg", error);
    EXPECT_FALSE(error) << error.message();
    ::close(lock);

    // The starting program reads what the write left.
    EXPECT_EQ(starting.readLine(), "Kept=9");
    EXPECT_EQ(starting.wait(), 0);
}

} // namespace
