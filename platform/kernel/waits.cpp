#include "platform/kernel/waits.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace platform {

// One thread's wait, living on its stack while it is registered with the
// objects it waits for.
struct Waiter {
    std::condition_variable cv;
    Waitable* const* objects = nullptr;
    DWORD count = 0;
    bool all = false;
    DWORD threadId = 0;
    bool done = false;
    DWORD result = WAIT_FAILED;
    // A wait with a time-out; one timed on the virtual clock, and the
    // virtual time it ends at.
    bool timed = false;
    bool virtualTimed = false;
    std::uint64_t virtualDeadline = 0;
};

namespace {

struct KernelState {
    std::mutex lock;
    // Every thread blocked in a wait or Sleep right now.
    std::vector<Waiter*> waiters;
};

KernelState& kernelState()
{
    // Never destroyed: threads may still wait while the process exits.
    static platform::NeverDestroyed<KernelState> s;
    return *s;
}

// How often a wait on an object shared with other processes looks again.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

void eraseOne(std::vector<Waiter*>& list, Waiter* w)
{
    auto it = std::find(list.begin(), list.end(), w);
    if (it != list.end())
        list.erase(it);
}

} // namespace

std::mutex& kernelMutex() { return kernelState().lock; }

struct WaitEngine {
    // Takes the objects the wait needs, if it can complete now.
    static bool take(Waiter& w)
    {
        if (w.count == 0)
            return false;
        if (w.all) {
            for (DWORD i = 0; i < w.count; ++i) {
                if (!w.objects[i]->tryAcquire(w.threadId)) {
                    while (i-- > 0)
                        w.objects[i]->undoAcquire(w.threadId);
                    return false;
                }
            }
            w.result = WAIT_OBJECT_0;
            return true;
        }
        for (DWORD i = 0; i < w.count; ++i) {
            if (w.objects[i]->tryAcquire(w.threadId)) {
                w.result = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    }

    static void attach(Waiter& w)
    {
        for (DWORD i = 0; i < w.count; ++i)
            w.objects[i]->m_waiters.push_back(&w);
    }

    static void detach(Waiter& w)
    {
        for (DWORD i = 0; i < w.count; ++i)
            eraseOne(w.objects[i]->m_waiters, &w);
    }
};

void Waitable::releaseWaiters()
{
    std::size_t i = 0;
    while (i < m_waiters.size()) {
        Waiter* w = m_waiters[i];
        if (WaitEngine::take(*w)) {
            WaitEngine::detach(*w); // removes m_waiters[i]
            w->done = true;
            w->cv.notify_one();
        } else {
            ++i;
        }
    }
}

namespace detail {

void wakeTimedWaiters()
{
    for (Waiter* w : kernelState().waiters)
        if (w->timed)
            w->cv.notify_one();
}

std::size_t waiterCount(bool timedOnly, DWORD threadId)
{
    // A waiter whose virtual deadline has passed, or whose wait an object
    // has already ended, is about to run, not blocked: it counts once it
    // waits again.
    const std::uint64_t now = clock().nowMs();
    std::size_t blocked = 0;
    for (const Waiter* w : kernelState().waiters)
        blocked += (w->timed || !timedOnly) && (threadId == 0 || w->threadId == threadId) && !w->done
            && !(w->virtualTimed && now >= w->virtualDeadline);
    return blocked;
}

} // namespace detail

std::shared_ptr<Waitable> lookupWaitable(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = handles::lookup(handle.id());
    std::shared_ptr<Waitable> waitable = std::dynamic_pointer_cast<Waitable>(std::move(object));
    if (!waitable)
        SetLastError(ERROR_INVALID_HANDLE);
    return waitable;
}

namespace {

DWORD waitOn(Waitable* const* objects, DWORD count, bool all, DWORD milliseconds)
{
    Clock& clk = clock();
    Waiter w;
    w.objects = objects;
    w.count = count;
    w.all = all;
    w.threadId = GetCurrentThreadId();

    std::unique_lock lk(kernelMutex());
    if (WaitEngine::take(w))
        return w.result;
    if (milliseconds == 0)
        return WAIT_TIMEOUT;

    bool polling = false;
    for (DWORD i = 0; i < count; ++i)
        polling = polling || objects[i]->needsPolling();

    const bool timed = milliseconds != INFINITE;
    const bool virtualTime = clk.isVirtual();
    const std::uint64_t generation = clk.generation();
    const std::uint64_t virtualDeadline = virtualTime ? clk.nowMs() + milliseconds : 0;
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    w.timed = timed;
    w.virtualTimed = timed && virtualTime;
    w.virtualDeadline = virtualDeadline;
    WaitEngine::attach(w);
    std::vector<Waiter*>& waiters = kernelState().waiters;
    waiters.push_back(&w);

    bool timedOut = false;
    while (!w.done) {
        if (timed) {
            if (clk.generation() != generation)
                timedOut = true;
            else if (virtualTime)
                timedOut = clk.nowMs() >= virtualDeadline;
            else
                timedOut = std::chrono::steady_clock::now() >= realDeadline;
            if (timedOut)
                break;
        }
        if (polling) {
            auto until = std::chrono::steady_clock::now() + kPollInterval;
            if (timed && !virtualTime)
                until = std::min(until, realDeadline);
            w.cv.wait_until(lk, until);
            if (!w.done && WaitEngine::take(w)) {
                WaitEngine::detach(w);
                w.done = true;
            }
        } else if (timed && !virtualTime) {
            w.cv.wait_until(lk, realDeadline);
        } else {
            w.cv.wait(lk);
        }
    }
    eraseOne(waiters, &w);
    if (timedOut) {
        WaitEngine::detach(w);
        return WAIT_TIMEOUT;
    }
    return w.result;
}

} // namespace
} // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::shared_ptr<platform::Waitable> object = platform::lookupWaitable(handle);
    if (!object)
        return WAIT_FAILED;
    platform::Waitable* raw = object.get();
    return platform::waitOn(&raw, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Keeps the objects alive for the wait; released after the kernel lock.
    std::array<std::shared_ptr<platform::Waitable>, MAXIMUM_WAIT_OBJECTS> held;
    std::array<platform::Waitable*, MAXIMUM_WAIT_OBJECTS> objects;
    for (DWORD i = 0; i < count; ++i) {
        held[i] = platform::lookupWaitable(handles[i]);
        if (!held[i])
            return WAIT_FAILED;
        objects[i] = held[i].get();
        // A wait for all cannot take the same object twice.
        if (waitAll) {
            for (DWORD j = 0; j < i; ++j) {
                if (objects[j] == objects[i]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    return platform::waitOn(objects.data(), count, waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    platform::waitOn(nullptr, 0, false, milliseconds);
}
