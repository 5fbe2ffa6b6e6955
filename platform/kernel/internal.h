// Links between the kernel's own parts and the platform's other folders;
// not for use outside platform/.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wintypes.h"

namespace platform::detail {

// Under kernelMutex(): wakes every thread blocked in a timed wait so that it
// checks its deadline against the clock again.
void wakeTimedWaiters();

// Under kernelMutex(): the number of threads blocked in a wait or Sleep, or
// only in one with a time-out; only the thread with this id, unless it is 0.
std::size_t waiterCount(bool timedOnly, DWORD threadId = 0);

// The folder of this device root's objects shared between processes (lock
// files of named mutexes, the window system's sockets):
// <runtime>/<12 hex digits of a hash of the device root's real path>, where
// <runtime> is $XDG_RUNTIME_DIR/trekko or /tmp/trekko-<uid>. Both levels are
// made with mode 0700 and refused unless they are directories (not links)
// of this user without group or other bits. Empty, with ERROR_ACCESS_DENIED,
// when refused.
std::string deviceRuntimeFolder();

} // namespace platform::detail
