// The timed job queues under the virtual clock: due times on both clocks,
// reschedules, removal, clearAll, the thread's lifetime, and jobs that take
// their owner's lock while the owner calls the queue.
#include "traffic/tmctimerqueue.h"

#include "foundation/critsec.h"
#include "platform/kernel/clock.h"
#include "tests/traffic/tmceventually.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using tmctest::eventually;

// Records the flags of the jobs run, in order; with `owner` set a job first
// takes that lock, as the traffic facade's and the manager's jobs do.
struct Recorder {
    // Guards runs, which the queue's thread fills while the test thread reads.
    std::mutex lock;
    std::vector<int> runs;
    CritSec* owner = nullptr;
    // Counted before the owner's lock is taken: started at 1 with no run recorded means that a job
    // is held up at that lock.
    std::atomic<int> started { 0 };

    void onJob(BYTE flag)
    {
        ++started;
        if (owner) {
            owner->enter();
        }
        {
            // The inner scope gives up this lock before the owner's is left, so the two are
            // released in reverse order.
            std::lock_guard g(lock);
            runs.push_back(flag);
        }
        if (owner) {
            owner->leave();
        }
    }
    // The expiry queue passes an int, so flags must fit a BYTE to be recorded unchanged.
    void onExpiry(int flag) { onJob(static_cast<BYTE>(flag)); }
    // Returns a copy, so callers can compare it while further jobs run. Like count(), which uses
    // it, it must not be called with the lock held.
    std::vector<int> done()
    {
        std::lock_guard g(lock);
        return runs;
    }
    std::size_t count() { return done().size(); }
};

// Tests create their queue as a local, so it is destroyed before the clock and the recorder that
// its thread uses.
class TmcTimerQueueThreads : public ::testing::Test {
protected:
    // The queue's thread back in its timed wait: everything due has run.
    void settled() { ASSERT_TRUE(clock.waitForTimedWaiters(1)); }
    // Needs a job that is still pending afterwards, because the closing settled() expects the
    // thread in a timed wait again. For the step that runs the last job, tests call
    // clock.advance() and then poll with eventually().
    void advance(std::uint64_t ms)
    {
        settled();
        clock.advance(ms);
        settled();
    }

    testsupport::VirtualClock clock { 1000 };
    Recorder rec;
};

using TmcJobSchedulerThreads = TmcTimerQueueThreads;
using TmcExpiryQueueThreads = TmcTimerQueueThreads;

TEST_F(TmcJobSchedulerThreads, RunsOnceAfterItsDelayThenTheThreadEnds)
{
    TmcJobScheduler scheduler;
    EXPECT_EQ(scheduler.addJob(&rec, 60000, &Recorder::onJob, 7), 1u);
    advance(59999);
    EXPECT_EQ(rec.count(), 0u);
    clock.advance(1);
    ASSERT_TRUE(eventually([&] { return !scheduler.threadRunning(); }));
    EXPECT_EQ(rec.done(), std::vector<int>({ 7 }));
    // Numbers only grow; a job that has run is no longer known.
    EXPECT_FALSE(scheduler.rescheduleJob(1, 1000));
    EXPECT_EQ(scheduler.addJob(&rec, 10, &Recorder::onJob, 8), 2u);
    EXPECT_TRUE(scheduler.threadRunning());
    // The new thread must be in its timed wait before the clock moves on.
    settled();
    clock.advance(10);
    ASSERT_TRUE(eventually([&] { return rec.count() == 2; }));
}

TEST_F(TmcJobSchedulerThreads, EachRescheduleMovesTheSingleRun)
{
    TmcJobScheduler scheduler;
    std::uint32_t job = scheduler.addJob(&rec, 60000, &Recorder::onJob, 1);
    // The due time moves from 60000 to 80000 here, then at 40000 to 100000. The check at 99999 is
    // past both earlier times and finds no run.
    advance(20000);
    EXPECT_TRUE(scheduler.rescheduleJob(job, 60000));
    advance(20000);
    EXPECT_TRUE(scheduler.rescheduleJob(job, 60000));
    EXPECT_FALSE(scheduler.rescheduleJob(job + 1, 10));
    advance(59999);
    EXPECT_EQ(rec.count(), 0u);
    clock.advance(1);
    ASSERT_TRUE(eventually([&] { return !scheduler.threadRunning(); }));
    EXPECT_EQ(rec.count(), 1u);
}

TEST_F(TmcJobSchedulerThreads, JobsRunInOrderOfTheirDueTimes)
{
    TmcJobScheduler scheduler;
    scheduler.addJob(&rec, 3000, &Recorder::onJob, 3);
    scheduler.addJob(&rec, 1000, &Recorder::onJob, 1);
    scheduler.addJob(&rec, 2000, &Recorder::onJob, 2);
    advance(1500);
    EXPECT_EQ(rec.done(), std::vector<int>({ 1 }));
    // Goes from 1500 to 3500 in one step, so jobs 2 and 3 are both overdue when the thread wakes
    // and still have to run by due time.
    clock.advance(2000);
    ASSERT_TRUE(eventually([&] { return !scheduler.threadRunning(); }));
    EXPECT_EQ(rec.done(), std::vector<int>({ 1, 2, 3 }));
}

TEST_F(TmcJobSchedulerThreads, RescheduleJustBeforeTheDueTimeNeverRunsEarly)
{
    TmcJobScheduler scheduler;
    std::uint32_t job = scheduler.addJob(&rec, 1000, &Recorder::onJob, 1);
    advance(999);
    ASSERT_TRUE(scheduler.rescheduleJob(job, 1000));
    // Reaches 1000, the old due time, where the thread may wake but must find nothing due: the job
    // moved at 999 to 1999.
    advance(1);
    advance(998);
    EXPECT_EQ(rec.count(), 0u);
    clock.advance(1);
    ASSERT_TRUE(eventually([&] { return rec.count() == 1; }));
}

TEST_F(TmcJobSchedulerThreads, OwnerReschedulesUnderItsLockWhileTheJobWaitsForIt)
{
    CritSec owner;
    rec.owner = &owner;
    TmcJobScheduler scheduler;
    std::uint32_t job = scheduler.addJob(&rec, 1000, &Recorder::onJob, 1);
    settled();
    // Taken before the job falls due, so the job is certain to block on it.
    owner.enter();
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return rec.started == 1; }));
    // The job is out of the heap and blocked on the owner's lock: the
    // reschedule reports it gone instead of waiting for the thread.
    EXPECT_FALSE(scheduler.rescheduleJob(job, 60000));
    EXPECT_EQ(rec.count(), 0u);
    owner.leave();
    ASSERT_TRUE(eventually([&] { return !scheduler.threadRunning(); }));
    EXPECT_EQ(rec.count(), 1u);
}

TEST_F(TmcExpiryQueueThreads, DelaysCountInWholeSeconds)
{
    struct Case {
        std::uint32_t delayMs;
        std::uint64_t notYet;
        std::uint64_t due;
    };
    // The delay is cut to whole seconds: 1500 ms counts as 1 s and is due at 1000. Each notYet
    // lies 1 ms before its due time.
    for (const Case& c : { Case { 900000, 899999, 900000 }, Case { 1500, 999, 1000 } }) {
        SCOPED_TRACE(c.delayMs);
        Recorder r;
        TmcExpiryQueue queue;
        queue.addJob(&r, c.delayMs, &Recorder::onExpiry, 1);
        // Long delays go in steps of at most a minute, letting the thread settle after each:
        // 900000 takes fourteen of 60000 and one of 59999.
        for (std::uint64_t t = 0; t < c.notYet;) {
            std::uint64_t step = std::min<std::uint64_t>(60000, c.notYet - t);
            advance(step);
            t += step;
        }
        EXPECT_EQ(r.count(), 0u);
        clock.advance(c.due - c.notYet);
        ASSERT_TRUE(eventually([&] { return r.count() == 1; }));
        // Empty, the thread sleeps without time-out until the next job.
        ASSERT_TRUE(eventually([] { return platform::clock().timedWaiters() == 0; }));
        EXPECT_TRUE(queue.threadRunning());
    }
}

TEST_F(TmcExpiryQueueThreads, ReschedulingTheEarliestJobLetsTheNextRunFirst)
{
    TmcExpiryQueue queue;
    std::uint32_t first = queue.addJob(&rec, 10000, &Recorder::onExpiry, 1);
    queue.addJob(&rec, 20000, &Recorder::onExpiry, 2);
    // The earliest job moves from 10000 to 30000, so the thread must now wait for the second job
    // at 20000.
    EXPECT_TRUE(queue.rescheduleJob(first, 30000));
    EXPECT_FALSE(queue.rescheduleJob(99, 1000));
    advance(20000);
    EXPECT_EQ(rec.done(), std::vector<int>({ 2 }));
    clock.advance(10000);
    ASSERT_TRUE(eventually([&] { return rec.count() == 2; }));
    EXPECT_EQ(rec.done(), std::vector<int>({ 2, 1 }));
}

TEST_F(TmcExpiryQueueThreads, DeviceClockSetForwardRunsTheJobWithinAMinute)
{
    TmcExpiryQueue queue;
    queue.addJob(&rec, 900000, &Recorder::onExpiry, 1);
    settled();
    SYSTEMTIME now;
    GetLocalTime(&now);
    // One hour is 3600 s, more than the 900 s delay, so the job is overdue by the device clock at
    // once. The thread notices when it looks again, 60000 ms into its wait.
    now.wHour = static_cast<WORD>(now.wHour + 1);
    ASSERT_TRUE(SetLocalTime(&now));
    advance(59000);
    EXPECT_EQ(rec.count(), 0u);
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return rec.count() == 1; }));
}

TEST_F(TmcExpiryQueueThreads, RemovingTheLastJobLeavesTheThreadSleeping)
{
    TmcExpiryQueue queue;
    std::uint32_t job = queue.addJob(&rec, 5000, &Recorder::onExpiry, 1);
    settled();
    queue.removeJob(job);
    // The removal has to wake the thread, which then swaps its timed wait for one without
    // time-out. The scheduler's thread ends when it runs empty; this one stays.
    ASSERT_TRUE(eventually([] { return platform::clock().timedWaiters() == 0; }));
    EXPECT_TRUE(queue.threadRunning());
    EXPECT_EQ(queue.size(), 0u);
    clock.advance(10000);
    EXPECT_EQ(rec.count(), 0u);
}

TEST_F(TmcExpiryQueueThreads, ClearAllEndsTheThreadAndAddJobStartsAnother)
{
    TmcExpiryQueue queue;
    queue.addJob(&rec, 5000, &Recorder::onExpiry, 1);
    settled();
    queue.clearAll();
    EXPECT_FALSE(queue.threadRunning());
    // The old thread may still be in its timed wait when clearAll() returns. Without this check
    // the later settled() could count that wait as the new thread's.
    ASSERT_TRUE(eventually([] { return platform::clock().timedWaiters() == 0; }));
    // Numbering goes on after clearAll(), so an old number can't match a new job.
    EXPECT_EQ(queue.addJob(&rec, 2000, &Recorder::onExpiry, 2), 2u);
    EXPECT_TRUE(queue.threadRunning());
    settled();
    clock.advance(2000);
    ASSERT_TRUE(eventually([&] { return rec.count() == 1; }));
    EXPECT_EQ(rec.done(), std::vector<int>({ 2 }));
}

TEST_F(TmcExpiryQueueThreads, ClearAllUnderTheOwnersLockWhileADueJobWaitsForIt)
{
    CritSec owner;
    rec.owner = &owner;
    TmcExpiryQueue queue;
    queue.addJob(&rec, 1000, &Recorder::onExpiry, 1);
    // Both jobs fall due together. The first is already running when clearAll() comes and still
    // finishes; the second is dropped, so the count ends at 1.
    queue.addJob(&rec, 1000, &Recorder::onExpiry, 2);
    settled();
    owner.enter();
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return rec.started == 1; }));
    queue.clearAll(); // returns although the thread is blocked on the owner
    owner.leave();
    ASSERT_TRUE(eventually([&] { return rec.count() == 1; }));
    EXPECT_EQ(queue.size(), 0u);
}

} // namespace
