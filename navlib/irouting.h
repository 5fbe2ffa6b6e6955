// The routing facade: route type, speed profile and factors, navigation to
// the targets of a route manager, multi-target routes, the simulated drive,
// the driving instructions and blocking parts of a route.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "routecalc/calc/routecursor.h"

#include <cstdint>
#include <string>
#include <vector>

class IAdvice;
class IAdviceList;
class IGPSManager;
class IProgressCallback;
class IRouteManager;
class ISoundPlayer;
class ITMCManager;
class ITarget;
class IRoutePoint;
class SpeedProfileRecord;
class RouteFactorRecord;
class RouteCalcResult;
namespace Onboard {
class IOnboardServer;
}

// One driving instruction of a route description. The cursor stands at the
// advice's place on the route; blocking between two records walks it.
struct RouteDescriptionRecord {
    std::u16string firstText;
    std::u16string secondText;
    std::int32_t distance = 0; // running, from the target's start
    std::u16string displayText;
    std::int32_t value = 0;
    RouteCursorPtr cursor; // shared with the advice
};

// A road element blocked for routing: {id with bit 31 set, -1, -1, -1}.
struct BlockedElement {
    std::uint32_t id = 0;
    std::int32_t a = -1, b = -1, c = -1;
};

class RoutingSignals {
public:
    EventSource<void, STModel> settingsChanged;
    EventSource<bool, zeb::MTModel> navigationStateChanged;
    EventSource<const IAdvice*, zeb::MTModel> newAdvice;
    EventSource<void, zeb::MTModel> intermediateDestinationReached;
    EventSource<void, zeb::MTModel> destinationReached;
    EventSource<std::int32_t, zeb::MTModel> recalculationStarted;
    EventSource<void, zeb::MTModel> recalculationFinished;
    EventSource<void, zeb::MTModel> routeUpdated;

protected:
    ~RoutingSignals() = default;
};

class IRouting : public RoutingSignals {
public:
    using RouteList = zeb::IntfPtr<IRouteManager>;

    virtual ~IRouting() = default;
    virtual void setRouteType(std::int32_t type) = 0;
    virtual std::int32_t getRouteType() = 0;
    virtual void setSpeedProfile(const SpeedProfileRecord& profile) = 0;
    virtual void getSpeedProfile(SpeedProfileRecord& out) = 0;
    virtual void setRouteFactors(const RouteFactorRecord& factors) = 0;
    virtual void getRouteFactors(RouteFactorRecord& out) = 0;
    virtual void setRouteFactor(std::int32_t index, float value) = 0;
    virtual float getRouteFactor(std::int32_t index) = 0;
    virtual bool hasRouteFactors() = 0;
    virtual std::int32_t startNavigation(
        const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress)
        = 0;
    virtual std::int32_t calculateRouteList(
        const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress)
        = 0;
    virtual bool startSimulation(const RouteList& list, std::int32_t limit, IProgressCallback* progress) = 0;
    virtual void getRouteDescription(const RouteList& list, std::vector<RouteDescriptionRecord>& out) = 0;
    virtual void getCurrentRouteDescription(std::vector<RouteDescriptionRecord>& out) = 0;
    virtual void blockRouteSection(RouteDescriptionRecord& first, RouteDescriptionRecord& second) = 0;
    virtual void unblockAll() = 0;
    // Blocks the road ahead; the elements blocked come back through out.
    virtual std::int32_t driveOver(std::int32_t distance, IProgressCallback* progress, std::int32_t flag,
        std::vector<BlockedElement>& out)
        = 0;
    virtual bool isNavigating() = 0;
    virtual void stopGuidance() = 0;
    virtual void stopSpeaker() = 0;
    virtual void requestAdvices() = 0;
    virtual void stopSimulation() = 0;

    // Used by the core, the TMC manager and the targets.
    virtual void recalculateRoute(IProgressCallback* progress) = 0;
    virtual IRoutePoint* makeRoutePoint(ITarget& target) = 0;
    // The caller owns the point (null when none could be made).
    virtual IRoutePoint* makeCoordinatePoint(float x, float y) = 0;
    virtual void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) = 0;
    virtual void setSoundPlayer(ISoundPlayer* player) = 0;
    virtual void setGPSManager(IGPSManager* manager) = 0;
    virtual void setTMCManager(ITMCManager* manager) = 0;
    virtual void setAdviceLanguageCode(std::int32_t code) = 0;
    virtual void setVoiceKind(std::int32_t kind) = 0;
    virtual void setVoiceFlag(std::uint8_t flag) = 0;
    virtual void OnNewAdvice(IAdviceList* advices) = 0;
    virtual void onRouteChanged(const RouteCalcResult& route) = 0;
    virtual void onRecalculationStarted(std::int32_t value) = 0;
    virtual void onRecalculationFinished() = 0;
    // The route server found the vehicle at the destination of a route
    // driven without advices (no guidance configuration).
    virtual void onDestinationReached() { }
    // Why the last startSimulation refused its drive: no route to drive,
    // the drive's GPS file could not be written (a full or read-only card),
    // or its replay gave no position.
    enum class SimulationRefusal { None, NoRoute, FileNotWritten, NoPosition };
    virtual SimulationRefusal simulationRefusal() { return SimulationRefusal::NoRoute; }
};
