/*
 * Checks the lock's entry counter and its two scope guards on a single thread. The counter goes up
 * on each enter, also by the holder, and down on each leave. Each test follows it back to 0.
 */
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
    // With the count back at 0 this entry finds the lock free and adds no second line.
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
        // A second release must do nothing, or the lock would be left more often than entered.
        guard.release();
        EXPECT_EQ(cs.count.load(), 0);
    }
    EXPECT_EQ(cs.count.load(), 0);
}

TEST(CritSec, CritSecLockLeavesOnlyWhatItStillHolds)
{
    CritSec cs;
    // This outer entry keeps the count at 1, so a guard that leaves once too often shows up as 0.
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

} // namespace
