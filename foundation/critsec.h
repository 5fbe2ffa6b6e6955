// Counted locks. Every lock of the system is a CritSec: the platform's
// recursive critical section with a count of the enters not yet left. The count
// lets an operation write a "... is busy..." line before it blocks on a lock
// that some thread holds.
#pragma once

#include "foundation/debugtrace.h"
#include "foundation/ilock.h"
#include "platform/kernel/kernel.h"

#include <atomic>
#include <cstdint>

// Embedded by value in its owner; static locks are function-local statics.
struct CritSec {
    CritSec() { InitializeCriticalSection(&cs); }
    ~CritSec() { DeleteCriticalSection(&cs); }
    CritSec(const CritSec&) = delete;
    CritSec& operator=(const CritSec&) = delete;

    // The count is raised only once the critical section is held, and lowered
    // while it is still held; only the holder writes it.
    void enter()
    {
        EnterCriticalSection(&cs);
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void leave()
    {
        count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        LeaveCriticalSection(&cs);
    }

    // Writes busyLine (a fixed text such as
    // u"RouteDrawer::SetRoute - csRoute is busy...\n") when some thread, the
    // calling one included, holds the lock at the moment of the test, then
    // enters and waits as enter() does. The test is a racy read, never a
    // try-lock: a line may be missed or written needlessly around a change of
    // holder.
    void enterTraced(const WCHAR* busyLine)
    {
        if (count.load(std::memory_order_relaxed) != 0) {
            DebugTrace(u"%s", busyLine);
        }
        enter();
    }

    // Enters not yet left by the holding thread; read without the lock only by
    // the busy test.
    std::atomic<std::int32_t> count { 0 };
    CRITICAL_SECTION cs;
};

// Holds one enter of a CritSec until release() or the end of its scope.
class ScopedLockGuard {
public:
    explicit ScopedLockGuard(CritSec& cs)
        : m_cs(&cs)
    {
        cs.enter();
        m_locked = true;
    }
    ~ScopedLockGuard() { release(); }
    ScopedLockGuard(const ScopedLockGuard&) = delete;
    ScopedLockGuard& operator=(const ScopedLockGuard&) = delete;

    // Leaves the lock if this guard still holds it; releasing twice is harmless.
    void release()
    {
        if (m_locked) {
            m_cs->leave();
            m_locked = false;
        }
    }

private:
    friend class CritSecLock;
    struct NotEntered { };
    ScopedLockGuard(CritSec& cs, NotEntered)
        : m_cs(&cs)
    {
    }

    CritSec* m_cs;
    bool m_locked = false;
};

// The lock object over a CritSec that a multi-threaded emission takes. It does
// not enter on construction; destroyed while locked it leaves once.
class CritSecLock final : public ILock {
public:
    explicit CritSecLock(CritSec& cs)
        : m_guard(cs, ScopedLockGuard::NotEntered {})
    {
    }

    void lock() override
    {
        m_guard.m_cs->enter();
        m_guard.m_locked = true;
    }
    // Only after a matching lock().
    void unlock() override
    {
        m_guard.m_cs->leave();
        m_guard.m_locked = false;
    }

private:
    ScopedLockGuard m_guard;
};
