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
#include "routecalc/search/searchrecords.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

struct RouteOptions;
class RouteSearchEngine;

// Orders crossing keys (page, offset, spare, level).
struct CrossingKeyLess {
    bool operator()(const LinkRef& a, const LinkRef& b) const
    {
        return std::tie(a.level, a.page, a.offset, a.spare) < std::tie(b.level, b.page, b.offset, b.spare);
    }
};
using CrossingKeySet = std::set<LinkRef, CrossingKeyLess>;
using CrossingKeyMap = std::map<LinkRef, LinkRef, CrossingKeyLess>;
using LinkIdSet = std::set<std::int32_t>;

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
    std::uint8_t previousMeetingSlot = NodeEntry::kNoLink;
    LinkRef startKey;
    LinkRef destinationKey;
    RouteElementVector phaseElements;
    float sideTime = 0.0F;
    float sideLength = 0.0F;
    std::uint8_t destinationAhead = 0;
    // The cost of the last crossing the first phase settled on level 0:
    // every crossing that reaches the destination for less is settled.
    float firstPhaseReach = 0.0F;
};

// The route search engine's interface, in slot order.
class IRouteSearchEngine {
public:
    virtual ~IRouteSearchEngine() = default;
    // A route from the start to the destination candidate: 6 found, else a
    // failure code (see RouteSearchEngine).
    virtual std::int32_t search(const RoutePointCandidate& start, const RoutePointCandidate& destination,
        const RouteSearchRequest& request)
        = 0;
    // The elements of the route found, owned by the engine.
    virtual RouteElementVector* getRouteElements(std::int32_t from, std::int32_t flag) = 0;
    // Hours and metres of the route found; -1.0 when no route was found.
    virtual float totalTimeHours() = 0;
    virtual float totalDistance() = 0;
    virtual void setSettings(const RouteCalcSettings& block) = 0;
    virtual RouteCalcSettings* getSettings() = 0;
    virtual void setProgress(IRouteProgress* callback) = 0;
    virtual IRouteProgress* getProgress() = 0;
    // A new network makes the stored first phase unusable.
    virtual void setRoadNetwork(const RoadNetworkPtr& network) = 0;
    virtual RoadNetworkPtr getRoadNetwork() = 0;
    virtual void settingsFromOptions(RouteCalcSettings& out, const RouteOptions& options) = 0;
    virtual void optionsFromSettings(RouteOptions& out, const RouteCalcSettings& block) = 0;
};

using RouteSearchEnginePtr = zeb::RefCntPtr<RouteSearchEngine, zeb::MTModel>;

// Counters of one search, reset when it starts; they change no result.
struct RouteSearchStats {
    std::uint32_t settled[3] = { 0, 0, 0 }; // crossings settled per level
    std::uint32_t relaxed[3] = { 0, 0, 0 }; // links relaxed per level
    std::uint32_t largestOpenList[3] = { 0, 0, 0 }; // nodes
    std::uint32_t pagesUsed[3] = { 0, 0, 0 }; // node-table pages, the larger of both phases
    std::uint8_t reused = 0; // the first phase of the previous search was reused
};

// Where the two phases met along a link in the level-0 search: the far
// crossing and the element of the link.
struct MeetingLinkRecord {
    LinkRef farKey;
    RouteElement element;
};

// Result codes of search: 0 cancelled, 6 route found, 10 search memory
// exhausted in the seeding or the first phase, 17 start link closed by
// traffic, 18 destination link closed, 19 search memory exhausted in the
// final phase, 20 no connection, 21 no crossing within 5000 m of the start,
// 22 the same for the destination, 23 dead end ahead while keeping the
// heading, 24-29 a link the vehicle cannot use (unusableLinkCode), 30 start
// and destination identical, 31 no direction of the start link usable, 32
// the same for the destination link, 33 start link not at the start crossing
// or nothing marked, 34 the same for the destination, 35 no route with any
// number of levels.
//
// startTargets holds {page, offset} of each marked crossing with, in
// `spare`, the index of the link through which it is left towards the start.
class RouteSearchEngine final : public IRouteSearchEngine {
public:
    static constexpr float kImpassable = std::numeric_limits<float>::max();

    // A new engine, or empty when it or its count block cannot be had.
    static RouteSearchEnginePtr create();

    RouteSearchEngine();
    ~RouteSearchEngine() override;

    // IRouteSearchEngine
    std::int32_t search(const RoutePointCandidate& start, const RoutePointCandidate& destination,
        const RouteSearchRequest& request) override;
    // The route's elements from the start point to the destination point,
    // assembled on the first call after a search; empty without a route.
    RouteElementVector* getRouteElements(std::int32_t from, std::int32_t flag) override;
    float totalTimeHours() override;
    float totalDistance() override;
    void setSettings(const RouteCalcSettings& block) override { settings = block; }
    RouteCalcSettings* getSettings() override { return &settings; }
    void setProgress(IRouteProgress* callback) override { progress = callback; }
    IRouteProgress* getProgress() override { return progress; }
    void setRoadNetwork(const RoadNetworkPtr& network) override;
    RoadNetworkPtr getRoadNetwork() override { return roadNetwork; }
    void settingsFromOptions(RouteCalcSettings& out, const RouteOptions& options) override;
    void optionsFromSettings(RouteOptions& out, const RouteCalcSettings& block) override;

    // Seeding of the first phase: start targets and destination seeds; 6 or
    // a failure code.
    std::int32_t seedSearch(CrossingHandle& startCrossing, const RoutePointCandidate& start,
        CrossingHandle& destinationCrossing, const RoutePointCandidate& destination,
        const RouteSearchRequest& request);
    // Seeding of the final phase at the ends of the start link; 6 or a
    // failure code.
    std::int32_t seedFinalPhase(CrossingHandle& startCrossing, const RoutePointCandidate& start,
        const RoutePointCandidate& destination, const RouteSearchRequest& request);
    // The code of a link the vehicle cannot use, by its road class.
    static std::int32_t unusableLinkCode(LinkIterator& link, bool startSide);
    // The crossings around the crossing reachable over links whose direction
    // rules differ for local access; at most 100 steps.
    void collectZone(CrossingKeySet& zone, CrossingHandle& crossing, std::int32_t linkId);
    // Clears the open lists, resets the node tables for the network's levels,
    // makes the missing level cursors and empties their chain stores.
    void resetSearchTables();
    // The vehicle kind the seeding iterates links as: 2 for car-like kinds.
    std::uint32_t iterationKind() const;
    // The stored first phase may serve a search towards the destination
    // over d0 metres.
    bool firstPhaseReusable(const RoutePointCandidate& destination, float d0) const;
    // The cost of `metres` of a link at `speed`: at least one metre, 0 at speed 0.
    float pieceCost(float speed, float metres) const;

    // The phases of the expansion: direction 1 searches forwards from the
    // start, 0 backwards from the destination.
    std::int32_t levelZeroSearch(std::uint32_t direction, std::int32_t level);
    std::int32_t upwardSearch(
        std::uint32_t direction, std::int32_t level, std::int32_t nextLevel, bool endsAtTop);
    std::int32_t topLevelSearch(std::uint32_t direction, std::int32_t level);
    bool connectAtTopLevel(std::uint32_t direction, std::int32_t level);
    // The top level for a straight distance between start and destination.
    std::int32_t levelsForDistance(float metres);
    // The top level of this search: levelsForDistance, or 0 while the
    // search keeps to level 0 for its route mode (levelZeroByMode).
    std::int32_t searchLevels(float metres);
    // The route mode keeps a search between crossings `metres` apart on
    // level 0: its distance weight is above kLevelsWeight, and level 0's
    // table can be expected to hold the crossings within that distance.
    bool levelZeroForMode(float metres);
    // Takes the cheapest open node of the level and marks its crossing
    // settled: 7, or 10 when its table entry cannot be had.
    std::int32_t settleNode(std::uint32_t direction, std::int32_t level);
    // Relaxes the links of the crossing just settled: 7, 9 the other
    // direction's marks reached below the top level, 10 table full.
    std::int32_t relaxLinks(std::uint32_t direction, std::int32_t level, bool checkMeeting);
    // A forward level-0 relaxation reached a crossing settled already: the
    // phases may meet along the link (`cost`: the link's forward cost).
    void meetAlongLink(LinkIterator& link, std::int32_t level, float cost);
    // The crossing just settled forwards meets the stored first phase's
    // entries of the level: the cheapest allowed meeting so far is kept.
    // True when `first` (the first crossing settled) meets a seed of the
    // first phase, which is the meeting at once.
    bool meetStoredEntries(std::int32_t level, std::uint32_t id, bool first);
    // No meeting yet: the state the final phase starts from.
    void clearMeeting();
    // Leaving the crossing just settled along the stored first phase's path
    // breaks a restricted manoeuvre of the crossings on it.
    // `pathSlot`: the slot of the entry at the far end of pathLink.
    bool pathRefused(std::int32_t level, std::uint8_t pathLink, std::uint8_t pathSlot, std::uint32_t kind);
    // One step of the upward search: 7 relax on this level, 15 move up, 10.
    std::int32_t promoteNode(std::uint32_t direction, std::int32_t level, std::int32_t upper);
    // The index at the upper crossing of the link the crossing was entered by.
    std::uint8_t upperLinkIndex(CrossingHandle& crossing, std::uint8_t linkIndex, CrossingHandle& upper);
    bool shouldStop(std::uint32_t direction, std::int32_t level, bool upward);
    // Polls the progress callback at most every 200 ms; false when cancelled.
    bool reportProgress();
    // The crossing may be left by link `exitIndex` after entering by
    // `entryIndex` for the vehicle kind; 31 on either side allows it.
    bool turnAllowed(
        CrossingHandle& crossing, std::uint8_t entryIndex, std::uint8_t exitIndex, std::uint32_t kind);
    // The vehicle kind on the start side: 2 inside the start's access zone.
    std::uint32_t startSideKind(std::int32_t level);
    // Keeps the largest number of node-table pages in use per level.
    void notePagesUsed();
    // Empties the level's open list; table entries that held its nodes no
    // longer point at them.
    void clearOpenList(std::int32_t level);

    // The route assembly.
    // Walks one level's marks from the crossing `key` back to where the phase
    // entered the level: 0 nothing walked, 1 walked (key: where it ended), 2
    // joined the kept destination side (`joinSet`: its link ids).
    // `slot`: the slot of the key's entry to start from.
    std::int32_t walkLevel(RouteElementVector& out, LinkRef& key, const SearchNodeTable& table, bool forward,
        const LinkIdSet* joinSet, std::uint8_t slot = NodeEntry::kNoLink);
    // Replaces the key by its mapped key when the map holds it.
    static bool findTransition(const CrossingKeyMap& map, LinkRef& key);
    RouteElement startLinkElement(FloatPoint point);
    // The element's time before it was cut to whole seconds: its length at
    // the speed of its code (the start and destination pieces too, whose
    // lengths are set after their times), or its own time for a placeholder
    // or a code of no speed.
    double elementSeconds(const RouteElement& element) const;
    // The assembly of the route's elements from the marks; false when empty.
    bool assembleRoute(RouteElementVector& out);
    const RouteSearchStats& stats() const { return searchStats; }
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
    std::uint8_t currentSlot = NodeEntry::kNoLink; // the slot of currentEntry
    LinkRef meetingKey;
    // The slots of the meeting's entries: this search's at meetingKey, and
    // the stored first phase's (at meetingKey, or at the far key of a
    // meeting along a link).
    std::uint8_t meetingSlot = NodeEntry::kNoLink;
    std::uint8_t meetingStoredSlot = NodeEntry::kNoLink;
    // The final phase refused a turn into the first phase's path.
    std::uint8_t turnRefused = 0;
    // The first phase settled a crossing with turn rules.
    std::uint8_t turnRulesSeen = 0;
    // This search met a crossing with turn rules (relaxed its links or a
    // link into it): from then on a crossing without rules keeps a later
    // arrival by another link.
    std::uint8_t rulesNearby = 0;
    // The shortest route and a mixed route that weighs distance heavily
    // count every road by its length too, and the upper levels hold only
    // the faster roads: a search over them misses the shorter ways over the
    // roads of level 0 alone. Routes of these modes are searched on level 0
    // alone (this flag is then set) when its table can be expected to hold
    // the search (levelZeroForMode), else over the levels; a search whose
    // table runs out all the same starts again over the levels.
    std::uint8_t levelZeroByMode = 0;
    CrossingKeyMap searchSets[4];
    LastSearch lastSearch;
    LinkIdSet assemblyMap;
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
    std::int32_t meetingLink = -1;
    std::int32_t meetingCount = 0;
    MeetingLinkRecord meetingLinkRecord;
    std::int32_t finalSettled = 0;
    // The dearest seed of the final phase (the start link's pieces).
    float finalSeedCost = 0.0F;
    std::uint32_t limitUnits[3] = { 0, 0, 0 }; // 32 bits: a large top level keeps its limit
    CritSec searchLock;
    std::uint8_t trafficEnabled = 1;
    float areaFactor = 1.2F;
    // The further handle of the destination crossing that destinationLinksB walks.
    CrossingHandlePtr destinationCrossingB;
    // Handles the expansion and the assembly move around freely.
    CrossingHandlePtr scratchCrossing;
    CrossingHandlePtr scratchCrossingB;
    std::uint32_t lastReportTick = 0;
    FloatPoint routeEnd { 0.0F, 0.0F };
    RouteSearchStats searchStats;

private:
    std::int32_t firstPhase(const RoutePointCandidate& destination);
    // Seeds a node for the crossing at `cost` in the open list of its level;
    // 10 when its entry is the full entry or no memory is left.
    std::int32_t seedNode(CrossingHandle& crossing, float cost, std::uint8_t linkIndex, NodeEntry*& entry);
    // The top level's entry near the start crossing.
    void findTopEntry(
        CrossingHandle& startCrossing, CrossingHandle* startFar, const RoutePointCandidate& start);
};
