/*
 * Runs a core made by createNavLib on a back end of fakes and checks what it creates, how it wires
 * the objects together, which events it forwards and how it comes down. A test makes the core,
 * asks its getters for facades, fires events at the fake server or the fake routing and then reads
 * what the fakes recorded. Most facades come into being on request, so the order of getter calls
 * matters. The fakes must outlive the core, because its destruction still calls into them.
 */
#include "navlib/navlibcoreimpl.h"

#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/fakemapengine.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/fakebackend.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakelogfacility.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/faketmcmanager.h"
#include "testsupport/navlib/recordingsoundplayer.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

class NavLibCore : public ::testing::Test {
protected:
    // The hook sits on the current fake, so a test that replaces fake has to call SetUp() again
    // before make().
    void SetUp() override
    {
        fake->setUpServer = [](FakeOnboardServer& server) {
            server.addDataSet(u"\\Storage Card\\Europe", true);
            server.addDataSet(u"\\Storage Card\\Alps", false);
            server.addDataSet(u"\\Storage Card\\Town", true);
        };
    }
    // A failed ASSERT in here only leaves make(); the calling test carries on with an empty core.
    void make()
    {
        core = createNavLib(4096, fake->backend);
        ASSERT_TRUE(core);
    }
    // The names made since the constructor's.
    Names madeAfterConstruction() const { return Names(fake->made.begin() + 6, fake->made.end()); }

    // Declared first and so destroyed last: the device folders are still there while the core and
    // the fakes go down.
    testsupport::TempDeviceRoot root;
    std::unique_ptr<FakeBackend> fake = fakeBackend(); // outlives the core
    zeb::RefCntPtr<INavLibCore, zeb::MTModel> core;
};

TEST_F(NavLibCore, ConstructionMakesTheBackEndInOrderAndAppliesTheServersLanguage)
{
    testsupport::DebugCapture capture;
    make();
    EXPECT_TRUE(fake->tunerTouched);
    // The comparison is exact, so it also shows that no routing, GPS, TMC, log, search or drawer
    // object is made yet. madeAfterConstruction() skips just these six names and must change with
    // them.
    EXPECT_EQ(fake->made, (Names { "datasets", "blockCache", "engine", "server", "soundPlayer", "map" }));
    EXPECT_EQ(fake->iniPath, core->getProgramFolder() + u"NavLib.ini");
    // Paths are formed by appending a name straight to the program folder, which works because it
    // ends in a backslash.
    EXPECT_EQ(core->getProgramFolder().back(), u'\\');
    EXPECT_TRUE(capture.contains(u"NavLibCore - Creating MapControlImpl.\n"));
    EXPECT_TRUE(capture.contains(u"Constructor NavLibCoreImpl\n"));

    // The server's language 2: German, advice code 0, metric, no flag.
    const std::vector<SpeechOptions> options = fake->server->speechOptions();
    // An assertion that ends the test, because options[0] is read next.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].mode, 0u);
    EXPECT_EQ(options[0].languageCode, 0u);
    EXPECT_EQ(options[0].guidanceKind, 0u);
    EXPECT_FALSE(options[0].beepFlag);
    EXPECT_FALSE(options[0].footFlag);
    EXPECT_EQ(fake->soundPlayer->inits, 1);
    EXPECT_EQ(fake->soundPlayer->languageWord, u"german");
    EXPECT_EQ(fake->soundPlayer->folder, core->getProgramFolder() + u"sound");
    EXPECT_EQ(core->getLanguage(), 2);

    // The map control gets the engine and the server's position.
    EXPECT_EQ(fake->map->calls, (Names { "setEngine" }));
    // An empty record is enough: the map's last recorded call changes from setEngine to onPosition
    // only if the server's signal is connected to it.
    fake->server->firePosition(PositionRecord {});
    EXPECT_EQ(fake->map->calls.back(), "onPosition");
}

// One maker returning an empty pointer is enough to make createNavLib return an empty core instead
// of a partly built one.
TEST_F(NavLibCore, AMissingBackEndObjectGivesNoCore)
{
    fake->backend.makeSoundPlayer = [] { return SoundPlayerPtr(); };
    EXPECT_FALSE(createNavLib(4096, fake->backend));
}

// Runs the same getters with create set to false before and after routing exists. Before, they
// leave the pointers empty and make nothing; after, they hand out the facades and even create the
// ones still lacking.
TEST_F(NavLibCore, GettersWithCreateClearGiveNothingUntilRoutingExists)
{
    make();
    zeb::IntfPtr<ILogFacility> log;
    zeb::IntfPtr<ITMCManager> tmc;
    zeb::IntfPtr<IAdressSearch> search;
    zeb::IntfPtr<IMapControl> map;
    zeb::IntfPtr<IGPSManager> gps;
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getLogFacility(log, false);
    core->getTMCManager(tmc, false);
    core->getAdressSearch(search, false);
    core->getMapControl(map, false); // exists, yet not handed out
    core->getGPSManager(gps, false);
    core->getSchematicViewDrawer(drawer, false);
    EXPECT_TRUE(log.isEmpty() && tmc.isEmpty() && search.isEmpty() && map.isEmpty() && gps.isEmpty()
        && drawer.isEmpty());
    EXPECT_TRUE(madeAfterConstruction().empty());

    zeb::IntfPtr<IRouting> routing;
    // The turning point of the test: from here on, false no longer holds back the log, the search
    // or the drawer.
    core->getRouting(routing, true);
    core->getLogFacility(log, false);
    core->getAdressSearch(search, false);
    core->getMapControl(map, false);
    core->getSchematicViewDrawer(drawer, false);
    // GPS and TMC come along with routing, and the other three follow in the order of the getter
    // calls. The map is not in the list because the constructor made it.
    EXPECT_EQ(madeAfterConstruction(), (Names { "routing", "gps", "tmc", "log", "adressSearch", "drawer" }));
    // The cast turns the fake's address into that of its interface part, so both sides of the
    // comparison have the same type.
    EXPECT_EQ(map.get(), static_cast<IMapControl*>(fake->map));
    EXPECT_EQ(log.get(), static_cast<ILogFacility*>(fake->log));
}

TEST_F(NavLibCore, RoutingBringsTheGpsAndTmcManagersAndIsWiredToThem)
{
    testsupport::DebugCapture capture;
    make();
    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    // A single request for routing creates three objects, with routing itself made first.
    EXPECT_EQ(madeAfterConstruction(), (Names { "routing", "gps", "tmc" }));
    // The TMC manager has the server and the player before it gets routing.
    EXPECT_EQ(fake->tmc->calls, (Names { "setOnboardServer", "setSoundPlayer", "setRouting" }));
    EXPECT_EQ(fake->tmc->routing, static_cast<IRouting*>(fake->routing));
    EXPECT_EQ(fake->tmc->soundPlayer, static_cast<ISoundPlayer*>(fake->soundPlayer));
    EXPECT_EQ(fake->gps->tmcManager, static_cast<ITMCManager*>(fake->tmc));
    EXPECT_EQ(fake->routing->tmcManager, static_cast<ITMCManager*>(fake->tmc));
    EXPECT_EQ(fake->routing->gpsManager, static_cast<IGPSManager*>(fake->gps));
    EXPECT_EQ(fake->routing->soundPlayer, static_cast<ISoundPlayer*>(fake->soundPlayer));
    // Code 0 belongs to the server's language 2, so routing receives the current settings at
    // creation and need not wait for a change.
    EXPECT_EQ(fake->routing->adviceLanguageCode, 0);
    EXPECT_EQ(fake->routing->voiceKind, 0);
    EXPECT_EQ(fake->routing->calls, (Names { "setOnboardServer" }));
    const std::u16string text = capture.text();
    const auto routingAt = text.find(u"Creating RoutingImpl");
    const auto gpsAt = text.find(u"Creating GPSManagerImpl");
    const auto tmcAt = text.find(u"Creating TMCManagerImpl");
    EXPECT_TRUE(routingAt < gpsAt && gpsAt < tmcAt);

    // Every later pass of the TMC getter hands the player again.
    zeb::IntfPtr<ITMCManager> tmc;
    core->getTMCManager(tmc, false);
    EXPECT_EQ(fake->tmc->calls.back(), "setSoundPlayer");
}

TEST_F(NavLibCore, TwoGetterCallsGiveTwoHoldersOfOneObject)
{
    make();
    zeb::IntfPtr<IRouting> first, second;
    core->getRouting(first, true);
    core->getRouting(second, false);
    // The getter makes a new holder for each caller, yet both lead to the same object.
    EXPECT_NE(first.holder(), second.holder());
    EXPECT_EQ(first.get(), second.get());
    // Giving up both holders must not destroy routing, since the core keeps a reference of its
    // own. The count is therefore 2, and a third request finds the same object again.
    first = {};
    second = {};
    // The core and this fixture still hold it.
    EXPECT_EQ(fake->routingPtr.getRep()->count, 2);
    zeb::IntfPtr<IRouting> third;
    core->getRouting(third, false);
    EXPECT_EQ(third.get(), static_cast<IRouting*>(fake->routing));
}

// Which handler each event reaches once routing, the log and the search
// exist, whichever came first.
TEST_F(NavLibCore, EventsReachTheFacadesTheGettersWired)
{
    // Each round uses a new back end and core, so connections from the first order cannot hide a
    // gap in the second.
    for (const bool logFirst : { true, false }) {
        SCOPED_TRACE(logFirst ? "log before routing" : "log after routing");
        // The old fake is destroyed here, which is allowed because the core is empty at this
        // point: nothing made it yet, or the previous round dropped it at its end.
        fake = fakeBackend();
        SetUp();
        make();
        zeb::IntfPtr<ILogFacility> log;
        zeb::IntfPtr<IRouting> routing;
        // Cleared so that the pointer used below must have been set again while the getters ran.
        fake->gps = nullptr;
        // The log is asked for with true here because without routing false would give nothing. In
        // the other order routing already exists and false is enough.
        if (logFirst)
            core->getLogFacility(log, true);
        core->getRouting(routing, true);
        if (!logFirst)
            core->getLogFacility(log, false);

        fake->server->firePosition(PositionRecord {});
        // One position event has two receivers, the GPS manager and the map control, and both are
        // checked.
        EXPECT_EQ(fake->gps->updates, 1);
        EXPECT_EQ(fake->map->calls.back(), "onPosition");

        GpsPositionInfo fix;
        fix.status = 2;
        fake->gps->emitPosition(fix);
        EXPECT_TRUE(fake->log->fix);

        bool navigating = true;
        // One signal from routing must reach both the log and the map.
        fake->routing->navigationStateChanged.fire(navigating);
        EXPECT_TRUE(fake->log->navigating);
        EXPECT_TRUE(fake->map->navigating);
        fake->routing->intermediateDestinationReached.fire();
        fake->routing->destinationReached.fire();
        EXPECT_EQ(fake->log->intermediateReached, 1);
        EXPECT_EQ(fake->log->destinationReached, 1);
        fake->routing->routeUpdated.fire();
        EXPECT_EQ(fake->map->calls.back(), "onRouteUpdated");

        // Emptied so that the exact comparison below sees just the four server events fired from
        // here on.
        fake->routing->calls.clear();
        fake->server->fireRecalcStarted(3);
        // Checked between start and finish, since afterwards the flag is back to false and would
        // not show that the start arrived.
        EXPECT_TRUE(fake->map->recalculating);
        fake->server->fireRecalcFinished();
        EXPECT_FALSE(fake->map->recalculating);
        fake->server->fireAdvice(AdviceListPtr());
        fake->server->fireRoute(RouteCalcResult(8));
        EXPECT_EQ(fake->routing->calls,
            (Names { "onRecalculationStarted", "onRecalculationFinished", "OnNewAdvice", "onRouteChanged" }));
        // The core has to go while this round's fake is alive, because the next round replaces the
        // fake.
        core = {};
    }
}

// Sets up navigation, a fix and a voice kind before the log exists. No event is fired afterwards,
// so what the log knows must have been handed to it when it was made.
TEST_F(NavLibCore, LogFacilityGetsTheCurrentStateWhenMade)
{
    make();
    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    fake->routing->navigating = true;
    fake->gps->info.status = 2;
    // Voice kind 1 is what the log later shows as imperial.
    core->setVoiceKind(1);
    zeb::IntfPtr<ILogFacility> log;
    core->getLogFacility(log, true);
    EXPECT_TRUE(fake->log->navigating);
    // Exactly one position arrives, the GPS manager's current one with status 2.
    ASSERT_EQ(fake->log->positions.size(), 1u);
    EXPECT_EQ(fake->log->positions[0].status, 2);
    EXPECT_TRUE(fake->log->imperial);
}

TEST_F(NavLibCore, AdressSearchGetsLanguageAndEngine)
{
    make();
    zeb::IntfPtr<IAdressSearch> search;
    core->getAdressSearch(search, true);
    EXPECT_EQ(fake->adressSearch->language, 2);
    EXPECT_FALSE(fake->adressSearch->engine.isEmpty());
    // The search gets language 2 at creation and is told again on a change, so it never has to ask
    // the core.
    core->setLanguage(5);
    EXPECT_EQ(fake->adressSearch->language, 5);
}

TEST_F(NavLibCore, LanguageAndVoice)
{
    make();
    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    // Drops the speech options sent during construction, so the counts below start at zero.
    fake->server->clearCalls();

    // Each of the three setters compares with the current value first and sends the server nothing
    // when it is equal.
    core->setLanguage(2); // unchanged: nothing
    core->setVoiceFlag(0);
    core->setVoiceKind(0);
    EXPECT_TRUE(fake->server->speechOptions().empty());

    core->setVoiceKind(4); // on foot, same language: no restart
    std::vector<SpeechOptions> options = fake->server->speechOptions();
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].guidanceKind, 4u);
    EXPECT_TRUE(options[0].footFlag);
    // Still the one start from construction: a new voice kind goes to the server and routing
    // without starting the player again.
    EXPECT_EQ(fake->soundPlayer->inits, 1);
    EXPECT_EQ(fake->routing->voiceKind, 4);

    core->setVoiceFlag(1);
    EXPECT_TRUE(fake->server->speechOptions().back().beepFlag);
    EXPECT_EQ(fake->routing->voiceFlag, 1);

    struct Case {
        std::int32_t language;
        const char16_t* word;
        std::int32_t code;
    };
    // The cases run in sequence and each differs from the language before it: 2, 1, 12, 10, 99, 2.
    // Number 99 gives german with code 0, yet getLanguage() still returns 99, so the fallback
    // touches only the derived word and code.
    for (const Case& c : { Case { 1, u"english", 1 }, Case { 12, u"german", 0 }, Case { 10, u"finnish", 16 },
             Case { 99, u"german", 0 }, Case { 2, u"german", 0 } }) {
        SCOPED_TRACE(c.language);
        // Taken anew in each round to show exactly one stop per change. Going from 99 to 2 stops
        // the player too, although word and code stay the same, because the language numbers are
        // compared.
        const int stops = fake->soundPlayer->stops;
        core->setLanguage(c.language);
        EXPECT_EQ(core->getLanguage(), c.language);
        EXPECT_EQ(fake->soundPlayer->stops, stops + 1);
        EXPECT_EQ(fake->soundPlayer->languageWord, c.word);
        EXPECT_EQ(fake->server->speechOptions().back().languageCode, std::uint32_t(c.code));
        EXPECT_EQ(fake->routing->adviceLanguageCode, c.code);
    }

    core->speakLouder();
    core->speakQuieter();
    EXPECT_EQ(fake->soundPlayer->said.back(), u"[leiser]");
    EXPECT_EQ(fake->soundPlayer->said[fake->soundPlayer->said.size() - 2], u"[lauter]");
    // Both texts were said, but only the later one is left in the queue, so the second call
    // displaced the first.
    EXPECT_EQ(fake->soundPlayer->queue, (std::vector<std::u16string> { u"[leiser]" }));
}

TEST_F(NavLibCore, DataSets)
{
    make();
    // The entry put in beforehand must survive, because getDataSetNames() appends to the caller's
    // list and does not clear it.
    std::vector<std::u16string> names { u"kept" };
    core->getDataSetNames(names);
    EXPECT_EQ(names,
        (std::vector<std::u16string> {
            u"kept", u"\\Storage Card\\Europe", u"\\Storage Card\\Alps", u"\\Storage Card\\Town" }));
    // No map open: no active name, although one was found at start.
    EXPECT_FALSE(core->isDataSetOpen());
    EXPECT_EQ(core->getActiveDataSetName(), u"");
    EXPECT_FALSE(core->isActiveDataSet(u"\\Storage Card\\Town"));

    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    zeb::IntfPtr<IAdressSearch> search;
    core->getAdressSearch(search, true);
    // Emptied after the getters so that calls made while wiring do not count as effects of
    // selectDataSet().
    fake->map->calls.clear();
    fake->server->clearCalls();
    // An unknown name is turned down before the map is touched, so a failed choice leaves it on
    // its present engine.
    EXPECT_FALSE(core->selectDataSet(u"\\Storage Card\\Nowhere"));
    EXPECT_FALSE(fake->server->called("activate \\Storage Card\\Alps"));
    EXPECT_TRUE(fake->map->calls.empty());

    // Taken away so that the check after the switch proves the search was given the engine again.
    fake->adressSearch->engine = {};
    // Names are compared without regard to case, but the server is activated with the spelling
    // from its own list, \Storage Card\Alps.
    EXPECT_TRUE(core->selectDataSet(u"\\STORAGE card\\alps"));
    EXPECT_TRUE(fake->server->called("activate \\Storage Card\\Alps"));
    EXPECT_EQ(fake->server->activeDataSet(), u"\\Storage Card\\Alps");
    EXPECT_FALSE(fake->adressSearch->engine.isEmpty());
    EXPECT_EQ(fake->map->calls, (Names { "setEngine" }));
    // A null name is answered with false, like an unknown one.
    EXPECT_FALSE(core->selectDataSet(nullptr));
}

TEST_F(NavLibCore, RouteAndAdviceBeforeTheDrawerReachItOnCreation)
{
    make();
    // value1 serves as a tag here, so the drawer's record tells which route arrived.
    RouteCalcResult route(8);
    route.value1 = 41;
    fake->server->fireRoute(route);
    route.value1 = 42;
    fake->server->fireRoute(route);
    fake->server->fireAdvice(AdviceListPtr());

    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getSchematicViewDrawer(drawer, true);
    ASSERT_NE(fake->drawer, nullptr);
    EXPECT_EQ(drawer.get(), reinterpret_cast<ISchematicViewDrawer*>(fake->drawer));
    // Routes 41 and 42 were both fired before the drawer existed, but only 42 arrives: the core
    // keeps the latest route, not a queue.
    EXPECT_EQ(fake->drawer->routes(), (std::vector<std::int32_t> { 42 }));
    EXPECT_EQ(fake->drawer->advices().size(), 1u);
    EXPECT_EQ(fake->drawer->iniPath, core->getProgramFolder() + u"NavLib.ini");
    EXPECT_EQ(fake->drawer->programFolder, core->getProgramFolder());
    EXPECT_FALSE(fake->drawer->engine.isEmpty());

    // Afterwards straight to the drawer, once each.
    testsupport::DebugCapture capture;
    route.value1 = 43;
    fake->server->fireRoute(route);
    EXPECT_EQ(fake->drawer->routes(), (std::vector<std::int32_t> { 42, 43 }));
    EXPECT_FALSE(capture.contains(u"OnNewRoute"));

    zeb::IntfPtr<ISchematicViewDrawer> again;
    // Even with create set to true the existing drawer is returned, and nothing is replayed to it:
    // the routes stay at two, 42 and 43.
    core->getSchematicViewDrawer(again, true);
    EXPECT_EQ(again.get(), drawer.get());
    EXPECT_EQ(fake->made.back(), "drawer");
    EXPECT_EQ(fake->drawer->routes().size(), 2u);
}

// With no route or advice fired beforehand the drawer must get none, not an empty default one.
TEST_F(NavLibCore, NothingPendingHandsNothingOver)
{
    make();
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getSchematicViewDrawer(drawer, true);
    EXPECT_TRUE(fake->drawer->routes().empty());
    EXPECT_TRUE(fake->drawer->advices().empty());
}

TEST_F(NavLibCore, FactoriesTraceAndHandTheCoreOn)
{
    make();
    // Starts after make(), so the construction traces stay out of the text searched below.
    testsupport::DebugCapture capture;
    zeb::IntfPtr<ITarget> target;
    zeb::IntfPtr<IStoredTarget> stored;
    zeb::IntfPtr<ITargetStorage> storage;
    zeb::IntfPtr<IRouteManager> routes;
    core->TargetFactory(target);
    core->StoredTargetFactory(stored);
    core->TargetStorageFactory(storage, u"\\targets.txt");
    core->RouteManagerFactory(routes);
    EXPECT_TRUE(target && stored && storage && routes);
    EXPECT_EQ(fake->lastFactoryCore, core.get());
    EXPECT_EQ(fake->lastTargetStoragePath, u"\\targets.txt");
    const std::u16string text = capture.text();
    std::size_t at = 0;
    for (const char16_t* line : { u"TargetFactory\n", u"StoredTargetFactory\n", u"TargetStorageFactory\n",
             u"RouteManagerFactory\n" }) {
        // Each search begins at the previous hit, so a line that was traced too early is not
        // found. After one miss at is npos and the remaining searches fail as well.
        at = text.find(line, at);
        EXPECT_NE(at, std::u16string::npos) << "missing or out of order";
    }
}

TEST_F(NavLibCore, ClearCacheRestoresTheCapacity)
{
    make();
    zeb::IntfPtr<IAdressSearch> search;
    core->getAdressSearch(search, true);
    // Read from the cache itself, so the test compares before with after and does not depend on
    // how the capacity was set.
    const std::uint32_t before = fake->blockCache->lru().capacity();
    testsupport::DebugCapture capture;
    core->clearCache();
    EXPECT_EQ(fake->blockCache->lru().capacity(), before);
    EXPECT_EQ(fake->adressSearch->releases, 1);
    // The trace tells of a drop from 4096 to 0, while the capacity above is back at its old value;
    // clearing thus goes through zero and restores afterwards.
    EXPECT_TRUE(capture.contains(u"Clear up cache: Previous:4096, Current:0\n"));
}

// A layer map set NAME\\NAME.lvl with one line of its own below the device
// folder FOLDER, as point-of-interest sets lie below their folder.
bool writePoiLayer(const testsupport::TempDeviceRoot& root, const std::u16string& folder, char16_t name)
{
    const std::u16string dir = folder + u"\\" + name;
    // Stops at the first step that fails and returns false, which the ASSERT in the calling test
    // turns into the end of that test.
    if (!root.makeDir(dir) || !root.writeFile(dir + u"\\poi.stl", testsupport::fakeStyleBytes()))
        return false;
    testsupport::MapElementSpec line;
    line.type = 'p';
    line.points = { { 1000000, 5000000 }, { 1000100, 5000100 } };
    line.priority = 3;
    testsupport::MapFilesBuilder map;
    map.add(line);
    // The cast to char keeps the name intact only for plain ASCII letters such as a and b. For a,
    // the level list a.lvl is written last and names a.dat and poi.stl.
    return map.write(root.hostPath(dir), std::string(1, char(name)))
        && testsupport::LevelListWriter()
               .map(std::u16string(1, name) + u".dat", u"poi.stl", 50)
               .write(root, dir + u"\\" + name + u".lvl");
}

TEST_F(NavLibCore, PoiDataSetsAddEachSubFoldersLayerAndListItsCategoryFile)
{
    testsupport::ScopedFakeMapDisplay display;
    ASSERT_TRUE(root.makeDir(u"\\Storage Card"));
    ASSERT_TRUE(root.makeDir(u"\\Storage Card\\poi"));
    // Folder b is made before a, while the expected list has a first, so the result must not
    // follow the order of creation.
    ASSERT_TRUE(writePoiLayer(root, u"\\Storage Card\\poi", u'b'));
    ASSERT_TRUE(writePoiLayer(root, u"\\Storage Card\\poi", u'a'));
    // A plain file beside the sub-folders; the counts of two below show that it is passed over.
    ASSERT_TRUE(root.writeFile(u"\\Storage Card\\poi\\poi.cat", "not a folder"));
    make();
    zeb::IntfPtr<IAdressSearch> search;
    core->getAdressSearch(search, true);
    // The list of category files is read through the implementation class. The cast is unchecked
    // and relies on createNavLib making a NavLibCoreImpl.
    auto* impl = static_cast<NavLibCoreImpl*>(core.get());
    auto* engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(fake->engine.get());

    // One trailing backslash is dropped.
    EXPECT_TRUE(core->loadPoiDataSets(u"\\Storage Card\\poi\\"));
    // Each entry repeats the sub-folder's name: folder a gives a\a.cat.
    const std::vector<std::u16string> once { u"\\Storage Card\\poi\\a\\a.cat",
        u"\\Storage Card\\poi\\b\\b.cat" };
    EXPECT_EQ(impl->poiCategoryFiles(), once);
    EXPECT_EQ(engine->layerNumbers().size(), 2u);
    EXPECT_EQ(fake->adressSearch->categoryFiles, once);

    // The engine takes a layer only once: the second pass stops at a.
    EXPECT_FALSE(core->loadPoiDataSets(u"\\Storage Card\\poi"));
    // The refused pass adds nothing, so the list still holds the two entries of the first.
    EXPECT_EQ(impl->poiCategoryFiles(), once);

    core->closePoiDataSets();
    EXPECT_TRUE(engine->layerNumbers().empty());
    EXPECT_TRUE(impl->poiCategoryFiles().empty());
    // An empty folder text stands for the program folder's "poi", which
    // holds no layers here.
    EXPECT_TRUE(core->loadPoiDataSets(u""));
    EXPECT_TRUE(impl->poiCategoryFiles().empty());
}

// An engine that answers each layer as the test says and lists what it was
// asked.
class LayerEngine : public testsupport::FakeEngine {
public:
    bool addLayer(const std::u16string& path) override
    {
        // Noted before the answer is worked out, so a refused layer appears in the list too.
        asked.push_back(path);
        // Searching for an empty text succeeds at position 0, so without the empty() test a
        // LayerEngine with nothing to refuse would refuse every layer.
        return path.find(refuse) == std::u16string::npos || refuse.empty();
    }
    void removeAllLayers() override
    {
        asked.push_back(u"removeAll");
        // Calling an empty std::function throws, so tests that set no hook depend on this check.
        if (onRemoveAll)
            onRemoveAll();
    }
    std::function<void()> onRemoveAll;
    std::u16string refuse;
    std::vector<std::u16string> asked;
};

TEST_F(NavLibCore, PoiDataSetsListEveryPassAndStopAtARefusedLayer)
{
    // The parent folder comes first because the others lie inside it; c, a and b are deliberately
    // out of order.
    for (const char16_t* folder : { u"\\poi", u"\\poi\\c", u"\\poi\\a", u"\\poi\\b" })
        ASSERT_TRUE(root.makeDir(folder));
    make();
    auto* impl = static_cast<NavLibCoreImpl*>(core.get());
    LayerEngine engine;
    // Put in after make(), and the layers still go to it, so the core fetches the engine from the
    // server when it needs it and does not keep the one from construction.
    fake->server->engine = RetrievalEngineIntfPtr(&engine);
    using Texts = std::vector<std::u16string>;

    // An engine that takes every layer twice: each pass lists the files.
    EXPECT_TRUE(core->loadPoiDataSets(u"\\poi"));
    // A trailing slash is dropped like a trailing backslash, so this names the same folder as the
    // line above.
    EXPECT_TRUE(core->loadPoiDataSets(u"\\poi/"));
    // The list is not reset between passes and duplicates stay: three files from each of two
    // passes make six, sorted within each pass.
    EXPECT_EQ(impl->poiCategoryFiles(),
        (Texts { u"\\poi\\a\\a.cat", u"\\poi\\b\\b.cat", u"\\poi\\c\\c.cat", u"\\poi\\a\\a.cat",
            u"\\poi\\b\\b.cat", u"\\poi\\c\\c.cat" }));
    EXPECT_EQ(engine.asked[0], u"\\poi\\a\\a.lvl");

    // Refusing b: a stays, c is never asked.
    core->closePoiDataSets();
    // Closing has itself added a removeAll entry, which would spoil the exact comparison below.
    engine.asked.clear();
    engine.refuse = u"b.lvl";
    EXPECT_FALSE(core->loadPoiDataSets(u"\\poi"));
    EXPECT_EQ(engine.asked, (Texts { u"\\poi\\a\\a.lvl", u"\\poi\\b\\b.lvl" }));
    // Layer b was asked for but refused, so its category file is not listed; a file is entered
    // only once its layer is accepted.
    EXPECT_EQ(impl->poiCategoryFiles(), (Texts { u"\\poi\\a\\a.cat" }));
    core = {}; // before the engine goes
}

TEST_F(NavLibCore, DestructionStopsDisconnectsSavesAndShutsDown)
{
    make();
    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    zeb::IntfPtr<ILogFacility> log;
    core->getLogFacility(log, false);
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getSchematicViewDrawer(drawer, false);
    // The test gives up its holders so that the core's own references are the ones released in the
    // destruction.
    routing = {};
    log = {};
    drawer = {};

    // These raw pointers stay valid after the core is gone, because the fake back end holds
    // references to the objects as well.
    FakeTMCManager* tmc = fake->tmc;
    FakeMapControl* map = fake->map;
    // Cleared just before the destruction, so the exact list below contains its calls and nothing
    // else.
    fake->server->clearCalls();
    testsupport::DebugCapture capture;
    core = {};
    const Names calls = fake->server->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls, (Names { "getRetrievalEngine", "stopNavigation" })); // the layers go first
    EXPECT_EQ(tmc->calls.back(), "saveLastKnown");
    EXPECT_EQ(map->calls.back(), "shutdown");
    EXPECT_TRUE(capture.contains(u"Destructor NavLibCoreImpl\n"));

    // Nothing is connected any more.
    fake->routing->calls.clear();
    // Remembered so that the position fired next can be shown to leave the counter where it was.
    const int updates = fake->gps->updates;
    fake->server->firePosition(PositionRecord {});
    fake->server->fireRoute(RouteCalcResult(8));
    fake->server->fireAdvice(AdviceListPtr());
    fake->server->fireRecalcStarted(1);
    fake->server->fireRecalcFinished();
    bool navigating = true;
    fake->routing->navigationStateChanged.fire(navigating);
    GpsPositionInfo fix;
    fake->gps->emitPosition(fix);
    EXPECT_TRUE(fake->routing->calls.empty());
    EXPECT_EQ(fake->gps->updates, updates);
    // Since a delivered position, route or recalculation event would be recorded after it,
    // shutdown must still be the map's last call.
    EXPECT_EQ(map->calls.back(), "shutdown");
    EXPECT_FALSE(fake->log->navigating);
    // One position is allowed, since the log may have been given the current fix when it was made.
    EXPECT_TRUE(fake->log->positions.size() <= 1u);
    EXPECT_TRUE(fake->drawer->routes().empty());
}

// The steps of the destruction across the objects, each seen by the double
// it reaches, with whether the server's events still reach the facades then.
TEST_F(NavLibCore, DestructionStepsRunInOrderAcrossTheObjects)
{
    make();
    zeb::IntfPtr<IRouting> routing;
    core->getRouting(routing, true);
    zeb::IntfPtr<ILogFacility> log;
    core->getLogFacility(log, false);
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getSchematicViewDrawer(drawer, false);
    zeb::IntfPtr<IAdressSearch> search;
    core->getAdressSearch(search, false);
    // All local holders go now, otherwise the counts at the end would include them and not be 1.
    routing = {};
    log = {};
    drawer = {};
    search = {};
    LayerEngine engine;
    fake->server->engine = RetrievalEngineIntfPtr(&engine);

    Names journal;
    testsupport::DebugCapture capture;
    // Each step tests the wiring by firing a position: if the GPS manager's counter moves, the
    // server is still connected. It also appends traced when the destructor's trace line has
    // already been written.
    auto step = [&](const char* name) {
        const int updates = fake->gps->updates;
        fake->server->firePosition(PositionRecord {});
        journal.push_back(std::string(name) + (fake->gps->updates != updates ? " connected" : " disconnected")
            + (capture.contains(u"Destructor NavLibCoreImpl\n") ? " traced" : ""));
    };
    // The hooks run inside the core's destruction, each called by the object that step reaches, so
    // the journal records the order across objects.
    engine.onRemoveAll = [&] { step("removeAllLayers"); };
    fake->server->onStopNavigation = [&] { step("stopNavigation"); };
    fake->tmc->onSaveLastKnown = [&] { step("saveLastKnown"); };
    fake->map->onShutdown = [&] { step("shutdown"); };
    core = {};
    // The events are cut off between stopNavigation and saveLastKnown. No entry ends in traced, so
    // the destructor's line comes after all four steps.
    EXPECT_EQ(journal,
        (Names { "removeAllLayers connected", "stopNavigation connected", "saveLastKnown disconnected",
            "shutdown disconnected" }));
    EXPECT_TRUE(capture.contains(u"Destructor NavLibCoreImpl\n"));

    // The core let go of every facade: only this fixture holds them.
    EXPECT_EQ(fake->routingPtr.getRep()->count, 1);
    EXPECT_EQ(fake->tmcPtr.getRep()->count, 1);
    EXPECT_EQ(fake->gpsPtr.getRep()->count, 1);
    EXPECT_EQ(fake->mapPtr.getRep()->count, 1);
    EXPECT_EQ(fake->logPtr.getRep()->count, 1);
    EXPECT_EQ(fake->adressSearchPtr.getRep()->count, 1);
    EXPECT_EQ(fake->drawerPtr.getRep()->count, 1);
}

} // namespace
