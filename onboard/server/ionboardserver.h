// The onboard route server: the one object through which the navigation core
// calculates routes, follows the vehicle and gets advices. It owns the
// position source, the route calculation, the traffic message manager and
// (on first request) the traffic receiver, the route state, the traffic
// checker and the advice generator of the current route, and wires them
// together. CreateIOnboardServer makes it.
//
// Recalculation policy: off the route every position recalculates at once,
// with no back-off (a failed route that has a destination therefore
// recalculates at every fix); on the route the server asks for advices at
// most every 2000 ms after the last recalculation, and recalculates when the
// advices have no current one. A generator without a guidance configuration
// never has one: such a route is followed without advices or recalculations
// for them, and DestinationReached tells its end.
//
// For whoever connects handlers:
//   - NewRoute, NewAdvice, RecalcStarted, RecalcFinished and
//     DestinationReached are fired while
//     the server's recalculation lock is held (NewRoute from calculateLeg and
//     calculateLegs excepted). Their handlers must not wait for a thread that
//     needs that lock (any route installation, recalculation, advice request,
//     driveOver or stopNavigation), and nobody disconnects from these events
//     while holding a lock that their handlers take.
//   - NewPosition, TmcMessageOnRoute and TmcMessageOffRoute are fired without
//     the server's locks, on the position thread resp. the traffic threads.
//   - Every route calculation replaces the advice generator, a cancelled one
//     (status 0) included, while the route state keeps the old route; the
//     next on-route position then finds no current advice and recalculates.
//   - Building a server scans for data sets: without a data folder that scan
//     holds the constructing thread for up to 21 seconds.
//   - Disconnect every handler before releasing the last reference.
#pragma once

#include "foundation/geometry.h"
#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "guidance/advicelist.h"
#include "guidance/advisorconfig.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/engineobjects.h"
#include "mapdata/storage/housenumber.h"
#include "onboard/server/datasets.h"
#include "onboard/server/serverconfig.h"
#include "positioning/streamgpsreceiver.h"
#include "positionrecords/positionrecords.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "traffic/tmcmessagemanager.h"
#include "traffic/tmcsource.h"

#include <cstdint>
#include <vector>

namespace Onboard {

class IOnboardServer {
public:
    IOnboardServer() = default;
    IOnboardServer(const IOnboardServer&) = delete;
    IOnboardServer& operator=(const IOnboardServer&) = delete;
    virtual ~IOnboardServer() = default;

    // Answers 0 and does nothing.
    virtual std::int32_t reserved() = 0;
    // Installs a route from `start` to `destination`; unless it was cancelled
    // (status 0), sets the position source's direction mode from the vehicle
    // kind (1 for kinds 9 and 12, else 0).
    virtual RouteCalcResult calculateRoute(
        const PositionRecord& start, RoutePointPtr destination, bool recalculation, IRouteProgress* progress)
        = 0;
    // One leg per pair of consecutive points; fires NewRoute per result and
    // leaves the current route alone.
    virtual std::vector<RouteCalcResult> calculateLegs(
        std::vector<RoutePointPtr> points, IRouteProgress* progress)
        = 0;
    virtual RouteCalcResult calculateLeg(RoutePointPtr from, RoutePointPtr to, IRouteProgress* progress) = 0;
    virtual RoutePointPtr createRoutePointFromElement(
        RetrievalEngine::MoleculeHandle street, const HouseNumber& number)
        = 0;
    virtual RoutePointPtr createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle elements)
        = 0;
    virtual RoutePointPtr createRoutePointFromCoordinates(
        const FloatPoint& point, const std::int32_t& element)
        = 0;
    virtual RoutePointPtr createRoutePointFromElementId(const std::int32_t& element) = 0;
    virtual void setRouteOptions(const RouteOptions& options) = 0;
    // Null without a route calculation.
    virtual RouteOptions* getRouteOptions() = 0;
    virtual bool setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value) = 0;
    virtual bool setElementSpeedPercent(const std::vector<ElementSpeedRef>& references, std::uint8_t value)
        = 0;
    virtual bool clearElementSpeed(const std::vector<ElementSpeedRef>& references) = 0;
    virtual std::uint32_t getElementAttributes(std::int32_t element) = 0;
    // Keeps the engine alive; a null interface without an engine.
    virtual zeb::IntfPtr<RetrievalEngine::IMapSearch> getMapSearch() = 0;
    virtual zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> getRetrievalEngine() = 0;
    virtual TmcMessageManagerPtr getTmcMessageManager() = 0;
    // The advices for the last position on the current route; empty without
    // a route or a matched position.
    virtual AdviceListPtr RequestAdvices() = 0;
    virtual DataSetListPtr getDatasets() = 0;
    virtual StreamGpsReceiver::Ptr getStreamReceiver() = 0;
    virtual void stopStreamReceiver() = 0;
    // Made and started on the first call; the same source afterwards.
    virtual TmcSourcePtr getTMCReceiver() = 0;
    virtual bool detectDevice(std::int16_t port) = 0;
    // Gives the route elements within `distance` metres ahead 5 % of their
    // speed (lifting the previous ones first) and optionally recalculates.
    virtual void driveOver(std::int32_t distance, IRouteProgress* progress, bool recalculate) = 0;
    virtual std::int32_t getLanguage() = 0;
    // Takes effect with the next installed route.
    virtual void setSpeechOptions(const SpeechOptions& options) = 0;
    virtual void stopNavigation() = 0;
    virtual void setTmcMode(std::int32_t mode) = 0;
    virtual void applyTmcMessage(std::uint32_t id) = 0;
    virtual void withdrawTmcMessage(std::uint32_t id) = 0;
    // The elements the last driveOver blocked, in route order (element id
    // with end selector "either direction", no crossing key); empty after a
    // lift.
    virtual std::vector<ElementSpeedRef> getBlockedElements() = 0;

    EventSource<const AdviceListPtr&, zeb::MTModel> NewAdvice;
    EventSource<const PositionRecord&, zeb::MTModel> NewPosition;
    EventSource<const std::int32_t&, zeb::MTModel> RecalcStarted;
    EventSource<void, zeb::MTModel> RecalcFinished;
    EventSource<const RouteCalcResult&, zeb::MTModel> NewRoute;
    EventSource<std::uint32_t, zeb::MTModel> TmcMessageOnRoute;
    EventSource<std::uint32_t, zeb::MTModel> TmcMessageOffRoute;
    // The vehicle reached the destination of a route whose advice generator
    // found no guidance configuration (otherwise the destination's advice
    // says so); fired once per route, under the recalculation lock.
    EventSource<void, zeb::MTModel> DestinationReached;
};

} // namespace Onboard

using OnboardServerPtr
    = zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel, TFactory<Onboard::IOnboardServer, zeb::MTModel>>;
using RetrievalEngineIntfPtr = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>;

// A server over the engine (an empty holder gives a server without map,
// route calculation or positioning) and the data-set locations; empty when
// it cannot be allocated.
OnboardServerPtr CreateIOnboardServer(const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets);
OnboardServerPtr CreateIOnboardServer(const RetrievalEngineIntfPtr& engine);
