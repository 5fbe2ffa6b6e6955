// Links between the kernel's own parts; not for use outside platform/kernel.
#pragma once

#include <cstddef>

namespace platform::detail {

// Under kernelMutex(): wakes every thread blocked in a timed wait so that it
// checks its deadline against the clock again.
void wakeTimedWaiters();

// Under kernelMutex(): the number of threads blocked in a timed wait.
std::size_t timedWaiterCount();

} // namespace platform::detail
