/*
 * Checks the platform's clock and its date functions, mostly under a virtual clock that moves only
 * when a test advances it or a tick read steps it. The clock is shared by the whole process, so
 * tests without a virtual clock reset it themselves. Conversions are checked against fixed
 * 100-nanosecond counts since 1601, including the limits at both ends of the range.
 */
#include "platform/kernel/kernel.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Joins the two halves into one signed 64-bit count; fileTime below is the inverse.
std::int64_t ticks(const FILETIME& f) { return (std::int64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

FILETIME fileTime(std::int64_t v) { return { DWORD(v & 0xFFFFFFFF), DWORD(std::uint64_t(v) >> 32) }; }

TEST(Clock, TickCountWrapsAt32Bits)
{
    testsupport::VirtualClock clock(0xFFFFFF00u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
    // 0xFFFFFF00 + 0x200 is 0x100000100, of which 32 bits keep 0x100. Unsigned subtraction still
    // gives the true distance, 0x200.
    clock.advance(0x200);
    EXPECT_EQ(GetTickCount(), 0x100u);
    EXPECT_EQ(GetTickCount() - 0xFFFFFF00u, 0x200u);
    // A poll never waits, whatever the clock.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Clock, SteppedReadsMoveVirtualTimeByTheStep)
{
    testsupport::VirtualClock clock(1000);
    clock.setReadStep(1);
    const DWORD first = GetTickCount();
    DWORD last = first;
    for (int i = 1; i < 100; ++i)
        last = GetTickCount();
    EXPECT_EQ(first, 1000u);
    EXPECT_EQ(last, 1099u);
    // Each read handed out the time before its step: 100 reads, 100 ms.
    EXPECT_EQ(clock.nowMs(), 1100u);

    // Other reads of the time, and advance, do not step.
    SYSTEMTIME t;
    GetLocalTime(&t);
    clock.advance(50);
    EXPECT_EQ(clock.nowMs(), 1150u);

    // A sleeper whose deadline the reads pass wakes.
    std::atomic<bool> woke { false };
    std::thread sleeper([&] {
        Sleep(5);
        woke = true;
    });
    // The sleeper must have fixed its deadline before the clock steps. Otherwise its 5 ms could
    // start after the only step, and the join would wait forever.
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // The next read returns 1150 and moves the clock to 1155, which is the sleeper's deadline.
    clock.setReadStep(5);
    (void)GetTickCount();
    sleeper.join();
    EXPECT_TRUE(woke);

    clock.setReadStep(0);
    EXPECT_EQ(GetTickCount(), GetTickCount());
}

TEST(Clock, ResetClearsTheReadStepAndRealTimeIgnoresIt)
{
    {
        testsupport::VirtualClock clock;
        clock.setReadStep(7);
    }
    // Leaving the block destroyed the virtual clock, and its read step must not outlast it.
    EXPECT_EQ(platform::clock().readStep(), 0u);
    // If real time obeyed this step, the two reads would lie at least 100000 apart; the limit of
    // 1000 leaves room for a slow host.
    platform::clock().setReadStep(100000);
    const DWORD before = GetTickCount();
    const DWORD after = GetTickCount();
    EXPECT_LT(after - before, 1000u);
    platform::clock().reset();
    EXPECT_EQ(platform::clock().readStep(), 0u);
}

TEST(Clock, DeviceTimeMovesWithoutTheHost)
{
    testsupport::VirtualClock clock;
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2005);
    EXPECT_EQ(t.wMonth, 9);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(t.wHour, 12);

    // The bias is in minutes and is what must be added to local time to get UTC, so zones east of
    // Greenwich are negative: 12:00 + 120 minutes is 14:00.
    platform::clock().setTimeZoneBias(-120); // UTC+2
    GetLocalTime(&t);
    EXPECT_EQ(t.wHour, 14);
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tz.Bias, -120);

    // The third field of a SYSTEMTIME is the day of the week, so this is 31 January 2006, 23:30
    // local time.
    SYSTEMTIME set = { 2006, 1, 0, 31, 23, 30, 0, 0 };
    ASSERT_TRUE(SetLocalTime(&set));
    // 45 minutes later it is 00:15 on 1 February locally, but 22:15 on 31 January in UTC.
    clock.advance(45 * 60 * 1000);
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2006);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 15);
    GetSystemTime(&t);
    EXPECT_EQ(t.wDay, 31);
    EXPECT_EQ(t.wHour, 22);

    set.wMonth = 2;
    set.wDay = 30;
    EXPECT_FALSE(SetSystemTime(&set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Clock, RealClockOffsetComesBackToTheHostOnReset)
{
    platform::clock().reset();
    // 29 February exists in 2004, so the leap day must survive being set and read back.
    SYSTEMTIME set = { 2004, 2, 0, 29, 8, 0, 0, 0 };
    ASSERT_TRUE(SetSystemTime(&set));
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2004);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    platform::clock().reset();
    GetSystemTime(&t);
    EXPECT_GT(t.wYear, 2020);
}

TEST(Clock, DateConversions)
{
    struct Case {
        SYSTEMTIME time;
        std::int64_t fileTime;
        WORD dayOfWeek;
    } cases[] = {
        { { 1601, 1, 0, 1, 0, 0, 0, 0 }, 0, 1 },
        { { 1970, 1, 0, 1, 0, 0, 0, 0 }, 116444736000000000, 4 },
        { { 2000, 2, 0, 29, 23, 59, 59, 999 }, 125963423999990000, 2 },
    };
    // The inputs leave the day of the week at 0; the conversion back has to work it out from the
    // date.
    for (const Case& c : cases) {
        FILETIME f;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &f)) << c.time.wYear;
        EXPECT_EQ(ticks(f), c.fileTime) << c.time.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.time.wYear;
    }

    // Each row breaks one limit. 2001 is no leap year, and neither is 1900, which divides by 100
    // but not by 400. The last two lie just before the epoch in 1601 and just after the last
    // accepted year, 30827.
    const SYSTEMTIME invalid[] = {
        { 2001, 2, 0, 29, 0, 0, 0, 0 },
        { 1900, 2, 0, 29, 0, 0, 0, 0 },
        { 2000, 13, 0, 1, 0, 0, 0, 0 },
        { 2000, 0, 0, 1, 0, 0, 0, 0 },
        { 2000, 1, 0, 0, 0, 0, 0, 0 },
        { 2000, 1, 0, 1, 24, 0, 0, 0 },
        { 2000, 1, 0, 1, 0, 60, 0, 0 },
        { 2000, 1, 0, 1, 0, 0, 60, 0 },
        { 2000, 1, 0, 1, 0, 0, 0, 1000 },
        { 1600, 12, 0, 31, 0, 0, 0, 0 },
        { 30828, 1, 0, 1, 0, 0, 0, 0 },
    };
    for (const SYSTEMTIME& t : invalid) {
        FILETIME f;
        EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    }

    // The last representable moment survives the round trip.
    const SYSTEMTIME last = { 30827, 12, 0, 31, 23, 59, 59, 999 };
    FILETIME f;
    SYSTEMTIME out;
    ASSERT_TRUE(SystemTimeToFileTime(&last, &f));
    ASSERT_TRUE(FileTimeToSystemTime(&f, &out));
    EXPECT_EQ(out.wYear, 30827);
    EXPECT_EQ(out.wMilliseconds, 999);

    // The highest bit makes the 64-bit count negative, which is no valid time.
    FILETIME negative = { 0, 0x80000000u };
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
}

TEST(Clock, LocalFileTimeUsesTheBias)
{
    testsupport::VirtualClock clock;
    platform::clock().setTimeZoneBias(300); // UTC-5
    const FILETIME utc = fileTime(116444736000000000);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // One minute is 600000000 units of 100 ns, and local time is UTC minus the bias.
    EXPECT_EQ(ticks(local), 116444736000000000 - 300LL * 600000000);
    // Five hours before the epoch would be negative, so the conversion fails.
    const FILETIME tooEarly = fileTime(0);
    EXPECT_FALSE(FileTimeToLocalFileTime(&tooEarly, &local));
}

} // namespace
