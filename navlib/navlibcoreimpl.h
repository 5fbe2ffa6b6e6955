// The navigation core: the one object through which the document and the
// views reach the back end. It makes, in this order, the data-set locations,
// the block cache, the retrieval engine over it, the onboard route server and
// the sound player; it makes the facades on first request (the map control
// at once), wires their handlers to the route server and to each other, and
// makes targets, stored targets, target lists and route managers. Every
// object is made through the NavLibBackend it is given.
//
// Threads: everything but OnNewRoute and OnNewAdvice runs on the
// user-interface thread. Those two run on the thread the route server fires
// from; m_SchemDrawCritSec serialises them against the hand-over to the
// schematic drawer. It is a short lock: nothing that takes another lock is
// called while it is held, and no event is connected or disconnected under
// it.
//
// Destruction stops navigation, disconnects every handler the core
// connected, lets the TMC manager save its last station and shuts the map
// control down before the members go, in reverse order of declaration.
#pragma once

#include "foundation/critsec.h"
#include "navlib/inavlibcore.h"
#include "navlib/navlibbackend.h"
#include "navlib/navrecords.h"

#include <cstdint>
#include <string>
#include <vector>

class NavLibCoreImpl final : public INavLibCore, public SignalReceiver {
public:
    NavLibCoreImpl(std::int32_t cacheSizeKB, const NavLibBackend& backend);
    ~NavLibCoreImpl() override;
    NavLibCoreImpl(const NavLibCoreImpl&) = delete;
    NavLibCoreImpl& operator=(const NavLibCoreImpl&) = delete;

    // False when a back-end object could not be made.
    bool isComplete() const { return m_complete; }

    void getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool create) override;
    void getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool create) override;
    void getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool create) override;
    void getMapControl(zeb::IntfPtr<IMapControl>& out, bool create) override;
    void getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool create) override;
    void getRouting(zeb::IntfPtr<IRouting>& out, bool create) override;
    void getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool create) override;
    void TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t* path) override;
    void RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out) override;
    void TargetFactory(zeb::IntfPtr<ITarget>& out) override;
    void StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out) override;
    void getDataSetNames(std::vector<std::u16string>& names) override;
    std::u16string getActiveDataSetName() override;
    bool selectDataSet(const char16_t* name) override;
    bool isDataSetOpen() override;
    bool isActiveDataSet(const char16_t* name) override;
    void closeDataSet() override;
    bool loadPoiDataSets(const char16_t* folder) override;
    void closePoiDataSets() override;
    void setLanguage(std::int32_t language) override;
    std::int32_t getLanguage() override { return m_language; }
    void setVoiceKind(std::int32_t kind) override;
    void setVoiceFlag(std::uint8_t flag) override;
    void speakLouder() override;
    void speakQuieter() override;
    std::u16string getProgramFolder() override;
    void clearCache() override;
    std::int32_t getMapRegionFlag() override;
    bool ensureTMCManager() override;
    void getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out) override;
    void getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& out) override;

    // Handlers of the route server's route and advice events.
    void OnNewRoute(const RouteCalcResult& route);
    void OnNewAdvice(const AdviceListPtr& advices);

    // The category files of the loaded point-of-interest layers.
    const std::vector<std::u16string>& poiCategoryFiles() const { return m_poiCategoryFiles; }

private:
    // Receivers that turn the events' arguments into the facades' handlers.
    struct LogSlots : SignalReceiver {
        ILogFacility* log = nullptr;
        void onPosition(const GpsPositionInfo& position);
        void onNavigationState(bool navigating);
        void onIntermediateReached();
        void onDestinationReached();
    };
    struct GpsSlots : SignalReceiver {
        IGPSManager* gps = nullptr;
        void onPosition(const PositionRecord& position);
    };
    struct MapSlots : SignalReceiver {
        IMapControl* map = nullptr;
        void onPosition(const PositionRecord& position);
        void onRecalcStarted(const std::int32_t& value);
        void onRecalcFinished();
        void onNavigationState(bool navigating);
        void onRouteUpdated();
    };
    struct RoutingSlots : SignalReceiver {
        IRouting* routing = nullptr;
        void onNewAdvice(const AdviceListPtr& advices);
        void onNewRoute(const RouteCalcResult& route);
        void onRecalcStarted(const std::int32_t& value);
        void onRecalcFinished();
        void onDestinationReached();
    };

    bool passesGetterRule(bool create) const { return create || m_routing; }
    void applyLanguage(std::int32_t language, std::int32_t voiceKind, std::uint8_t voiceFlag);
    void connectServerSignals();
    void disconnectAll();
    RetrievalEngineIntfPtr engine();

    NavLibBackend m_backend;
    bool m_complete = false;

    LogFacilityPtr m_logFacility;
    GPSManagerPtr m_gpsManager;
    TMCManagerPtr m_tmcManager;
    AdressSearchPtr m_adressSearch;
    MapControlPtr m_mapControl;
    RoutingPtr m_routing;
    SchematicDrawerParts m_schematicDrawer;
    BlockCacheHandle m_blockCache;
    DatasetsPtr m_datasets;
    RetrievalEngine::RetrievalEngineHandle m_engine;
    OnboardServerPtr m_server;
    SoundPlayerPtr m_soundPlayer;
    std::u16string m_iniPath;
    std::u16string m_activeDataSetName;
    std::int32_t m_language = -1;
    std::int32_t m_voiceKind = -1;
    std::uint8_t m_voiceFlag = 0;
    CritSec m_SchemDrawCritSec;
    // Guarded by m_SchemDrawCritSec.
    bool m_routePending = false;
    RouteCalcResult m_pendingRoute { 1 };
    bool m_advicePending = false;
    AdviceListPtr m_pendingAdvice;
    // Set once under m_SchemDrawCritSec when the drawer has taken over:
    // the handlers then forward to it instead of buffering.
    ISchematicDrawerSink* m_handedOverTo = nullptr;
    std::vector<std::u16string> m_poiCategoryFiles;

    // Declared last, released first: no handler of a facade runs once the
    // facades start to go.
    LogSlots m_logSlots;
    GpsSlots m_gpsSlots;
    MapSlots m_mapSlots;
    RoutingSlots m_routingSlots;
};
