// The TMC source on a WorkerThread under the virtual clock: file replay and
// its pacing, the driver as input, status codes and the input switches.
#include "traffic/tmcsource.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "tests/traffic/tunerfixture.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/waituntil.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using testsupport::RdsGroupWriter;

// Runs the source's task on a WorkerThread and checks what it emits while a test steps virtual
// time. SourceLog takes its lock in each method because the worker can emit while the test thread
// reads. The fixture connects the log before the task is handed to the worker and disconnects it
// after the worker has stopped. Tests call start() themselves, so an input can be chosen before or
// after the loop begins. Pacing shows up as timed waits on the virtual clock; a loop without input
// has to be given real time instead.
struct SourceLog : SignalReceiver {
    std::mutex lock;
    // The tick count on arrival is virtual time, so the difference between two entries is the
    // exact pause between them.
    std::vector<std::pair<DWORD, TmcRawMessage>> messages;
    std::vector<int> statuses;

    void onMessage(const TmcRawMessage* m)
    {
        std::lock_guard g(lock);
        messages.push_back({ GetTickCount(), *m });
    }
    void onStatus(int s)
    {
        std::lock_guard g(lock);
        statuses.push_back(s);
    }
    std::size_t count()
    {
        std::lock_guard g(lock);
        return messages.size();
    }
};

class TmcSourceThreads : public TunerFixture {
protected:
    void SetUp() override
    {
        m_source = CreateTmcSource();
        ASSERT_TRUE(m_source);
        m_source->messageDecoded.connect(&m_log, &SourceLog::onMessage);
        m_source->statusChanged.connect(&m_log, &SourceLog::onStatus);
        ASSERT_TRUE(m_worker.setTaskIfIdle(TmcSourceTask::create(m_source)));
    }
    void start()
    {
        // The caller owns the returned handle. It can be closed at once because the thread is
        // later ended through stop(), not through the handle.
        HANDLE thread = m_worker.start();
        ASSERT_TRUE(thread);
        CloseHandle(thread);
    }
    void TearDown() override
    {
        // The worker stops first, so its loop can't emit into the log while the log is being
        // disconnected.
        m_worker.stop();
        m_source->messageDecoded.disconnect(&m_log);
        m_source->statusChanged.disconnect(&m_log);
        m_source = TmcSourcePtr();
        ASSERT_TRUE(m_worker.setTaskIfIdle(WorkerThread::TaskPtr()));
        TunerFixture::TearDown();
    }
    // Steps virtual time while the reader waits.
    void advance(std::uint64_t ms, std::uint64_t step = 10)
    {
        // Each step waits for the reader to be in a timed wait, so time can't run ahead of it. A
        // time that is no multiple of the step is rounded up: advance(25) moves 30 ms.
        for (std::uint64_t t = 0; t < ms; t += step) {
            ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
            m_fixture.clock().advance(step);
        }
        // The last wait lets the reader finish what the final step made due before the caller
        // looks at the log.
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    }
    // Real time for a thread that does not wait on the clock.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    bool waitForCount(std::size_t n)
    {
        return testsupport::waitUntil([&] { return m_log.count() >= n; });
    }

    testsupport::TempDeviceRoot m_root;
    // Hides the m_log of TunerFixture, which records the driver's signals; in these tests the name
    // means the source's log.
    SourceLog m_log;
    TmcSourcePtr m_source;
    WorkerThread m_worker;
};

std::string twoMessages()
{
    // The system group gives no message of its own, so one pass over this text yields two, with
    // locations 1 and 2.
    RdsGroupWriter w;
    w.tmcSystemGroup(0xD311, 7);
    w.singleGroupMessage({ .pi = 0xD311, .event = 101, .location = 1 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 102, .location = 2 });
    return w.text();
}

TEST_F(TmcSourceThreads, FileReplaysInALoopPacedByRate)
{
    ASSERT_TRUE(m_root.writeFile(u"\\groups.txt", twoMessages()));
    m_source->setRate(2);
    start();
    // No input: the loop waits for a choice.
    settle();
    EXPECT_EQ(m_log.count(), 0u);
    m_source->openFile(u"\\groups.txt");
    advance(2000);
    // The test holds the log's lock here, so it reads messages directly; count() would take the
    // same non-recursive mutex again.
    std::lock_guard g(m_log.lock);
    ASSERT_GE(m_log.messages.size(), 4u);
    EXPECT_EQ(m_log.messages[0].second.location(), 1);
    EXPECT_EQ(m_log.messages[1].second.location(), 2);
    EXPECT_EQ(m_log.messages[2].second.location(), 1); // the file again
    // At rate 2 the pause is 1000 / 2 = 500 ms. It also holds from the last message of one pass to
    // the first of the next, so the system group in between adds nothing.
    for (std::size_t i = 1; i < m_log.messages.size(); ++i)
        EXPECT_EQ(m_log.messages[i].first - m_log.messages[i - 1].first, 500u);
}

TEST_F(TmcSourceThreads, MissingFileGivesStatus3AndEmptyFileWaits)
{
    start();
    m_source->openFile(u"\\nothing.txt");
    ASSERT_TRUE(m_root.writeFile(u"\\empty.txt", ""));
    m_source->openFile(u"\\empty.txt");
    settle();
    {
        // The single 3 comes from the missing file; the empty one opens without a status.
        std::lock_guard g(m_log.lock);
        EXPECT_EQ(m_log.statuses, (std::vector<int> { 3 }));
    }
    // An empty file leaves the loop asleep on its events, so a new input
    // still gets through at once.
    ASSERT_TRUE(m_root.writeFile(u"\\groups.txt", twoMessages()));
    m_source->openFile(u"\\groups.txt");
    EXPECT_TRUE(waitForCount(1));
}

TEST_F(TmcSourceThreads, AbortDuringPacingDeliversNothing)
{
    ASSERT_TRUE(m_root.writeFile(u"\\groups.txt", twoMessages()));
    m_source->setRate(0.01f);
    m_source->openFile(u"\\groups.txt");
    start();
    // At rate 0.01 the pause is 1000 / 0.01 = 100000 ms and comes before the first message is
    // delivered. The clock stands still from here, so stop() itself has to end the wait.
    ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    m_worker.stop();
    EXPECT_EQ(m_log.count(), 0u);
}

TEST_F(TmcSourceThreads, AttachHandleClosesOnlyTheFileItOpened)
{
    ASSERT_TRUE(m_root.writeFile(u"\\groups.txt", twoMessages()));
    const std::size_t before = platform::handles::count();
    m_source->openFile(u"\\groups.txt");
    m_source->attachHandle(INVALID_HANDLE_VALUE);
    // The worker isn't started, so opening and closing happen within the calls; attaching the
    // invalid handle has closed the source's own file.
    EXPECT_EQ(platform::handles::count(), before);
    // A caller's handle stays open.
    HANDLE own = CreateFileW(u"\\groups.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, HANDLE());
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    m_source->attachHandle(own);
    m_source->attachHandle(INVALID_HANDLE_VALUE);
    // Succeeds only if the source left the handle open when it was replaced.
    EXPECT_TRUE(CloseHandle(own));
    EXPECT_EQ(platform::handles::count(), before);
}

TEST_F(TmcSourceThreads, DriverInputPolledAtTheRate)
{
    openWithTable();
    // Discards what openWithTable() queued, so the first poll finds the queue empty.
    drainGroups();
    for (float rate : { 1.0f, 0.0f }) {
        SCOPED_TRACE(rate);
        m_source->setRate(rate);
        m_source->useDriver(false);
        start();
        // The empty queue is polled after a pause: 1000 ms at rate 1, and
        // 100 ms at rate 0 (never in a tight loop).
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
        // The log keeps the first round's message, so the second round counts from here.
        const std::size_t had = m_log.count();
        m_fake.postGroup(0xD311, 0x8008, 0x1234, 0x0005);
        m_ui.runUntilIdle();
        const DWORD pause = rate == 0 ? 100 : 1000;
        m_fixture.clock().advance(pause - 1);
        settle();
        EXPECT_EQ(m_log.count(), had);
        m_fixture.clock().advance(1);
        EXPECT_TRUE(waitForCount(had + 1));
        m_worker.stop();
    }
    // attachHandle(-1) stops reading from the driver.
    m_source->attachHandle(INVALID_HANDLE_VALUE);
    start();
    m_fake.postGroup(0xD311, 0x8008, 0x1234, 0x0006);
    m_ui.runUntilIdle();
    settle();
    // The group is still in the driver's queue, which shows that the running loop didn't read it.
    EXPECT_EQ(drainGroups(),
        "D31180081234"
        "0006\n");
}

TEST_F(TmcSourceThreads, LostDriverGivesStatus4)
{
    start();
    m_source->useDriver(false); // not open: the driver reads -1
    // The loop reaches its pause after the failed read, so by now the status is logged, once for
    // that read.
    ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    std::lock_guard g(m_log.lock);
    EXPECT_EQ(m_log.statuses, (std::vector<int> { 4 }));
}

} // namespace
