#include "mapdata/engine/maplock.h"

#include "platform/kernel/neverdestroyed.h"

CritSec& mapLock()
{
    // Never destroyed: engine objects that are themselves destroyed during
    // program exit may still take it.
    static platform::NeverDestroyed<CritSec> lock;
    return *lock;
}

bool mapLockHeldByThisThread()
{
    // Only the owner stores its own id, so this relaxed read is exact for the
    // calling thread.
    return mapLock().cs.owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}
