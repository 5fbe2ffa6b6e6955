// The test doubles driven through their interfaces, as the shell, the
// controls and the views will drive them.
#include "testsupport/mapdata/fakemapengine.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakelogfacility.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/fakeprogresscallback.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/navlib/faketmcmanager.h"
#include "testsupport/navlib/recordingsoundplayer.h"
#include "testsupport/platform/uifixture.h"

#include "platform/ui/winuser.h"

#include <gtest/gtest.h>

namespace {

// Records what the doubles signal and answers their questions from preset fields. A test sets
// startAnswer or pick before it triggers the signal.
struct Listener : SignalReceiver {
    std::vector<GpsPositionInfo> positions;
    std::vector<bool> fixes;
    int settings = 0;
    std::uint8_t startAnswer = 0;
    std::int32_t pick = -1;
    std::vector<std::uint32_t> kinds;
    void onFix(bool fix) { fixes.push_back(fix); }
    // The answer goes back through the reference, so the sender can read it once the signal
    // returns.
    void onConfirm(std::uint8_t& answer) { answer = startAnswer; }
    // Notes the kind of question and writes the preset choice through the request's pointer. The
    // default pick of -1 means that nothing was chosen.
    void onCandidates(CandidateRequest& request)
    {
        kinds.push_back(request.kind);
        *request.chosenIndex = pick;
    }
    void onPosition(const GpsPositionInfo& info) { positions.push_back(info); }
    void onSettings() { ++settings; }
};

TEST(NavlibDoubles, RoutingHandsOutScriptedBlockedElements)
{
    FakeRouting fake;
    fake.blockedElements = { { 0x80000005u, -1, -1, -1 }, { 0x80000009u, -1, -1, -1 } };
    IRouting& routing = fake;
    // Starts with one entry, so the size of two below shows that driveOver replaces the list
    // instead of adding to it.
    std::vector<BlockedElement> out { { 1, 2, 3, 4 } };
    EXPECT_EQ(routing.driveOver(500, nullptr, 0, out), 8);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].id, 0x80000009u);
    EXPECT_EQ(out[1].c, -1);
    EXPECT_EQ(fake.lastDistance, 500);

    zeb::IntfPtr<ITarget> failing;
    // An empty target still returns 8 and leaves the double navigating, until stopGuidance ends
    // it.
    EXPECT_EQ(routing.startNavigation({}, failing, nullptr), 8);
    EXPECT_TRUE(routing.isNavigating());
    routing.stopGuidance();
    EXPECT_FALSE(routing.isNavigating());
    routing.setRouteFactor(3, 2.5f);
    // 2.5 has an exact float value, so comparing for equality is sound here.
    EXPECT_EQ(routing.getRouteFactor(3), 2.5f);
    EXPECT_EQ(routing.getRouteFactor(99), 0.0f); // out of range: no write, no read past the end
}

TEST(NavlibDoubles, GpsManagerEmitsPositionToReceivers)
{
    FakeGPSManager fake;
    IGPSManager& gps = fake;
    Listener listener;
    gps.positionChanged.connect(&listener, &Listener::onPosition);
    GpsPositionInfo info;
    // Status 2 counts as a fix; the log facility test below shows that status 1 does not.
    info.status = 2;
    info.x = 8.5f;
    info.street = u"Bahnhofstrasse";
    // One call both signals the receivers and keeps the position for getPositionInfo, and the test
    // checks both ways.
    fake.emitPosition(info);
    ASSERT_EQ(listener.positions.size(), 1u);
    EXPECT_EQ(listener.positions[0].street, u"Bahnhofstrasse");
    EXPECT_TRUE(gps.hasFix());
    GpsPositionInfo read;
    gps.getPositionInfo(read);
    EXPECT_EQ(read.x, 8.5f);
    // listener was declared after fake and is destroyed before it, so the connection is cut while
    // both exist.
    gps.positionChanged.disconnect(&listener);
}

TEST(NavlibDoubles, TmcManagerAndSoundPlayerThroughInterfaces)
{
    FakeTMCManager fake;
    fake.station = { 1080, 3, u"Radio" };
    ITMCManager& tmc = fake;
    std::int32_t frequency = 0, health = 0;
    std::u16string name;
    tmc.getStation(frequency, health, name);
    EXPECT_EQ(frequency, 1080);
    EXPECT_EQ(name, u"Radio");
    // The double only notes the id, in the order of the calls.
    tmc.avoidMessage(7);
    tmc.setOnRouteMode(2);
    EXPECT_EQ(tmc.getOnRouteMode(), 2);
    EXPECT_EQ(fake.avoided, std::vector<std::uint32_t>({ 7 }));

    RecordingSoundPlayer recorder;
    ISoundPlayer& player = recorder;
    EXPECT_TRUE(player.init(1, u"\\sounds", u"english"));
    player.say(u"TMC_Warning");
    // Null is accepted and still counts as a call.
    player.say(nullptr);
    // clear empties the queue but not the history: three calls stay in said, while only Turn_Left,
    // spoken afterwards, is queued.
    player.clear();
    player.say(u"Turn_Left");
    EXPECT_EQ(recorder.queue, std::vector<std::u16string>({ u"Turn_Left" }));
    EXPECT_EQ(recorder.said.size(), 3u);
    EXPECT_EQ(recorder.languageWord, u"english");
}

TEST(NavlibDoubles, MapControlMakesChildWindowAndSignalsOnlyChanges)
{
    testsupport::UiFixture ui;
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    // The control needs a real parent window, so a plain class with default handling is registered
    // for it.
    wc.lpszClassName = u"MapHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(
        0, u"MapHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host);
    {
        // The inner block destroys the control before its host window is destroyed.
        FakeMapControl fake;
        IMapControl& map = fake;
        ASSERT_TRUE(map.create(host, 0, 26, 240, 294));
        EXPECT_EQ(GetParent(map.getWindow()), host);
        RECT client {};
        GetClientRect(map.getWindow(), &client);
        // The last two arguments of create are the right and bottom edges, not a size: 294 - 26 =
        // 268.
        EXPECT_EQ(client.bottom - client.top, 268);

        Listener listener;
        map.settingsChanged.connect(&listener, &Listener::onSettings);
        map.setFollowPosition(1);
        map.setFollowPosition(1); // unchanged: no signal
        map.setPerspective(0); // always signals
        // The first setFollowPosition signals, its repeat does not, and setPerspective does: 1 + 0
        // + 1 = 2.
        EXPECT_EQ(listener.settings, 2);
        std::vector<BlockedElement> path { { 0x80000005u, -1, -1, -1 } };
        map.setElementPath(path);
        EXPECT_EQ(fake.elementPath.size(), 1u);
        map.settingsChanged.disconnect(&listener);
    }
    DestroyWindow(host);
}

TEST(NavlibDoubles, CoreFactoriesUseCreatorsAndCount)
{
    FakeNavLibCore fake;
    INavLibCore& core = fake;
    zeb::IntfPtr<ITarget> target;
    core.TargetFactory(target); // no creator: empty
    EXPECT_TRUE(target.isEmpty());
    // The creator returns an empty pointer, which is enough because only the number of calls is
    // checked.
    fake.makeRouteManager = [] { return zeb::IntfPtr<IRouteManager>(); };
    zeb::IntfPtr<IRouteManager> list;
    core.RouteManagerFactory(list);
    core.RouteManagerFactory(list);
    // A factory call counts even when no creator is set and the result is empty.
    EXPECT_EQ(fake.targetCalls, 1);
    EXPECT_EQ(fake.routeManagerCalls, 2);
    std::u16string seenPath;
    // Captures seenPath by reference to show that the factory passes its path argument on to the
    // creator.
    fake.makeTargetStorage = [&](const char16_t* path) {
        seenPath = path;
        return zeb::IntfPtr<ITargetStorage>();
    };
    zeb::IntfPtr<ITargetStorage> storage;
    core.TargetStorageFactory(storage, u"\\favorites.txt");
    EXPECT_EQ(seenPath, u"\\favorites.txt");
    EXPECT_EQ(fake.targetStorageCalls, 1);
}

TEST(NavlibDoubles, CoreHandsOutTheEngineTheTestSets)
{
    FakeNavLibCore fake;
    INavLibCore& core = fake;
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine;
    core.getRetrievalEngine(engine);
    EXPECT_TRUE(engine.isEmpty());

    testsupport::FakeEngine map;
    fake.retrievalEngine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>(&map);
    core.getRetrievalEngine(engine);
    ASSERT_FALSE(engine.isEmpty());
    EXPECT_EQ(engine.get(), &map);
    // The call made while no engine was set counts as well.
    EXPECT_EQ(fake.retrievalEngineCalls, 2);
}

TEST(NavlibDoubles, LogFacilityRecordsAndSignalsFixChanges)
{
    FakeLogFacility fake;
    ILogFacility& log = fake;
    Listener listener;
    log.fixStateChanged.connect(&listener, &Listener::onFix);
    log.confirmStart.connect(&listener, &Listener::onConfirm);

    // The call is refused, yet its text is recorded, as the list of comments further down shows.
    EXPECT_FALSE(log.addPoint(u"early", nullptr, nullptr)); // not logging yet
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"start", u"100", nullptr, 1, true));
    EXPECT_TRUE(log.isLogging());
    EXPECT_TRUE(log.addPoint(nullptr, nullptr, nullptr));
    GpsPositionInfo position;
    position.status = 2;
    log.onPosition(position);
    // Only a change of the fix state is signalled, so three positions lead to two signals: true on
    // the first, false on the third.
    log.onPosition(position); // still a fix: no second signal
    position.status = 1;
    log.onPosition(position);
    EXPECT_EQ(listener.fixes, std::vector<bool>({ true, false }));
    EXPECT_FALSE(log.hasFix());
    listener.startAnswer = 1;
    // Raises confirmStart and returns what the receiver wrote into its argument.
    EXPECT_EQ(fake.askConfirmStart(), 1);
    EXPECT_TRUE(log.stopLog(u"end", nullptr, nullptr));
    EXPECT_FALSE(log.stopLog(u"again", nullptr, nullptr));
    // Every start, add and stop is listed in call order, refused ones included, and a null text is
    // recorded as an empty one.
    EXPECT_EQ(fake.comments, std::vector<std::u16string>({ u"early", u"start", u"", u"end", u"again" }));

    fake.columnsAnswer = false;
    TripLogColumns columns;
    columns.texts[0] = u"Stops";
    EXPECT_FALSE(log.setColumns(columns));
    // A refused setColumns leaves the earlier column texts in place.
    EXPECT_EQ(fake.columns.texts[0], u"Points");
    log.fixStateChanged.disconnect(&listener);
    log.confirmStart.disconnect(&listener);
}

TEST(NavlibDoubles, ProgressCallbackSplitsProgressOverParts)
{
    FakeProgressCallback fake;
    // Both references lead to the same object: the server side reports progress and the popup side
    // sets the parts it is spread over.
    IRouteProgress& server = fake; // as the route server sees it
    server.setProgress(40); // no parts set yet: nothing shown
    EXPECT_TRUE(fake.parts.empty());
    IProgressCallback& popup = fake;
    popup.setPartCount(2);
    popup.setCurrentPart(2);
    server.setProgress(50);
    EXPECT_EQ(fake.parts, std::vector<std::int32_t>({ 50 }));
    // Part 2 of 2 at 50 percent: the finished part gives 100, the current one 50, and 150 / 2 =
    // 75.
    EXPECT_EQ(fake.totals, std::vector<std::int32_t>({ 75 }));
    popup.setPartCount(0); // no division by zero: the total stays
    server.setProgress(10);
    EXPECT_EQ(fake.totals.size(), 1u);
    EXPECT_FALSE(server.isCancelled());
    fake.cancel = true;
    EXPECT_TRUE(server.isCancelled());
    // Each isCancelled call is counted, whether it answers false or true.
    EXPECT_EQ(fake.cancelChecks, 2);
    popup.setRouteText(u"Home", nullptr);
    EXPECT_EQ(fake.from, u"Home");
    // A null text is stored as an empty one.
    EXPECT_EQ(fake.to, u"");
}

TEST(NavlibDoubles, StoredTargetKeepsLineAndAsksForCandidates)
{
    FakeStoredTarget fake;
    IStoredTarget& stored = fake;
    ASSERT_TRUE(stored.parseLine(u"Home|Info|49"));
    EXPECT_EQ(stored.formatLine(), u"Home|Info|49");
    EXPECT_FALSE(stored.parseLine(nullptr));
    FakeStoredTarget other;
    // Sameness is tested on a second object that holds the same line.
    other.line = fake.line;
    EXPECT_TRUE(stored.isSame(other));

    Listener listener;
    stored.m_CandidateSignal.connect(&listener, &Listener::onCandidates);
    // Three candidates make the preset pick of 2 the last valid index.
    fake.candidates.resize(3);
    fake.toTargetStatus = kResolvedToCity;
    listener.pick = 2;
    zeb::IntfPtr<ITarget> none;
    EXPECT_EQ(stored.toTarget(none, false, false), kResolvedToCity);
    EXPECT_EQ(fake.chosenIndex, 2);
    EXPECT_EQ(stored.toTarget(none, true, false), kResolvedToCity); // non-interactive: no question
    // Only the interactive call asked, so there is a single entry.
    EXPECT_EQ(listener.kinds, std::vector<std::uint32_t>({ 1 }));
    // The second call does not keep the earlier pick; the index is back at -1.
    EXPECT_EQ(fake.chosenIndex, -1);
    stored.m_CandidateSignal.disconnect(&listener);
    stored.reset();
    EXPECT_TRUE(stored.formatLine().empty());
}

TEST(NavlibDoubles, TargetSettersClearTheLevelsBelow)
{
    FakeTarget fake;
    // The double looks names and postal codes up by id in these tables. Id 40 has no postal code
    // on purpose, and "Ring" stands for two streets.
    fake.namesById = { { 10, u"Kelpstadt" }, { 20, u"Hauptstrasse" }, { 30, u"Querweg" }, { 40, u"Museum" } };
    fake.postalCodesById = { { 10, u"K1" }, { 20, u"12345" }, { 30, u"12399" } };
    fake.streetGroupsByName = { { u"Hauptstrasse", { 20 } }, { u"Ring", { 21, 22 } } };
    ITarget& target = fake;
    target.setCountry(49);
    target.setCity(10, u"typed");
    target.setStreetName(u"Hauptstrasse"); // a group of one sets the street too
    EXPECT_TRUE(target.hasStreet());
    EXPECT_EQ(target.getStreetName(), u"Hauptstrasse");
    target.setHouseNumber(u"12a", 20);
    target.setName(u"Home");
    EXPECT_EQ(target.getHouseNumberText(), u"12a");
    // The most specific level that has a code wins: the street's 12345 comes before the city's K1.
    EXPECT_EQ(target.getPostalCode(), u"12345");
    // Index 0 gives the text passed to setCity, index 1 the city's own postal code.
    EXPECT_EQ(target.getCityCode(0), u"typed");
    EXPECT_EQ(target.getCityCode(1), u"K1");

    target.setCrossing(30); // clears name and house number, keeps the street
    EXPECT_FALSE(target.hasName());
    EXPECT_FALSE(target.hasHouseNumber());
    EXPECT_TRUE(target.hasStreet());
    EXPECT_EQ(target.getPostalCode(), u"12399");
    // This call stores no house number and also removes the crossing set before.
    target.setHouseNumber(u"abc", FakeTarget::kNone);
    EXPECT_FALSE(target.hasHouseNumber());
    EXPECT_FALSE(target.hasCrossing());

    target.setStreetName(u"Ring"); // two streets: only the group
    EXPECT_EQ(target.getStreetGroupSize(), 2);
    EXPECT_FALSE(target.hasStreet());
    target.setObject(40);
    EXPECT_TRUE(target.hasObject());
    EXPECT_EQ(target.getPostalCode(), u"K1"); // an object without a code: the city's
    // Clearing the city clears the object below it but leaves the country above it.
    target.setCity(FakeTarget::kNone, nullptr);
    EXPECT_FALSE(target.hasCity());
    EXPECT_FALSE(target.hasObject());
    EXPECT_TRUE(target.hasCountry());
    target.setCountry(0); // clears everything
    EXPECT_FALSE(target.hasCountry());
    EXPECT_EQ(target.getCountryCode(), 0);

    target.setReached(true);
    EXPECT_TRUE(target.isReached());
    // Filled in advance to show that getStreetGroupIds replaces the contents even when the group
    // is empty.
    std::vector<std::uint32_t> ids { 7 };
    target.getStreetGroupIds(ids);
    EXPECT_TRUE(ids.empty());
}

TEST(NavlibDoubles, AdressSearchHandsOutEachKindsList)
{
    FakeAdressSearch fake;
    fake.cities.entries.resize(2);
    // Only the second entry gets a name, so reading it back proves that nextCity moved on.
    fake.cities.entries[1].name = u"Kelpstadt";
    fake.streetGroups.findAnswer = false;
    IAdressSearch& search = fake;
    ASSERT_TRUE(search.findCities(u"Ke"));
    AddressRecord record;
    ASSERT_TRUE(search.nextCity(record));
    ASSERT_TRUE(search.nextCity(record));
    EXPECT_EQ(record.name, u"Kelpstadt");
    EXPECT_FALSE(search.nextCity(record)); // list ends
    // The postal code search hands out the same city list as findCities, again from its first
    // entry.
    EXPECT_TRUE(search.findCitiesByPostalCode(u"12")); // a new search starts over
    EXPECT_TRUE(search.nextCity(record));
    std::u16string street = u"Ring";
    EXPECT_FALSE(search.findStreetGroups(street, 10));
    // After a refused search there is nothing to hand out.
    EXPECT_FALSE(search.nextStreetGroup(record));
    // Ids and names are recorded before the answer matters, so the refused street search appears
    // in both lists.
    EXPECT_EQ(fake.searchedIds.back(), 10u);
    EXPECT_EQ(fake.searchedNames, std::vector<std::u16string>({ u"Ke", u"12", u"Ring" }));
    search.releaseResult();
    EXPECT_EQ(fake.releases, 1);
}

} // namespace
