/*
 * Runs tasks on threads and ends them by signal and wait. WorkerThread and PeriodicThread each
 * keep a manual-reset event that is signalled while idle: start resets it before creating the
 * thread, the thread procedure sets it as its last use of the object, and stop waits on it, so the
 * destructors close the events only after the run is over. In a periodic run, loop deletes the
 * task before that event is set.
 */
#include "foundation/threads.h"

namespace {

bool isSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

} // namespace

ThreadHolder::ThreadHolder()
    : thread(nullptr)
    , threadId(0)
    , event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

ThreadHolder::~ThreadHolder()
{
    if (thread) {
        CloseHandle(thread);
        thread = nullptr;
    }
    CloseHandle(event);
}

int ThreadHolder::join()
{
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    return 1;
}

WorkerThread::WorkerThread(const TaskPtr& task)
    : task(task)
    , finished(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

WorkerThread::~WorkerThread()
{
    stop();
    CloseHandle(finished);
}

bool WorkerThread::setTaskIfIdle(const TaskPtr& newTask)
{
    if (!isSignalled(finished)) {
        return false;
    }
    if (newTask.getRep() != task.getRep()) {
        task = newTask;
    }
    return true;
}

DWORD WorkerThread::stop()
{
    // The run can end between this test and the call, so abort can reach a task whose run has
    // already returned.
    if (!isSignalled(finished) && task) {
        task->abort();
    }
    return WaitForSingleObject(finished, INFINITE);
}

HANDLE WorkerThread::start()
{
    stop();
    // Reset before the thread exists: a short run could otherwise set the event first, and the
    // reset would then erase that signal and leave stop waiting forever.
    ResetEvent(finished);
    HANDLE thread = CreateThread(nullptr, 0, &WorkerThread::threadProc, this, 0, nullptr);
    if (!thread) {
        // No thread will set it: stay idle so that stop never hangs.
        SetEvent(finished);
    }
    return thread;
}

DWORD WorkerThread::threadProc(LPVOID self)
{
    auto* worker = static_cast<WorkerThread*>(self);
    if (worker->task) {
        worker->task->run();
    }
    SetEvent(worker->finished);
    return 0;
}

PeriodicThread::PeriodicThread()
    : owner(nullptr)
    , finished(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    , interval(0)
    , stopEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    , task(nullptr)
{
    owner = this;
}

PeriodicThread::~PeriodicThread()
{
    stop();
    CloseHandle(stopEvent);
    CloseHandle(finished);
}

bool PeriodicThread::isRunning() const { return !isSignalled(finished); }

DWORD PeriodicThread::stop()
{
    if (isRunning()) {
        SetEvent(stopEvent);
    }
    return WaitForSingleObject(finished, INFINITE);
}

bool PeriodicThread::startWith(PeriodicTask* newTask, DWORD firstInterval)
{
    interval = firstInterval;
    task = newTask;
    // The event is created signalled and stays set after a stop; without this reset, loop would
    // delete the task before its first tick.
    ResetEvent(stopEvent);
    HANDLE thread = start();
    if (!thread) {
        delete task;
        task = nullptr;
        return false;
    }
    // The thread runs on without its handle.
    CloseHandle(thread);
    return true;
}

HANDLE PeriodicThread::start()
{
    stop();
    ResetEvent(finished);
    HANDLE thread = CreateThread(nullptr, 0, &PeriodicThread::threadProc, this, 0, nullptr);
    if (!thread) {
        SetEvent(finished);
    }
    return thread;
}

void PeriodicThread::loop()
{
    if (WaitForSingleObject(stopEvent, interval) == WAIT_TIMEOUT) {
        for (;;) {
            interval = task ? task->tick() : 0;
            // A 0 from tick ends the loop before any wait. The interval counts from the return of
            // tick: with 500 returned, a tick that takes 20 ms begins about every 520 ms.
            if (interval == 0 || WaitForSingleObject(stopEvent, interval) != WAIT_TIMEOUT) {
                break;
            }
        }
    }
    delete task;
    task = nullptr;
}

DWORD PeriodicThread::threadProc(LPVOID self)
{
    auto* thread = static_cast<PeriodicThread*>(self);
    thread->owner->loop();
    SetEvent(thread->finished);
    return 0;
}
