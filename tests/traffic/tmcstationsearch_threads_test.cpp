// The station search on its own thread over the fake tuner module, checked
// once a virtual second: which tuner commands a run of health values gives.
#include "traffic/tmcstationsearch.h"

#include "tests/traffic/tunerfixture.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Commands = std::vector<std::pair<int, int>>;

struct HealthLog : SignalReceiver {
    std::mutex lock;
    std::vector<std::pair<int, int>> values;
    void onHealth(const TmcHealth& h)
    {
        std::lock_guard g(lock);
        values.push_back({ h.rds, h.tmc });
    }
};

class TmcStationSearchThreads : public TunerFixture {
protected:
    void SetUp() override
    {
        {
            std::lock_guard g(m_fake.lock);
            m_fake.frequency = 950;
        }
        ASSERT_TRUE(driver().open(1, 4800, false, 950));
        ASSERT_TRUE(m_fake.post(TmcReceiverDriver::kFrequencyMessage, 0, 0));
        m_ui.runUntilIdle();
        m_fake.clearCalls();
    }
    void TearDown() override
    {
        stop();
        TunerFixture::TearDown();
    }
    // A fresh search on the driver (its five minutes start now).
    TmcStationSearch& search()
    {
        stop();
        m_search = std::make_unique<TmcStationSearch>();
        m_search->setDriver(m_driver);
        m_search->healthChanged.connect(&m_health, &HealthLog::onHealth);
        std::lock_guard g(m_health.lock);
        m_health.values.clear();
        return *m_search;
    }
    void stop()
    {
        if (m_thread.joinable()) {
            m_search->requestStop();
            m_thread.join();
        }
        if (m_search) {
            m_search->healthChanged.disconnect(&m_health);
            m_search->setDriver(PooledSharedPtr<TmcReceiverDriver>());
            m_search.reset();
        }
    }
    void setHealth(std::vector<int> rds, std::vector<int> tmc)
    {
        std::lock_guard g(m_fake.lock);
        m_fake.rdsHealth = std::move(rds);
        m_fake.tmcHealth = std::move(tmc);
        m_fake.rdsAt = 0;
        m_fake.tmcAt = 0;
    }
    void setStation(int frequency, int pi)
    {
        std::lock_guard g(m_fake.lock);
        m_fake.frequency = frequency;
        m_fake.pi = pi;
    }
    // Starts the loop on a thread of its own.
    void runLoop()
    {
        m_loopId = 0;
        m_thread = std::thread([this] {
            m_loopId = GetCurrentThreadId();
            m_search->run();
        });
    }
    // True once the loop waits: it has done what it was woken for.
    bool loopWaits()
    {
        return testsupport::waitUntil([this] {
            const DWORD id = m_loopId.load();
            return id != 0 && platform::clock().inWait(id);
        });
    }
    // Starts the loop and returns after its first check.
    void start()
    {
        runLoop();
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    }
    // Moves virtual time on and returns when the loop waits again.
    void advance(std::uint64_t ms)
    {
        m_fixture.clock().advance(ms);
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    }
    // Hands a module message to the driver's window and lets the loop run
    // a check it may wake for.
    void deliver(UINT message, WPARAM wParam = 0)
    {
        ASSERT_TRUE(m_fake.post(message, wParam, 0));
        m_ui.runUntilIdle();
        if (m_thread.joinable()) {
            ASSERT_TRUE(loopWaits());
        }
    }
    Commands commands()
    {
        Commands out;
        for (const auto& c : m_fake.callsOf("GpsTmc_ControlTuner"))
            out.push_back({ c.args[0], c.args[1] });
        return out;
    }
    std::vector<std::pair<int, int>> health()
    {
        std::lock_guard g(m_health.lock);
        return m_health.values;
    }

    HealthLog m_health;
    std::unique_ptr<TmcStationSearch> m_search;
    std::thread m_thread;
    std::atomic<DWORD> m_loopId { 0 };
};

// A check a second; the first one at once. Seeks are command 48 with 0.
TEST_F(TmcStationSearchThreads, HealthSequencesDecideTheSeek)
{
    // RDS health 2 in two of three samples: never 30 bad among the newest 30,
    // but 90 bad overall after 134 samples.
    std::vector<int> twoInThree;
    for (int i = 0; i < 135; ++i)
        twoInThree.push_back(i % 3 == 2 ? 3 : 2);
    struct Case {
        const char* name;
        std::vector<int> rds;
        std::vector<int> tmc;
        int checks;
        int seeks;
    };
    const Case cases[] = {
        { "no TMC", { 3 }, { 0 }, 1, 1 },
        { "six weak checks", { 3 }, { 1 }, 6, 0 },
        { "seven weak checks", { 3 }, { 1 }, 7, 1 },
        { "weak, then received, then weak again", { 3 }, { 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1 }, 13, 0 },
        { "29 bad RDS samples", { 2 }, { 2 }, 29, 0 },
        { "30 bad RDS samples", { 2 }, { 2 }, 30, 1 },
        { "good RDS", { 3 }, { 2 }, 40, 0 },
        { "133 samples, 89 bad", twoInThree, { 2 }, 133, 0 },
        { "134 samples, 90 bad", twoInThree, { 2 }, 134, 1 },
        { "bad RDS while TMC is weak is not sampled", { 2 }, { 1, 2 }, 30, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setHealth(c.rds, c.tmc);
        m_fake.clearCalls();
        search();
        start();
        for (int i = 1; i < c.checks; ++i)
            advance(TmcStationSearch::kCheckMs);
        EXPECT_EQ(commands(), Commands(std::size_t(c.seeks), { 48, 0 }));
        EXPECT_EQ(m_search->goodTmc(), c.seeks == 0 && c.tmc.back() == 2);
    }
}

TEST_F(TmcStationSearchThreads, SeekRepeatsAfterAMinuteUntilAStationComes)
{
    setHealth({ 3 }, { 0 });
    search();
    start();
    EXPECT_EQ(commands(), (Commands { { 48, 0 } }));
    EXPECT_EQ(health(), (std::vector<std::pair<int, int>> { { 3, 0 }, { 0, 0 } }));
    // Nothing within the minute; then the driver is retuned and seeks again.
    advance(TmcStationSearch::kSeekWaitMs - 1);
    EXPECT_EQ(commands().size(), 1u);
    advance(1);
    EXPECT_EQ(commands(), (Commands { { 48, 0 }, { 0, 0 }, { 48, 0 } }));
    // A station at 1075 with PI 0 is no station: the seek goes on.
    setHealth({ 3 }, { 2 });
    setStation(1075, 0);
    deliver(TmcReceiverDriver::kStationMessage);
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_FALSE(m_search->goodTmc());
    // At 1080 it counts, even with PI 0: the seek ends and TMC is good.
    setStation(1080, 0);
    deliver(TmcReceiverDriver::kStationMessage);
    ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_TRUE(m_search->goodTmc());
    advance(TmcStationSearch::kSeekWaitMs);
    EXPECT_EQ(commands().size(), 3u);
}

TEST_F(TmcStationSearchThreads, StationWithOnlyTmcIsLeftAfterFiveMinutes)
{
    setHealth({ 3 }, { 2 });
    for (bool otherGroups : { false, true }) {
        SCOPED_TRACE(otherGroups);
        if (otherGroups) {
            m_fake.postGroup(0xD311, 0x0408, 0x0000, 0x2020); // a 0A group
            m_ui.runUntilIdle();
        }
        m_fake.clearCalls();
        search();
        start();
        advance(TmcStationSearch::kLonelyStationMs);
        EXPECT_TRUE(commands().empty());
        EXPECT_TRUE(m_search->goodTmc());
        advance(TmcStationSearch::kCheckMs);
        EXPECT_EQ(commands(), otherGroups ? Commands() : (Commands { { 48, 0 } }));
    }
}

TEST_F(TmcStationSearchThreads, FindPiSeeksUntilTheStationMatches)
{
    setHealth({ 3 }, { 2 });
    struct Case {
        int pi;
        Commands expected;
    };
    // The first check answers the request: retune and keep.
    for (const Case& c : { Case { 0x5678, { { 0, 950 }, { 48, 0 } } }, Case { 0x1234, { { 0, 950 } } } }) {
        SCOPED_TRACE(c.pi);
        setStation(950, 0);
        deliver(TmcReceiverDriver::kFrequencyMessage);
        m_fake.clearCalls();
        ASSERT_TRUE(search().request(TmcStationSearch::kFindPiMode, true, 0x1234));
        start();
        advance(TmcStationSearch::kCheckMs);
        EXPECT_EQ(commands(), (Commands { { 0, 950 } }));
        setStation(1000, c.pi);
        deliver(TmcReceiverDriver::kStationMessage);
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
        EXPECT_EQ(commands(), c.expected);
    }
}

TEST_F(TmcStationSearchThreads, LostReceptionSeeksOnlyWithAutomaticSearch)
{
    setHealth({ 3 }, { 2 });
    for (bool automatic : { true, false }) {
        SCOPED_TRACE(automatic);
        deliver(TmcReceiverDriver::kFrequencyMessage); // reception again
        ASSERT_TRUE(search().request(TmcStationSearch::kTuneMode, automatic, 1015));
        EXPECT_TRUE(m_search->goodTmc());
        runLoop();
        if (automatic)
            ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(1));
        else
            ASSERT_TRUE(loopWaits());
        EXPECT_EQ(m_search->mode(), automatic ? TmcStationSearch::kSeekMode : TmcStationSearch::kTuneMode);
        deliver(TmcReceiverDriver::kLostMessage);
        EXPECT_FALSE(m_search->goodTmc());
        // With automatic search the loop goes seeking at once (without
        // reception the commands do not reach the module).
        using Pairs = std::vector<std::pair<int, int>>;
        EXPECT_EQ(health(), automatic ? (Pairs { { 0, 0 } }) : Pairs());
        EXPECT_EQ(m_search->result(), automatic ? TmcStationSearch::kChange : TmcStationSearch::kKeep);
    }
}

} // namespace
