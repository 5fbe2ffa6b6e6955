// Every test ends with the threads it started: after each test this check
// waits until the process runs no more threads than it did when the test
// began, and fails the test when some are still running after the hang
// bound (testsupport/platform/waituntil.h).
// A thread that has set its last event or signalled its handle still has a
// few instructions to run; waiting for it here keeps it from outliving the
// test (under ThreadSanitizer such a thread makes the program's exit wait a
// second), and a thread left blocked is reported by the test's name.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <thread>

#include "testsupport/platform/waituntil.h"

namespace {

// The threads of this process, as the kernel lists them; -1 when unknown.
int runningThreads()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

class ThreadsLeftCheck final : public testing::EmptyTestEventListener {
    // ThreadSanitizer starts a helper thread of its own when the program
    // first creates a thread; create one before the first test so that the
    // helper is part of every test's count at its start.
    void OnTestProgramStart(const testing::UnitTest&) override
    {
        std::thread([] {}).join();
    }

    void OnTestStart(const testing::TestInfo&) override { m_atStart = runningThreads(); }

    void OnTestEnd(const testing::TestInfo&) override
    {
        if (m_atStart < 0) {
            return;
        }
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kHangBound;
        int now = runningThreads();
        while (now > m_atStart && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            now = runningThreads();
        }
        EXPECT_LE(now, m_atStart) << "threads started by this test still run at its end";
    }

    int m_atStart = -1;
};

// Installed before main runs the tests.
const bool threadsCheckInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ThreadsLeftCheck);
    return true;
}();

} // namespace
