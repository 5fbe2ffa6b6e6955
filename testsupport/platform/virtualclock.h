// Virtual time for a test: while a VirtualClock lives, GetTickCount, the time
// of day, Sleep, timed waits and timers stand still until the test advances
// them. Real time comes back when it goes.
//
// A test moves the clock on when the thread under test waits on it, so that
// the thread has done all it could in the virtual time so far, however long
// that took in real time:
//
//   ASSERT_TRUE(clock.advanceUntil(workerId, 10, [&] { return decoded() >= 5; }));
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/wintypes.h"
#include "testsupport/platform/waituntil.h"

namespace testsupport {

class VirtualClock {
public:
    // Tick count and UTC time (100 ns units since 1601; 0 = 2005-09-01 12:00)
    // at the start; the time-zone bias is 0.
    explicit VirtualClock(std::uint64_t startMs = 0, std::int64_t startUtcFileTime = 0);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void advance(std::uint64_t ms);
    // Every GetTickCount read returns the virtual time, then moves it on by
    // `ms` (0: reads leave it alone, the default); see platform::Clock.
    void setReadStep(std::uint64_t ms);
    std::uint64_t nowMs() const;

    // Waits in real time (up to kHangBound) until at least `count` threads
    // are blocked in a timed wait or Sleep; false when they never get there.
    // Where other threads wait with time-outs too, wait for the one meant
    // with waitForTimedWait instead.
    bool waitForTimedWaiters(std::size_t count) const;
    // Waits in real time (up to kHangBound) until the thread with this id
    // (GetCurrentThreadId on it, GetThreadId of its handle; 0: any thread)
    // is blocked in a timed wait or Sleep; false when it never gets there.
    bool waitForTimedWait(DWORD threadId) const;
    // Whether that thread (0: any thread) is blocked right now in a timed
    // wait or Sleep.
    bool inTimedWait(DWORD threadId) const;
    // waitForTimedWait, then advance.
    bool advanceWhenWaiting(DWORD threadId, std::uint64_t ms);

    // Runs `work` on a thread of its own and tells whether it ran to its end
    // without once waiting on the clock (a Sleep or a timed wait): work that
    // must not pause is caught at its first pause, however fast or slow the
    // machine, instead of by how long it took. A pause is let go by moving
    // the clock on a minute at a time, so the call returns either way.
    bool runsWithoutTimedWait(const std::function<void()>& work);

    // Moves the clock on by `stepMs` each time the thread (0: any thread)
    // waits, until `done` holds; false when it does not within kHangBound of
    // real time, or the thread stops waiting on the clock for that long.
    // Choose a step near the thread's own period: the steps are taken one
    // after the other, each once the thread waits again.
    template <class Pred> bool advanceUntil(DWORD threadId, std::uint64_t stepMs, Pred done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + kHangBound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp
                || !waitUntil([&] { return done() || inTimedWait(threadId); }))
                return done();
            if (!done())
                advance(stepMs);
        }
        return true;
    }
};

} // namespace testsupport
