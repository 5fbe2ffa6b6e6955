/*
 * Checks critical sections and mutexes between threads: exclusion, nested entry, waiter counts,
 * and the passing on of a mutex when its owner releases it or ends. The main thread takes the lock
 * first, lets a second thread run into it, and then releases and joins.
 */
#include "platform/kernel/kernel.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(CriticalSectionThreads, ExcludesOtherThreadsAndIsRecursive)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The second entry succeeds on the owning thread and raises the depth to 2, hence the two
    // leaves below.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<int> other { -1 };
    // Trying instead of entering lets the thread return at once, so the join cannot hang while the
    // section is held.
    std::thread t([&] { other = TryEnterCriticalSection(&cs); });
    t.join();
    EXPECT_EQ(other, FALSE);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);

    // A plain long, so the sum of 2 * 2000 relies on the section alone to keep increments from
    // being lost.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            EnterCriticalSection(&cs);
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&cs);
}

// A thread blocked on one section is that section's waiter, not another's.
TEST(CriticalSectionThreads, WaitersAreCountedPerSection)
{
    CRITICAL_SECTION held;
    CRITICAL_SECTION other;
    InitializeCriticalSection(&held);
    InitializeCriticalSection(&other);
    EnterCriticalSection(&held);
    std::thread t([&] {
        EnterCriticalSection(&held);
        LeaveCriticalSection(&held);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::criticalSectionWaiters(held) == 1; }));
    EXPECT_EQ(platform::criticalSectionWaiters(other), 0u);
    // Without an argument the count covers all sections, so other waiters in the process may add
    // to it.
    EXPECT_GE(platform::criticalSectionWaiters(), 1u);
    LeaveCriticalSection(&held);
    t.join();
    EXPECT_EQ(platform::criticalSectionWaiters(held), 0u);
    DeleteCriticalSection(&held);
    DeleteCriticalSection(&other);
}

TEST(MutexThreads, WaiterGetsTheMutexOnRelease)
{
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    std::atomic<DWORD> result { 0xDEAD };
    std::atomic<BOOL> foreignRelease { TRUE };
    std::thread t([&] {
        // Tried while the main thread still owns the mutex, so it must fail and leave the
        // ownership as it is.
        foreignRelease = ReleaseMutex(m);
        result = WaitForSingleObject(m, 10000);
        ReleaseMutex(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The marker is still there after 30 ms, so the thread has not got the mutex while it was
    // owned.
    EXPECT_EQ(result, 0xDEADu);
    EXPECT_TRUE(ReleaseMutex(m));
    t.join();
    EXPECT_FALSE(foreignRelease);
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST(MutexThreads, ThreadEndReleasesWhatItOwns)
{
    HANDLE m = CreateMutexW(nullptr, FALSE, u"ThreadEndReleases");
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID arg) -> DWORD {
            WaitForSingleObject(*static_cast<HANDLE*>(arg), INFINITE);
            return 0; // ends still owning the mutex
        },
        &m, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The wait reports plain success, not an abandoned mutex, and its limit turns a mutex that was
    // never freed into a failure instead of a hang.
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(thread);
    CloseHandle(m);
}

} // namespace
