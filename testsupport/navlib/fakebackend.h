// The navigation core's back end for tests: NAVLIB's doubles for the facades,
// a FakeOnboardServer, a real BlockCache and an empty RetrievalEngineImpl over
// it, a RecordingSoundPlayer and a recording schematic drawer. Each creator of
// `backend` may be replaced by the test before the core is made; the objects
// the default creators made stay reachable here (and alive, until the
// FakeBackend goes), so a test can read them after the core is gone.
//
//   auto fake = fakeBackend();                  // outlives the core
//   auto core = createNavLib(4096, fake->backend);
//   zeb::IntfPtr<IRouting> routing;
//   core->getRouting(routing, true);
//   EXPECT_EQ(fake->made, (std::vector<std::string> { ..., "routing", "gps", "tmc" }));
//
// The address search's double is made in the fixture's own source file; a
// test that reads its fields includes its header as fakebackend.cpp does.
#pragma once

#include "navlib/navlibbackend.h"
#include "testsupport/navlib/fakeonboardserver.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeRouting;
class FakeTMCManager;
class FakeMapControl;
class FakeGPSManager;
class FakeAdressSearch;
class FakeLogFacility;
class RecordingSoundPlayer;

// The schematic drawer's handlers, recording: each route by its distance
// (tests number their routes through it) and each advice list.
class RecordingDrawerSink final : public ISchematicDrawerSink {
public:
    void OnNewRoute(const RouteCalcResult& route) override;
    void OnNewAdvice(const AdviceListPtr& advices) override;
    std::vector<std::int32_t> routes() const;
    std::vector<AdviceListPtr> advices() const;

    // Called with each route's number once it is recorded, on the calling
    // thread and outside the sink's lock; set it before the core hands over.
    std::function<void(std::int32_t route)> onRoute;

    // What the creator was given.
    std::u16string iniPath, programFolder;
    RetrievalEngineIntfPtr engine;

private:
    mutable std::mutex m_lock;
    std::vector<std::int32_t> m_routes;
    std::vector<AdviceListPtr> m_advices;
};

struct FakeBackend {
    FakeBackend() = default;
    ~FakeBackend(); // where the doubles are complete
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    NavLibBackend backend;
    // One name per object the creators made, in order: "datasets",
    // "blockCache", "engine", "server", "soundPlayer", "routing", "tmc",
    // "map", "drawer", "gps", "adressSearch", "log", and the factories'
    // "targetStorage", "routeManager", "target", "storedTarget".
    std::vector<std::string> made;
    bool tunerTouched = false;
    std::u16string iniPath;

    BlockCacheHandle blockCache;
    RetrievalEngine::RetrievalEngineHandle engine;
    OnboardServerPtr serverPtr;
    FakeOnboardServer* server = nullptr;
    SoundPlayerPtr soundPlayerPtr;
    RecordingSoundPlayer* soundPlayer = nullptr;

    RoutingPtr routingPtr;
    FakeRouting* routing = nullptr;
    TMCManagerPtr tmcPtr;
    FakeTMCManager* tmc = nullptr;
    MapControlPtr mapPtr;
    FakeMapControl* map = nullptr;
    GPSManagerPtr gpsPtr;
    FakeGPSManager* gps = nullptr;
    AdressSearchPtr adressSearchPtr;
    FakeAdressSearch* adressSearch = nullptr;
    LogFacilityPtr logPtr;
    FakeLogFacility* log = nullptr;
    SchematicDrawerSinkPtr drawerPtr;
    RecordingDrawerSink* drawer = nullptr;
    INavLibCore* lastFactoryCore = nullptr;
    std::u16string lastTargetStoragePath;

    // Data sets of the server, set before the core is made: called by the
    // server creator with the new fake.
    std::function<void(FakeOnboardServer&)> setUpServer;
};

// A new back end of doubles; it must outlive every core made over it.
std::unique_ptr<FakeBackend> fakeBackend();
