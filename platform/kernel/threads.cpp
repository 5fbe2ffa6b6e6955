/*
 * Runs threads as detached pthreads, each with a ThreadObject that the handle table and the thread
 * itself share. CreateThread enters the object and starts threadMain, which waits until the
 * suspend count is 0, calls the start routine and passes its result to finishCurrent; ExitThread
 * goes there directly. Suspend count, exit code and end flag change under kernelMutex(). Threads
 * started by other means have no ThreadObject and keep their id and priority in thread-local
 * variables. otherThreadsWait stands apart and reads thread states from /proc.
 */
#include "platform/kernel/threads.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint32_t kCurrentThreadId = 0xFFFFFFFEu;

// 0 is skipped on wrap-around, so 0xFFFFFFFF is followed by 1: t_id uses 0 for no id yet, and the
// locks use it for no owner.
DWORD newThreadId()
{
    static std::atomic<DWORD> next { 0x100 };
    DWORD id;
    do {
        id = next.fetch_add(1, std::memory_order_relaxed);
    } while (id == 0);
    return id;
}

// A wait does not use up the end signal: once ended is set, tryAcquire succeeds for each waiter,
// so undoAcquire has nothing to restore.
class ThreadObject final : public Waitable {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : Waitable(HandleKind::Thread)
        , id(newThreadId())
        , start(start)
        , parameter(parameter)
        , suspendCount(suspended ? 1 : 0)
    {
    }

    bool tryAcquire(DWORD) override { return ended; }
    void undoAcquire(DWORD) override { }

    // Under kernelMutex(): the thread has ended.
    void finish(DWORD code)
    {
        exitCode = code;
        ended = true;
        releaseWaiters();
    }

    const DWORD id;
    const LPTHREAD_START_ROUTINE start;
    const LPVOID parameter;
    // Atomic because the priority functions read and write it without kernelMutex().
    std::atomic<int> priority { THREAD_PRIORITY_NORMAL };
    // Guarded by kernelMutex().
    DWORD suspendCount;
    DWORD exitCode = STILL_ACTIVE;
    bool ended = false;
    std::condition_variable resumed;
};

thread_local DWORD t_id = 0;
// The running platform thread's object, kept alive until the thread is gone
// (also when it leaves through ExitThread).
thread_local std::shared_ptr<ThreadObject> t_self;
// Priority of a thread not started by CreateThread.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Mutexes go first, so a thread woken by finish() finds them already released. The caller must not
// hold kernelMutex(), which releaseMutexesOf() and the block below both take. self is null for a
// thread that CreateThread did not start.
void finishCurrent(DWORD code)
{
    ThreadObject* self = t_self.get();
    releaseMutexesOf(GetCurrentThreadId());
    if (self) {
        std::lock_guard lk(kernelMutex());
        self->finish(code);
    }
}

void* threadMain(void* arg)
{
    auto* start = static_cast<std::shared_ptr<ThreadObject>*>(arg);
    t_self = std::move(*start);
    delete start;
    ThreadObject* self = t_self.get();
    t_id = self->id;
    {
        std::unique_lock lk(kernelMutex());
        self->resumed.wait(lk, [self] { return self->suspendCount == 0; });
    }
    finishCurrent(self->start(self->parameter));
    return nullptr;
}

std::shared_ptr<ThreadObject> lookupThread(HANDLE handle)
{
    auto thread = handles::lookupAs<ThreadObject>(handle.id(), HandleKind::Thread);
    if (!thread)
        SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
    DWORD flags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>(start, parameter, (flags & CREATE_SUSPENDED) != 0);
    std::uint32_t id = handles::insert(thread);
    // The reference travels on the heap because CreateThread may return, and its stack frame
    // vanish, before threadMain reads it. Once pthread_create succeeds, threadMain owns and
    // deletes it.
    auto* arg = id ? new (std::nothrow) std::shared_ptr<ThreadObject>(thread) : nullptr;
    if (!arg) {
        if (id)
            static_cast<void>(handles::remove(id)); // entered just now; the caller never saw it
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t native;
    int rc = pthread_create(&native, &attr, threadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        static_cast<void>(handles::remove(id)); // entered just now; the caller never saw it
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = thread->id;
    return HANDLE::fromId(id);
}

// Returns the count from before the call: a thread created suspended goes from 1 to 0, is woken in
// threadMain, and 1 comes back. At 0 the count is left alone, so it cannot wrap.
DWORD ResumeThread(HANDLE handle)
{
    if (handle.id() == kCurrentThreadId)
        return 0;
    auto thread = lookupThread(handle);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard lk(kernelMutex());
    DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0)
        thread->resumed.notify_all();
    return previous;
}

DWORD SuspendThread(HANDLE handle)
{
    if (handle.id() == kCurrentThreadId) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    auto thread = lookupThread(handle);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard lk(kernelMutex());
    DWORD previous = thread->suspendCount;
    if (previous >= MAXIMUM_SUSPEND_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0xFFFFFFFFu;
    }
    ++thread->suspendCount;
    return previous;
}

void ExitThread(DWORD exitCode)
{
    finishCurrent(exitCode);
    pthread_exit(nullptr);
}

DWORD GetCurrentThreadId()
{
    // The main thread, and others that CreateThread did not start, get their id on the first
    // request.
    if (t_id == 0)
        t_id = newThreadId();
    return t_id;
}

HANDLE GetCurrentThread() { return HANDLE::fromId(kCurrentThreadId); }

DWORD GetThreadId(HANDLE handle)
{
    if (handle.id() == kCurrentThreadId)
        return GetCurrentThreadId();
    auto thread = lookupThread(handle);
    return thread ? thread->id : 0;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle.id() == kCurrentThreadId) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto thread = lookupThread(handle);
    if (!thread)
        return FALSE;
    // finish() stores the exit code under this lock; until then the value read is STILL_ACTIVE.
    std::lock_guard lk(kernelMutex());
    *exitCode = thread->exitCode;
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    if (handle.id() == kCurrentThreadId)
        return t_self ? t_self->priority.load(std::memory_order_relaxed) : t_priority;
    auto thread = lookupThread(handle);
    return thread ? thread->priority.load(std::memory_order_relaxed) : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle.id() == kCurrentThreadId) {
        if (t_self)
            t_self->priority.store(priority, std::memory_order_relaxed);
        else
            t_priority = priority;
        return TRUE;
    }
    auto thread = lookupThread(handle);
    if (!thread)
        return FALSE;
    thread->priority.store(priority, std::memory_order_relaxed);
    return TRUE;
}

namespace platform {

// False as soon as one other thread is running or runnable (R) or in uninterruptible sleep (D).
// True when none is, when there are no others, or when the task directory cannot be opened.
// Threads go on during the scan, so each state is from its own moment.
bool otherThreadsWait()
{
    const long self = static_cast<long>(::syscall(SYS_gettid));
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return true;
    bool waiting = true;
    while (waiting) {
        const dirent* entry = ::readdir(tasks);
        if (!entry)
            break;
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        // Drops the dot entries, which hold no number, and the calling thread, which is itself
        // running and would make the answer false.
        if (end == entry->d_name || *end != '\0' || tid == self)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
        std::FILE* file = std::fopen(path, "rb");
        if (!file)
            continue; // the thread has just ended
        char line[512];
        const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[n] = '\0';
        // "tid (name) state ...": the name may hold anything, the last ")" ends it.
        const char* close = std::strrchr(line, ')');
        // For "12 (a) b) S 1" the last bracket leads to S, so that thread counts as waiting.
        // Testing close[1] first keeps close[2] inside the string.
        if (close && close[1] == ' ' && (close[2] == 'R' || close[2] == 'D'))
            waiting = false;
    }
    ::closedir(tasks);
    return waiting;
}

} // namespace platform
