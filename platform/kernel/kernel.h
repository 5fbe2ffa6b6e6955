// The kernel services of the platform: handles, last error, waits, locks,
// events, mutexes, threads, the clock, memory and diagnostics.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"
