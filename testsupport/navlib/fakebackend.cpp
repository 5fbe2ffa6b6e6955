/*
 * Builds a navigation back end whose creators hand out test doubles and record what they were
 * asked for. fakeBackend() fills each creator with a lambda that notes its name in `made`, makes
 * the object and, for the facades, keeps both a counted pointer and a raw pointer to the concrete
 * double in the FakeBackend. The per-call factories at the end keep only the core and, for target
 * storage, the path. The drawer's sink guards its records with a lock, so routes and advice may
 * arrive on another thread while a test reads them.
 */
#include "testsupport/navlib/fakebackend.h"

#include "navlib/routemanagerimpl.h"
#include "navlib/targetstorageimpl.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakelogfacility.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/navlib/faketmcmanager.h"
#include "testsupport/navlib/recordingsoundplayer.h"
#include "testsupport/onboard/fakedatasets.h"

#include <new>

void RecordingDrawerSink::OnNewRoute(const RouteCalcResult& route)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_routes.push_back(route.distance());
    }
    // The lock is released first because it is not recursive: a callback that calls routes() would
    // otherwise block on its own thread. The distance is already recorded by then.
    if (onRoute)
        onRoute(route.distance());
}

void RecordingDrawerSink::OnNewAdvice(const AdviceListPtr& list)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_advices.push_back(list);
}

std::vector<std::int32_t> RecordingDrawerSink::routes() const
{
    // The copy is made under the lock, so the caller can walk it while further routes are being
    // recorded.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_routes;
}

std::vector<AdviceListPtr> RecordingDrawerSink::advices() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_advices;
}

namespace {

// A counted pointer to a new T seen through I, and the T itself.
template <class Ptr, class T> Ptr makeCounted(T*& made)
{
    // The interface type is taken from what Ptr's get() returns, and T from the raw pointer passed
    // in, so callers name only Ptr. If the allocation fails, both the result and `made` are null.
    made = new (std::nothrow) T;
    Ptr counted = zeb::adopt<Ptr>(static_cast<typename std::remove_pointer_t<decltype(Ptr().get())>*>(made));
    if (!counted)
        made = nullptr;
    return counted;
}

} // namespace

FakeBackend::~FakeBackend() = default;

std::unique_ptr<FakeBackend> fakeBackend()
{
    auto fake = std::make_unique<FakeBackend>();
    // The lambdas hold this raw pointer. It stays valid when the unique_ptr is moved, since the
    // object itself does not move, but no creator may be called once the FakeBackend is gone.
    FakeBackend* f = fake.get();
    NavLibBackend& b = f->backend;
    b.touchTunerDriver = [f] { f->tunerTouched = true; };
    b.makeDatasets = [f](const std::u16string& iniPath) {
        // Names are added before the object is made, so a creator whose allocation fails is listed
        // too. The list has no lock; creators must not run at the same time.
        f->made.push_back("datasets");
        f->iniPath = iniPath;
        // The core only hands the locations on to the server.
        return zeb::adopt<DatasetsPtr>(
            static_cast<IDatasets*>(new (std::nothrow) testsupport::FakeDatasets(iniPath, u"")));
    };
    b.makeBlockCache = [f](std::uint32_t kilobytes) {
        f->made.push_back("blockCache");
        // The cache is real and has the size the core asked for; the handle is kept here as well
        // as returned.
        f->blockCache = BlockCache::create(kilobytes);
        return f->blockCache;
    };
    b.makeEngine = [f](const BlockCacheHandle& cache) {
        f->made.push_back("engine");
        f->engine = RetrievalEngine::RetrievalEngineImpl::create(cache);
        return f->engine;
    };
    b.makeServer = [f](const RetrievalEngineIntfPtr& engine, const DatasetsPtr&) {
        f->made.push_back("server");
        FakeOnboardServer::Made made = FakeOnboardServer::make();
        f->serverPtr = made.server;
        f->server = made.fake;
        // The test's set-up runs before the server is returned, so its data sets are in place when
        // the caller first sees it. It is skipped when no fake could be made.
        if (f->server) {
            f->server->engine = engine;
            if (f->setUpServer)
                f->setUpServer(*f->server);
        }
        return f->serverPtr;
    };
    b.makeSoundPlayer = [f] {
        f->made.push_back("soundPlayer");
        // A second call replaces the kept pair, so soundPlayer points to the newest double while
        // `made` lists both calls. The other facade creators work the same way.
        f->soundPlayerPtr = makeCounted<SoundPlayerPtr>(f->soundPlayer);
        return f->soundPlayerPtr;
    };
    b.makeRouting = [f](const std::u16string&) {
        f->made.push_back("routing");
        f->routingPtr = makeCounted<RoutingPtr>(f->routing);
        return f->routingPtr;
    };
    b.makeTMCManager = [f](const std::u16string&) {
        f->made.push_back("tmc");
        f->tmcPtr = makeCounted<TMCManagerPtr>(f->tmc);
        return f->tmcPtr;
    };
    // The core passed in is ignored here; lastFactoryCore is set only by the four factories at the
    // end.
    b.makeMapControl = [f](INavLibCore*) {
        f->made.push_back("map");
        f->mapPtr = makeCounted<MapControlPtr>(f->map);
        return f->mapPtr;
    };
    b.makeSchematicDrawer = [f](const std::u16string& iniPath, const std::u16string& programFolder,
                                const RetrievalEngineIntfPtr& engine) {
        f->made.push_back("drawer");
        SchematicDrawerParts parts;
        parts.sink = makeCounted<SchematicDrawerSinkPtr>(f->drawer);
        // Without a sink the parts go back empty, before anything is written through the null
        // drawer pointer.
        if (!parts.sink)
            return parts;
        f->drawer->iniPath = iniPath;
        f->drawer->programFolder = programFolder;
        f->drawer->engine = engine;
        // This second reference keeps the sink alive for the test, and with it the address used
        // below.
        f->drawerPtr = parts.sink;
        // The core never looks inside the drawer: the sink's address
        // stands for it.
        parts.drawer = zeb::IntfPtr<ISchematicViewDrawer>(reinterpret_cast<ISchematicViewDrawer*>(f->drawer));
        return parts;
    };
    b.makeGPSManager = [f] {
        f->made.push_back("gps");
        f->gpsPtr = makeCounted<GPSManagerPtr>(f->gps);
        return f->gpsPtr;
    };
    b.makeAdressSearch = [f] {
        f->made.push_back("adressSearch");
        f->adressSearchPtr = makeCounted<AdressSearchPtr>(f->adressSearch);
        return f->adressSearchPtr;
    };
    b.makeLogFacility = [f] {
        f->made.push_back("log");
        f->logPtr = makeCounted<LogFacilityPtr>(f->log);
        return f->logPtr;
    };
    b.makeTargetStorage = [f](INavLibCore* core, const char16_t* path) {
        f->made.push_back("targetStorage");
        f->lastFactoryCore = core;
        // A null path is recorded as an empty string, and that recorded text is what the storage
        // receives. The storage is the real implementation and is not kept here, so each call
        // gives a new one.
        f->lastTargetStoragePath = path ? path : u"";
        return zeb::IntfPtr<ITargetStorage>(zeb::adopt<zeb::RefCntPtr<TargetStorageImpl, STModel>>(
            new (std::nothrow) TargetStorageImpl(core, f->lastTargetStoragePath)));
    };
    b.makeRouteManager = [f](INavLibCore* core) {
        f->made.push_back("routeManager");
        f->lastFactoryCore = core;
        // The real list: routing and the map control share it across
        // threads, so it is counted with interlocked counts.
        return zeb::IntfPtr<IRouteManager>(zeb::adopt<zeb::RefCntPtr<RouteManagerImpl, zeb::MTModel>>(
            new (std::nothrow) RouteManagerImpl(core)));
    };
    b.makeTarget = [f](INavLibCore* core) {
        f->made.push_back("target");
        // All four factories write this field, so it shows the core of the latest call; `made`
        // tells which factory that was.
        f->lastFactoryCore = core;
        // The double is cast to ITarget before it is adopted because the counted pointer is typed
        // on the interface. The stored target below follows the same pattern.
        return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<ITarget, STModel>>(
            static_cast<ITarget*>(new (std::nothrow) FakeTarget)));
    };
    b.makeStoredTarget = [f](INavLibCore* core) {
        f->made.push_back("storedTarget");
        f->lastFactoryCore = core;
        return zeb::IntfPtr<IStoredTarget>(zeb::adopt<zeb::RefCntPtr<IStoredTarget, STModel>>(
            static_cast<IStoredTarget*>(new (std::nothrow) FakeStoredTarget)));
    };
    return fake;
}
