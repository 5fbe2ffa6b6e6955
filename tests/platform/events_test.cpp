/*
 * Pins down the rules of events and waits that one thread can check by itself. Nearly every wait
 * has a time-out of 0, which turns it into a probe: WAIT_OBJECT_0 means the object was signalled,
 * WAIT_TIMEOUT that it was not. A probe is not neutral, though, because a successful wait on an
 * auto-reset event also resets it. The order of the probes is therefore part of each test, and an
 * added one can change what the next sees.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Events, PulseWithoutWaitersLeavesEventReset)
{
    // Both kinds start out set, so the time-out shows that the pulse itself cleared the event.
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
    // A stale code is planted so that the check below proves that creating a new event resets the
    // last error to ERROR_SUCCESS.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"BacklightChange");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"BacklightChange");
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Two handles to one object still differ in value, so handles cannot be compared to tell
    // whether they name the same event.
    EXPECT_NE(first, second);

    SetEvent(second);
    // Same object, still manual reset: both handles see it set.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    // The second success proves manual reset: had the FALSE passed for `second` taken effect, the
    // first wait would have consumed the signal.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);

    // A mutex cannot take an event's name.
    EXPECT_FALSE(CreateMutexW(nullptr, FALSE, u"BacklightChange"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    CloseHandle(first);
    CloseHandle(second);
    // With every handle closed the name is free again.
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"BacklightChange");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The old event was still set when its last handle closed, so a time-out here means a new
    // object and not the old one found again.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Waits, WaitAnyReturnsLowestSignalledIndex)
{
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set in the order 2, 1, so that index 1 coming back first shows that position in the array
    // decides, not the order of signalling.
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

    // The same handle twice is refused in a wait for all, with WAIT_FAILED and not a time-out.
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
        // Cleared on each round, so that the code left by the previous handle cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
        EXPECT_FALSE(SetEvent(c.handle)) << c.what;
        EXPECT_FALSE(CloseHandle(c.handle)) << c.what;
    }
    // One element more than the limit keeps the oversized count within the array. Its handles are
    // all null, yet the error is ERROR_INVALID_PARAMETER: the count is what gets reported.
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
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. No upper bound is checked, as a busy machine may wake the thread late.
    EXPECT_GE(GetTickCount() - start, 30u);
    CloseHandle(event);
}

} // namespace
