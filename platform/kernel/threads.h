// Threads: creation, suspension, ids, exit codes and priorities.
//
// A thread handle is signalled when its thread ends; closing the handle
// leaves the thread running. Priorities use the handheld's numbering: 0 is
// the highest (time critical), 3 normal, 7 idle. They are recorded and read
// back; the host scheduler is not changed, since an unprivileged process can
// lower a thread's priority but never raise it again.
#pragma once

#include "platform/kernel/sync.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD MAXIMUM_SUSPEND_COUNT = 127;

inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;
inline constexpr int THREAD_PRIORITY_HIGHEST = 1;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 2;
inline constexpr int THREAD_PRIORITY_NORMAL = 3;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = 4;
inline constexpr int THREAD_PRIORITY_LOWEST = 5;
inline constexpr int THREAD_PRIORITY_ABOVE_IDLE = 6;
inline constexpr int THREAD_PRIORITY_IDLE = 7;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Starts `start(parameter)` on a new thread with the default stack (the size
// argument is ignored). With CREATE_SUSPENDED it runs only after ResumeThread.
// Stores the new thread's id when `threadId` is given.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
    LPVOID parameter, DWORD flags, LPDWORD threadId);

// Both return the previous suspend count, or 0xFFFFFFFF on failure. A thread
// created suspended starts when the count reaches 0; a running thread is not
// stopped by SuspendThread, only its count is kept.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);

// Ends the calling thread with the given exit code. Objects on the thread's
// stack are not destroyed: call it only where nothing needs cleaning up.
[[noreturn]] void ExitThread(DWORD exitCode);

// A process-wide id, never 0, stable for the thread's life.
DWORD GetCurrentThreadId();
// A pseudo handle meaning "the calling thread"; closing it does nothing.
HANDLE GetCurrentThread();
// The id of the thread a handle names (also after it ended); 0 with
// ERROR_INVALID_HANDLE when the handle names no thread.
DWORD GetThreadId(HANDLE thread);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);

namespace platform {

// True when no thread of this process but the caller runs or is about to:
// every other one is asleep in the kernel (a wait of the platform, a lock,
// input). A thread that another one has just woken counts as running until
// it sleeps again, so a caller that sees true after moving the virtual clock
// knows that everything the step set off has been done. Where the process
// cannot be looked at, the answer is yes.
bool otherThreadsWait();

} // namespace platform
