#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Waits in real time until `done` holds, up to 10 s.
template <class Pred> bool eventually(Pred done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct WaitJob {
    HANDLE object;
    std::atomic<int>* released;
    DWORD timeout;
};

DWORD waitAndCount(LPVOID arg)
{
    auto* job = static_cast<WaitJob*>(arg);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(waiters.released, 1);
        // The released waiter consumed the signal.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        SetEvent(event);
    }
    CloseHandle(event);
}

TEST(EventThreads, ManualResetReleasesAllAndStaysSet)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TwoWaiters waiters(event);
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

TEST(Events, PulseWithoutWaitersLeavesEventReset)
{
    for (BOOL manual : { FALSE, TRUE }) {
        HANDLE event = CreateEventW(nullptr, manual, TRUE, nullptr);
        EXPECT_TRUE(EventModify(event, EVENT_PULSE));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manual;
        CloseHandle(event);
    }
}

TEST(Events, InitialStateAndAutoResetConsumption)
{
    HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    CloseHandle(autoEvent);
}

TEST(Events, NamedEventIsSharedAndReportsExisting)
{
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"BacklightChange");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"BacklightChange");
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);

    SetEvent(second);
    // Same object, still manual reset: both handles see it set.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);

    // A mutex cannot take an event's name.
    EXPECT_FALSE(CreateMutexW(nullptr, FALSE, u"BacklightChange"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    CloseHandle(first);
    CloseHandle(second);
    // With every handle closed the name is free again.
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"BacklightChange");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Waits, WaitAnyReturnsLowestSignalledIndex)
{
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Only the returned one was consumed.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE e : events)
        CloseHandle(e);
}

TEST(Waits, WaitAllTakesNothingUntilEveryObjectIsSignalled)
{
    HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[] = { a, b };
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    // The failed wait gave `a` back.
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);

    HANDLE twice[] = { a, a };
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Waits, BadHandlesAndCountsFail)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(event);
    struct Case {
        HANDLE handle;
        const char* what;
    } cases[] = { { event, "closed" }, { HANDLE(), "null" }, { INVALID_HANDLE_VALUE, "invalid" } };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
        EXPECT_FALSE(SetEvent(c.handle)) << c.what;
        EXPECT_FALSE(CloseHandle(c.handle)) << c.what;
    }
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
    EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Waits, RealTimeOutRunsOut)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 30u);
    CloseHandle(event);
}

} // namespace
