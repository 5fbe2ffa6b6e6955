// Virtual time for a test: while a VirtualClock lives, GetTickCount, the time
// of day, Sleep, timed waits and timers stand still until the test advances
// them. Real time comes back when it goes.
#pragma once

#include <cstddef>
#include <cstdint>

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

    // Waits in real time (up to 10 s) until at least `count` threads are
    // blocked in a timed wait or Sleep; false when they never get there.
    bool waitForTimedWaiters(std::size_t count) const;
};

} // namespace testsupport
