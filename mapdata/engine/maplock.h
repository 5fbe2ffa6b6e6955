// The map lock: one program-wide re-entrant lock under which every read of map
// files happens (map database operations, element loads of the cursors, the
// element pool), so that the shared caches and file positions are never used
// by two threads at once. It is taken inside a data-access gate side and held
// for one map-database operation or one element load; a thread holding it may
// take it again.
#pragma once

#include "foundation/critsec.h"

// The lock itself, with the count of enters not yet left.
CritSec& mapLock();

// True when the calling thread holds the map lock (for the lock-order checks
// of debug builds).
[[nodiscard]] bool mapLockHeldByThisThread();

// Holds the map lock for its scope.
class MapLockGuard {
public:
    MapLockGuard()
        : m_guard(mapLock())
    {
    }
    // Leaves early; harmless when already released.
    void release() { m_guard.release(); }

private:
    ScopedLockGuard m_guard;
};
