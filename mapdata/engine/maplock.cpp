#include "mapdata/engine/maplock.h"

#include "platform/kernel/neverdestroyed.h"

CritSec& mapLock()
{
    // Never destroyed: engine objects that are themselves destroyed during
    // program exit may still take it.
    static platform::NeverDestroyed<CritSec> lock;
    return *lock;
}
