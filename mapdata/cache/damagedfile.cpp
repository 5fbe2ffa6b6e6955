/*
 * Keeps one process-wide name under one lock; each note replaces the one before.
 */
#include "mapdata/cache/damagedfile.h"

#include "foundation/critsec.h"

namespace {

CritSec& damageLock()
{
    static CritSec lock;
    return lock;
}

std::u16string& damageNote()
{
    static std::u16string note;
    return note;
}

} // namespace

std::u16string lastDamagedFile()
{
    ScopedLockGuard guard(damageLock());
    // The copy is made before the guard lets go, so later notes cannot disturb it.
    return damageNote();
}

void noteDamagedFile(const std::u16string& file)
{
    ScopedLockGuard guard(damageLock());
    damageNote() = file;
}

void clearDamagedFile()
{
    ScopedLockGuard guard(damageLock());
    damageNote().clear();
}
