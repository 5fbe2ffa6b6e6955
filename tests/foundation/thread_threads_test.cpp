/*
 * Takes periodic threads, task workers and thread holders through start, stop and join. The
 * periodic tests run on a virtual clock: they wait until the thread sits in a timed wait, advance
 * the clock, then wait without a timeout for the event that a tick sets. The worker and holder
 * tests order their steps with events alone, so no test depends on real delays.
 */
#include "foundation/threads.h"

#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Records the tick count of every call; `ticked` is set after each call so the
// test knows the call has happened (the wait on it is untimed).
struct Ticker {
    // Auto-reset: each successful wait uses up the signal, so an earlier tick can't satisfy a
    // later wait.
    Ticker() { ticked = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    ~Ticker() { CloseHandle(ticked); }

    DWORD record(std::vector<DWORD>& to)
    {
        to.push_back(GetTickCount());
        // The returned value is the delay before the next call; with no intervals left it is 0,
        // which ends the task.
        DWORD next = nextIntervals.empty() ? 0 : nextIntervals.front();
        if (!nextIntervals.empty()) {
            nextIntervals.erase(nextIntervals.begin());
        }
        SetEvent(ticked);
        return next;
    }
    DWORD tick() { return record(calls); }
    DWORD otherTick() { return record(otherCalls); }

    std::vector<DWORD> nextIntervals;
    std::vector<DWORD> calls;
    std::vector<DWORD> otherCalls;
    HANDLE ticked;
};

TEST(PeriodicThreads, TickRunsAfterTheIntervalsItReturns)
{
    testsupport::VirtualClock clock(1000);
    Ticker ticker;
    ticker.nextIntervals = { 200, 300, 0 };
    PeriodicThread periodic;
    ASSERT_TRUE(periodic.startTask(&ticker, 500, &Ticker::tick));

    // From 1000, the first step stops at 1499, one short of the first tick. The others reach 1500,
    // 1700 and 2000.
    for (DWORD step : { 499u, 1u, 200u, 300u }) {
        // Without this wait the clock could move before the thread starts its interval, and the
        // tick would come late.
        ASSERT_TRUE(clock.waitForTimedWaiters(1));
        clock.advance(step);
        // No tick is due at 1499, so a wait here would never return.
        if (step != 499u) {
            ASSERT_EQ(WaitForSingleObject(ticker.ticked, INFINITE), WAIT_OBJECT_0);
        }
    }
    periodic.stop();
    EXPECT_EQ(ticker.calls, (std::vector<DWORD> { 1500, 1700, 2000 }));
    EXPECT_FALSE(periodic.hasTask());
}

TEST(PeriodicThreads, FirstTickReturningZeroIsTheOnlyOne)
{
    testsupport::VirtualClock clock(1000);
    Ticker ticker;
    PeriodicThread periodic;
    ASSERT_TRUE(periodic.startTask(&ticker, 500, &Ticker::tick));
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(499);
    clock.advance(1);
    ASSERT_EQ(WaitForSingleObject(ticker.ticked, INFINITE), WAIT_OBJECT_0);
    periodic.stop();
    EXPECT_EQ(ticker.calls, std::vector<DWORD> { 1500 });
    EXPECT_FALSE(periodic.hasTask());
}

TEST(PeriodicThreads, StopDuringTheFirstWaitTicksNever)
{
    testsupport::VirtualClock clock;
    Ticker ticker;
    // Declared after the clock and the ticker, so its destructor stops the thread while both still
    // exist.
    PeriodicThread periodic;
    ASSERT_TRUE(periodic.startTask(&ticker, 500, &Ticker::tick));
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // Time stands still in this test, so it is stop and not the interval that ends the wait.
    EXPECT_EQ(periodic.stop(), WAIT_OBJECT_0);
    EXPECT_TRUE(ticker.calls.empty());
    EXPECT_FALSE(periodic.hasTask());

    // Stopped, it takes a task again; its destructor stops the new thread.
    EXPECT_TRUE(periodic.startTask(&ticker, 500, &Ticker::tick));
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
}

TEST(PeriodicThreads, StartTaskWhileRunningChangesNothing)
{
    testsupport::VirtualClock clock;
    Ticker ticker;
    PeriodicThread periodic;
    ASSERT_TRUE(periodic.startTask(&ticker, 500, &Ticker::tick));
    // The refused call must change neither interval nor method: the one tick comes at 500 through
    // tick, not at 10 through otherTick.
    EXPECT_FALSE(periodic.startTask(&ticker, 10, &Ticker::otherTick));
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(500);
    ASSERT_EQ(WaitForSingleObject(ticker.ticked, INFINITE), WAIT_OBJECT_0);
    periodic.stop();
    EXPECT_EQ(ticker.calls, std::vector<DWORD> { 500 });
    EXPECT_TRUE(ticker.otherCalls.empty());
}

// Runs until released; abort releases it.
struct BlockingTask : WorkerTask {
    BlockingTask()
        : started(CreateEventW(nullptr, FALSE, FALSE, nullptr))
        , release(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~BlockingTask() override
    {
        CloseHandle(started);
        CloseHandle(release);
    }
    void run() override
    {
        ++runs;
        SetEvent(started);
        WaitForSingleObject(release, INFINITE);
    }
    void abort() override
    {
        ++aborts;
        // The event keeps its signal until a wait takes it, so an abort that arrives before run
        // starts waiting is not lost.
        SetEvent(release);
    }
    HANDLE started;
    HANDLE release;
    // Atomic because the worker's thread changes the count and the test's thread reads it.
    std::atomic<int> runs { 0 };
    std::atomic<int> aborts { 0 };
};

TEST(WorkerThreads, SetTaskIfIdleRefusesDuringARun)
{
    auto* first = new BlockingTask;
    auto* second = new BlockingTask;
    // These pointers hold the tasks beyond the worker's life, so the counters can still be read
    // after the block.
    WorkerThread::TaskPtr firstPtr(first);
    WorkerThread::TaskPtr secondPtr(second);
    {
        WorkerThread worker(firstPtr);
        // The caller owns the returned handle; closing it at once doesn't keep the worker from
        // stopping the thread later.
        CloseHandle(worker.start());
        ASSERT_EQ(WaitForSingleObject(first->started, INFINITE), WAIT_OBJECT_0);
        EXPECT_FALSE(worker.setTaskIfIdle(secondPtr));

        // stop aborts the running task once and waits for its end.
        EXPECT_EQ(worker.stop(), WAIT_OBJECT_0);
        EXPECT_EQ(first->aborts, 1);
        EXPECT_EQ(worker.stop(), WAIT_OBJECT_0);
        EXPECT_EQ(first->aborts, 1);

        EXPECT_TRUE(worker.setTaskIfIdle(secondPtr));
        CloseHandle(worker.start());
        ASSERT_EQ(WaitForSingleObject(second->started, INFINITE), WAIT_OBJECT_0);
        // Starting again aborts the run and runs the same task anew.
        CloseHandle(worker.start());
        // The wait above used up the first signal, so this one needs the second run.
        ASSERT_EQ(WaitForSingleObject(second->started, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(second->aborts, 1);
    } // the destructor aborts the second run and waits for it
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 2);
    // One abort came from the restart, the other from the destructor.
    EXPECT_EQ(second->aborts, 2);
}

TEST(WorkerThreads, WorkerWithoutTaskRunsNothing)
{
    WorkerThread worker;
    HANDLE thread = worker.start();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(worker.stop(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Gate()
    {
        CloseHandle(go);
        CloseHandle(done);
    }
};

DWORD passGate(LPVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->go, INFINITE);
    SetEvent(gate->done);
    return 0;
}

TEST(ThreadHolderThreads, DestroyedHolderLeavesItsThreadRunning)
{
    Gate gate;
    {
        ThreadHolder holder;
        holder.thread = CreateThread(nullptr, 0, passGate, &gate, 0, &holder.threadId);
        ASSERT_NE(holder.thread, nullptr);
        EXPECT_NE(holder.threadId, 0u);
    }
    SetEvent(gate.go);
    // The thread is held until the holder is gone, so done can only come from a thread that
    // outlived it.
    EXPECT_EQ(WaitForSingleObject(gate.done, INFINITE), WAIT_OBJECT_0);
}

// An owned thread: ends when its holder's event is set.
DWORD waitForStop(LPVOID parameter)
{
    WaitForSingleObject(static_cast<ThreadHolder*>(parameter)->event, INFINITE);
    return 0;
}

TEST(ThreadHolderThreads, JoinAndWaitHelpers)
{
    ThreadHolder first;
    ThreadHolder second;
    for (ThreadHolder* holder : { &first, &second }) {
        holder->thread = CreateThread(nullptr, 0, waitForStop, holder, 0, &holder->threadId);
        ASSERT_NE(holder->thread, nullptr);
    }
    // A zero timeout only polls; neither stop event is set yet, so the thread is still running.
    EXPECT_EQ(waitForHandle(first, 0), WAIT_TIMEOUT);

    const ThreadHolder* holders[] = { &first, &second };
    EXPECT_EQ(waitForAny(2, holders, 0), WAIT_TIMEOUT);
    SetEvent(second.event);
    // The result carries the index of the ended thread: second is holders[1].
    EXPECT_EQ(waitForAny(2, holders, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForHandle(second, INFINITE), WAIT_OBJECT_0);

    SetEvent(first.event);
    EXPECT_EQ(first.join(), 1);
    EXPECT_EQ(first.thread, nullptr);
    // The first join cleared the handle, and joining an empty holder still reports success.
    EXPECT_EQ(first.join(), 1);
    EXPECT_EQ(second.join(), 1);
}

} // namespace
