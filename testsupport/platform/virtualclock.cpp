/*
 * Forwards to the one platform clock and keeps no state of its own, so instances alive together
 * would share that clock and the first to go would reset it for both. Waiting polls in real time;
 * only advancing, or a read step, moves virtual time.
 */
#include "testsupport/platform/virtualclock.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/threads.h"

#include <atomic>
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
    return waitUntil([count] { return platform::clock().timedWaiters() >= count; });
}

bool VirtualClock::inTimedWait(DWORD threadId) const { return platform::clock().inTimedWait(threadId); }

bool VirtualClock::waitForTimedWait(DWORD threadId) const
{
    return waitUntil([&] { return inTimedWait(threadId); });
}

bool VirtualClock::advanceWhenWaiting(DWORD threadId, std::uint64_t ms)
{
    if (!waitForTimedWait(threadId))
        return false;
    advance(ms);
    return true;
}

bool VirtualClock::runsWithoutTimedWait(const std::function<void()>& work)
{
    std::atomic<DWORD> id { 0 };
    std::atomic<bool> done { false };
    std::thread worker([&] {
        id.store(GetCurrentThreadId());
        work();
        done.store(true);
    });
    bool paused = false;
    // The id stays 0 until the worker has stored it, and 0 would mean any thread to inTimedWait,
    // so that value is ruled out first. A Sleep of 150000 ms needs three advances of 60000 before
    // the work can go on.
    while (waitUntil([&] { return done.load() || (id.load() != 0 && inTimedWait(id.load())); })
        && !done.load()) {
        paused = true;
        advance(60'000);
    }
    // The worker uses this frame's locals by reference, so it must end before they go.
    worker.join();
    return !paused;
}

} // namespace testsupport
