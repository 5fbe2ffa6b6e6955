/*
 * Checks that the thread holding the search lock can take it again, that holding is reported per
 * thread, and that a second thread waits until the holder leaves. The tests share one lock, so
 * each has to end with it free.
 */
#include "navlib/searchlock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(SearchLockThreads, ReentrantAndHeldOnlyByItsHolder)
{
    EXPECT_FALSE(navSearchLockHeldByThisThread());
    {
        NavSearchGuard outer;
        EXPECT_TRUE(navSearchLockHeldByThisThread());
        {
            NavSearchGuard inner;
            EXPECT_TRUE(navSearchLockHeldByThisThread());
        }
        EXPECT_TRUE(navSearchLockHeldByThisThread());
        // Starts as true, so the false expected below can only come from the other thread.
        bool heldThere = true;
        std::thread other([&heldThere] { heldThere = navSearchLockHeldByThisThread(); });
        other.join();
        EXPECT_FALSE(heldThere);
    }
    EXPECT_FALSE(navSearchLockHeldByThisThread());
}

// A second thread's search waits until the first one has taken its results.
TEST(SearchLockThreads, AnotherThreadWaitsForTheHolder)
{
    std::atomic<int> step { 0 };
    std::atomic<bool> entered { false };
    std::thread other;
    {
        NavSearchGuard held;
        other = std::thread([&] {
            step = 1;
            NavSearchGuard waiting;
            entered = true;
        });
        while (step.load() == 0)
            std::this_thread::yield();
        // Gives the waiting thread time to get in if the lock failed to hold it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(SearchLockThreads, ResetForTestsLeavesWhatThisThreadHolds)
{
    // Entered twice with no leave: the reset has to undo both, or the other thread would block and
    // join() would never return.
    navSearchLock().enter();
    navSearchLock().enter();
    ASSERT_TRUE(navSearchLockHeldByThisThread());
    resetNavSearchLockForTests();
    EXPECT_FALSE(navSearchLockHeldByThisThread());
    bool entered = false;
    std::thread other([&entered] {
        NavSearchGuard guard;
        entered = true;
    });
    other.join();
    EXPECT_TRUE(entered);
}

} // namespace
