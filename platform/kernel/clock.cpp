/*
 * Keeps device time as 64-bit counts of 100 ns since 1601 and answers tick-count, date and
 * time-zone queries from one shared state. A UTC read takes either the host clock or the virtual
 * milliseconds as its base, then adds the device offset; the functions at the end turn the result
 * into calendar fields or a FILETIME and apply the zone bias. Moving or switching virtual time
 * happens under kernelMutex and ends by waking timed waiters, so a blocked thread looks at the new
 * time. Plain reads go through atomics and take no lock.
 */
#include "platform/kernel/clock.h"

#include "platform/kernel/internal.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/waits.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// 1970-01-01 in 100 ns units since 1601-01-01.
constexpr std::int64_t kUnixEpoch = 116'444'736'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as months 10 and 11 of the year before, which puts a leap day at
    // the very end of the counted year.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down:
    // year -1 belongs to era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The term (153 * n + 2) / 5 gives the days before month n counted from March: 0 for March, 31
    // for April, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For 2000-03-01,
    // era is 5 and doe 0, giving 730485 - 719468 = 11017.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil, using the same eras and the same year that starts in March.
constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 of an era gives 1459 / 365 = 3, so
    // the leap day stays in year 3; day 1461 gives 1460 / 365 = 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Turns the day of the year back into a month counted from March: day 31 gives 157 / 153 = 1,
    // April, and the next line makes it the 1st.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d };
}

// Equals -134774. Subtracting it turns days since 1970 into days since 1601.
constexpr std::int64_t kDays1601 = daysFromCivil(1601, 1, 1);

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m)
{
    static const unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month must already be 1 to 12, since it indexes the table directly.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool validSystemTime(const SYSTEMTIME& t)
{
    // The order matters: the month is checked before daysInMonth uses it as an index. The last
    // year allowed, 30827, still fits a signed 64-bit count of 100 ns units.
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1
        && t.wDay <= daysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60
        && t.wMilliseconds < 1000;
}

// Expects fields that passed validSystemTime and does not read wDayOfWeek.
std::int64_t toTicks(const SYSTEMTIME& t)
{
    const std::int64_t days = daysFromCivil(t.wYear, t.wMonth, t.wDay) - kDays1601;
    const std::int64_t seconds = (t.wHour * 60 + t.wMinute) * 60 + t.wSecond;
    return days * kTicksPerDay + seconds * kTicksPerSecond + t.wMilliseconds * kTicksPerMs;
}

// Expects a count of zero or more: the divisions truncate toward zero, so a negative count would
// give wrong fields.
SYSTEMTIME fromTicks(std::int64_t ticks)
{
    const std::int64_t days = ticks / kTicksPerDay;
    std::int64_t rest = ticks % kTicksPerDay;
    const Civil c = civilFromDays(days + kDays1601);
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(c.year);
    t.wMonth = static_cast<WORD>(c.month);
    t.wDay = static_cast<WORD>(c.day);
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    t.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    t.wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / kTicksPerMs);
    return t;
}

std::int64_t toInt(const FILETIME& f)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

FILETIME toFileTime(std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    return { static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32) };
}

} // namespace

namespace platform {
namespace {

std::int64_t hostUtc()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpoch + ts.tv_sec * kTicksPerSecond + ts.tv_nsec / 100;
}

// The virtual time, its origin and isVirtual are written under kernelMutex, and the listener
// fields are used under listenersLock.
struct ClockState {
    std::atomic<bool> isVirtual { false };
    // Goes up on every install and reset, even when one virtual clock replaces another.
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<std::uint64_t> virtualMs { 0 };
    // Device UTC at virtual time 0.
    std::atomic<std::int64_t> virtualOrigin { 0 };
    // Added to virtual time by every GetTickCount read (0: none).
    std::atomic<std::uint64_t> readStep { 0 };
    // Added to the host's (or virtual) UTC time: moved by SetSystemTime.
    std::atomic<std::int64_t> offset { 0 };
    std::atomic<bool> biasSet { false };
    // Counts only while biasSet is true; otherwise the host's zone is used.
    std::atomic<LONG> bias { 0 };

    std::mutex listenersLock;
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 1;
};

ClockState& clockState()
{
    static platform::NeverDestroyed<ClockState> s;
    return *s;
}

// UTC before the device offset.
std::int64_t baseUtc()
{
    ClockState& s = clockState();
    if (s.isVirtual.load(std::memory_order_acquire))
        return s.virtualOrigin.load(std::memory_order_relaxed)
            + static_cast<std::int64_t>(s.virtualMs.load(std::memory_order_acquire)) * kTicksPerMs;
    return hostUtc();
}

} // namespace

std::uint64_t Clock::nowMs() const
{
    ClockState& s = clockState();
    if (s.isVirtual.load(std::memory_order_acquire))
        return s.virtualMs.load(std::memory_order_acquire);
    // The monotonic clock does not jump when the host's wall clock is set.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u
        + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

std::int64_t Clock::utcFileTime() const
{
    return baseUtc() + clockState().offset.load(std::memory_order_relaxed);
}

LONG Clock::timeZoneBias() const
{
    ClockState& s = clockState();
    if (s.biasSet.load(std::memory_order_acquire))
        return s.bias.load(std::memory_order_relaxed);
    time_t now = time(nullptr);
    tm local;
    if (!localtime_r(&now, &local))
        return 0;
    // tm_gmtoff is seconds east of UTC, while the bias counts minutes to add to local time, so the
    // sign flips: UTC+2 gives 7200 and a bias of -120. Daylight saving in force on the host now is
    // included.
    return static_cast<LONG>(-local.tm_gmtoff / 60);
}

bool Clock::isVirtual() const { return clockState().isVirtual.load(std::memory_order_acquire); }

std::uint64_t Clock::generation() const { return clockState().generation.load(std::memory_order_acquire); }

void Clock::installVirtualClock(std::uint64_t startMs, std::int64_t startUtcFileTime)
{
    // Zero stands for the default start, so a start at exactly 1601-01-01 cannot be asked for.
    if (startUtcFileTime == 0) {
        // The third field is the day of the week, so this is day 1 of September, a Thursday.
        const SYSTEMTIME start = { 2005, 9, 4, 1, 12, 0, 0, 0 };
        startUtcFileTime = toTicks(start);
    }
    ClockState& s = clockState();
    std::lock_guard lk(kernelMutex());
    s.virtualMs.store(startMs, std::memory_order_release);
    // The origin is set back by the starting tick count, so that adding virtualMs gives the start
    // time again. With startMs 5000 it lies 50,000,000 units before the start.
    s.virtualOrigin.store(
        startUtcFileTime - static_cast<std::int64_t>(startMs) * kTicksPerMs, std::memory_order_relaxed);
    s.offset.store(0, std::memory_order_relaxed);
    s.bias.store(0, std::memory_order_relaxed);
    s.biasSet.store(true, std::memory_order_release);
    // Set after the values it governs: a reader that sees true with acquire order also sees the
    // start time and origin stored above. The read step is left as it was.
    s.isVirtual.store(true, std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    detail::wakeTimedWaiters();
}

void Clock::advance(std::uint64_t ms)
{
    ClockState& s = clockState();
    {
        // The lock covers only the move and the wake-up. It is released before the listeners run,
        // so they may call clock functions that take it.
        std::lock_guard lk(kernelMutex());
        // In real time nothing moves and no listener runs.
        if (!s.isVirtual.load(std::memory_order_acquire))
            return;
        s.virtualMs.fetch_add(ms, std::memory_order_acq_rel);
        detail::wakeTimedWaiters();
    }
    std::vector<std::pair<int, std::function<void()>>> listeners;
    {
        std::lock_guard lk(s.listenersLock);
        // Listeners run from a copy with the lock released, so one may add or remove listeners
        // without deadlock. Such changes show at the next advance.
        listeners = s.listeners;
    }
    for (auto& [id, listener] : listeners)
        listener();
}

// Registered listeners stay. The old virtual time and bias values also stay in place but are
// ignored once their flags are false.
void Clock::reset()
{
    ClockState& s = clockState();
    std::lock_guard lk(kernelMutex());
    s.isVirtual.store(false, std::memory_order_release);
    s.readStep.store(0, std::memory_order_relaxed);
    s.offset.store(0, std::memory_order_relaxed);
    s.biasSet.store(false, std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    detail::wakeTimedWaiters();
}

void Clock::setReadStep(std::uint64_t ms) { clockState().readStep.store(ms, std::memory_order_relaxed); }

std::uint64_t Clock::readStep() const { return clockState().readStep.load(std::memory_order_relaxed); }

std::uint64_t Clock::readTickCount()
{
    ClockState& s = clockState();
    // Without stepping, a read avoids the kernel lock.
    if (!s.isVirtual.load(std::memory_order_acquire) || s.readStep.load(std::memory_order_relaxed) == 0)
        return nowMs();
    std::lock_guard lk(kernelMutex());
    const std::uint64_t step = s.readStep.load(std::memory_order_relaxed);
    // Checked again under the lock, since a reset or a new step may have come in between.
    if (!s.isVirtual.load(std::memory_order_acquire) || step == 0)
        return nowMs();
    // fetch_add returns the value before the step: at 1000 with a step of 5, this read gives 1000
    // and the next 1005.
    const std::uint64_t now = s.virtualMs.fetch_add(step, std::memory_order_acq_rel);
    detail::wakeTimedWaiters();
    return now;
}

void Clock::setUtcFileTime(std::int64_t fileTime)
{
    // The offset is measured from the base time without the old offset, so repeated sets replace
    // one another and do not add up.
    clockState().offset.store(fileTime - baseUtc(), std::memory_order_relaxed);
}

void Clock::setTimeZoneBias(LONG minutes)
{
    ClockState& s = clockState();
    s.bias.store(minutes, std::memory_order_relaxed);
    // Stored after the bias with release order, so a reader that finds the flag set by this call
    // does not miss the new value.
    s.biasSet.store(true, std::memory_order_release);
}

int Clock::addAdvanceListener(std::function<void()> listener)
{
    ClockState& s = clockState();
    std::lock_guard lk(s.listenersLock);
    // Ids start at 1 and count up; a removed id is not handed out again.
    int id = s.nextListener++;
    s.listeners.emplace_back(id, std::move(listener));
    return id;
}

void Clock::removeAdvanceListener(int id)
{
    ClockState& s = clockState();
    std::lock_guard lk(s.listenersLock);
    // An unknown id removes nothing.
    std::erase_if(s.listeners, [id](const auto& entry) { return entry.first == id; });
}

std::size_t Clock::timedWaiters() const
{
    std::lock_guard lk(kernelMutex());
    return detail::waiterCount(true);
}

bool Clock::inTimedWait(DWORD threadId) const
{
    std::lock_guard lk(kernelMutex());
    return detail::waiterCount(true, threadId) > 0;
}

bool Clock::inWait(DWORD threadId) const
{
    std::lock_guard lk(kernelMutex());
    return detail::waiterCount(false, threadId) > 0;
}

Clock& clock()
{
    static platform::NeverDestroyed<Clock> c;
    return *c;
}

} // namespace platform

namespace {

constexpr std::int64_t kTicksPerMinute = 600'000'000;

std::int64_t localFromUtc(std::int64_t utc)
{
    // With a bias of -120, 10:00 UTC becomes 12:00 local time.
    return utc - platform::clock().timeZoneBias() * kTicksPerMinute;
}

} // namespace

DWORD GetTickCount() { return static_cast<DWORD>(platform::clock().readTickCount()); }

void GetSystemTime(LPSYSTEMTIME time)
{
    // A null pointer is ignored, with no error set.
    if (time)
        *time = fromTicks(platform::clock().utcFileTime());
}

void GetLocalTime(LPSYSTEMTIME time)
{
    if (time)
        *time = fromTicks(localFromUtc(platform::clock().utcFileTime()));
}

BOOL SetSystemTime(const SYSTEMTIME* time)
{
    if (!time || !validSystemTime(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::clock().setUtcFileTime(toTicks(*time));
    return TRUE;
}

BOOL SetLocalTime(const SYSTEMTIME* time)
{
    if (!time || !validSystemTime(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Adds the bias that localFromUtc subtracts: 12:00 local time with a bias of -120 is stored as
    // 10:00 UTC.
    platform::clock().setUtcFileTime(toTicks(*time) + platform::clock().timeZoneBias() * kTicksPerMinute);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime)
{
    if (!time || !fileTime || !validSystemTime(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fileTime = toFileTime(toTicks(*time));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time)
{
    // A FILETIME with its top bit set reads as negative and is refused, as fromTicks needs a count
    // of zero or more.
    if (!fileTime || !time || toInt(*fileTime) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *time = fromTicks(toInt(*fileTime));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (!fileTime || !localFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t utc = toInt(*fileTime);
    std::int64_t local;
    // The subtraction can overflow near the top of the range when the bias is negative, and can
    // fall below 1601 when it is positive: time 0 with a bias of 60 fails. The output is written
    // only on success.
    if (utc < 0 || __builtin_sub_overflow(utc, platform::clock().timeZoneBias() * kTicksPerMinute, &local)
        || local < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *localFileTime = toFileTime(local);
    return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *info = TIME_ZONE_INFORMATION {};
    info->Bias = platform::clock().timeZoneBias();
    return TIME_ZONE_ID_UNKNOWN;
}
