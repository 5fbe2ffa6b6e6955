#include "foundation/critsec.h"

#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr const WCHAR* kBusy = u"RouteDrawer::SetRoute - csRoute is busy...\n";

TEST(CritSec, BusyLineOnlyWhileHeldAndOnReentryByTheHolder)
{
    testsupport::DebugCapture capture;
    CritSec cs;
    cs.enterTraced(kBusy);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(cs.count.load(), 1);

    // The holder enters again without blocking and still writes the line.
    cs.enterTraced(kBusy);
    EXPECT_EQ(cs.count.load(), 2);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], kBusy);

    cs.leave();
    cs.leave();
    EXPECT_EQ(cs.count.load(), 0);
    cs.enterTraced(kBusy);
    cs.leave();
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(CritSec, GuardReleasedEarlyLeavesNothingAtScopeEnd)
{
    CritSec cs;
    {
        ScopedLockGuard guard(cs);
        EXPECT_EQ(cs.count.load(), 1);
        guard.release();
        EXPECT_EQ(cs.count.load(), 0);
        guard.release();
        EXPECT_EQ(cs.count.load(), 0);
    }
    EXPECT_EQ(cs.count.load(), 0);
}

TEST(CritSec, CritSecLockLeavesOnlyWhatItStillHolds)
{
    CritSec cs;
    cs.enter();
    {
        // Destroyed after lock without unlock: leaves once.
        CritSecLock lock(cs);
        EXPECT_EQ(cs.count.load(), 1);
        lock.lock();
        EXPECT_EQ(cs.count.load(), 2);
    }
    EXPECT_EQ(cs.count.load(), 1);
    {
        // Destroyed after unlock: leaves nothing.
        CritSecLock lock(cs);
        lock.lock();
        lock.unlock();
    }
    EXPECT_EQ(cs.count.load(), 1);
    cs.leave();
    EXPECT_EQ(cs.count.load(), 0);
}

TEST(CritSecThreads, BusyLineWhileAnotherThreadHoldsThenWaits)
{
    testsupport::DebugCapture capture;
    CritSec cs;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    std::thread holder([&] {
        cs.enter();
        SetEvent(held);
        WaitForSingleObject(release, INFINITE);
        cs.leave();
    });
    ASSERT_EQ(WaitForSingleObject(held, INFINITE), WAIT_OBJECT_0);

    std::thread waiter([&] {
        cs.enterTraced(kBusy);
        SetEvent(entered);
        cs.leave();
    });
    // The line comes before the waiter blocks; the holder keeps the lock until then.
    while (!capture.contains(kBusy)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(WaitForSingleObject(entered, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
    holder.join();
    waiter.join();
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(cs.count.load(), 0);
    CloseHandle(held);
    CloseHandle(release);
    CloseHandle(entered);
}

} // namespace
