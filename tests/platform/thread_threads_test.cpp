/*
 * Runs real threads through CreateThread and follows them from start to end: exit codes, suspend
 * counts, closed handles, and whether the other threads are waiting. The small thread procedures
 * write what they see into a Job or Spinner that lives on the test's stack, and events decide when
 * they go on. A test must therefore see its thread end, or signal its last use, before those
 * locals go away.
 */
#include "platform/kernel/kernel.h"
#include "platform/kernel/threads.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Shared by a test and its thread. waitForGo needs go to be set before the thread starts; runOnce
// does not read it. The plain fields are read only after the wait for the thread's end.
struct Job {
    std::atomic<int> runs { 0 };
    HANDLE go;
    DWORD id = 0;
    int priority = 0;
};

DWORD runOnce(LPVOID arg)
{
    auto* job = static_cast<Job*>(arg);
    job->id = GetCurrentThreadId();
    job->priority = GetThreadPriority(GetCurrentThread());
    job->runs.fetch_add(1);
    return 42;
}

DWORD waitForGo(LPVOID arg)
{
    auto* job = static_cast<Job*>(arg);
    WaitForSingleObject(job->go, INFINITE);
    job->runs.fetch_add(1);
    return 7;
}

// ExitThread does not return, so the function needs no return statement.
DWORD exitEarly(LPVOID) { ExitThread(99); }

TEST(ThreadThreads, HandleSignalsAtThreadEndWithExitCode)
{
    Job job;
    // Manual reset and not signalled: once set, the event stays set, even if the thread reaches
    // its wait later.
    job.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, waitForGo, &job, 0, nullptr);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // Asking for the code of a running thread succeeds and gives STILL_ACTIVE rather than failing.
    EXPECT_EQ(code, STILL_ACTIVE);

    SetEvent(job.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // A thread handle stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(job.runs, 1);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(job.go);
}

TEST(ThreadThreads, CreatedSuspendedRunsOnlyAfterResume)
{
    Job job;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runOnce, &job, CREATE_SUSPENDED, &id);
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    // Suspend and resume return the count before the call. Creation leaves 1, this call returns 1
    // and makes it 2, the first resume returns 2 and leaves 1, so the thread still does not run.
    // The second returns 1 and starts it.
    EXPECT_EQ(SuspendThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(job.runs, 0);

    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The thread has ended, so its count is 0 and nothing is started again.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(job.id, id);
    // The priority was set while the thread was suspended, and the thread itself saw it from its
    // first lines on.
    EXPECT_EQ(job.priority, THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
    CloseHandle(thread);
}

TEST(ThreadThreads, ClosingTheHandleLeavesTheThreadRunning)
{
    Job job;
    job.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread handle is closed early, so the thread reports its end through an event of its own
    // instead.
    struct Chain {
        Job* job;
        HANDLE done;
    } chain { &job, done };
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID arg) -> DWORD {
            auto* c = static_cast<Chain*>(arg);
            waitForGo(c->job);
            SetEvent(c->done);
            return 0;
        },
        &chain, 0, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // The first close made the handle invalid at once, although its thread is still waiting for
    // go.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetEvent(job.go);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(job.runs, 1);
    CloseHandle(job.go);
    CloseHandle(done);
}

TEST(ThreadThreads, ExitThreadEndsWithItsCode)
{
    HANDLE thread = CreateThread(nullptr, 0, exitEarly, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 99u);
    CloseHandle(thread);
}

} // namespace

namespace {

// spin keeps the thread busy without any wait, and rest then gives it something to sleep on. rest
// must be set before the thread starts.
struct Spinner {
    std::atomic<bool> spin { true };
    HANDLE rest = nullptr;
};

DWORD spinThenRest(LPVOID arg)
{
    auto* s = static_cast<Spinner*>(arg);
    // An empty loop on purpose: any sleep or wait here would make the thread count as waiting.
    while (s->spin.load())
        ;
    WaitForSingleObject(s->rest, INFINITE);
    return 0;
}

} // namespace

// otherThreadsWait tells a thread that runs from one that waits: a spinning
// thread keeps it false, and once the thread sleeps in a wait it holds; a
// thread woken by an event counts as running until it sleeps again.
TEST(ThreadThreads, OtherThreadsWaitSeesARunningThread)
{
    Spinner s;
    s.rest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, spinThenRest, &s, 0, &id);
    ASSERT_TRUE(thread);
    // The thread spins until spin is cleared below, so the answer cannot change while it is asked
    // for.
    EXPECT_FALSE(platform::otherThreadsWait());
    s.spin = false;
    // Clearing spin does not put the thread to sleep at once, so the test first waits until it is
    // blocked.
    ASSERT_TRUE(testsupport::waitUntilBlocked(id));
    EXPECT_TRUE(testsupport::waitUntil([] { return platform::otherThreadsWait(); }));
    SetEvent(s.rest);
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(s.rest);
}
