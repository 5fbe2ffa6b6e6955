// The route search engine: finds a route between two points on the road
// network of the open map. This header holds the engine's state and the link
// costs every relaxation of the search runs through.
//
// Costs are single-precision floats; the largest float marks a link that
// cannot be used. The cost of d metres at v km/h with the distance weight f
// of the route mode is ((1 - f) / v + f × 1/30) × d: with f = 1 every road
// counts as driven at 30 km/h, with f = 0 the cost is the travel time.
#pragma once

#include "foundation/critsec.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/linkiterator.h"
#include "roadnet/roadnetwork.h"
#include "roadnet/routerecords.h"
#include "routecalc/search/openlistheap.h"
#include "routecalc/search/routecalcsettings.h"
#include "routecalc/search/searchnodetable.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

class IRouteProgress;

// Orders crossing keys (page, offset, spare, level).
struct CrossingKeyLess {
    bool operator()(const LinkRef& a, const LinkRef& b) const
    {
        return std::tie(a.level, a.page, a.offset, a.spare) < std::tie(b.level, b.page, b.offset, b.spare);
    }
};
using CrossingKeySet = std::set<LinkRef, CrossingKeyLess>;
using CrossingKeyMap = std::map<LinkRef, LinkRef, CrossingKeyLess>;

// A point of a route on a link: the point, the first shape point of its link
// in the candidate's orientation, the link id (-1: not on a link) and the
// metres along the link from that reference point.
struct RoutePointCandidate {
    float x = std::numeric_limits<float>::max();
    float y = std::numeric_limits<float>::max();
    float refX = std::numeric_limits<float>::max();
    float refY = std::numeric_limits<float>::max();
    std::int32_t link = -1;
    float offset = 0.0F;
};

// What one search leaves behind, and what a later search may reuse.
struct LastSearch {
    std::uint8_t empty = 1;
    std::uint8_t routeFound = 0;
    SearchNodeTable tables[2];
    RouteCalcSettings settings;
    std::int32_t levels = 0;
    std::int32_t progressAtPhaseEnd = 0;
    RoutePointCandidate startCandidate;
    RoutePointCandidate lastDestination;
    std::uint16_t topEntryLocator = 0;
    float startPosition[2] = { 0.0F, 0.0F };
    float distance = 0.0F;
    float areaCost = -1.0F;
    std::uint8_t areaPending = 1;
    float corridor[4] = { 80.0F, 200.0F, 3.0F, 3.0F };
    float startLinkLength = 0.0F;
    float destinationLinkLength = 0.0F;
    std::uint16_t startLinkCode = 0;
    std::uint16_t destinationLinkCode = 0;
    LinkRef previousMeetingKey;
    LinkRef startKey;
    LinkRef destinationKey;
    RouteElementVector phaseElements;
    float sideTime = 0.0F;
    float sideLength = 0.0F;
    std::uint8_t destinationAhead = 0;
};

class RouteSearchEngine {
public:
    static constexpr float kImpassable = std::numeric_limits<float>::max();

    RouteSearchEngine();
    ~RouteSearchEngine();
    RouteSearchEngine(const RouteSearchEngine&) = delete;
    RouteSearchEngine& operator=(const RouteSearchEngine&) = delete;

    // The speed of the link in one direction: the code's speed, with its
    // preference and the link's traffic byte when `weighted` is set.
    float linkSpeed(LinkIterator& link, bool forward, bool weighted);
    // The cost of the link under the iterator, searching forward (1) or
    // backward (0) from the crossing being expanded (destinationCrossing,
    // entered through currentEntry's link); kImpassable when it cannot be used.
    float linkCost(LinkIterator& link, std::uint32_t direction);
    // The cost of `length` metres at `speed` km/h; codes below 16 (classes
    // 0-15 without flag bits) add (1 - f) × 0.2.
    float travelCost(std::uint32_t code, std::uint32_t length, float speed) const;
    // The cost of the start link's piece between the start point and the
    // crossing, for link `linkIndex` of the crossing `farKey`; 0 without a
    // start link.
    float startPieceCost(const LinkRef& farKey, std::uint32_t linkIndex);
    // The link's traffic byte for the direction (1 forward, 2 backward)
    // closes it, and its weighted code speed is not 0.
    bool linkClosed(LinkIterator& link, std::uint32_t trafficDirection);

    // The table speed of a packed attribute code.
    static float speedOfPackedCode(const RouteCalcSettings& settings, std::uint16_t packed);
    // A 12-bit attribute code packed into 16 bits: the low byte as it is,
    // code bits 8-11 in bits 3-6 of the high byte.
    static std::uint16_t packAttributeCode(std::uint32_t code);
    // The link's code packed, with its direction code in bits 0-1 of the high byte.
    static std::uint16_t linkAttributeCode(LinkIterator& link);

    // Vehicle kinds 1, 4-8, 10 and 11.
    bool isCarLike() const;
    // The link's direction code differs between vehicle kinds 1 and 2 (a link
    // not found counts as code 0; id -1 compares the crossing's first link).
    bool differsForAccess(CrossingHandle& crossing, std::int32_t linkId);

    // The traffic byte of the link for the direction, when traffic counts.
    TrafficItem* trafficFor(LinkIterator& link, std::uint32_t direction)
    {
        return trafficEnabled != 0 && roadNetwork ? roadNetwork->trafficItem(link, direction) : nullptr;
    }

    RoadNetworkPtr roadNetwork;
    SearchNodeTable nodeTables[3];
    RouteElementVector routeElements;
    RouteElementVector workElements[3];
    IRouteProgress* progress = nullptr;
    RouteCalcSettings settings;
    OpenListHeap openLists[3];
    CrossingHandlePtr destinationCrossing;
    LinkIteratorPtr destinationLinksA;
    LinkIteratorPtr destinationLinksB;
    NodeEntry* currentEntry = nullptr;
    LinkRef meetingKey;
    CrossingKeyMap searchSets[4];
    LastSearch lastSearch;
    CrossingKeyMap assemblyMap;
    float currentCost = 0.0F;
    float estimatedCost = 0.0F;
    std::int32_t lastProgress = 0;
    std::int32_t promotedAtLevel = 0;
    std::int32_t retryLevels = -1;
    std::int32_t topLevel = 0;
    float routeTime = 0.0F; // hours
    float routeLength = 0.0F; // metres
    std::uint32_t meetingTick = 0;
    std::int32_t relaxedAtLevel = 0;
    std::vector<LinkRef> startTargets;
    CrossingKeySet startZone;
    CrossingKeySet destinationZone;
    std::uint8_t meetingFound = 0;
    std::uint8_t upperExit = 0;
    std::unique_ptr<LevelCursor> levelCursors[3];
    float bestMeetingCost = kImpassable;
    std::uint8_t meetingSeen = 0;
    LinkRef meetingLink;
    std::int32_t meetingCount = 0;
    LinkRef meetingLinkRecord;
    std::uint8_t finalSettled = 0;
    std::uint32_t limitUnits[3] = { 0, 0, 0 }; // 32 bits: a large top level keeps its limit
    CritSec searchLock;
    std::uint8_t trafficEnabled = 1;
    float areaFactor = 1.2F;
};
