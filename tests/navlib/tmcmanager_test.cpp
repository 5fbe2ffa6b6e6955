// The traffic facade on the user-interface thread: settings and tuning,
// station requests, connecting and its failure, simulations, the on-route
// mode, avoiding and ignoring messages, recalculation and the settings
// written at shutdown.
#include "tests/navlib/tmcmanagerfixture.h"

#include "foundation/profile.h"
#include "testsupport/platform/debugcapture.h"

#include <fstream>
#include <iterator>

namespace {

using namespace tmcmanagertest;

// All tests but the one with a bare manager call the fixture's start(), which joins the facade to
// a fake server, a real message manager and a recording player. They then call the facade or fire
// the signals feeding it, and read the effects back from the doubles: source calls as strings in
// recording->calls(), server calls in made.fake, module calls in tuner. start() leaves routing
// out, so tests about the route call setRouting themselves. A settings file has to exist before
// start() makes the facade.
class TmcManager : public TmcManagerFixture { };

// Matches whole strings, so an expected call must have the exact form RecordingTmcSource builds,
// such as "setRate 1.000000" from std::to_string.
bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST_F(TmcManager, ConnectTunesToTheKeptStationAndModeEightyAsksForItsPiCode)
{
    struct Case {
        const char* ini; // written before the facade starts; null: no file
        int frequency;
        int piCode;
    };
    // Without a file the defaults are 876 and -1. The second case's 54033 is 0xD311, the PI code
    // the other tests use.
    const Case cases[] = {
        { nullptr, 876, -1 },
        { "[TMC]\r\nLastKnownFreq=1017\r\nLastKnownPiCode=54033\r\n", 1017, 54033 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no settings");
        // Ends the previous round's facade; in the first round there is none yet and that part is
        // skipped. It also empties made, so a new server is needed before start(), and it saves
        // the settings, so the case's file is written only afterwards.
        TearDown();
        made = FakeOnboardServer::make();
        // Otherwise tuning recorded in the first round could count for the second.
        tuner.clearCalls();
        if (c.ini) {
            ASSERT_TRUE(root.writeFile(kIni, c.ini));
        }
        start();

        EXPECT_TRUE(tmc->connect(1));
        bool tuned = false;
        for (const auto& call : tuner.callsOf("GpsTmc_ControlTuner"))
            tuned = tuned || (call.args.size() == 2 && call.args[1] == c.frequency);
        EXPECT_TRUE(tuned);
        TmcState state;
        tmc->getState(state);
        EXPECT_EQ(state.state, 1);
        EXPECT_FALSE(tmc->isSimulation());
        const std::vector<std::string> calls = recording->calls();
        EXPECT_TRUE(contains(calls, "setRate 1.000000"));
        EXPECT_TRUE(contains(calls, "useDriver search"));

        // Mode 80 drops the passed 1234 and sends the kept PI code, giving "stationRequest 80 auto
        // 54033" in the second case. Mode 48 passes 1234 through.
        EXPECT_TRUE(tmc->stationRequest(80, true, 1234));
        EXPECT_TRUE(tmc->stationRequest(48, false, 1234));
        const std::vector<std::string> after = recording->calls();
        EXPECT_TRUE(contains(after, "stationRequest 80 auto " + std::to_string(c.piCode)));
        EXPECT_TRUE(contains(after, "stationRequest 48 1234"));
        std::int32_t frequency = 0, health = 0;
        std::u16string name;
        tmc->getStation(frequency, health, name);
        EXPECT_EQ(frequency, c.frequency);
    }
}

TEST_F(TmcManager, FailingOpenGivesStateZeroAndStillSwitchesTheSourceToTheDriver)
{
    tuner.initResult = -1;
    start();
    EXPECT_FALSE(tmc->connect(2));
    // Starts at 7 so that a getState that wrote nothing would not pass for state 0.
    TmcState state { 7, 7 };
    tmc->getState(state);
    EXPECT_EQ(state.state, 0);
    EXPECT_TRUE(contains(recording->calls(), "useDriver search"));
    EXPECT_FALSE(tmc->isSimulation());
}

TEST_F(TmcManager, WithoutCollaboratorsOperationsDoNothing)
{
    // Made without start(), so it has no server, player or routing, and the fixture's tmc stays
    // null for TearDown.
    auto bare = std::make_unique<TMCManagerImpl>(kIni);
    EXPECT_FALSE(bare->connect(1));
    EXPECT_FALSE(bare->stationRequest(80, true, 1));
    bare->startSimulation(u"\\trip.rds");
    EXPECT_FALSE(bare->isSimulation());
    bare->avoidMessage(1);
    bare->recalculateForTraffic(nullptr);
    std::vector<TmcMessageSummary> messages;
    bare->getMessages(messages);
    EXPECT_TRUE(messages.empty());

    testsupport::DebugCapture trace;
    EXPECT_EQ(bare->getComPort(), -1);
    EXPECT_NE(
        trace.text().find(u"Not yet implemented!, TMCManagerImpl::getComPort()\n"), std::u16string::npos);
}

TEST_F(TmcManager, RdsFilesAreCopiedToTheModulesReplayFileAndOthersGoToTheSource)
{
    start();
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\trip.rds", "D311301001 40CD46\n"));
    tmc->startSimulation(u"\\Storage Card\\trip.rds"); // small letters: still RDS
    EXPECT_TRUE(tmc->isSimulation());
    std::ifstream copied(hostFile(u"\\My Documents\\SIMULATE.RDS"), std::ios::binary);
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "D311301001 40CD46\n");
    const auto inits = tuner.callsOf("GpsTmc_Init");
    ASSERT_FALSE(inits.empty());
    // Only the low byte of the first argument is compared, as the port.
    EXPECT_EQ(inits.back().args.at(0) & 0xFF, 0); // port 0: the module replays the copy
    EXPECT_TRUE(made.fake->called("getStreamReceiver"));

    // The replay file itself is not copied onto itself.
    tmc->startSimulation(u"\\my documents\\simulate.rds");
    std::ifstream again(hostFile(u"\\My Documents\\SIMULATE.RDS"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "D311301001 40CD46\n");

    // A path without the RDS ending reaches the source unchanged.
    tmc->startSimulation(u"\\Storage Card\\groups.txt");
    EXPECT_TRUE(contains(recording->calls(), "openFile \\Storage Card\\groups.txt"));
}

TEST_F(TmcManager, OnRouteModeReachesTheServerOnlyWhileNavigating)
{
    start();
    tmc->setRouting(&routing);
    // Drops whatever the setup sent, so the checks below see only later calls.
    made.fake->clearCalls();

    tmc->setOnRouteMode(2);
    EXPECT_EQ(tmc->getOnRouteMode(), 2);
    EXPECT_FALSE(made.fake->called("setTmcMode 2"));
    tmc->applyOnRouteMode();
    EXPECT_FALSE(made.fake->called("setTmcMode 2"));

    routing.navigating = true;
    tmc->setOnRouteMode(1);
    EXPECT_TRUE(made.fake->called("setTmcMode 1"));
    // Sends mode 0 to the server but keeps the chosen mode, which is why applyOnRouteMode can send
    // 1 again below.
    tmc->resetOnRouteState();
    EXPECT_TRUE(made.fake->called("setTmcMode 0"));
    // Without this the earlier "setTmcMode 1" would satisfy the last check.
    made.fake->clearCalls();
    tmc->applyOnRouteMode();
    EXPECT_TRUE(made.fake->called("setTmcMode 1"));
}

TEST_F(TmcManager, AvoidIgnoreAndRecalculate)
{
    start();
    tmc->setRouting(&routing);
    tmc->setOnRouteMode(2);
    receive(20, 101);
    std::vector<TmcMessageSummary> messages;
    tmc->getMessages(messages);
    ASSERT_EQ(messages.size(), 1u);
    // The location is in the low 16 bits and the event above them: 20 + 101 * 65536 = 6619156, the
    // number expected in the server calls.
    const std::uint32_t k = key(20, 101);
    EXPECT_EQ(messages[0].key, k);

    tmc->avoidMessage(k);
    EXPECT_TRUE(made.fake->called("applyTmcMessage " + std::to_string(k)));
    tmc->ignoreMessage(k);
    EXPECT_TRUE(made.fake->called("withdrawTmcMessage " + std::to_string(k)));

    tmc->recalculateForTraffic(nullptr); // not navigating: nothing
    EXPECT_TRUE(player.said.empty());
    routing.navigating = true;
    tmc->recalculateForTraffic(nullptr);
    ASSERT_EQ(player.queue.size(), 1u);
    EXPECT_EQ(player.queue[0], u"[TrafficJamCollideWithRoute]");
    // One clear for two calls: the one made while not navigating left the player alone.
    EXPECT_EQ(player.clears, 1);
    EXPECT_TRUE(contains(routing.calls, "recalculateRoute"));

    // Leaving navigation forgets the on-route marks.
    routing.navigationStateChanged.fire(false);
}

TEST_F(TmcManager, MessagesAndReceptionDriveTheState)
{
    start();
    receive(20, 101);
    receive(22, 700);
    TmcState state;
    tmc->getState(state);
    EXPECT_EQ(state.state, 2);
    EXPECT_EQ(state.messageCount, 2);
    const std::size_t emitted = log.states.size();
    recording->statusChanged.fire(0); // state and count unchanged: no signal
    EXPECT_EQ(log.states.size(), emitted);

    struct Case {
        int status;
        int state;
    };
    // The order matters, because a signal comes only when state or count changes. From state 2
    // each status gives a new state: 1, 2, 1, 0, 2, 0. Without the 0 between 3 and 4, both would
    // give state 0 and only five signals would follow.
    for (Case c :
        { Case { 5, 1 }, Case { 0, 2 }, Case { 1, 1 }, Case { 3, 0 }, Case { 0, 2 }, Case { 4, 0 } }) {
        recording->statusChanged.fire(c.status);
        tmc->getState(state);
        EXPECT_EQ(state.state, c.state) << c.status;
    }
    ASSERT_EQ(log.states.size(), emitted + 6);
    // Losing reception changes the state but keeps the two messages.
    EXPECT_EQ(log.states.back().messageCount, 2);
}

TEST_F(TmcManager, ShutdownWritesTheFrequencyAndThePiCodeOfTheLastStationWithTmc)
{
    start();
    ASSERT_TRUE(tmc->connect(1));
    auto station = [&](int frequency, int pi, int tmcHealth, const char16_t* name) {
        {
            // The inner block frees the lock before the message is pumped on this same thread, so
            // its handling cannot meet a mutex already held here.
            std::lock_guard g(tuner.lock);
            tuner.frequency = frequency;
            tuner.pi = pi;
            tuner.stationName = name;
            tuner.tmcHealth = { tmcHealth };
            tuner.tmcAt = 0;
        }
        ASSERT_TRUE(tuner.post(TmcReceiverDriver::kStationMessage, 0, 0));
        uiDriver.runUntilIdle();
    };
    // The two saved values come from different stations. The second has TMC health 0, so it
    // replaces the frequency, 944, but not the PI code, which stays 0xD311.
    station(1017, 0xD311, 2, u"SWR3");
    station(944, 0xD322, 0, u"Dlf");

    std::int32_t frequency = 0, health = 0;
    std::u16string name;
    tmc->getStation(frequency, health, name);
    EXPECT_EQ(frequency, 944);
    EXPECT_EQ(name, u"Dlf");
    ASSERT_FALSE(log.stations.empty());
    EXPECT_EQ(log.stations.back().frequency, 944);

    // Settings are written back only at shutdown.
    EXPECT_EQ(ProfileReadInt(u"TMC", u"LastKnownFreq", kIni, 0), 0);
    // TearDown would save too, but only after the test body, too late for the checks below.
    tmc->saveLastKnown();
    EXPECT_EQ(ProfileReadInt(u"TMC", u"LastKnownFreq", kIni, 0), 944);
    EXPECT_EQ(ProfileReadInt(u"TMC", u"LastKnownPiCode", kIni, 0), 0xD311);
}

} // namespace
