// The route calculation object: opens the road network of a data set, keeps
// the user's route options and the traffic influences laid on road elements,
// turns the options into search settings for every search, drives the route
// search engine and packs what it found into a RouteCalcResult.
//
// Ownership: the object keeps its own clone of the map access holder, the
// road network (from openRouteData on), and one search engine from the first
// calculate until the next openRouteData; every calculated route keeps its
// own copy of the elements it was made from, so later searches change
// nothing an earlier result reads. Each leg gets an engine of its own.
//
// Traffic influences live in a list in the order they were first laid; the
// road network keeps references to each influence's shared byte, so
// rewriting the byte changes the influence in place. When another road
// network is opened the kept influences are laid on it; one it refuses
// leaves the list.
//
// Threads: calculations run on the caller's thread and are serialised by the
// caller. The object's lock guards every engine search, the building of its
// result, and the influence list with the road network's traffic table; it
// is taken before the engine's own search lock and never twice on one path.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "positionrecords/positionrecords.h"
#include "roadnet/mapenginelink.h"
#include "roadnet/roadnetwork.h"
#include "roadnet/routerecords.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routeoptions.h"
#include "routecalc/search/routesearchengine.h"

#include <cstdint>
#include <vector>

// One road element of an influence request: bits 0-27 of `id` the element
// id, bits 30-31 the end selector (1 and 2 the first point of the element's
// shape, 0 and 3 the last), and the road network's crossing key of that end
// (all bits set when not known).
struct ElementSpeedRef {
    std::uint32_t id = 0;
    LinkRef crossingKey;

    static constexpr std::uint32_t kIdMask = 0x0FFFFFFF;
    std::int32_t element() const { return std::int32_t(id & kIdMask); }
    std::uint32_t endSelector() const { return id >> 30; }
};

// One element of a kept influence: the element, the end point of its shape
// that the request chose, and the request's crossing key.
struct InfluencePiece {
    std::int32_t element = 0;
    float x = 0.0F;
    float y = 0.0F;
    LinkRef crossingKey;
};

// One kept influence: its pieces in request order, the traffic byte shared
// with the road network, and 1 when any reference chose an end other than
// with selector 2 (the influence then acts in one direction).
struct TrafficInfluence {
    std::vector<InfluencePiece> pieces;
    TrafficItemPtr influence;
    std::int32_t selectorFlag = 0;
};

class IRouteCalculation {
public:
    virtual ~IRouteCalculation() = default;
    // Opens the road network of the profile; true when one is open now.
    virtual bool openRouteData(const WCHAR* path) = 0;
    // The route from the position to the first candidate of the target.
    // previousRemainingTime: seconds left on the previous route, -1 for none.
    // The first pass keeps the heading (starts ahead on the start's street)
    // only when the position has one: a matched street (linkId) or a course
    // (CourseTolerance 0, which also picks the direction of the nearest
    // street); without one the route may start either way.
    virtual RouteCalcResult calculate(const PositionRecord& position, const RoutePointPtr& targets,
        std::uint8_t reuseSearch, IRouteProgress* progress, std::int32_t previousRemainingTime)
        = 0;
    // One leg per consecutive pair of points, in order.
    virtual std::vector<RouteCalcResult> calculateLegs(
        const std::vector<RoutePointPtr>& points, IRouteProgress* progress)
        = 0;
    virtual RouteCalcResult calculateLeg(
        const RoutePointPtr& from, const RoutePointPtr& to, IRouteProgress* progress)
        = 0;
    virtual RoutePointPtr createRoutePointFromElement(
        const RetrievalEngine::MoleculeHandle& street, const HouseNumber& number)
        = 0;
    virtual RoutePointPtr createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle elements)
        = 0;
    virtual RoutePointPtr createRoutePointFromCoordinates(FloatPoint point, std::int32_t element) = 0;
    virtual RoutePointPtr createRoutePointFromElementId(std::int32_t element) = 0;
    virtual void setOptions(const RouteOptions& options) = 0;
    // The object's own options; callers may change them in place.
    virtual RouteOptions* getOptions() = 0;
    // A cap in km/h on the elements; 0 and 1 close them.
    virtual bool setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value) = 0;
    // A percentage of the normal speed on the elements.
    virtual bool setElementSpeedPercent(const std::vector<ElementSpeedRef>& references, std::uint8_t value)
        = 0;
    // Takes the influence of exactly these references off; always false.
    virtual bool clearElementSpeed(const std::vector<ElementSpeedRef>& references) = 0;
    // The element's attribute word with the road network's link flags merged
    // in; 0 for an element that is missing.
    virtual std::uint32_t getElementAttributes(std::int32_t element) = 0;
    virtual RoadNetworkPtr getRoadNetwork() = 0;
};

class RouteCalculation;
using RouteCalculationPtr = zeb::RefCntPtr<RouteCalculation, zeb::MTModel>;

class RouteCalculation : public IRouteCalculation {
public:
    // Route statuses.
    static constexpr std::int32_t kCancelled = 0;
    static constexpr std::int32_t kNoRoute = 1;
    static constexpr std::int32_t kNoStart = 2;
    static constexpr std::int32_t kNoDestination = 3;
    static constexpr std::int32_t kSamePoint = 5;
    static constexpr std::int32_t kNoRouteData = 6;
    static constexpr std::int32_t kOutOfMemory = 7;
    static constexpr std::int32_t kFound = 8;
    static constexpr std::int32_t kDeadEndAhead = 15;

    // Empty when memory runs out.
    static RouteCalculationPtr create(const EngineIntfPtr& mapAccess);

    explicit RouteCalculation(const EngineIntfPtr& mapAccess);
    ~RouteCalculation() override;

    bool openRouteData(const WCHAR* path) override;
    RouteCalcResult calculate(const PositionRecord& position, const RoutePointPtr& targets,
        std::uint8_t reuseSearch, IRouteProgress* progress, std::int32_t previousRemainingTime) override;
    std::vector<RouteCalcResult> calculateLegs(
        const std::vector<RoutePointPtr>& points, IRouteProgress* progress) override;
    RouteCalcResult calculateLeg(
        const RoutePointPtr& from, const RoutePointPtr& to, IRouteProgress* progress) override;
    RoutePointPtr createRoutePointFromElement(
        const RetrievalEngine::MoleculeHandle& street, const HouseNumber& number) override;
    RoutePointPtr createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle elements) override;
    RoutePointPtr createRoutePointFromCoordinates(FloatPoint point, std::int32_t element) override;
    RoutePointPtr createRoutePointFromElementId(std::int32_t element) override;
    void setOptions(const RouteOptions& options) override { m_options = options; }
    RouteOptions* getOptions() override { return &m_options; }
    bool setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value) override;
    bool setElementSpeedPercent(const std::vector<ElementSpeedRef>& references, std::uint8_t value) override;
    bool clearElementSpeed(const std::vector<ElementSpeedRef>& references) override;
    std::uint32_t getElementAttributes(std::int32_t element) override;
    RoadNetworkPtr getRoadNetwork() override { return m_network; }

    // The route status of an engine result code; 1 for a code it does not know.
    static std::int32_t statusForCode(std::int32_t code);
    // Whether a first pass that ended with `status` and took `seconds` is
    // followed by a second one that may turn at the start; `previousRemaining`
    // is the remaining time of the previous route (negative: none).
    static bool wantsSecondPass(std::int32_t status, std::int32_t seconds, std::int32_t previousRemaining);
    // A fresh settings block from the options.
    static RouteCalcSettings settingsFor(const RouteOptions& options);
    // Whether the route's elements form one chain over the network: the
    // first drives the start link, each later one leaves the crossing its
    // predecessor reached, and the last drives the destination link (an end
    // whose candidate lies on no link is not checked). Writes a debug line
    // naming the first element that breaks the chain. One crossing look-up
    // per element.
    static bool routeConnects(RoadNetwork& network, const RouteElementVector& elements,
        const RoutePointCandidate& start, const RoutePointCandidate& destination);
    // The traffic byte of a cap or a percentage.
    static std::uint8_t trafficByte(std::uint8_t value, bool cap)
    {
        return std::uint8_t((value >> 1) | (cap ? 0x80 : 0x00));
    }

    // The kept influences, for inspection.
    const std::vector<TrafficInfluence>& influences() const { return m_influences; }
    // The kept engine (empty before the first calculate).
    const RouteSearchEnginePtr& searchEngine() const { return m_engine; }

    RouteCalculation(const RouteCalculation&) = delete;
    RouteCalculation& operator=(const RouteCalculation&) = delete;

protected:
    // The one place where an engine searches; called with the lock held.
    virtual std::int32_t engineSearch(RouteSearchEngine& engine, const RoutePointCandidate& start,
        const RoutePointCandidate& destination, const RouteSearchRequest& request);

private:
    // One search from the start's first candidate to `target` (a candidate
    // of the destination) with the options' settings, and its result.
    RouteCalcResult runSearch(const RouteSearchEnginePtr& engine, const RoutePointPtr& start,
        const RoutePointPtr& destination, const RoutePointCandidate& target, RouteSearchRequest request,
        IRouteProgress* progress);
    // The pieces of a request; false when no reference gave one.
    bool buildPieces(const std::vector<ElementSpeedRef>& references, std::vector<InfluencePiece>& pieces,
        std::int32_t& flag);
    // The kept influence with these pieces and flag, or null.
    TrafficInfluence* findInfluence(const std::vector<InfluencePiece>& pieces, std::int32_t flag);
    bool setElementSpeed(const std::vector<ElementSpeedRef>& references, std::uint8_t byte);
    static TrafficLocation locationOf(const TrafficInfluence& influence);

    EngineIntfPtr m_mapAccess;
    RoadNetworkPtr m_network;
    RouteSearchEnginePtr m_engine;
    RouteOptions m_options { 1, 1 };
    CritSec m_lock;
    std::vector<TrafficInfluence> m_influences;
};
