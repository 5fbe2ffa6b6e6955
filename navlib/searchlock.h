// The navigation core's search lock. The engine keeps one search filter for
// all its callers: a search that sets the filter and then queries must not
// let another thread's search set a different one in between. Every piece of
// the navigation core holds this lock from setting the filter until it has
// taken the results of the query. Re-entrant; never destroyed.
#pragma once

#include "foundation/critsec.h"

CritSec& navSearchLock();

// Holds the search lock for its scope.
class NavSearchGuard {
public:
    NavSearchGuard()
        : m_guard(navSearchLock())
    {
    }
    NavSearchGuard(const NavSearchGuard&) = delete;
    NavSearchGuard& operator=(const NavSearchGuard&) = delete;

private:
    ScopedLockGuard m_guard;
};

// True when the calling thread holds the search lock.
bool navSearchLockHeldByThisThread();

// Tests: leaves every enter of the search lock that the calling thread still
// holds (a test that stopped half-way through a search).
void resetNavSearchLockForTests();
