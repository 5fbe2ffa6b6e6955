/*
 * Checks which blocked threads a set, a pulse or a wait for all lets through. TwoWaiters starts
 * two threads on one object, and each adds to a shared counter when its wait succeeds; the tests
 * poll that counter. Its destructor joins both threads, so a test must release them before the
 * block ends and close the event only after it. Where a thread must already be blocked, the test
 * gives it a finite time-out and polls the clock's count of timed waiters.
 */
#include "platform/kernel/kernel.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Waits in real time until `done` holds, up to testsupport::kHangBound.
template <class Pred> bool eventually(Pred done) { return testsupport::waitUntil(done); }

// One job serves both threads, which only read it; the atomic counter is what they change.
struct WaitJob {
    HANDLE object;
    std::atomic<int>* released;
    DWORD timeout;
};

DWORD waitAndCount(LPVOID arg)
{
    auto* job = static_cast<WaitJob*>(arg);
    // A wait that times out or fails is not counted.
    if (WaitForSingleObject(job->object, job->timeout) == WAIT_OBJECT_0)
        job->released->fetch_add(1);
    return 0;
}

// Starts two threads that wait for `object` and count when they get through.
struct TwoWaiters {
    // A finite time-out makes the waiters visible in clock().timedWaiters().
    explicit TwoWaiters(HANDLE object, DWORD timeout = INFINITE)
        : job { object, &released, timeout }
    {
        for (HANDLE& t : threads)
            t = CreateThread(nullptr, 0, waitAndCount, &job, 0, nullptr);
    }
    ~TwoWaiters()
    {
        // The threads use `job` and `released` inside this object, so they must end before it
        // does. With INFINITE waiters this blocks until both have been let through.
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        for (HANDLE t : threads)
            CloseHandle(t);
    }
    std::atomic<int> released { 0 };
    WaitJob job;
    HANDLE threads[2];
};

TEST(EventThreads, AutoResetReleasesOneWaiterPerSet)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    {
        TwoWaiters waiters(event);
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(eventually([&] { return waiters.released == 1; }));
        // Gives the second thread time to slip through wrongly before the count is checked again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(waiters.released, 1);
        // The released waiter consumed the signal.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        // Releases the second waiter; without it the destructor would wait for ever.
        SetEvent(event);
    }
    CloseHandle(event);
}

TEST(EventThreads, ManualResetReleasesAllAndStaysSet)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TwoWaiters waiters(event);
        // No need to wait for the threads to block first: the event stays set, so a late one gets
        // through too.
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(eventually([&] { return waiters.released == 2; }));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(EventThreads, PulseReleasesOnlyThreadsWaitingNow)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TwoWaiters waiters(event, 60000);
        // A pulse is lost on a thread that is not waiting yet, so both must be blocked before it
        // is sent.
        ASSERT_TRUE(eventually([&] { return platform::clock().timedWaiters() == 2; }));
        ASSERT_TRUE(PulseEvent(event));
        ASSERT_TRUE(eventually([&] { return waiters.released == 2; }));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(EventThreads, BlockedWaitAllCompletesOnlyWhenTheLastObjectIsSet)
{
    HANDLE events[]
        = { CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr) };
    // 0xDEAD is none of the wait results expected here, so it shows that the waiter has not
    // returned.
    std::atomic<DWORD> result { 0xDEAD };
    std::thread waiter([&] { result = WaitForMultipleObjects(2, events, TRUE, 60000); });
    ASSERT_TRUE(eventually([] { return platform::clock().timedWaiters() == 1; }));
    SetEvent(events[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, 0xDEADu);
    SetEvent(events[1]);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // Both auto-reset events were consumed together.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE e : events)
        CloseHandle(e);
}

} // namespace
