/*
 * Keeps one process-wide pool, built on first use.
 */
#include "roadnet/routerecords.h"

RouteSearchBlockPool& RouteSearchBlockPool::instance()
{
    static RouteSearchBlockPool pool;
    return pool;
}

void RouteSearchBlockPool::resetForTests()
{
    RouteSearchBlockPool& pool = instance();
    // Waits until no other thread holds lock().
    ScopedLockGuard guard(pool.m_lock);
    pool.m_word = 0;
}
