// The device clock: tick count, local and system time, time-zone bias.
//
// One platform object serves every time query. By default it follows the
// host: the tick count is the host's monotonic clock, the device's UTC time is
// the host's plus an offset that SetSystemTime/SetLocalTime move (the host
// clock is never changed). Tests install a virtual clock instead: the tick
// count and the time of day then stand still until the test advances them,
// and Sleep, timed waits and window timers follow.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wintypes.h"

namespace platform {

class Clock {
public:
    // Monotonic milliseconds (64 bits, never wraps): real or virtual.
    std::uint64_t nowMs() const;
    // The device's UTC time in 100 ns units since 1601-01-01.
    std::int64_t utcFileTime() const;
    // Minutes to add to local time to get UTC.
    LONG timeZoneBias() const;

    bool isVirtual() const;
    // Changes each time the clock switches between real and virtual time.
    std::uint64_t generation() const;

    // Switches to virtual time starting at the given tick count and UTC time
    // (100 ns units since 1601; 0 = 2005-09-01 12:00:00), with a time-zone
    // bias of 0 and no device offset.
    void installVirtualClock(std::uint64_t startMs = 0, std::int64_t startUtcFileTime = 0);
    // Moves virtual time forward: timed waits and sleeps whose deadline has
    // passed wake, then the advance listeners run (on the calling thread).
    void advance(std::uint64_t ms);
    // Stepping virtual time: while the virtual clock is installed and the
    // step is not 0, every GetTickCount read returns the virtual time and
    // then moves it on by `ms`, waking the timed waits and sleeps whose
    // deadline has passed. A read may come under any lock, so it does not run
    // the advance listeners: window timers see the new time when they next
    // look. 0 ends stepping; reset() clears it; real time ignores it.
    void setReadStep(std::uint64_t ms);
    std::uint64_t readStep() const;
    // What GetTickCount reads: nowMs(), stepped as above.
    std::uint64_t readTickCount();
    // Back to real time with no device offset, the host's time zone and no
    // read step.
    // Switching between real and virtual time ends the timed waits and
    // sleeps in progress as if their time had run out.
    void reset();

    // Sets the device's UTC time (moves the device offset).
    void setUtcFileTime(std::int64_t fileTime);
    // Overrides the host's time-zone bias.
    void setTimeZoneBias(LONG minutes);

    // Listeners run after every advance of the virtual clock; window timers
    // use this to follow virtual time. Returns an id for removal.
    int addAdvanceListener(std::function<void()> listener);
    void removeAdvanceListener(int id);

    // Threads blocked right now in a timed wait or Sleep: a test advances the
    // virtual clock once the worker it means is waiting.
    std::size_t timedWaiters() const;
    // Whether the thread with this id (0: any thread) is blocked right now
    // in a timed wait or Sleep: the one a test means, whatever other threads
    // do.
    bool inTimedWait(DWORD threadId) const;
    // Whether it is blocked right now in any wait or Sleep, with or without
    // a time-out: a test's thread lets it run until it waits again.
    bool inWait(DWORD threadId) const;
};

Clock& clock();

} // namespace platform

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Milliseconds since start, 32 bits: wraps after about 49.7 days.
DWORD GetTickCount();

void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
// Sets the device clock; FALSE with ERROR_INVALID_PARAMETER for an invalid date.
BOOL SetSystemTime(const SYSTEMTIME* time);
BOOL SetLocalTime(const SYSTEMTIME* time);

// Date conversions. SYSTEMTIME years run from 1601 to 30827; wDayOfWeek is
// ignored on input and filled on output.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);

// The device's time zone: its bias, no daylight-saving rules.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);
