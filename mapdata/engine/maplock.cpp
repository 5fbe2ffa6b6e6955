#include "mapdata/engine/maplock.h"

#include <new>

CritSec& mapLock()
{
    // Never destroyed: engine objects that are themselves destroyed during
    // program exit may still take it.
    alignas(CritSec) static unsigned char storage[sizeof(CritSec)];
    static CritSec* lock = new (storage) CritSec();
    return *lock;
}

bool mapLockHeldByThisThread()
{
    // Only the owner stores its own id, so this relaxed read is exact for the
    // calling thread.
    return mapLock().cs.owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}
