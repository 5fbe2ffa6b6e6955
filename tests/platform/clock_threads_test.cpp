/*
 * Checks waits with a timeout against a virtual clock. In each test a real thread blocks in a wait
 * or a Sleep, the test holds on until the clock knows of that wait, and only then moves the time
 * and looks at what the thread got. That order matters, because a thread that began to wait after
 * an advance would count its timeout from the later time. The first tests count timed waiters, the
 * last two ask about one thread by its id.
 */
#include "platform/kernel/kernel.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ClockThreads, TimedWaitRunsOutExactlyWhenVirtualTimePassesIt)
{
    testsupport::VirtualClock clock(5000);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Not a value a wait returns, so it means the thread is still waiting.
    std::atomic<DWORD> result { 0xDEAD };
    std::thread waiter([&] { result = WaitForSingleObject(event, 900000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));

    // One millisecond short of the 900000 timeout. The advance by 1 further down reaches it
    // exactly, at tick 5000 + 900000 = 905000.
    clock.advance(899999);
    // Real time, so that a thread woken too early could store its result before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result, 0xDEADu);
    EXPECT_EQ(platform::clock().timedWaiters(), 1u);

    clock.advance(1);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 905000u);
    CloseHandle(event);
}

TEST(ClockThreads, SignalBeforeTheVirtualDeadlineWins)
{
    testsupport::VirtualClock clock;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> result { 0xDEAD };
    std::thread waiter([&] { result = WaitForSingleObject(event, 60000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(59999);
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(ClockThreads, SleepFollowsVirtualTimeAndListenersRun)
{
    testsupport::VirtualClock clock;
    int advances = 0;
    int id = platform::clock().addAdvanceListener([&] { ++advances; });
    std::atomic<bool> woke { false };
    std::thread sleeper([&] {
        Sleep(2000);
        woke = true;
    });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(500);
    sleeper.join();
    EXPECT_TRUE(woke);
    platform::clock().removeAdvanceListener(id);
    clock.advance(1);
    // One call per advance, not per millisecond: 1500 and 500 count, the advance after the removal
    // does not.
    EXPECT_EQ(advances, 2);
}

TEST(ClockThreads, LeavingVirtualTimeEndsWaitsOnIt)
{
    auto clock = std::make_unique<testsupport::VirtualClock>();
    std::atomic<bool> woke { false };
    std::thread sleeper([&] {
        Sleep(1000000);
        woke = true;
    });
    ASSERT_TRUE(clock->waitForTimedWaiters(1));
    // The sleep still has all its virtual time to go, so the join below would hang if the wait
    // outlived the clock.
    clock.reset();
    sleeper.join();
    EXPECT_TRUE(woke);
}

} // namespace

// A test names the thread it moves the clock for: the clock tells which
// thread waits, and how, whatever other threads do.
TEST(ClockThreads, TellsWhichThreadWaitsAndHow)
{
    testsupport::VirtualClock clock;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Job {
        HANDLE event;
        DWORD timeout;
    };
    auto wait = [](LPVOID p) -> DWORD {
        auto* job = static_cast<Job*>(p);
        return WaitForSingleObject(job->event, job->timeout);
    };
    Job timed { event, 1000 }, untimed { event, INFINITE };
    DWORD timedId = 0, untimedId = 0;
    HANDLE timedThread = CreateThread(nullptr, 0, wait, &timed, 0, &timedId);
    HANDLE untimedThread = CreateThread(nullptr, 0, wait, &untimed, 0, &untimedId);
    ASSERT_TRUE(timedThread && untimedThread);
    EXPECT_EQ(GetThreadId(timedThread), timedId);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());

    ASSERT_TRUE(clock.waitForTimedWait(timedId));
    ASSERT_TRUE(testsupport::waitUntilBlocked(untimedId));
    EXPECT_TRUE(clock.inTimedWait(timedId));
    EXPECT_TRUE(clock.inTimedWait(0));
    // An INFINITE wait has no deadline: it counts for inWait but not for inTimedWait.
    EXPECT_FALSE(clock.inTimedWait(untimedId));
    EXPECT_TRUE(platform::clock().inWait(untimedId));
    EXPECT_FALSE(platform::clock().inWait(GetCurrentThreadId()));

    // A wait whose time has run out, or that an object ended, no longer
    // counts, even before its thread has run on.
    clock.advance(1000);
    EXPECT_FALSE(clock.inTimedWait(timedId));
    SetEvent(event);
    EXPECT_FALSE(platform::clock().inWait(untimedId));
    for (HANDLE t : { timedThread, untimedThread }) {
        // Both threads read their Job through a pointer to a local, so they have to end before
        // this test returns.
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(GetThreadId(t), t == timedThread ? timedId : untimedId); // also once ended
        CloseHandle(t);
    }
    EXPECT_EQ(GetThreadId(event), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

// advanceUntil moves the clock only while the named thread waits: however
// late that thread runs, it sees every step.
TEST(ClockThreads, AdvanceUntilStepsOnlyWhileTheThreadWaits)
{
    testsupport::VirtualClock clock;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> ticks { 0 };
    std::atomic<DWORD> id { 0 };
    std::thread ticker([&] {
        id = GetCurrentThreadId();
        while (WaitForSingleObject(stop, 100) == WAIT_TIMEOUT) {
            ++ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(ticks % 3)); // late now and then
        }
    });
    // The thread stores its own id, so until it has run there is nobody to step the clock for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return id != 0; }));
    // Two steps of 50 end one wait of 100, so ten ticks take exactly 1000 ms.
    ASSERT_TRUE(clock.advanceUntil(id, 50, [&] { return ticks >= 10; }));
    EXPECT_EQ(ticks.load(), 10);
    EXPECT_EQ(clock.nowMs(), 1000u);
    ASSERT_TRUE(clock.advanceWhenWaiting(id, 100));
    EXPECT_TRUE(testsupport::waitUntil([&] { return ticks == 11; }));
    // Virtual time stands still from here, so only the event can end the ticker's wait and its
    // loop.
    SetEvent(stop);
    ticker.join();
    CloseHandle(stop);
}
