#include "navlib/searchlock.h"

#include "platform/kernel/neverdestroyed.h"

CritSec& navSearchLock()
{
    static platform::NeverDestroyed<CritSec> lock;
    return *lock;
}

bool navSearchLockHeldByThisThread()
{
    // Only the owner stores its own id, so this relaxed read is exact for the
    // calling thread.
    return navSearchLock().cs.owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

void resetNavSearchLockForTests()
{
    CritSec& lock = navSearchLock();
    while (navSearchLockHeldByThisThread() && lock.count.load(std::memory_order_relaxed) > 0)
        lock.leave();
}
