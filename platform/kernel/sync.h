// Locks and signals: critical sections, interlocked counts, events, mutexes.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/kernel/waits.h"

// A recursive lock within the process. The owner may enter again; each Enter
// or successful TryEnter needs its Leave.
struct CRITICAL_SECTION {
    std::mutex lock;
    std::atomic<DWORD> owner { 0 };
    LONG recursion = 0;
    // Threads blocked right now entering this section.
    std::atomic<std::size_t> blocked { 0 };
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the section was free or already the caller's; never blocks.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the caller does not own does nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION section);

namespace platform {
// Threads blocked right now entering a critical section that another thread
// holds, in all or in this one: a test that holds a lock waits for its worker
// to reach it. Ask about the one lock the worker is to block on: the count of
// all sections also counts any other thread blocked on any other lock.
std::size_t criticalSectionWaiters();
std::size_t criticalSectionWaiters(const CRITICAL_SECTION& section);
} // namespace platform

// Atomic operations on a 32-bit value: Increment and Decrement return the new
// value; Exchange, CompareExchange and ExchangeAdd return the previous one.
LONG InterlockedIncrement(LONG volatile* target);
LONG InterlockedDecrement(LONG volatile* target);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);

inline constexpr DWORD EVENT_PULSE = 1;
inline constexpr DWORD EVENT_RESET = 2;
inline constexpr DWORD EVENT_SET = 3;

// A manual-reset event stays signalled until reset and releases every waiter;
// an auto-reset event releases one waiter and resets itself. Named events are
// shared within the process (and with the simulated device drivers): opening
// an existing name returns a new handle to the same event, ignores the other
// arguments and sets ERROR_ALREADY_EXISTS; a new object sets ERROR_SUCCESS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);

// EVENT_SET, EVENT_RESET, or EVENT_PULSE (release the threads waiting now, as
// set would, and leave the event reset).
BOOL EventModify(HANDLE event, DWORD function);
inline BOOL SetEvent(HANDLE event) { return EventModify(event, EVENT_SET); }
inline BOOL ResetEvent(HANDLE event) { return EventModify(event, EVENT_RESET); }
inline BOOL PulseEvent(HANDLE event) { return EventModify(event, EVENT_PULSE); }

// A mutex is owned by one thread at a time and recursively: each wait that
// takes it needs a ReleaseMutex. Named mutexes are visible to every process
// of the same device root; ERROR_ALREADY_EXISTS (and no initial ownership)
// when a handle to the name is already open here or in another process. A
// process, or a thread started by CreateThread, that ends while owning a
// mutex releases it; the next wait then simply succeeds (no WAIT_ABANDONED).
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

namespace platform {

// Releases the mutexes a thread still owns as it ends.
void releaseMutexesOf(DWORD threadId);

} // namespace platform
