// The map matcher: turns the fixes of one cycle of the position thread into
// one matched position on the road network. It weighs the street segments
// near the newest fix against the segments of the current route, holds the
// position while the vehicle stands, rejects jumps, confirms a change of
// street before showing it (without a route), and falls back to the raw fix
// where the map has no street. Not locked: GpsMatcherHost serialises calls.
#pragma once

#include "foundation/intfptr.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/storage/coordinates.h"
#include "positioning/matchentry.h"
#include "positioning/snapingparameters.h"
#include "positionrecords/positionrecords.h"
#include "routecalc/calc/routecursor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// One straight piece of a street.
struct RoadSegment {
    std::int32_t linkId = -1;
    FloatPoint start { 0, 0 };
    FloatPoint end { 0, 0 };
    std::int32_t direction = 0; // bits 9 and 10 of the element's attribute word

    // Swaps the ends; direction code 1 becomes 3 and 3 becomes 1.
    void reverse();
};

struct SegmentDistance {
    RoadSegment segment;
    std::int32_t distance = 0; // metres from the fix
    std::size_t order = 0; // place in the segment list: equal distances keep it
};

struct HistoryEntry {
    MatchEntry entry;
    std::uint8_t matched = 0;
    std::int32_t pendingLinkId = -1; // a new street seen once, not yet shown
};

// A ring of the most recent entries, allocated once.
class FixHistory {
public:
    static constexpr std::int32_t kCapacity = 384;

    FixHistory();
    // False when the ring could not be allocated (nothing is then kept).
    bool isValid() const { return m_slots != nullptr; }
    void push(const HistoryEntry& entry);
    void clear();
    std::int32_t count() const { return m_count; }
    std::int32_t newest() const { return m_newest; }
    const HistoryEntry* newestEntry() const;
    // Calls visit(entry) from the newest entry backwards until it returns false.
    template <class F> void walkBack(F&& visit) const;

private:
    std::unique_ptr<HistoryEntry[]> m_slots;
    std::int32_t m_count = 0;
    std::int32_t m_newest = -1;
};

// Segments sorted by their distance from one fix position.
struct SegmentDistanceList {
    std::vector<SegmentDistance> items;
    bool built = false;
    FloatPoint at { 0, 0 };
    std::uint64_t builtForVersion = 0; // the segment list's version when built
    std::size_t windowStart = 0;
    std::size_t windowEnd = 0;
    // Items [0, sorted) are in their final order; the rest are all farther
    // (or as far and later) and sorted only when asked for.
    std::size_t sorted = 0;
};

class SegmentList {
public:
    const std::vector<RoadSegment>& segments() const { return m_segments; }
    std::size_t size() const { return m_segments.size(); }
    bool empty() const { return m_segments.empty(); }
    // Every change counts, so that a sorted list is never used for other segments.
    void clear();
    void add(const RoadSegment& segment) { m_segments.push_back(segment); }
    std::uint64_t version() const { return m_version; }
    void changed() { ++m_version; }
    std::unique_ptr<SegmentDistanceList>& distances() { return m_distances; }

protected:
    std::vector<RoadSegment> m_segments;
    std::uint64_t m_version = 0;
    std::unique_ptr<SegmentDistanceList> m_distances;
};

class MapSegmentList : public SegmentList {
public:
    explicit MapSegmentList(zeb::IntfPtr<RetrievalEngine::IAreaQuery> engine)
        : m_engine(std::move(engine))
    {
    }
    // The road segments of the elements in `box`, consecutive equal points
    // skipped. True when at least one segment was found.
    bool load(const FloatBox& box);
    const FloatBox& box() const { return m_box; }
    void setBox(const FloatBox& box) { m_box = box; }

private:
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> m_engine;
    FloatBox m_box { 0, 0, 0, 0 };
};

class RouteSegmentList : public SegmentList {
public:
    std::int32_t currentRouteLinkId = -1;

    void clearRoute();
    void addRouteSegment(const RoadSegment& segment);
    // The index of the first segment of the link, or -1.
    std::int64_t firstOfLink(std::int32_t linkId) const;

private:
    std::unordered_map<std::int32_t, std::size_t> m_firstOfLink;
};

class IMapMatcher {
public:
    virtual ~IMapMatcher() = default;
    virtual bool match(const std::vector<GpsFix>& fixes) = 0;
    virtual PositionRecord position() = 0;
    virtual bool lastEntry(MatchEntry& out) = 0;
    virtual void readParameters(const WCHAR* fileName) = 0;
    virtual void setRoute(const RouteCursorPtr& route) = 0;
    virtual void setDirectionMode(std::uint8_t mode) = 0;
    virtual bool reservedQuery() = 0;
    virtual bool writeHistory(const WCHAR* fileName) = 0;
    virtual bool readHistory(const WCHAR* fileName) = 0;
    virtual void reservedNotify() = 0;
    virtual void reset() = 0;
};

class MapMatcher final : public IMapMatcher {
public:
    explicit MapMatcher(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine);

    bool match(const std::vector<GpsFix>& fixes) override;
    PositionRecord position() override;
    bool lastEntry(MatchEntry& out) override;
    void readParameters(const WCHAR* fileName) override;
    void setRoute(const RouteCursorPtr& route) override;
    void setDirectionMode(std::uint8_t mode) override { m_directionMode = mode; }
    bool reservedQuery() override { return false; }
    bool writeHistory(const WCHAR* fileName) override;
    bool readHistory(const WCHAR* fileName) override;
    void reservedNotify() override { }
    void reset() override;

    // For tests and tools.
    SnapingParameters& parameters() { return m_parameters; }
    const FixHistory& history() const { return m_history; }
    const MapSegmentList& mapSegments() const { return m_mapSegments; }
    const RouteSegmentList& routeSegments() const { return m_routeSegments; }
    std::int32_t currentRouteLinkId() const { return m_routeSegments.currentRouteLinkId; }
    void setCurrentRouteLinkId(std::int32_t link) { m_routeSegments.currentRouteLinkId = link; }

    // The segment of rank `index` (0 nearest) of the route segments and its
    // distance from `at`; false when there is none.
    bool nearestRoute(std::size_t index, const FloatPoint& at, SegmentDistance& out);
    // The segments the sorted route list was last built over, [first, last).
    std::size_t routeWindowStart() const;
    std::size_t routeWindowEnd() const;

    static std::int32_t courseDifference(std::int32_t a, std::int32_t b);
    static std::int32_t rawBearing(const RoadSegment& segment);
    // rawBearing, remembered for the segments of the last cycles.
    std::int32_t bearing(const RoadSegment& segment) const;
    std::int32_t correctedBearing(const RoadSegment& segment) const;
    // Metres from p to q in the frame of the last map load.
    std::int32_t frameDistance(const FloatPoint& p, const FloatPoint& q) const;

private:
    struct CycleState {
        bool usable = true;
        bool recentOnMap = true;
        const HistoryEntry* lastMatched = nullptr;
    };

    bool loadMap(const FloatPoint& at, std::int64_t metres);
    bool nearest(SegmentList& list, std::size_t windowStart, std::size_t windowEnd, std::size_t index,
        const FloatPoint& at, SegmentDistance& out);
    bool nearestMap(std::size_t index, const FloatPoint& at, SegmentDistance& out);
    void routeWindow(std::size_t& start, std::size_t& end) const;
    bool routeFinished();
    const HistoryEntry* lastMatchedEntry() const;
    bool recentWithin(std::int32_t n, std::int32_t maxDistance) const;
    bool movedBefore(std::int32_t minSpeed) const;
    bool usableFix(const GpsFix& fix) const;
    std::int32_t courseOnStreet(RoadSegment& street, const GpsFix& fix) const;
    std::int32_t courseWithRoute(const RoadSegment& route, RoadSegment& street, const GpsFix& fix) const;
    std::int32_t evaluatePair(
        std::size_t i, std::size_t j, const GpsFix& fix, const CycleState& cycle, MatchCandidate& candidate);
    bool weigh(MatchCandidate& candidate, std::int32_t code, const GpsFix& fix) const;
    void evaluateCandidates(HistoryEntry& current);
    void recalculateSpeed(MatchCandidate& candidate, const GpsFix& fix) const;
    bool detectJump(const HistoryEntry& current);

    SnapingParameters m_parameters;
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> m_engine;
    FixHistory m_history;
    MapSegmentList m_mapSegments;
    RouteSegmentList m_routeSegments;
    std::uint8_t m_directionMode = 1;
    std::int32_t m_lastSatellites = 0;
    // The fix of the previous cycle, for the jump test, and the frame in
    // which distances are measured: the box of the last map load and the
    // metres it spans. One matcher runs per program, so these are members.
    GpsFix m_previousFix;
    FloatBox m_frame { 0, 0, 0, 0 };
    std::int64_t m_frameMetres = 0;
    // Bearings by the segment's ends: each cycle weighs the same few
    // segments many times, and a car sees them again the next cycle.
    struct KnownBearing {
        FloatPoint start { 0, 0 };
        FloatPoint end { 0, 0 };
        std::int32_t value = -1; // -1: empty
    };
    static constexpr std::size_t kKnownBearings = 64;
    mutable KnownBearing m_bearings[kKnownBearings];
};

template <class F> void FixHistory::walkBack(F&& visit) const
{
    if (!m_slots || m_newest < 0)
        return;
    std::int32_t index = m_newest;
    for (;;) {
        if (!visit(m_slots[static_cast<std::size_t>(index)]))
            return;
        --index;
        if (index < 0) {
            if (m_count < kCapacity)
                return;
            index = kCapacity - 1;
        }
        if (index == m_newest)
            return;
    }
}
