// Waitable kernel objects and the waits on them.
//
// Every object a thread can wait for (events, mutexes, threads, ...) derives
// from Waitable. Its state is guarded by the one kernel lock; a thread that
// waits registers with each object, and an object that becomes signalled hands
// itself to its waiters in the order they came. So an auto-reset event wakes
// exactly one waiter, and a wait for all objects takes them all at once.
#pragma once

#include <mutex>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/lasterror.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

namespace platform {

struct Waiter;

// The lock that guards the state of every waitable object.
std::mutex& kernelMutex();

class Waitable : public KernelObject {
public:
    using KernelObject::KernelObject;

    // Called under kernelMutex(). Takes the object for the given thread when it
    // is signalled (an auto-reset event is consumed, a mutex gets its owner)
    // and reports whether it was.
    [[nodiscard]] virtual bool tryAcquire(DWORD threadId) = 0;
    // Gives back what tryAcquire took, when a wait for all objects cannot
    // complete. Called under kernelMutex() right after tryAcquire.
    virtual void undoAcquire(DWORD threadId) = 0;
    // True when the state may change without a call in this process (another
    // process holds the object); waits on it check again every few ms.
    virtual bool needsPolling() const { return false; }

protected:
    // Under kernelMutex(), after the object became signalled: completes the
    // waits that can now complete, oldest first.
    void releaseWaiters();

private:
    friend struct WaitEngine;
    std::vector<Waiter*> m_waiters;
};

// The waitable object behind a handle, or null (ERROR_INVALID_HANDLE is then
// set) for a closed handle or one whose kind cannot be waited for.
[[nodiscard]] std::shared_ptr<Waitable> lookupWaitable(HANDLE handle);

} // namespace platform

// WAIT_OBJECT_0 when the object was signalled (and taken), WAIT_TIMEOUT when
// the time-out ran out first, WAIT_FAILED for an invalid handle. A time-out of
// 0 only polls; INFINITE never runs out. Time-outs follow the platform clock.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Wait-any returns WAIT_OBJECT_0 + the lowest index of a signalled object;
// wait-all returns WAIT_OBJECT_0 once every object is signalled and takes
// them all together. 1 to MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Suspends the calling thread for the given time on the platform clock;
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
