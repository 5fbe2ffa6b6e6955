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
    std::atomic<DWORD> result { 0xDEAD };
    std::thread waiter([&] { result = WaitForSingleObject(event, 900000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));

    clock.advance(899999);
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
    clock.reset();
    sleeper.join();
    EXPECT_TRUE(woke);
}

} // namespace
