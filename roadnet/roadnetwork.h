// The road network of a map: the object through which the route search reads
// the routable network.
//
// A network is described by a ".rd" profile (an ini file):
//   [General]      Maps (1 to 3 levels), Format (must be 0), Additional street
//                  attributes, Sfs, O2SFsr, S2OFsr, DeFrag
//   [Preferences]  CacheMaxPercent (default 20)
//   [Map <i>]      Name, Index, Page Size, Crossings, Separated, Last page,
//                  Last offset, x1, y1, x2, y2, Optimization start
// File names without "\" or "/" lie in the profile's folder. A level's
// "Last page" is at most 65535 and its "Page Size" at most 65536 (records are
// found by 16-bit page and offset); a profile beyond either is refused.
//
// Levels: level 0 is the detailed network whose link ids are the street
// segment ids of the map; on a higher level an id at or above the level's
// "Optimization start" is a link id standing for a chain of segments
// (an even id in the stored order, the id + 1 the other way). The two link
// tables translate: O2SFsr rows (even link id, segment id) in travel order,
// closed by (link id, 0); S2OFsr rows (segment id, link id). Both hold two
// 32-bit columns; a profile naming a table of another schema is refused.
//
// Page stores: with "Sfs" 1 a level whose file fits its share of the cache
// budget is read whole into memory, a larger one goes through a page cache;
// any other "Sfs" maps the level. "Sfs" non-zero also mounts the containers
// of the profile's folder. The cache budget is computed once per process
// from the free memory (see cachebudget.h) and shared 25 %, 25 % and 50 %
// over levels 0, 1 and 2.
//
// The network is used by one route calculation at a time; its operations
// take no lock of their own (a page-cache store locks its record reads).
// expandRoute keeps its work list between calls and is not reentrant.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/tables/fsrtable.h"
#include "platform/wintypes.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/enginelink.h"
#include "roadnet/linkiterator.h"
#include "roadnet/linktraffictable.h"
#include "roadnet/mapenginelink.h"
#include "roadnet/pagestore.h"
#include "roadnet/routerecords.h"

#include <array>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kNoSegment = 0xFFFFFFFF;
// The crossing key of a segment that has no link on the level asked for.
inline constexpr std::int32_t kNoLinkOnLevel = -2;

// The request and answer of snapToCrossing.
struct CrossingState {
    FloatPoint result {};
    FloatPoint point {};
    LinkRef crossing;
    float radius = 0.0F; // metres
    std::uint32_t requiredSegment = kNoSegment;
    std::uint16_t level = 0;

    // Forgets the answer and the request's filter; both points stay.
    void reset();
};

// A start crossing and the elements that expandLink appends.
struct LinkExpansion {
    LinkRef start;
    RouteElementVector elements;
};

// A crossing key that is not known yet.
inline constexpr std::uint32_t kKeyNotComputed = 0xFFFFFFFF;

// One point of a traffic location: a street segment, a point on it, and per
// level the key (page × 65536 + offset) of the crossing at which the
// segment's link starts: kKeyNotComputed when not known yet (also what a key
// with all bits set reads as), kNoLinkOnLevel when the segment has no link on
// that level.
struct TrafficPoint {
    std::uint32_t segmentId = kNoSegment;
    float x = 0.0F;
    float y = 0.0F;
    std::array<std::uint32_t, 3> crossingKeys { kKeyNotComputed, kKeyNotComputed, kKeyNotComputed };
};

// Where a traffic item lies: its points, the item and its direction (0 both
// ways, 1 and 2 one way each, as seen along the points' links).
struct TrafficLocation {
    std::vector<TrafficPoint> points;
    TrafficItemPtr item;
    std::uint32_t direction = 0;
};

// The search for a crossing that traffic does not block. With a segment id:
// is the segment's link at a crossing within 100 m of `near` open? Without
// one: the nearest open crossing within 4500 m of `point`, written into both
// points (and `word` set to 0).
struct UnblockedCrossingRequest {
    FloatPoint point {};
    FloatPoint near {};
    std::uint32_t segmentId = kNoSegment;
    std::uint32_t word = 0;
};

class IRoadNetwork {
public:
    // Empty for a level the network does not have.
    virtual CrossingHandlePtr crossingAt(const LinkRef& ref) = 0;
    virtual ~IRoadNetwork() = default;
    // The nearest crossing within the radius, tried from at most 500 m in
    // 1000 m steps; with a required segment only crossings that have it.
    [[nodiscard]] virtual bool snapToCrossing(CrossingState& state) = 0;
    virtual CrossingHandlePtr crossingsInBox(const FloatBox& box, std::uint16_t level) = 0;
    virtual CrossingHandlePtr upperCrossing(CrossingHandle& crossing) = 0;
    virtual FloatBox levelBox(std::uint16_t level) = 0;
    virtual std::uint16_t levelCount() = 0;
    virtual std::uint32_t crossingCount(std::uint16_t level) = 0;
    // Replaces the link ids of a route by street segments.
    [[nodiscard]] virtual bool expandRoute(RouteElementVector& route) = 0;
    [[nodiscard]] virtual bool attachTraffic(const TrafficLocation& location) = 0;
    virtual TrafficItem* trafficItem(LinkIterator& link, std::uint32_t direction) = 0;
    [[nodiscard]] virtual bool detachTraffic(const TrafficLocation& location) = 0;
    [[nodiscard]] virtual bool sideStreets(JunctionInfo& request, std::uint32_t mode) = 0;
    [[nodiscard]] virtual bool unblockedCrossing(UnblockedCrossingRequest& request) = 0;
    virtual bool additionalAttributes() = 0;
    virtual EngineLinkPtr engineLink() = 0;
    // The segment is the id, or one of the segments the link id stands for.
    virtual bool containsSegment(std::uint32_t segmentId, std::uint32_t id) = 0;
    // page × 65536 + offset of the crossing at the start of the segment on
    // the level; kNoLinkOnLevel when the segment has no link there.
    [[nodiscard]] virtual bool crossingKey(std::uint32_t segmentId, std::uint16_t level, std::int32_t& key)
        = 0;
    virtual std::uint32_t firstSegmentOf(std::uint32_t id) = 0;
    // The links of the segment, each even id followed by the id + 1.
    virtual std::vector<std::uint32_t>& linksOfSegment(
        std::vector<std::uint32_t>& links, std::uint32_t segmentId)
        = 0;
    [[nodiscard]] virtual bool streetInfo(const FloatPoint& point, std::uint32_t segmentId, JunctionArm& out)
        = 0;
    // Appends the link's segments as route elements from the start crossing on.
    [[nodiscard]] virtual bool expandLink(std::uint32_t linkId, LinkExpansion& start) = 0;
};

class RoadNetwork;
using RoadNetworkPtr = zeb::RefCntPtr<RoadNetwork, zeb::MTModel>;

class RoadNetwork final : public IRoadNetwork, public ILinkIteratorFactory {
public:
    static constexpr std::uint16_t kMaxLevels = 3;

    // Refuses a path whose extension is not exactly "rd" or "RD", a missing
    // profile file and a profile that does not open. An engine pointer that
    // is not empty gives the network its MapEngineLink.
    [[nodiscard]] static RoadNetworkPtr create(const WCHAR* path, const EngineIntfPtr& engine);
    // The same with a link of the caller's making (tests stand in for the map).
    [[nodiscard]] static RoadNetworkPtr createWithLink(const WCHAR* path, const EngineLinkPtr& link);

    RoadNetwork();
    ~RoadNetwork() override;
    RoadNetwork(const RoadNetwork&) = delete;
    RoadNetwork& operator=(const RoadNetwork&) = delete;

    // Reads the profile and opens the levels and link tables; `engine` may be
    // empty, and the stores then take positions only from positions files.
    [[nodiscard]] bool open(const WCHAR* path, const EngineIntfPtr& engine);
    [[nodiscard]] bool openWithLink(const WCHAR* path, const EngineLinkPtr& link);

    // IRoadNetwork
    CrossingHandlePtr crossingAt(const LinkRef& ref) override;
    [[nodiscard]] bool snapToCrossing(CrossingState& state) override;
    CrossingHandlePtr crossingsInBox(const FloatBox& box, std::uint16_t level) override;
    CrossingHandlePtr upperCrossing(CrossingHandle& crossing) override;
    FloatBox levelBox(std::uint16_t level) override;
    std::uint16_t levelCount() override { return m_levelCount; }
    std::uint32_t crossingCount(std::uint16_t level) override;
    [[nodiscard]] bool expandRoute(RouteElementVector& route) override;
    [[nodiscard]] bool attachTraffic(const TrafficLocation& location) override;
    TrafficItem* trafficItem(LinkIterator& link, std::uint32_t direction) override;
    [[nodiscard]] bool detachTraffic(const TrafficLocation& location) override;
    [[nodiscard]] bool sideStreets(JunctionInfo& request, std::uint32_t mode) override;
    [[nodiscard]] bool unblockedCrossing(UnblockedCrossingRequest& request) override;
    bool additionalAttributes() override { return m_additionalAttributes; }
    EngineLinkPtr engineLink() override { return m_engineLink; }
    bool containsSegment(std::uint32_t segmentId, std::uint32_t id) override;
    [[nodiscard]] bool crossingKey(std::uint32_t segmentId, std::uint16_t level, std::int32_t& key) override;
    std::uint32_t firstSegmentOf(std::uint32_t id) override;
    std::vector<std::uint32_t>& linksOfSegment(
        std::vector<std::uint32_t>& links, std::uint32_t segmentId) override;
    [[nodiscard]] bool streetInfo(
        const FloatPoint& point, std::uint32_t segmentId, JunctionArm& out) override;
    [[nodiscard]] bool expandLink(std::uint32_t linkId, LinkExpansion& start) override;

    // ILinkIteratorFactory
    LinkIteratorPtr makeSearchIterator(CrossingHandle& crossing, bool forward, std::uint8_t entryLink,
        std::uint32_t mode, PathContext* context) override;
    LinkIteratorPtr makeLinkIterator(CrossingHandle& crossing, int start, std::uint32_t mode) override;

    // The id is a link id of some level.
    bool isOptimized(std::uint32_t id) const;
    // The level whose "Optimization start" is the greatest one at or below
    // the id (the later level on a tie), or -1.
    int levelOfLink(std::uint32_t id) const;
    // The segments of a link id: an even id in stored order, an odd one
    // reversed; empty without the table.
    std::vector<std::uint32_t>& linkSegments(
        std::vector<std::uint32_t>& segments, std::uint32_t linkId) const;

    // The store of a level, or null.
    LockedPageStore* store(std::uint16_t level) const
    {
        return level < m_levelCount ? m_stores[level] : nullptr;
    }
    // Pages of each level ("Last page" + 1).
    std::uint32_t pageCount(std::uint16_t level) const
    {
        return level < m_levelCount ? m_pageCounts[level] : 0;
    }
    const FsrTable& linkToSegmentsTable() const { return m_linkToSegments; }
    const FsrTable& segmentToLinksTable() const { return m_segmentToLinks; }
    const RouteElementVector& scratchRoute() const { return m_scratchRoute; }
    const LinkTrafficTable& trafficTable() const { return m_trafficTable; }

    // The target of the crossing's first link with the segment (page 65535
    // when there is none).
    LinkRef findLinkTarget(const LinkRef& from, std::uint32_t segmentId);
    // The length of the crossing's first link with the segment; 0 without one.
    std::uint32_t linkLengthOf(CrossingHandle* crossing, std::uint32_t segmentId);
    // snapToCrossing within 100 m with the segment required; moves the handle
    // there, or makes it when empty.
    [[nodiscard]] bool snapNear(
        CrossingHandlePtr& crossing, std::uint32_t segmentId, const FloatPoint& point, std::uint16_t level);
    // The crossing nearest to the point within the radius (page 65535 when
    // none); the point becomes the crossing's position.
    PagePosition nearestCrossing(
        LockedPageStore* store, FloatPoint& point, std::int32_t radius, std::uint32_t requiredSegment);

private:
    // Where the placement of a location's points on one level stands: the
    // links applied for the previous point and the crossing in use.
    struct Placement {
        std::uint32_t remembered[2] { kNoSegment, kNoSegment };
        CrossingHandlePtr crossing;
    };
    // The entry of a link at its far crossing, under the link back.
    [[nodiscard]] bool addEntry(LinkIterator& link, const TrafficItemPtr& item, std::uint32_t direction);
    void removeEntry(LinkIterator& link, const TrafficItem* item);
    // Adds or removes the entries at both ends of the crossing's link with
    // the segment (snapping near the point when the crossing has none); the
    // crossing ends at the link's far end.
    [[nodiscard]] bool applyToLink(bool add, std::uint32_t segmentId, const FloatPoint& point,
        std::uint32_t direction, CrossingHandlePtr& crossing, const TrafficItemPtr& item);
    [[nodiscard]] bool placePoint(bool add, const TrafficPoint& point, const TrafficItemPtr& item,
        std::uint16_t level, std::uint32_t direction, Placement& placement);
    [[nodiscard]] bool placeUpperLinks(bool add, const TrafficPoint& point, const TrafficItemPtr& item,
        std::uint16_t level, std::uint32_t direction, Placement& placement);
    [[nodiscard]] bool placeLocation(bool add, const TrafficLocation& location, std::uint32_t direction);
    // The element of the spare route with the id, or null.
    RouteElement* spareElement(std::uint32_t id);
    // The crossing of a junction query: the known one, else the nearest one
    // with the segment within 10 m, else within 10,000 m; it must have a link
    // with the segment, on which `link` then stands.
    [[nodiscard]] bool junctionCrossing(const FloatPoint& point, const LinkRef& known, std::uint16_t level,
        std::uint32_t segmentId, CrossingHandlePtr& crossing, LinkIterator& link);
    // A crossing with a link that no traffic item blocks.
    bool hasOpenLink(CrossingHandle& crossing);

    // Opening with the engine's link made (or not) by the caller.
    [[nodiscard]] bool openProfile(const WCHAR* path, const EngineLinkPtr& link);
    // Refuses what create refuses before a network is made.
    static bool acceptsProfile(const WCHAR* path);
    void closeStores();
    CrossingHandlePtr makeHandle(std::uint16_t level, roadnet::RecordCursor* cursor);
    // The link-table rows of a key: column 1 of each, in table order.
    void rowsOf(const FsrTable& table, std::uint32_t key, std::vector<std::uint32_t>& values) const;

    FsrTable m_segmentToLinks;
    std::uint32_t m_linkRowLayout = 3;
    FsrTable m_linkToSegments;
    std::uint16_t m_levelCount = 0;
    std::array<LockedPageStore*, 8> m_stores {};
    std::array<std::uint32_t, 8> m_pageCounts {};
    bool m_additionalAttributes = false;
    EngineLinkPtr m_engineLink;
    // The link this network made, told when the network goes.
    MapEngineLink* m_ownLink = nullptr;
    RouteElementVector m_scratchRoute;
    RouteElementVector m_spareRoute;
    SfsMountTable m_sfsMounts;
    LinkTrafficTable m_trafficTable;
};

// The stateless factory through which route calculation makes a network.
class RoadNetworkFactory {
public:
    [[nodiscard]] RoadNetworkPtr create(const WCHAR* path, const EngineIntfPtr& engine) const
    {
        return RoadNetwork::create(path, engine);
    }
};
const RoadNetworkFactory& roadNetworkFactory();
