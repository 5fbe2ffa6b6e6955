#include "testsupport/platform/virtualclock.h"

#include "platform/kernel/clock.h"

#include <chrono>
#include <thread>

namespace testsupport {

VirtualClock::VirtualClock(std::uint64_t startMs, std::int64_t startUtcFileTime)
{
    platform::clock().installVirtualClock(startMs, startUtcFileTime);
}

VirtualClock::~VirtualClock() { platform::clock().reset(); }

void VirtualClock::advance(std::uint64_t ms) { platform::clock().advance(ms); }

void VirtualClock::setReadStep(std::uint64_t ms) { platform::clock().setReadStep(ms); }

std::uint64_t VirtualClock::nowMs() const { return platform::clock().nowMs(); }

bool VirtualClock::waitForTimedWaiters(std::size_t count) const
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::clock().timedWaiters() < count) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
