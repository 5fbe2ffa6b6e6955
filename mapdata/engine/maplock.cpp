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
