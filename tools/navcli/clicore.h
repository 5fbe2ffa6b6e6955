// navcli's minimal navigation core: the language, the engine and a routing
// that only matches positions to roads (no map control).
#pragma once

#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "onboard/server/ionboardserver.h"
#include "routecalc/calc/routepoint.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace navcli {

// The routing the stored targets see: a position is matched to the nearest
// road as a route point of the route calculation matches it; the tool
// calculates no routes.
class CliRouting final : public IRouting {
public:
    // Shares the engine with its creator; the pointer is moved into the member, which then serves
    // each point made later.
    explicit CliRouting(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine)
        : m_engine(std::move(engine))
    {
    }
    // Builds a new route point on the shared engine and has it match the coordinates to a road.
    // The object is not kept here, so it belongs to the caller's side, and two calls with the same
    // position give two separate points.
    IRoutePoint* makeCoordinatePoint(float x, float y) override
    {
        auto* point = new (std::nothrow) RoutePoint(EngineIntfPtr(m_engine));
        // The nothrow allocation yields null when memory runs out, so the matching is skipped and
        // null goes back to the caller.
        if (point)
            point->addFromCoordinates(FloatPoint { x, y }, -1);
        return point;
    }
    // Points are made from coordinates only; a caller passing a target gets null and must test for
    // it.
    IRoutePoint* makeRoutePoint(ITarget&) override { return nullptr; }

    // From here on the interface is filled with neutral answers. Setters drop their argument, so
    // getRouteType() stays 0 whatever was set, and getters with a record parameter leave the
    // caller's record as it was passed in.
    void setRouteType(std::int32_t) override { }
    std::int32_t getRouteType() override { return 0; }
    void setSpeedProfile(const SpeedProfileRecord&) override { }
    void getSpeedProfile(SpeedProfileRecord&) override { }
    void setRouteFactors(const RouteFactorRecord&) override { }
    void getRouteFactors(RouteFactorRecord&) override { }
    void setRouteFactor(std::int32_t, float) override { }
    float getRouteFactor(std::int32_t) override { return 0; }
    bool hasRouteFactors() override { return false; }
    // Returns at once without touching the target pointer or calling the progress callback, so a
    // caller must not wait for progress.
    std::int32_t startNavigation(const RouteList&, zeb::IntfPtr<ITarget>&, IProgressCallback*) override
    {
        return 0;
    }
    std::int32_t calculateRouteList(const RouteList&, zeb::IntfPtr<ITarget>&, IProgressCallback*) override
    {
        return 0;
    }
    bool startSimulation(const RouteList&, std::int32_t, IProgressCallback*) override { return false; }
    void getRouteDescription(const RouteList&, std::vector<RouteDescriptionRecord>&) override { }
    void getCurrentRouteDescription(std::vector<RouteDescriptionRecord>&) override { }
    void blockRouteSection(RouteDescriptionRecord&, RouteDescriptionRecord&) override { }
    void unblockAll() override { }
    // The list of blocked elements is left as the caller passed it.
    std::int32_t driveOver(
        std::int32_t, IProgressCallback*, std::int32_t, std::vector<BlockedElement>&) override
    {
        return 0;
    }
    bool isNavigating() override { return false; }
    void stopGuidance() override { }
    void stopSpeaker() override { }
    void requestAdvices() override { }
    void stopSimulation() override { }
    void recalculateRoute(IProgressCallback*) override { }
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>&) override { }
    void setSoundPlayer(ISoundPlayer*) override { }
    void setGPSManager(IGPSManager*) override { }
    void setTMCManager(ITMCManager*) override { }
    // Dropped here; the language in use is the one CliCore keeps through setLanguage().
    void setAdviceLanguageCode(std::int32_t) override { }
    void setVoiceKind(std::int32_t) override { }
    void setVoiceFlag(std::uint8_t) override { }
    void OnNewAdvice(IAdviceList*) override { }
    void onRouteChanged(const RouteCalcResult&) override { }
    void onRecalculationStarted(std::int32_t) override { }
    void onRecalculationFinished() override { }

private:
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> m_engine;
};

// The core the targets and stored targets see: the language, the engine and
// the position matching of CliRouting, nothing else (no map control).
class CliCore final : public INavLibCore {
public:
    // The engine is copied into m_engine before it is moved into m_routing. Members are
    // initialised in the order of their declaration, so m_engine must stay declared ahead of
    // m_routing; the other way round it would copy a pointer already moved from.
    CliCore(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine, std::int32_t language)
        : m_engine(engine)
        , m_routing(std::move(engine))
        , m_language(language)
    {
    }
    // Services this core lacks are answered by emptying the caller's pointer, so one left from an
    // earlier call cannot be mistaken for a result. Callers must test for null.
    void getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool) override { out = {}; }
    void getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool) override { out = {}; }
    void getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool) override { out = {}; }
    void getMapControl(zeb::IntfPtr<IMapControl>& out, bool) override { out = {}; }
    void getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool) override { out = {}; }
    // Hands out the routing embedded in this core, the same object on each call, so the core must
    // outlive its users. The flag makes no difference.
    void getRouting(zeb::IntfPtr<IRouting>& out, bool) override { out = zeb::IntfPtr<IRouting>(&m_routing); }
    void getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool) override { out = {}; }
    void TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t*) override { out = {}; }
    void RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out) override { out = {}; }
    void TargetFactory(zeb::IntfPtr<ITarget>& out) override { out = {}; }
    void StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out) override { out = {}; }
    // Adds no names and does not clear the list, so entries already in it remain.
    void getDataSetNames(std::vector<std::u16string>&) override { }
    std::u16string getActiveDataSetName() override { return {}; }
    bool selectDataSet(const char16_t*) override { return false; }
    // The engine is supplied at construction, so a data set counts as open for the core's whole
    // life, even after closeDataSet(), while its name stays empty and selecting another is
    // refused.
    bool isDataSetOpen() override { return true; }
    bool isActiveDataSet(const char16_t*) override { return false; }
    void closeDataSet() override { }
    bool loadPoiDataSets(const char16_t*) override { return false; }
    void closePoiDataSets() override { }
    // Changes only the value getLanguage() returns; neither the routing nor the engine is told.
    void setLanguage(std::int32_t language) override { m_language = language; }
    std::int32_t getLanguage() override { return m_language; }
    void setVoiceKind(std::int32_t) override { }
    void setVoiceFlag(std::uint8_t) override { }
    void speakLouder() override { }
    void speakQuieter() override { }
    std::u16string getProgramFolder() override { return {}; }
    void clearCache() override { }
    std::int32_t getMapRegionFlag() override { return 0; }
    bool ensureTMCManager() override { return false; }
    // Gives out the same engine that m_routing matches positions with, so both work on the same
    // data.
    void getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out) override { out = m_engine; }
    void getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& out) override { out = {}; }

private:
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> m_engine;
    // Held by value: it is built and destroyed with the core, and getRouting() points straight at
    // it.
    CliRouting m_routing;
    std::int32_t m_language;
};

} // namespace navcli
