// Timed job queues: a heap of {number, due time, job} under one lock, served
// by one thread of the queue's own that sleeps towards the earliest due time.
//
// The design keeps three rules so that the queues can be called under their
// owners' locks while jobs take those same locks:
// - adding, removing and rescheduling change the heap under the queue lock and
//   wake the thread after leaving it; they never wait for the thread;
// - the thread computes every wait from the heap under the queue lock and runs
//   only entries that are due (due - now <= 0, signed), one at a time, with no
//   lock held while a job runs;
// - stopping (clearAll) empties the heap and tells the thread to end without
//   waiting for it; only destruction joins, and its caller holds no lock that
//   a job takes.
// A job already taken out of the heap is no longer known to the queue: a
// reschedule or removal of its number reports false and the job still runs.
//
// The clock policy gives the time unit, how a delay becomes a due time, how a
// remaining time becomes a wait, and whether the thread ends once the heap is
// empty or sleeps until the next job.
#pragma once

#include "foundation/critsec.h"
#include "foundation/threads.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Milliseconds of the tick count; the thread ends with an empty heap.
struct TmcTickClock {
    static std::uint32_t now();
    static std::uint32_t dueTime(std::uint32_t now, std::uint32_t delayMs) { return now + delayMs; }
    static DWORD waitFor(std::int32_t remaining) { return static_cast<DWORD>(remaining); }
    static constexpr bool endsWhenEmpty = true;
};

// Whole seconds of local time (delay / 1000, truncated); waits of at most a
// minute, so that a change of the device clock takes effect within one; the
// thread sleeps while the heap is empty.
struct TmcLocalSecondsClock {
    static std::uint32_t now();
    static std::uint32_t dueTime(std::uint32_t now, std::uint32_t delayMs) { return now + delayMs / 1000; }
    static DWORD waitFor(std::int32_t remaining)
    {
        return remaining >= 60 ? 60000u : static_cast<DWORD>(remaining) * 1000u;
    }
    static constexpr bool endsWhenEmpty = false;
};

template <class Clock> class TmcTimerQueue {
public:
    TmcTimerQueue()
        : m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    // Ends the thread and waits for it (with no queue lock held), then
    // releases the jobs not run.
    ~TmcTimerQueue()
    {
        clearAll();
        for (HANDLE thread : m_threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (m_wake) {
            CloseHandle(m_wake);
        }
    }
    TmcTimerQueue(const TmcTimerQueue&) = delete;
    TmcTimerQueue& operator=(const TmcTimerQueue&) = delete;

    // Queues the job; its number (from 1, only growing) is also written to
    // *numberSlot, under the queue lock before the job can run. 0 when the
    // job is empty or the thread cannot be started.
    std::uint32_t add(std::unique_ptr<Job> job, std::uint32_t delayMs, std::uint32_t* numberSlot = nullptr)
    {
        if (!job || !m_wake) {
            return 0;
        }
        std::vector<Entry> dropped;
        std::uint32_t number = 0;
        {
            ScopedLockGuard guard(m_lock);
            number = ++m_sequence;
            if (numberSlot) {
                *numberSlot = number;
            }
            m_heap.push_back(Entry { number, Clock::dueTime(Clock::now(), delayMs), std::move(job) });
            std::push_heap(m_heap.begin(), m_heap.end(), Later {});
            if (!m_running && !startThread()) {
                // Without a thread nothing would ever run: give the job back.
                dropped.swap(m_heap);
                m_heap.clear();
                for (Entry& e : dropped) {
                    if (e.sequence != number) {
                        m_heap.push_back(std::move(e));
                    }
                }
                std::make_heap(m_heap.begin(), m_heap.end(), Later {});
                number = 0;
            }
        }
        SetEvent(m_wake);
        return number;
    }

    // False when no queued entry has that number.
    bool remove(std::uint32_t number)
    {
        std::unique_ptr<Job> job;
        {
            ScopedLockGuard guard(m_lock);
            auto it = find(number);
            if (it == m_heap.end()) {
                return false;
            }
            job = std::move(it->job);
            m_heap.erase(it);
            std::make_heap(m_heap.begin(), m_heap.end(), Later {});
        }
        SetEvent(m_wake);
        return true;
    }

    // Moves a queued entry to delayMs from now; false when none has that number.
    bool reschedule(std::uint32_t number, std::uint32_t delayMs)
    {
        {
            ScopedLockGuard guard(m_lock);
            auto it = find(number);
            if (it == m_heap.end()) {
                return false;
            }
            it->dueTime = Clock::dueTime(Clock::now(), delayMs);
            std::make_heap(m_heap.begin(), m_heap.end(), Later {});
        }
        SetEvent(m_wake);
        return true;
    }

    // Empties the heap and tells the thread to end; never waits for it.
    void clearAll()
    {
        std::vector<Entry> dropped;
        {
            ScopedLockGuard guard(m_lock);
            dropped.swap(m_heap);
            if (m_running) {
                ++m_generation;
                m_running = false;
            }
        }
        if (m_wake) {
            SetEvent(m_wake);
        }
        // The jobs are released here, with no queue lock held.
    }

    std::size_t size()
    {
        ScopedLockGuard guard(m_lock);
        return m_heap.size();
    }
    // Whether the queue's current thread is running (not told to end).
    bool threadRunning()
    {
        ScopedLockGuard guard(m_lock);
        return m_running;
    }

private:
    struct Entry {
        std::uint32_t sequence;
        std::uint32_t dueTime;
        std::unique_ptr<Job> job;
    };
    // Heap order: the earliest due time on top, compared as signed differences.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return static_cast<std::int32_t>(a.dueTime - b.dueTime) > 0;
        }
    };
    struct Start {
        TmcTimerQueue* queue;
        std::uint32_t generation;
    };

    typename std::vector<Entry>::iterator find(std::uint32_t number)
    {
        return std::find_if(
            m_heap.begin(), m_heap.end(), [number](const Entry& e) { return e.sequence == number; });
    }

    // Under the queue lock. Closes the handles of threads that have ended
    // (a poll, never a wait) and starts a thread of a new generation.
    bool startThread()
    {
        std::erase_if(m_threads, [](HANDLE thread) {
            if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) {
                return false;
            }
            CloseHandle(thread);
            return true;
        });
        auto* start = new (std::nothrow) Start { this, ++m_generation };
        if (!start) {
            return false;
        }
        HANDLE thread = CreateThread(nullptr, 0, threadProc, start, 0, nullptr);
        if (!thread) {
            delete start;
            return false;
        }
        m_threads.push_back(thread);
        m_running = true;
        return true;
    }

    static DWORD threadProc(LPVOID parameter)
    {
        Start start = *static_cast<Start*>(parameter);
        delete static_cast<Start*>(parameter);
        start.queue->loop(start.generation);
        return 0;
    }

    void loop(std::uint32_t generation)
    {
        for (;;) {
            std::unique_ptr<Job> job;
            DWORD wait = INFINITE;
            {
                ScopedLockGuard guard(m_lock);
                if (generation != m_generation) {
                    return;
                }
                // Reset under the lock: a change made after this wakes the wait.
                ResetEvent(m_wake);
                if (m_heap.empty()) {
                    if (Clock::endsWhenEmpty) {
                        m_running = false;
                        ++m_generation;
                        return;
                    }
                } else {
                    auto remaining = static_cast<std::int32_t>(m_heap.front().dueTime - Clock::now());
                    if (remaining <= 0) {
                        std::pop_heap(m_heap.begin(), m_heap.end(), Later {});
                        job = std::move(m_heap.back().job);
                        m_heap.pop_back();
                    } else {
                        wait = Clock::waitFor(remaining);
                    }
                }
            }
            if (job) {
                job->run();
                job.reset();
                continue;
            }
            WaitForSingleObject(m_wake, wait);
        }
    }

    CritSec m_lock;
    std::vector<Entry> m_heap;
    std::uint32_t m_sequence = 0;
    // Each started thread serves one generation; it ends once that changes.
    std::uint32_t m_generation = 0;
    bool m_running = false;
    std::vector<HANDLE> m_threads;
    HANDLE m_wake; // manual reset, reset by the thread under the queue lock
};

// A job over a target, one of its member functions and an argument.
template <class R, class A> class TmcCallbackJob final : public Job {
public:
    using Callback = void (R::*)(A);
    TmcCallbackJob(R* target, Callback callback, A argument)
        : m_target(target)
        , m_callback(callback)
        , m_argument(std::move(argument))
    {
    }
    void run() override { (m_target->*m_callback)(m_argument); }

private:
    R* m_target;
    Callback m_callback;
    A m_argument;
};

// The traffic facade's delayed jobs, on the millisecond tick count. Its thread
// ends once no job is pending and starts again with the next addJob.
class TmcJobScheduler {
public:
    // The job number, 0 when the job cannot be queued.
    template <class R>
    std::uint32_t addJob(R* target, std::uint32_t delayMs, void (R::*callback)(BYTE), BYTE flag)
    {
        return m_queue.add(
            std::unique_ptr<Job>(new (std::nothrow) JobAdapter<R>(target, callback, flag)), delayMs);
    }
    bool rescheduleJob(std::uint32_t jobNumber, std::uint32_t delayMs)
    {
        return m_queue.reschedule(jobNumber, delayMs);
    }
    bool threadRunning() { return m_queue.threadRunning(); }

private:
    TmcTimerQueue<TmcTickClock> m_queue;
};

// The message manager's expiry jobs, on local-time seconds. Its thread starts
// with the first job and sleeps while no job is queued, until clearAll or
// destruction ends it.
class TmcExpiryQueue {
public:
    template <class R, class A>
    std::uint32_t addJob(R* target, std::uint32_t delayMs, void (R::*callback)(A), A argument)
    {
        return m_queue.add(std::unique_ptr<Job>(new (std::nothrow)
                                   TmcCallbackJob<R, A>(target, callback, std::move(argument))),
            delayMs);
    }
    // A job built by the caller; its number goes to *numberSlot before it can run.
    std::uint32_t addJob(std::unique_ptr<Job> job, std::uint32_t delayMs, std::uint32_t* numberSlot)
    {
        return m_queue.add(std::move(job), delayMs, numberSlot);
    }
    void removeJob(std::uint32_t jobNumber) { m_queue.remove(jobNumber); }
    bool rescheduleJob(std::uint32_t jobNumber, std::uint32_t delayMs)
    {
        return m_queue.reschedule(jobNumber, delayMs);
    }
    void clearAll() { m_queue.clearAll(); }
    std::size_t size() { return m_queue.size(); }
    bool threadRunning() { return m_queue.threadRunning(); }

private:
    TmcTimerQueue<TmcLocalSecondsClock> m_queue;
};
