/*
 * Reads the tick count and the local time for the timer queues.
 */
#include "traffic/tmctimerqueue.h"

#include "foundation/timezone.h"

std::uint32_t TmcTickClock::now() { return GetTickCount(); }

std::uint32_t TmcLocalSecondsClock::now() { return static_cast<std::uint32_t>(localTimeSeconds()); }
