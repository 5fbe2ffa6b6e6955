// The traffic facade across threads, on virtual time: announcements 60 s
// after the last on-route notification on the scheduler's thread, a
// notification while an announcement speaks, and station changes on one
// thread while reception changes arrive on another; and the whole wiring, an
// RDS file replayed by the simulated tuner module into the real TMC source
// and message manager of the fake route server.
#include "tests/navlib/tmcmanagerfixture.h"

#include "platform/modules/gpstmc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace {

using namespace tmcmanagertest;

class TmcManagerThreads : public TmcManagerFixture {
protected:
    void SetUp() override
    {
        start();
        tmc->setRouting(&routing);
    }
    // Lets the timer threads reach their waits, then moves time on. The
    // message manager's expiry queue always waits beside the scheduler, so
    // while an announcement is pending two threads must be waiting: counting
    // one could move time before the scheduler took its new job.
    void advance(std::uint64_t ms, std::size_t waiters = 2)
    {
        ASSERT_TRUE(ui.clock().waitForTimedWaiters(waiters));
        ui.clock().advance(ms);
    }
};

TEST_F(TmcManagerThreads, OneReportSixtySecondsAfterTheLastOfThreeNotifications)
{
    tmc->setOnRouteMode(2);
    receive(20, 101);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            advance(20000);
        made.fake->fireTmcOnRoute(key(20, 101));
    }
    advance(59999);
    ASSERT_TRUE(ui.clock().waitForTimedWaiters(2));
    EXPECT_EQ(log.reportCount(), 0u);
    ui.clock().advance(1);
    ASSERT_TRUE(tmctest::eventually([&] { return log.reportCount() == 1; }));
    ASSERT_TRUE(tmctest::eventually([&] { return !player.said.empty(); }));
    {
        std::lock_guard g(log.lock);
        ASSERT_EQ(log.reports[0].keys, std::vector<std::uint32_t> { key(20, 101) });
        EXPECT_EQ(log.reports[0].flags, std::vector<std::uint8_t> { 0 });
    }
    EXPECT_EQ(player.said.back(), u"[TMCOnRoute]");

    // Nothing else is pending.
    advance(120000, 1);
    EXPECT_EQ(log.reportCount(), 1u);
}

TEST_F(TmcManagerThreads, SecondKindNotificationsScheduleOnlyAffectedMessages)
{
    receive(20, 1); // traffic problem: not blocking
    receive(22, 401); // closed: blocking
    receive(21, 700);
    struct Case {
        int mode;
        std::uint32_t key;
        bool avoid;
        bool reported;
    };
    const Case cases[] = {
        { 1, key(20, 1), false, false }, { 1, key(22, 401), false, true }, { 2, key(21, 700), false, false },
        { 2, key(21, 700), true, true }, { 2, 0xDEAD, false, false }, // no summary for the key: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.key);
        tmc->setOnRouteMode(c.mode);
        if (c.avoid)
            tmc->avoidMessage(c.key);
        const std::size_t before = log.reportCount();
        made.fake->fireTmcOffRoute(c.key);
        if (c.reported) {
            advance(60000);
            ASSERT_TRUE(tmctest::eventually([&] { return log.reportCount() == before + 1; }));
            std::lock_guard g(log.lock);
            EXPECT_EQ(log.reports.back().keys, std::vector<std::uint32_t> { c.key });
            EXPECT_EQ(log.reports.back().flags, std::vector<std::uint8_t> { 1 });
        } else {
            // Nothing queued: the scheduler's thread has ended or never started.
            ui.clock().advance(120000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(log.reportCount(), before);
        }
    }
    EXPECT_TRUE(player.said.empty()); // only reported keys are spoken
}

// Holds the announcement inside say until the test lets it go.
class BlockingPlayer final : public ISoundPlayer {
public:
    bool init(std::int32_t, const char16_t*, const char16_t*) override { return true; }
    void say(const char16_t*) override
    {
        std::unique_lock g(lock);
        ++saying;
        changed.notify_all();
        changed.wait(g, [&] { return released; });
    }
    void clear() override { }
    void stop() override { }

    void waitUntilSaying(int n)
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return saying >= n; });
    }
    void release()
    {
        std::lock_guard g(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int saying = 0;
    bool released = false;
};

TEST_F(TmcManagerThreads, NotificationWhileAnAnnouncementSpeaksReturnsAndIsReportedLater)
{
    BlockingPlayer blocking;
    tmc->setSoundPlayer(&blocking);
    tmc->setOnRouteMode(2);
    receive(20, 101);
    receive(22, 700);
    made.fake->fireTmcOnRoute(key(20, 101));
    advance(60000);
    blocking.waitUntilSaying(1); // the scheduler's thread is inside announce

    // Delivered on a calculation thread of the server: it must return.
    std::thread calculation([&] { made.fake->fireTmcOnRoute(key(22, 700)); });
    calculation.join();

    blocking.release();
    ASSERT_TRUE(tmctest::eventually([&] { return log.reportCount() == 1; }));
    advance(59999);
    ASSERT_TRUE(ui.clock().waitForTimedWaiters(2));
    EXPECT_EQ(log.reportCount(), 1u);
    ui.clock().advance(1);
    ASSERT_TRUE(tmctest::eventually([&] { return log.reportCount() == 2; }));
    {
        std::lock_guard g(log.lock);
        EXPECT_EQ(log.reports[0].keys, std::vector<std::uint32_t> { key(20, 101) });
        EXPECT_EQ(log.reports[1].keys, std::vector<std::uint32_t> { key(22, 700) });
    }
    // Taken off before the test's player goes (not under the log's lock,
    // which the announcement takes while the manager holds its own).
    tmc->setSoundPlayer(&player);
}

TEST_F(TmcManagerThreads, StationChangesAndReceptionChangesOnTwoThreads)
{
    ASSERT_TRUE(tmc->connect(1));
    std::atomic<bool> done { false };
    std::thread search([&] {
        int health = 0;
        while (!done) {
            recording->receptionChanged.fire(TmcHealth { health++ % 16, 2 });
            std::int32_t frequency = 0, rds = 0;
            std::u16string name;
            tmc->getStation(frequency, rds, name);
            TmcState state;
            tmc->getState(state);
        }
    });
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard g(tuner.lock);
            tuner.frequency = 900 + i;
            tuner.stationName = i % 2 ? u"Bravo" : u"Alpha";
        }
        ASSERT_TRUE(tuner.post(TmcReceiverDriver::kStationMessage, 0, 0));
        ASSERT_TRUE(tuner.post(TmcReceiverDriver::kFrequencyMessage, 0, 0));
        uiDriver.runUntilIdle();
    }
    done = true;
    search.join();
    std::int32_t frequency = 0, rds = 0;
    std::u16string name;
    tmc->getStation(frequency, rds, name);
    EXPECT_EQ(frequency, 1199);
    std::lock_guard g(log.lock);
    EXPECT_GE(log.stations.size(), 600u);
    for (const TmcStationInfo& s : log.stations)
        EXPECT_TRUE(s.name.empty() || s.name == u"Alpha" || s.name == u"Bravo")
            << std::string(s.name.begin(), s.name.end());
}

// The simulated tuner module instead of the scriptable one: the driver binds
// to whatever "gpstmc.dll" is when it is made, so the module goes in first.
class TmcManagerWiringThreads : public TmcManagerFixture {
protected:
    void SetUp() override { platform::gpstmc::registerModule(); }
    void TearDown() override
    {
        TmcManagerFixture::TearDown();
        platform::gpstmc::resetForTests();
    }

    // Moves virtual time on in 100 ms steps, pumping the driver's window
    // after each, until `done` holds; false when it does not within
    // testsupport::kHangBound of real time.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kHangBound;
        for (;;) {
            uiDriver.runUntilIdle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > giveUp || !ui.clock().waitForTimedWaiters(kWaiters))
                return false;
            ui.clock().advance(100);
        }
    }
    // The replay, the source's reader, the station search and the message
    // manager's expiry queue.
    static constexpr std::size_t kWaiters = 3;
};

TEST_F(TmcManagerWiringThreads, ReplayedRdsFileGivesStationStateAndSortedMessages)
{
    using testsupport::RdsGroupWriter;
    RdsGroupWriter w;
    w.psName(0xD311, "SWR3").tmcSystemGroup(0xD311, 1);
    w.singleGroupMessage({ .pi = 0xD311, .event = 700, .location = 22 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 101, .location = 20 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 401, .location = 21 });
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\trip.rds", w.text()));

    start(false);
    tmc->startSimulation(u"\\Storage Card\\trip.rds");
    EXPECT_TRUE(tmc->isSimulation());

    auto stateIs = [&](int state, int count) {
        TmcState s;
        tmc->getState(s);
        return s.state == state && s.messageCount == count;
    };
    // The state changes under the manager's lock and is signalled after it:
    // the log has it once the signal has run.
    auto logged = [&](int state, int count) {
        std::lock_guard g(log.lock);
        return !log.states.empty() && log.states.back().state == state
            && log.states.back().messageCount == count;
    };
    ASSERT_TRUE(pumpUntil([&] { return stateIs(2, 3) && logged(2, 3); }));
    int tuned = 0; // the search may have moved on from 876: every channel carries the replay
    GpsTmc_GetTunerFrequency(&tuned);
    {
        std::lock_guard g(log.lock);
        ASSERT_FALSE(log.states.empty());
        EXPECT_EQ(log.states.front().state, 1); // tuned, before any message
        EXPECT_EQ(log.states.back().state, 2);
        EXPECT_EQ(log.states.back().messageCount, 3);
        ASSERT_FALSE(log.stations.empty());
        EXPECT_EQ(log.stations.back().frequency, tuned);
        EXPECT_EQ(log.stations.back().name, u"Swr3    "); // the driver title-cases the name
    }
    std::int32_t frequency = 0, rdsHealth = 0;
    std::u16string name;
    tmc->getStation(frequency, rdsHealth, name);
    EXPECT_EQ(frequency, tuned);
    EXPECT_EQ(rdsHealth, 10);
    EXPECT_EQ(name, u"Swr3    ");

    // The same messages in the same order as a store of the traffic library
    // fed with the manager's messages.
    TmcMessageStore reference;
    for (std::uint32_t k : { key(22, 700), key(20, 101), key(21, 401) }) {
        TmcMessagePtr message = made.fake->tmcMessageManager->findByLocationAndEvent(k);
        ASSERT_TRUE(message) << k;
        ASSERT_TRUE(reference.addMessage(*message));
    }
    std::vector<TmcMessageSummary> messages;
    tmc->getMessages(messages);
    const std::vector<TmcMessageSummary>& expected = reference.getSortedList();
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].key, expected[i].key) << i;
        EXPECT_EQ(messages[i].eventText, expected[i].eventText) << i;
        EXPECT_EQ(messages[i].stretchText, expected[i].stretchText) << i;
    }

    // The tuner stops and reports the reception lost.
    PooledSharedPtr<TmcReceiverDriver> driver = GetTmcReceiverDriver();
    ASSERT_TRUE(driver);
    driver->close();
    std::size_t before = 0;
    {
        std::lock_guard g(log.lock);
        before = log.states.size();
    }
    ASSERT_TRUE(PostMessageW(driver->window(), TmcReceiverDriver::kLostMessage, 0, 0));
    uiDriver.runUntilIdle();
    // Reported at once; the station search, woken by the same loss, may
    // report its new search (state 1) around it from its own thread.
    std::lock_guard g(log.lock);
    EXPECT_TRUE(std::any_of(log.states.begin() + std::ptrdiff_t(before), log.states.end(),
        [](const TmcState& s) { return s.state == 0 && s.messageCount == 3; }));
}

} // namespace
