/*
 * Checks, on a single thread, what the interlocked calls return and how a mutex counts its owner's
 * waits.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Interlocked, ReturnValuesFollowTheDevice)
{
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(v, 9);
    // The exchange calls return the old value, while increment and decrement return the new one.
    EXPECT_EQ(InterlockedExchangeAdd(&v, -4), 9);
    EXPECT_EQ(v, 5);
    // Compare-exchange returns the old value whether or not it swapped.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 4), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 5), 5);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedDecrement(&v), 0);
    // The highest LONG wraps round to the lowest instead of stopping.
    LONG top = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&top), LONG(-0x7FFFFFFF - 1));
}

TEST(Mutexes, OwnershipIsRecursiveAndOnlyTheOwnerReleases)
{
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_TRUE(m);
    // Created owned, the mutex has a count of 1 and this wait makes it 2, so two releases succeed
    // and the third fails.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(m);
}

} // namespace
