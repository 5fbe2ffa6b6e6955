/*
 * Builds the navigation core over a table of creators and wires the facades it hands out to the
 * route server and to each other. The constructor makes the data sets, block cache, engine, server
 * and sound player in a chain, then the map control; the other facades are made when a getter
 * first needs them, and that getter also links them to the peers that already exist. Events travel
 * from the server through small slot objects into the facades, while routes and advices are also
 * buffered here, under a lock, until a schematic drawer takes them over. Language and voice
 * settings live in the core, which passes each change to the server and the facades present and
 * gives the current values to those made later. The destructor stops navigation and disconnects
 * everything before the map control is shut down.
 */
#include "navlib/navlibcoreimpl.h"

#include "navlib/iadresssearch.h"

#include "foundation/debugtrace.h"
#include "guidance/advisorconfig.h"
#include "mapdata/engine/mapdatabase.h"
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/imapcontrol.h"
#include "navlib/irouting.h"
#include "navlib/isoundplayer.h"
#include "navlib/itmcmanager.h"
#include "platform/files/find.h"
#include "platform/files/program.h"
#include "platform/text/wtext.h"

#include <new>

namespace {

// Any kind other than the two imperial ones counts as metric, unknown values included.
bool isImperial(std::int32_t voiceKind)
{
    return voiceKind == kVoiceImperial || voiceKind == kVoiceImperialOnFoot;
}

// A voice kind carries both the unit and the way of travel, so kVoiceImperialOnFoot answers true
// here and in isImperial.
bool onFoot(std::int32_t voiceKind)
{
    return voiceKind == kVoiceMetricOnFoot || voiceKind == kVoiceImperialOnFoot;
}

// Calling an empty std::function throws, and the rest of the class calls the creators without
// testing them. This one check in the constructor covers them all, so a creator added to
// NavLibBackend has to be added here too.
bool complete(const NavLibBackend& b)
{
    return b.touchTunerDriver && b.makeDatasets && b.makeBlockCache && b.makeEngine && b.makeServer
        && b.makeSoundPlayer && b.makeRouting && b.makeTMCManager && b.makeMapControl && b.makeSchematicDrawer
        && b.makeGPSManager && b.makeAdressSearch && b.makeLogFacility && b.makeTargetStorage
        && b.makeRouteManager && b.makeTarget && b.makeStoredTarget;
}

} // namespace

// --- Receivers --------------------------------------------------------------

void NavLibCoreImpl::LogSlots::onPosition(const GpsPositionInfo& position) { log->onPosition(position); }
// The slot objects forward through bare pointers without a null test. That holds because each
// getter sets the pointer before it connects the slots, and disconnectAll cuts the connections
// before the facades go.
void NavLibCoreImpl::LogSlots::onNavigationState(bool navigating) { log->onNavigationState(navigating); }
void NavLibCoreImpl::LogSlots::onIntermediateReached() { log->onIntermediateReached(); }
void NavLibCoreImpl::LogSlots::onDestinationReached() { log->onDestinationReached(); }

void NavLibCoreImpl::GpsSlots::onPosition(const PositionRecord& position) { gps->update(position); }

void NavLibCoreImpl::MapSlots::onPosition(const PositionRecord& position) { map->onPosition(position); }
void NavLibCoreImpl::MapSlots::onRecalcStarted(const std::int32_t& value)
{
    map->onRecalculationStarted(value);
}
void NavLibCoreImpl::MapSlots::onRecalcFinished() { map->onRecalculationFinished(); }
void NavLibCoreImpl::MapSlots::onNavigationState(bool navigating) { map->onNavigationState(navigating); }
void NavLibCoreImpl::MapSlots::onRouteUpdated() { map->onRouteUpdated(); }

void NavLibCoreImpl::RoutingSlots::onDestinationReached() { routing->onDestinationReached(); }
void NavLibCoreImpl::RoutingSlots::onNewAdvice(const AdviceListPtr& advices)
{
    // The facade receives the bare list pointer; the caller's reference keeps the list alive for
    // the length of this call, not beyond it.
    routing->OnNewAdvice(advices.get());
}
void NavLibCoreImpl::RoutingSlots::onNewRoute(const RouteCalcResult& route)
{
    routing->onRouteChanged(route);
}
void NavLibCoreImpl::RoutingSlots::onRecalcStarted(const std::int32_t& value)
{
    routing->onRecalculationStarted(value);
}
void NavLibCoreImpl::RoutingSlots::onRecalcFinished() { routing->onRecalculationFinished(); }

// --- Construction and destruction --------------------------------------------

NavLibCoreImpl::NavLibCoreImpl(std::int32_t cacheSizeKB, const NavLibBackend& backend)
    : m_backend(backend)
{
    // An early return leaves a half-built core with m_complete not set by this constructor;
    // createNavLib sees that and deletes it, so the destructor must cope with empty members.
    if (!complete(m_backend))
        return;
    m_backend.touchTunerDriver();
    m_iniPath = getProgramFolder() + u"NavLib.ini";
    m_datasets = m_backend.makeDatasets(m_iniPath);
    m_blockCache = m_backend.makeBlockCache(static_cast<std::uint32_t>(cacheSizeKB));
    // Each step runs only if the one before it gave an object: no cache means no engine, no engine
    // means no server, no server means no sound player.
    if (m_blockCache)
        m_engine = m_backend.makeEngine(m_blockCache);
    if (m_datasets && m_engine) {
        RetrievalEngineIntfPtr engineHolder(m_engine);
        m_server = m_backend.makeServer(engineHolder, m_datasets);
    }
    if (m_server)
        m_soundPlayer = m_backend.makeSoundPlayer();
    // Testing the last link is enough: an empty sound player stands for a failure anywhere in the
    // chain above.
    if (!m_soundPlayer)
        return;

    // The language comes from the server, while the voice starts metric, not on foot and with flag
    // 0. applyLanguage uses the server and the sound player without testing them, so it can run
    // only after the check above.
    applyLanguage(m_server->getLanguage(), kVoiceMetric, 0);
    if (DataSetListPtr sets = m_server->getDatasets()) {
        // Empty entries are skipped. Should several entries be active, the name of the last one in
        // the list is kept.
        for (const DataSetEntryPtr& entry : *sets) {
            if (entry && entry->isActive())
                m_activeDataSetName = entry->getName();
        }
    }
    // From here on routes and advices are buffered, so a drawer made much later still gets the
    // latest of each.
    connectServerSignals();
    zeb::IntfPtr<IMapControl> mapControl;
    // The map control is the one facade the core cannot do without: if it cannot be made, the core
    // is incomplete. Its creator receives a core whose constructor is still running, but whose
    // server, engine and language are already set.
    getMapControl(mapControl, true);
    m_complete = static_cast<bool>(m_mapControl);
    DebugTrace(u"Constructor NavLibCoreImpl\n");
}

NavLibCoreImpl::~NavLibCoreImpl()
{
    // The server is empty when a half-built core is deleted. closePoiDataSets reaches the engine
    // through the server, so it belongs inside this test as well.
    if (m_server) {
        closePoiDataSets();
        m_server->stopNavigation();
    }
    disconnectAll();
    if (m_tmcManager)
        m_tmcManager->saveLastKnown();
    // Comes after disconnectAll, so that no position or recalculation event from the server's
    // threads can reach the map control while it shuts down.
    if (m_mapControl)
        m_mapControl->shutdown();
    DebugTrace(u"Destructor NavLibCoreImpl\n");
}

// The core listens itself only until a schematic drawer exists; getSchematicViewDrawer then
// replaces these two connections with the drawer's own.
void NavLibCoreImpl::connectServerSignals()
{
    m_server->NewRoute.connect(this, &NavLibCoreImpl::OnNewRoute);
    m_server->NewAdvice.connect(this, &NavLibCoreImpl::OnNewAdvice);
}

// Each step only where both sides exist. No lock is held here: a handler
// running on another thread finishes before its disconnect returns.
void NavLibCoreImpl::disconnectAll()
{
    // Whatever a getter connects needs its disconnect here, because the signals hold bare pointers
    // to slot members of this object and to the drawer's sink. A new connect in a getter without
    // its pair here would leave a signal pointing at a destroyed receiver.
    Onboard::IOnboardServer* server = m_server.get();
    if (server) {
        server->NewRoute.disconnect(this);
        server->NewAdvice.disconnect(this);
    }
    if (m_logFacility && m_gpsManager)
        m_gpsManager->positionChanged.disconnect(&m_logSlots);
    if (m_logFacility && m_routing) {
        m_routing->navigationStateChanged.disconnect(&m_logSlots);
        m_routing->intermediateDestinationReached.disconnect(&m_logSlots);
        m_routing->destinationReached.disconnect(&m_logSlots);
    }
    if (m_gpsManager && server)
        server->NewPosition.disconnect(&m_gpsSlots);
    if (m_mapControl && server) {
        server->NewPosition.disconnect(&m_mapSlots);
        server->NewRoute.disconnect(&m_mapSlots);
        server->RecalcStarted.disconnect(&m_mapSlots);
        server->RecalcFinished.disconnect(&m_mapSlots);
    }
    if (m_mapControl && m_routing) {
        m_routing->navigationStateChanged.disconnect(&m_mapSlots);
        m_routing->routeUpdated.disconnect(&m_mapSlots);
    }
    if (m_schematicDrawer.sink && server) {
        server->NewRoute.disconnect(m_schematicDrawer.sink.get());
        server->NewAdvice.disconnect(m_schematicDrawer.sink.get());
    }
    if (m_routing && server) {
        server->NewAdvice.disconnect(&m_routingSlots);
        server->NewRoute.disconnect(&m_routingSlots);
        server->RecalcStarted.disconnect(&m_routingSlots);
        server->RecalcFinished.disconnect(&m_routingSlots);
        server->DestinationReached.disconnect(&m_routingSlots);
    }
}

// --- Getters -------------------------------------------------------------------

void NavLibCoreImpl::getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool create)
{
    // As in the other getters, out is emptied first, so the caller gets an empty pointer both when
    // passesGetterRule refuses and when the creator fails. After a failure the member stays empty,
    // and the next permitted call tries again.
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_logFacility) {
        m_logFacility = m_backend.makeLogFacility();
        if (!m_logFacility)
            return;
        m_logSlots.log = m_logFacility.get();
        // A log facility made after the GPS manager is given the current position before it is
        // connected; otherwise it would know none until the next change. The navigation state
        // below is handed over for the same reason.
        if (m_gpsManager) {
            GpsPositionInfo info;
            m_gpsManager->getPositionInfo(info);
            m_logFacility->onPosition(info);
            m_gpsManager->positionChanged.connect(&m_logSlots, &LogSlots::onPosition);
        }
        if (m_routing) {
            m_logFacility->onNavigationState(m_routing->isNavigating());
            m_routing->navigationStateChanged.connect(&m_logSlots, &LogSlots::onNavigationState);
            m_routing->intermediateDestinationReached.connect(&m_logSlots, &LogSlots::onIntermediateReached);
            m_routing->destinationReached.connect(&m_logSlots, &LogSlots::onDestinationReached);
        }
        // setVoiceKind tells only a facility that already exists, so a new one has to be given the
        // unit here.
        m_logFacility->setImperial(isImperial(m_voiceKind));
    }
    out = zeb::IntfPtr<ILogFacility>(m_logFacility);
}

void NavLibCoreImpl::getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_tmcManager) {
        DebugTrace(u"NavLibCore - Creating TMCManagerImpl.\n");
        m_tmcManager = m_backend.makeTMCManager(m_iniPath);
        if (!m_tmcManager)
            return;
        m_tmcManager->setOnboardServer(m_server);
    }
    // Stands outside the creation block: the sound player is set on each call that gets this far,
    // not only when the manager is made.
    m_tmcManager->setSoundPlayer(m_soundPlayer.get());
    out = zeb::IntfPtr<ITMCManager>(m_tmcManager);
}

void NavLibCoreImpl::getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_adressSearch) {
        m_adressSearch = m_backend.makeAdressSearch();
        if (!m_adressSearch)
            return;
        // Catches up with what happened before this object existed: setLanguage, selectDataSet and
        // loadPoiDataSets inform only an address search that is already there.
        m_adressSearch->setLanguage(m_language);
        m_adressSearch->setEngine(engine());
        m_adressSearch->loadCategoryFiles(m_poiCategoryFiles);
    }
    out = zeb::IntfPtr<IAdressSearch>(m_adressSearch);
}

void NavLibCoreImpl::getMapControl(zeb::IntfPtr<IMapControl>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_mapControl) {
        DebugTrace(u"NavLibCore - Creating MapControlImpl.\n");
        m_mapControl = m_backend.makeMapControl(this);
        if (!m_mapControl)
            return;
        // The pointer and the engine are set before the connects, because NewPosition is fired on
        // the position thread and may arrive as soon as the slot is connected.
        m_mapSlots.map = m_mapControl.get();
        m_mapControl->setEngine(RetrievalEngineIntfPtr(m_engine));
        m_server->NewPosition.connect(&m_mapSlots, &MapSlots::onPosition);
        m_server->RecalcStarted.connect(&m_mapSlots, &MapSlots::onRecalcStarted);
        m_server->RecalcFinished.connect(&m_mapSlots, &MapSlots::onRecalcFinished);
        // getRouting makes the same two connections when the map control came first, so either
        // order of creation ends with one set of them.
        if (m_routing) {
            m_mapControl->onNavigationState(m_routing->isNavigating());
            m_routing->navigationStateChanged.connect(&m_mapSlots, &MapSlots::onNavigationState);
            m_routing->routeUpdated.connect(&m_mapSlots, &MapSlots::onRouteUpdated);
        }
    }
    out = zeb::IntfPtr<IMapControl>(m_mapControl);
}

void NavLibCoreImpl::getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_gpsManager) {
        DebugTrace(u"NavLibCore - Creating GPSManagerImpl.\n");
        m_gpsManager = m_backend.makeGPSManager();
        if (!m_gpsManager)
            return;
        m_gpsSlots.gps = m_gpsManager.get();
        m_gpsManager->setOnboardServer(m_server);
        // The GPS manager works with the TMC manager, so that one is made first if needed. The
        // local pointer only serves the call; m_tmcManager is what keeps the object.
        if (!m_tmcManager) {
            zeb::IntfPtr<ITMCManager> tmc;
            getTMCManager(tmc, true);
        }
        m_gpsManager->setTMCManager(m_tmcManager.get());
        m_server->NewPosition.connect(&m_gpsSlots, &GpsSlots::onPosition);
        // The counterpart of the connect in getLogFacility, for the case that the log facility was
        // made first.
        if (m_logFacility)
            m_gpsManager->positionChanged.connect(&m_logSlots, &LogSlots::onPosition);
    }
    out = zeb::IntfPtr<IGPSManager>(m_gpsManager);
}

void NavLibCoreImpl::getRouting(zeb::IntfPtr<IRouting>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_routing) {
        DebugTrace(u"NavLibCore - Creating RoutingImpl.\n");
        m_routing = m_backend.makeRouting(m_iniPath);
        if (!m_routing)
            return;
        IRouting* routing = m_routing.get();
        m_routingSlots.routing = routing;
        // The routing needs both managers. Making the GPS manager normally makes the TMC manager
        // as well, so the second test matters when the GPS manager could not be made or an earlier
        // attempt at the TMC manager failed.
        if (!m_gpsManager) {
            zeb::IntfPtr<IGPSManager> gps;
            getGPSManager(gps, true);
        }
        if (!m_tmcManager) {
            zeb::IntfPtr<ITMCManager> tmc;
            getTMCManager(tmc, true);
        }
        // The two hold each other: the TMC manager learns of the routing here, and the routing of
        // the TMC manager in the next step.
        if (m_tmcManager)
            m_tmcManager->setRouting(routing);
        routing->setTMCManager(m_tmcManager.get());
        // Links the facades that are already there; a log facility made later connects itself in
        // its own getter.
        if (m_mapControl) {
            routing->navigationStateChanged.connect(&m_mapSlots, &MapSlots::onNavigationState);
            routing->routeUpdated.connect(&m_mapSlots, &MapSlots::onRouteUpdated);
        }
        if (m_logFacility) {
            routing->navigationStateChanged.connect(&m_logSlots, &LogSlots::onNavigationState);
            routing->intermediateDestinationReached.connect(&m_logSlots, &LogSlots::onIntermediateReached);
            routing->destinationReached.connect(&m_logSlots, &LogSlots::onDestinationReached);
        }
        // Hands over the settings gathered before the routing existed. The server's events are
        // connected only after all of this, so the first handler to run finds the routing with its
        // language, voice, server, sound player and GPS manager.
        routing->setAdviceLanguageCode(languageName(m_language).code);
        routing->setVoiceKind(m_voiceKind);
        routing->setVoiceFlag(m_voiceFlag);
        routing->setOnboardServer(m_server);
        routing->setSoundPlayer(m_soundPlayer.get());
        routing->setGPSManager(m_gpsManager.get());
        m_server->NewAdvice.connect(&m_routingSlots, &RoutingSlots::onNewAdvice);
        m_server->NewRoute.connect(&m_routingSlots, &RoutingSlots::onNewRoute);
        m_server->RecalcStarted.connect(&m_routingSlots, &RoutingSlots::onRecalcStarted);
        m_server->RecalcFinished.connect(&m_routingSlots, &RoutingSlots::onRecalcFinished);
        m_server->DestinationReached.connect(&m_routingSlots, &RoutingSlots::onDestinationReached);
    }
    out = zeb::IntfPtr<IRouting>(m_routing);
}

void NavLibCoreImpl::getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool create)
{
    out = {};
    if (!passesGetterRule(create))
        return;
    if (!m_schematicDrawer.sink) {
        SchematicDrawerParts parts = m_backend.makeSchematicDrawer(m_iniPath, getProgramFolder(), engine());
        // Both parts are needed, the holder for the caller and the sink for the events. With only
        // one of them nothing is stored, and the next call tries again.
        if (!parts.sink || parts.drawer.isEmpty())
            return;
        m_schematicDrawer = parts;
        ISchematicDrawerSink* sink = m_schematicDrawer.sink.get();

        // Under the lock: hand over what is buffered and let the handlers
        // forward from now on, so that nothing delivered while the server's
        // events are switched below stays in the buffers.
        DebugTrace(u"locking SchemDrawer in getSChematicDrawer()\n");
        m_SchemDrawCritSec.enterTraced(
            u"NavLibCoreImpl::getSchematicViewDrawer - m_SchemDrawCritSec is busy...\n");
        if (m_routePending)
            sink->OnNewRoute(m_pendingRoute);
        if (m_advicePending)
            sink->OnNewAdvice(m_pendingAdvice);
        // Set after the buffered route and advices have gone out and still under the lock. The
        // core's handlers read it under the same lock, so nothing newer that they forward can
        // overtake the buffered items.
        m_handedOverTo = sink;
        DebugTrace(u"releasing SchemDrawer in getSChematicDrawer()\n");
        m_SchemDrawCritSec.leave();

        // Outside the lock, which the handlers take. A route fired between
        // the two steps reaches the drawer twice, which it takes as one.
        m_server->NewRoute.connect(sink, &ISchematicDrawerSink::OnNewRoute);
        m_server->NewAdvice.connect(sink, &ISchematicDrawerSink::OnNewAdvice);
        m_server->NewRoute.disconnect(this);
        m_server->NewAdvice.disconnect(this);
    }
    out = m_schematicDrawer.drawer;
}

// --- Factories ------------------------------------------------------------------

void NavLibCoreImpl::TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t* path)
{
    // Unlike the getters, the four factories make a new object at every call, do not ask
    // passesGetterRule and keep no pointer to the result. An empty answer from the creator goes to
    // the caller as it is.
    DebugTrace(u"TargetStorageFactory\n");
    out = m_backend.makeTargetStorage(this, path);
}

void NavLibCoreImpl::RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out)
{
    DebugTrace(u"RouteManagerFactory\n");
    out = m_backend.makeRouteManager(this);
}

void NavLibCoreImpl::TargetFactory(zeb::IntfPtr<ITarget>& out)
{
    DebugTrace(u"TargetFactory\n");
    out = m_backend.makeTarget(this);
}

void NavLibCoreImpl::StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out)
{
    DebugTrace(u"StoredTargetFactory\n");
    out = m_backend.makeStoredTarget(this);
}

// --- Data sets --------------------------------------------------------------------

RetrievalEngineIntfPtr NavLibCoreImpl::engine() { return m_server->getRetrievalEngine(); }

void NavLibCoreImpl::getDataSetNames(std::vector<std::u16string>& names)
{
    // Appends to names without clearing it, so whatever the caller left in the vector stays in
    // front.
    if (DataSetListPtr sets = m_server->getDatasets()) {
        for (const DataSetEntryPtr& entry : *sets) {
            if (entry)
                names.push_back(entry->getName());
        }
    }
}

std::u16string NavLibCoreImpl::getActiveDataSetName()
{
    // closeDataSet leaves m_activeDataSetName as it was, so the name counts only while the engine
    // has a map open.
    return isDataSetOpen() ? m_activeDataSetName : std::u16string();
}

bool NavLibCoreImpl::selectDataSet(const char16_t* name)
{
    if (!name)
        return false;
    DataSetListPtr sets = m_server->getDatasets();
    if (!sets)
        return false;
    for (const DataSetEntryPtr& entry : *sets) {
        // Names are matched without regard to case, and the first match wins.
        if (!entry || _wcsicmp(entry->getName().c_str(), name) != 0)
            continue;
        entry->activate();
        // The engine is fetched again after activate(), so that the facades work with the one the
        // server gives for the new data set.
        if (m_adressSearch)
            m_adressSearch->setEngine(engine());
        if (m_gpsManager)
            m_gpsManager->setOnboardServer(m_server);
        if (m_mapControl)
            m_mapControl->setEngine(engine());
        // Keeps the spelling of the list, not the caller's: with an entry "Nord", selecting "NORD"
        // stores "Nord". isActiveDataSet compares exactly, so there only "Nord" matches.
        m_activeDataSetName = entry->getName();
        return true;
    }
    return false;
}

bool NavLibCoreImpl::isDataSetOpen()
{
    const RetrievalEngineIntfPtr current = engine();
    return current && current->isMapOpen();
}

bool NavLibCoreImpl::isActiveDataSet(const char16_t* name)
{
    // The name is tested before the comparison, since comparing a string with a null pointer would
    // read through it.
    return isDataSetOpen() && name && m_activeDataSetName == name;
}

void NavLibCoreImpl::closeDataSet()
{
    if (const RetrievalEngineIntfPtr current = engine())
        current->close();
}

bool NavLibCoreImpl::loadPoiDataSets(const char16_t* folder)
{
    std::u16string base;
    // Without a folder the "poi" folder beside the program is used; getProgramFolder already ends
    // in a backslash, so no separator is added.
    if (!folder || !*folder) {
        base = getProgramFolder() + u"poi";
    } else {
        base = folder;
        // Drops one trailing separator because the paths below add their own: "D:\poi\" becomes
        // "D:\poi". The string cannot be empty here, so back() is valid.
        if (base.back() == u'\\' || base.back() == u'/')
            base.pop_back();
    }
    const RetrievalEngineIntfPtr current = engine();
    WIN32_FIND_DATAW entry {};
    const HANDLE search = FindFirstFileW((base + u"\\*").c_str(), &entry);
    // FindFirstFileW already delivers the first entry, so the body runs before the first
    // FindNextFileW. If nothing can be listed, for instance because the folder does not exist, the
    // loop is skipped and the method answers true with nothing added.
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &entry)) {
        const std::u16string name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == u"." || name == u"..")
            continue;
        // Each subfolder holds a layer of its own name: a folder "fuel" under "D:\poi" gives
        // "D:\poi\fuel\fuel.lvl" and the category file "D:\poi\fuel\fuel.cat".
        const std::u16string layer = base + u"\\" + name + u"\\" + name;
        // The first layer that cannot be added ends the search with false. Layers added before it
        // stay, with their category files in the list, until closePoiDataSets. The search handle
        // has to be closed on this path too.
        if (!current || !current->addLayer(layer + u".lvl")) {
            FindClose(search);
            return false;
        }
        m_poiCategoryFiles.push_back(layer + u".cat");
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    // Passes the whole list, which also holds the files from earlier calls, since only
    // closePoiDataSets empties it.
    if (m_adressSearch)
        m_adressSearch->loadCategoryFiles(m_poiCategoryFiles);
    return true;
}

void NavLibCoreImpl::closePoiDataSets()
{
    // The destructor comes through here as well, possibly with a server that has no engine, hence
    // the test.
    if (const RetrievalEngineIntfPtr current = engine())
        current->removeAllLayers();
    m_poiCategoryFiles.clear();
}

// --- Language and voice --------------------------------------------------------------

void NavLibCoreImpl::applyLanguage(std::int32_t language, std::int32_t voiceKind, std::uint8_t voiceFlag)
{
    // Language, voice kind and flag are judged together: the server gets new speech options if any
    // of the three differs.
    if (language == m_language && voiceKind == m_voiceKind && voiceFlag == m_voiceFlag)
        return;
    const LanguageName name = languageName(language);
    // The braces zero the fields that are not set below.
    SpeechOptions options {};
    options.mode = 0;
    options.languageCode = static_cast<std::uint32_t>(name.code);
    options.guidanceKind = static_cast<std::uint32_t>(voiceKind);
    options.beepFlag = voiceFlag != 0;
    options.footFlag = onFoot(voiceKind);
    m_server->setSpeechOptions(options);
    // Only a new language reloads the sounds. Going from kVoiceMetric to kVoiceImperial sends new
    // options to the server but leaves the player running. The test needs the old m_language,
    // which is why the members are written last.
    if (language != m_language) {
        m_soundPlayer->stop();
        m_soundPlayer->init(0, (getProgramFolder() + u"sound").c_str(), name.word);
    }
    m_language = language;
    m_voiceKind = voiceKind;
    m_voiceFlag = voiceFlag;
}

void NavLibCoreImpl::setLanguage(std::int32_t language)
{
    // If nothing changes, applyLanguage returns at once, yet the facades below are still told.
    // Facades made later read m_language in their getters.
    applyLanguage(language, m_voiceKind, m_voiceFlag);
    if (m_adressSearch)
        m_adressSearch->setLanguage(language);
    if (m_routing)
        m_routing->setAdviceLanguageCode(languageName(language).code);
}

void NavLibCoreImpl::setVoiceKind(std::int32_t kind)
{
    // After this call m_voiceKind equals kind, so the routing and the log facility below get the
    // new value.
    applyLanguage(m_language, kind, m_voiceFlag);
    if (m_routing)
        m_routing->setVoiceKind(m_voiceKind);
    if (m_logFacility)
        m_logFacility->setImperial(isImperial(m_voiceKind));
}

void NavLibCoreImpl::setVoiceFlag(std::uint8_t flag)
{
    applyLanguage(m_language, m_voiceKind, flag);
    if (m_routing)
        m_routing->setVoiceFlag(m_voiceFlag);
}

// Only the spoken word is handled here, no volume is set. The same bracketed word goes to the
// player whatever the language.
void NavLibCoreImpl::speakLouder()
{
    m_soundPlayer->clear();
    m_soundPlayer->say(u"[lauter]");
}

void NavLibCoreImpl::speakQuieter()
{
    m_soundPlayer->clear();
    m_soundPlayer->say(u"[leiser]");
}

// --- Program folder, cache, region --------------------------------------------------

std::u16string NavLibCoreImpl::getProgramFolder()
{
    WCHAR module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // When the path does not fit, GetModuleFileNameW returns the full buffer size, 260. The length
    // is then cut to 259 so that the terminating zero does not become part of the string.
    const std::u16string path(module, length < DWORD(MAX_PATH) ? length : DWORD(MAX_PATH - 1));
    const std::size_t cut = path.find_last_of(u"\\/");
    // The result always ends in a backslash, so callers append names directly: "C:\Nav\app.exe"
    // has its last separator at index 6 and gives "C:\Nav\". If there is no separator, or the call
    // failed and the path is empty, the result is a lone backslash.
    return (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut)) + u"\\";
}

void NavLibCoreImpl::clearCache()
{
    if (m_adressSearch)
        m_adressSearch->releaseResult();
    const RetrievalEngineIntfPtr current = engine();
    BlockCacheHandle cache;
    if (current) {
        current->resetSearchState();
        current->blockCache(cache);
    }
    // The engine's own cache is preferred. The fallback is never empty in a complete core, because
    // the constructor makes no engine without m_blockCache.
    if (!cache)
        cache = m_blockCache;
    // The capacity is read in bytes but set in kilobytes: 4,194,304 >> 10 is 4096. The limit is
    // squeezed to 8 KB and then put back, so the size stays the same while the contents have had
    // to fit into 8 KB in between.
    const std::uint32_t previous = cache->lru().capacity();
    cache->setCapacityKB(8);
    cache->setCapacityKB(previous >> 10);
    DebugTrace(u"Clear up cache: Previous:%d, Current:%d\n", static_cast<int>(previous >> 10),
        static_cast<int>(cache->lru().usedBytes() >> 10));
}

std::int32_t NavLibCoreImpl::getMapRegionFlag()
{
    return static_cast<std::int32_t>(MapDatabase::mapRegionFlag());
}

// --- Core services -----------------------------------------------------------------

bool NavLibCoreImpl::ensureTMCManager()
{
    if (m_tmcManager)
        return true;
    zeb::IntfPtr<ITMCManager> tmc;
    getTMCManager(tmc, true);
    // Asks the member rather than the local pointer: getTMCManager may have been refused or its
    // creator may have failed, and then m_tmcManager is still empty.
    return static_cast<bool>(m_tmcManager);
}

void NavLibCoreImpl::getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out)
{
    out = engine();
}

void NavLibCoreImpl::getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& out)
{
    // The caller shares ownership, so its copy can keep the server alive after the core has gone.
    out = m_server;
}

// --- Buffering for the schematic drawer ---------------------------------------------------

void NavLibCoreImpl::OnNewRoute(const RouteCalcResult& route)
{
    DebugTrace(u"locking SchemDrawer in OnNewRoute()\n");
    m_SchemDrawCritSec.enterTraced(u"NavLibCoreImpl::OnNewRoute - m_SchemDrawCritSec is busy...\n");
    // The pointer is read under the lock but used after it is released, so the drawer's work on a
    // forwarded route does not hold up other threads at this lock.
    ISchematicDrawerSink* const drawer = m_handedOverTo;
    if (!drawer) {
        // Only the newest route is kept. If routes R1 and R2 and then one advice list arrive
        // before there is a drawer, it is later given R2 and that list, and never sees R1.
        m_pendingRoute = route;
        m_routePending = true;
    }
    DebugTrace(u"releasing SchemDrawer in OnNewRoute()\n");
    m_SchemDrawCritSec.leave();
    // The drawer has taken over; it lives until the core has disconnected.
    if (drawer)
        drawer->OnNewRoute(route);
}

void NavLibCoreImpl::OnNewAdvice(const AdviceListPtr& advices)
{
    DebugTrace(u"locking SchemDrawer in OnNewAdvice()\n");
    m_SchemDrawCritSec.enterTraced(u"NavLibCoreImpl::OnNewAdvice - m_SchemDrawCritSec is busy...\n");
    ISchematicDrawerSink* const drawer = m_handedOverTo;
    // Same pattern as OnNewRoute, but what is kept is a counted pointer, which holds the advice
    // list alive until a newer one replaces it.
    if (!drawer) {
        m_pendingAdvice = advices;
        m_advicePending = true;
    }
    DebugTrace(u"releasing SchemDrawer in OnNewAdvice()\n");
    m_SchemDrawCritSec.leave();
    if (drawer)
        drawer->OnNewAdvice(advices);
}

// --- Making the core -------------------------------------------------------------------------

zeb::RefCntPtr<INavLibCore, zeb::MTModel> createNavLib(std::int32_t cacheSizeKB, const NavLibBackend& backend)
{
    // With nothrow, a failed allocation of the core gives a null pointer, which leaves here as an
    // empty result instead of an exception.
    auto* core = new (std::nothrow) NavLibCoreImpl(cacheSizeKB, backend);
    // An incomplete core never reaches a caller, so the getters may use m_server and m_soundPlayer
    // without testing them.
    if (core && !core->isComplete()) {
        delete core;
        core = nullptr;
    }
    return zeb::adopt<zeb::RefCntPtr<INavLibCore, zeb::MTModel>>(static_cast<INavLibCore*>(core));
}

zeb::RefCntPtr<INavLibCore, zeb::MTModel> createNavLib(std::int32_t cacheSizeKB)
{
    const zeb::RefCntPtr<NavLibBackend, zeb::MTModel> backend = productionBackend();
    if (!backend)
        return {};
    return createNavLib(cacheSizeKB, *backend);
}
