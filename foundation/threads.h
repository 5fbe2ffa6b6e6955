// Thread patterns over the platform's threads, events and waits.
//
// ThreadHolder keeps one thread handle with an auto-reset event (the owner's
// stop event); WorkerThread runs one WorkerTask at a time; PeriodicThread calls
// a PeriodicTask at the intervals the task returns. Owners stop their threads
// in their destructors: they signal the thread (stop event or abort) and wait
// for it without time-out. No thread is ever terminated forcibly.
#pragma once

#include "foundation/refcntptr.h"
#include "platform/kernel/kernel.h"

#include <concepts>
#include <cstdint>
#include <new>

// A holder of one waitable handle, such as a ThreadHolder.
template <class H>
concept HandleHolder = requires(const H& holder)
{
    {
        holder.handle()
        } -> std::convertible_to<HANDLE>;
};

class ThreadHolder {
public:
    ThreadHolder();
    // Closes the thread handle without waiting: a thread that still runs
    // goes on detached. Then closes the event.
    virtual ~ThreadHolder();
    ThreadHolder(const ThreadHolder&) = delete;
    ThreadHolder& operator=(const ThreadHolder&) = delete;

    // Waits without time-out for the thread, closes its handle and clears
    // it; returns at once when no thread is held. Returns 1.
    int join();

    HANDLE handle() const { return thread; }

    // Filled by the owner from CreateThread.
    HANDLE thread;
    DWORD threadId;
    // Auto-reset, created unsignalled; owned threads use it as their stop event.
    HANDLE event;
};

// Waits for the holder's handle; WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT.
template <HandleHolder H> [[nodiscard]] DWORD waitForHandle(const H& holder, DWORD milliseconds)
{
    return WaitForSingleObject(holder.handle(), milliseconds);
}

// Waits until any of the n holders' handles is signalled: WAIT_OBJECT_0 plus
// the index of the first signalled one, WAIT_TIMEOUT, or WAIT_FAILED for more
// than MAXIMUM_WAIT_OBJECTS holders.
template <HandleHolder H>
[[nodiscard]] DWORD waitForAny(DWORD count, const H* const* holders, DWORD milliseconds)
{
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    if (count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        handles[i] = holders[i]->handle();
    }
    return WaitForMultipleObjects(count, handles, FALSE, milliseconds);
}

// One job for a WorkerThread. abort is called from another thread while run
// executes; the task makes that safe.
class WorkerTask {
public:
    virtual ~WorkerTask() = default;
    virtual void run() = 0;
    virtual void abort() = 0;
};

class WorkerThread {
public:
    using TaskPtr = zeb::RefCntPtr<WorkerTask, zeb::MTModel>;

    explicit WorkerThread(const TaskPtr& task = TaskPtr());
    // Stops a running task, then closes the event.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False while a run is in progress (the task is kept); otherwise takes
    // the new task and returns true.
    [[nodiscard]] bool setTaskIfIdle(const TaskPtr& task);
    // Aborts a running task once and waits for its end; at once when idle.
    DWORD stop();
    // Stops, then runs the current task from the start on a new thread.
    // Returns the thread's handle, which the caller closes; null when the
    // thread cannot be created (the worker then stays idle).
    [[nodiscard]] HANDLE start();

private:
    static DWORD threadProc(LPVOID self);

    TaskPtr task;
    HANDLE finished; // manual reset; signalled while idle
};

class PeriodicTask {
public:
    virtual ~PeriodicTask() = default;
    // One step of work; returns the milliseconds until the next step, 0 to end.
    virtual DWORD tick() = 0;
};

// A periodic task over a receiver and one of its member functions.
template <class R> class PeriodicAdapter final : public PeriodicTask {
public:
    using Function = DWORD (R::*)();
    PeriodicAdapter(R* receiver, Function function)
        : receiver(receiver)
        , function(function)
    {
    }
    DWORD tick() override { return (receiver->*function)(); }

private:
    R* receiver;
    Function function;
};

// A job that runs once, for the timed job queues.
class Job {
public:
    virtual ~Job() = default;
    virtual void run() = 0;
};

// A job over a receiver, one of its member functions and a one-byte argument.
template <class R> class JobAdapter final : public Job {
public:
    using Function = void (R::*)(BYTE);
    JobAdapter(R* receiver, Function function, BYTE argument)
        : receiver(receiver)
        , function(function)
        , argument(argument)
    {
    }
    void run() override { (receiver->*function)(argument); }

private:
    R* receiver;
    Function function;
    BYTE argument;
};

class PeriodicThread {
public:
    PeriodicThread();
    // Stops the thread, then closes the events.
    ~PeriodicThread();
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // Starts a thread that calls (receiver->*function)() first after
    // firstInterval ms and then after each interval it returns, until it
    // returns 0 or the thread is stopped. False, changing nothing, while a
    // thread runs; false too when the task or the thread cannot be made.
    template <class R> [[nodiscard]] bool startTask(R* receiver, DWORD firstInterval, DWORD (R::*function)())
    {
        if (isRunning()) {
            return false;
        }
        auto* adapter = new (std::nothrow) PeriodicAdapter<R>(receiver, function);
        if (!adapter) {
            return false;
        }
        return startWith(adapter, firstInterval);
    }

    // Sets the stop event when a thread runs and waits for its end; a stop
    // that arrives during a tick takes effect when the tick returns.
    DWORD stop();

    // Whether a task is held: from startTask until the end of its thread.
    // Read it from the owner's thread while no thread runs.
    bool hasTask() const { return task != nullptr; }

private:
    bool isRunning() const;
    [[nodiscard]] bool startWith(PeriodicTask* newTask, DWORD firstInterval);
    [[nodiscard]] HANDLE start();
    void loop();
    static DWORD threadProc(LPVOID self);

    PeriodicThread* owner;
    HANDLE finished; // manual reset; signalled while no thread runs
    DWORD interval;
    HANDLE stopEvent; // manual reset
    PeriodicTask* task;
};
