/*
 * Checks that a thread finding the lock held writes the busy line first and only then blocks. The
 * holder takes the lock and signals held, the waiter tries to enter, and the main thread sets
 * release once the line was seen.
 */
#include "foundation/critsec.h"

#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr const WCHAR* kBusy = u"RouteDrawer::SetRoute - csRoute is busy...\n";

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
    // A timeout of 0 only polls: the holder still waits for release, so the waiter cannot have
    // entered.
    EXPECT_EQ(WaitForSingleObject(entered, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // This has to come before the joins, since the holder waits for it without limit.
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
