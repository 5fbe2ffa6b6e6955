/*
 * Snaps GPS fixes to streets and, when one is set, to a route. match() loads the streets around
 * the newest fix, weighs pairs of a near street and a near route segment, and pushes the outcome
 * into a ring that position() and lastEntry() read. That history feeds back: it decides whether a
 * fix is usable, whether streets are used at all, and whether a jump or a new street is accepted.
 * Distances are scaled by the box loadMap framed last, so loadMap must run before anything is
 * measured. No method here takes a lock, so callers must serialise their calls.
 */
#include "positioning/mapmatcher.h"

#include "positioning/gpsprotocol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The element types of streets: [1001, 1101).
constexpr std::uint32_t kFirstStreetType = 1001;
// Exclusive: 1100 is the last type loaded.
constexpr std::uint32_t kStreetTypesEnd = 1101;
// Route segments considered around the last matched route link.
constexpr std::size_t kRouteWindow = 16;
constexpr std::size_t kRouteWindowBefore = 4;

// The direction sits in bits 9 and 10 of the attribute word: 0x200 gives 1 and 0x600 gives 3.
std::int32_t directionCode(std::uint32_t attributes)
{
    return static_cast<std::int32_t>((attributes >> 9) & 3U);
}

bool hasEmptyPosition(const GpsFix& fix) { return isEmptyPosition(fix.Longitude, fix.Latitude); }

FloatPoint positionOf(const GpsFix& fix) { return { fix.Longitude, fix.Latitude }; }

} // namespace

// The codes 1 and 3 are relative to the order of the ends, so both must change together; swapping
// the ends alone would make correctedBearing apply the code the wrong way round. Codes 0 and 2
// stay, and a second call restores the segment.
void RoadSegment::reverse()
{
    std::swap(start, end);
    if (direction == 1)
        direction = 3;
    else if (direction == 3)
        direction = 1;
}

// When the allocation fails the history simply stays empty: push does nothing and newestEntry
// gives null, so matching goes on without a memory.
FixHistory::FixHistory()
    : m_slots(new (std::nothrow) HistoryEntry[kCapacity])
{
}

void FixHistory::push(const HistoryEntry& entry)
{
    if (!m_slots)
        return;
    ++m_newest;
    // Past the last slot the ring wraps onto slot 0, the oldest entry. Pointers into the history
    // are therefore good only until the next push, which may overwrite the entry they point to.
    if (m_newest >= kCapacity) {
        m_newest = 0;
        m_count = kCapacity;
    } else if (m_count < kCapacity) {
        ++m_count;
    }
    m_slots[static_cast<std::size_t>(m_newest)] = entry;
}

void FixHistory::clear()
{
    m_count = 0;
    m_newest = -1;
}

const HistoryEntry* FixHistory::newestEntry() const
{
    if (!m_slots || m_newest < 0)
        return nullptr;
    return &m_slots[static_cast<std::size_t>(m_newest)];
}

void SegmentList::clear()
{
    m_segments.clear();
    changed();
}

// Appends to the list, so loadMap clears it first. An element of n points gives up to n - 1
// segments, all carrying the element's id; false means that the box held no usable street.
bool MapSegmentList::load(const FloatBox& box)
{
    if (!m_engine)
        return false;
    RetrievalEngine::AreaElementIteratorHandle elements;
    m_engine->elementsInBox(elements, box, kFirstStreetType, kStreetTypesEnd);
    for (bool more = elements && elements->isValid(); more; more = elements->next()) {
        RetrievalEngine::MapElementHandle element;
        elements->current(element);
        if (!element)
            continue;
        const std::uint32_t points = element->pointCount();
        if (points < 2)
            continue;
        const std::int32_t id = static_cast<std::int32_t>(element->id());
        const std::int32_t direction = directionCode(element->attributeWord());
        FloatPoint previous = element->point(0);
        for (std::uint32_t k = 1; k < points; ++k) {
            const FloatPoint p = element->point(k);
            // Repeated points are skipped because a segment without length has no bearing. The
            // previous point moves on only with a real segment, so the chain has no gaps.
            if (p.x != previous.x || p.y != previous.y) {
                add({ id, previous, p, direction });
                previous = p;
            }
        }
    }
    return !empty();
}

void RouteSegmentList::clearRoute()
{
    clear();
    m_firstOfLink.clear();
}

void RouteSegmentList::addRouteSegment(const RoadSegment& segment)
{
    // Must come before add: the size is then the index the new segment will get. try_emplace keeps
    // the first index when a link has several segments or the route uses it again.
    m_firstOfLink.try_emplace(segment.linkId, m_segments.size());
    add(segment);
}

// Gives -1 for a link that is not on the route, which evaluatePair uses as its test for being on
// it.
std::int64_t RouteSegmentList::firstOfLink(std::int32_t linkId) const
{
    const auto found = m_firstOfLink.find(linkId);
    return found == m_firstOfLink.end() ? -1 : static_cast<std::int64_t>(found->second);
}

MapMatcher::MapMatcher(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine)
    : m_engine(engine)
    , m_mapSegments(engine)
{
}

// The smaller angle between two courses of 0 to 360: 350 and 10 differ by 340, which becomes 20.
// Courses outside that range could give a negative result.
std::int32_t MapMatcher::courseDifference(std::int32_t a, std::int32_t b)
{
    std::int32_t d = std::abs(a - b);
    if (d > 180)
        d = 360 - d;
    return d;
}

std::int32_t MapMatcher::rawBearing(const RoadSegment& segment)
{
    return static_cast<std::int32_t>(geoBearing(segment.start, segment.end));
}

// Looks the bearing up in a table with one slot per hash value, where a collision just overwrites
// the slot. A negative value marks a slot as unfilled, so a negative result is returned but not
// stored. Although const, the method writes the table.
std::int32_t MapMatcher::bearing(const RoadSegment& segment) const
{
    std::uint32_t words[4];
    std::memcpy(&words[0], &segment.start.x, 4);
    std::memcpy(&words[1], &segment.start.y, 4);
    std::memcpy(&words[2], &segment.end.x, 4);
    std::memcpy(&words[3], &segment.end.y, 4);
    std::uint32_t h = 2166136261U;
    for (const std::uint32_t w : words)
        h = (h ^ w) * 16777619U;
    KnownBearing& known = m_bearings[(h ^ (h >> 16)) % kKnownBearings];
    // Compared bit for bit: the bearing depends on nothing but the ends.
    if (known.value >= 0 && std::memcmp(&known.start, &segment.start, sizeof(FloatPoint)) == 0
        && std::memcmp(&known.end, &segment.end, sizeof(FloatPoint)) == 0)
        return known.value;
    const std::int32_t value = rawBearing(segment);
    if (value >= 0) {
        known.start = segment.start;
        known.end = segment.end;
        known.value = value;
    }
    return value;
}

// Moves the bearing into the half circle that the ends' longitudes call for, 180 to 360 going west
// and 0 to 180 going east, then turns it round for direction 3 when m_directionMode is 0. Going
// west, 60 becomes 240, and with direction 3 it is 60 again. A segment along a meridian gives 360
// northwards and 180 southwards, whatever its direction code.
std::int32_t MapMatcher::correctedBearing(const RoadSegment& segment) const
{
    std::int32_t b = bearing(segment);
    const bool against = m_directionMode == 0 && segment.direction == 3;
    if (segment.end.x < segment.start.x) {
        if (b < 180)
            b += 180;
        if (against && b > 180)
            return b - 180;
        return b;
    }
    if (segment.end.x > segment.start.x) {
        if (b > 180)
            b -= 180;
        if (against && b < 180)
            return b + 180;
        return b;
    }
    if (segment.end.x == segment.start.x)
        return segment.end.y > segment.start.y ? 360 : 180;
    return b; // a NaN coordinate
}

// Scales degrees linearly by the frame, each axis by its own span, which avoids trigonometry for
// every segment. With a frame of 1000 metres spanning 0.01 degrees, a difference of 0.002 degrees
// counts as 200 metres. The result is truncated to whole metres.
std::int32_t MapMatcher::frameDistance(const FloatPoint& p, const FloatPoint& q) const
{
    const float metres = static_cast<float>(m_frameMetres);
    const float dx = (q.x - p.x) * metres / (m_frame.upperX - m_frame.lowerX);
    const float dy = (q.y - p.y) * metres / (m_frame.upperY - m_frame.lowerY);
    return gpsprotocol::truncSaturate<std::int32_t>(std::sqrt(dx * dx + dy * dy));
}

// Frames a square of the given side centred on the position. An empty position leaves the list
// empty and the previous frame in force.
bool MapMatcher::loadMap(const FloatPoint& at, std::int64_t metres)
{
    m_mapSegments.clear();
    if (isEmptyPosition(at.x, at.y))
        return false;
    const std::int64_t half64 = metres / 2;
    const std::int32_t half
        = static_cast<std::int32_t>(std::min<std::int64_t>(half64, std::numeric_limits<std::int32_t>::max()));
    const FloatPoint lower = metresToDegrees(at.x, at.y, -half, -half);
    const FloatPoint upper = metresToDegrees(at.x, at.y, half, half);
    const FloatBox box { lower.x, lower.y, upper.x, upper.y };
    m_mapSegments.setBox(box);
    // The frame is set before the load, so distances have a scale even when the area turns out to
    // hold no street; detectJump still measures then.
    m_frame = box;
    m_frameMetres = metres;
    return m_mapSegments.load(box);
}

// Gives the segment with the given rank by distance inside the window, counting from 0, and false
// past the end. The distances are kept with the list and rebuilt when the position, the list's
// version or the window changes. The caller receives a copy, so evaluatePair can reverse a street
// without touching the list.
bool MapMatcher::nearest(SegmentList& list, std::size_t windowStart, std::size_t windowEnd, std::size_t index,
    const FloatPoint& at, SegmentDistance& out)
{
    std::unique_ptr<SegmentDistanceList>& sorted = list.distances();
    if (!sorted) {
        sorted.reset(new (std::nothrow) SegmentDistanceList);
        if (!sorted)
            return false;
    }
    SegmentDistanceList& d = *sorted;
    if (!d.built || d.at.x != at.x || d.at.y != at.y || d.builtForVersion != list.version()
        || d.windowStart != windowStart || d.windowEnd != windowEnd) {
        d.at = at;
        d.builtForVersion = list.version();
        d.windowStart = windowStart;
        d.windowEnd = windowEnd;
        d.built = true;
        d.sorted = 0;
        d.items.clear();
        d.items.reserve(windowEnd - windowStart);
        const std::vector<RoadSegment>& segments = list.segments();
        for (std::size_t k = windowStart; k < windowEnd; ++k) {
            const RoadSegment& s = segments[k];
            FloatPoint onSegment {};
            nearestPointOnSegment(at, onSegment, s.start, s.end);
            d.items.push_back({ s, frameDistance(at, onSegment), k });
        }
    }
    if (index >= d.items.size())
        return false;
    if (index >= d.sorted) {
        // A cycle asks for the nearest few of a list that may hold a whole
        // route: sort only as far as asked, a window at a time.
        constexpr std::size_t kSortStep = 16;
        // The first d.sorted items are final, as each pass picks the smallest of the remaining
        // ones: rank 0 sorts 16 items, and rank 16 extends that to 32. Equal distances are ordered
        // by list index, so the result doesn't depend on how the sort moves items.
        const std::size_t upTo = std::min(d.items.size(), std::max(index + 1, d.sorted + kSortStep));
        std::partial_sort(d.items.begin() + static_cast<std::ptrdiff_t>(d.sorted),
            d.items.begin() + static_cast<std::ptrdiff_t>(upTo), d.items.end(),
            [](const SegmentDistance& a, const SegmentDistance& b) {
                return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
            });
        d.sorted = upTo;
    }
    out = d.items[index];
    return true;
}

bool MapMatcher::nearestMap(std::size_t index, const FloatPoint& at, SegmentDistance& out)
{
    return nearest(m_mapSegments, 0, m_mapSegments.size(), index, at, out);
}

// Limits the search to the surroundings of the link matched last, so a distant part of a long
// route can't win. If that link starts at segment 10 the window is 6 to 21; if it starts at 2 the
// window is 0 to 15. Without a current link, or with one that is not on the route, the window is
// the whole route.
void MapMatcher::routeWindow(std::size_t& start, std::size_t& end) const
{
    start = 0;
    end = m_routeSegments.size();
    if (m_routeSegments.currentRouteLinkId == -1)
        return;
    const std::int64_t k = m_routeSegments.firstOfLink(m_routeSegments.currentRouteLinkId);
    if (k < 0)
        return;
    start = static_cast<std::size_t>(k) >= kRouteWindowBefore
        ? static_cast<std::size_t>(k) - kRouteWindowBefore
        : 0;
    end = std::min(start + kRouteWindow, m_routeSegments.size());
}

bool MapMatcher::nearestRoute(std::size_t index, const FloatPoint& at, SegmentDistance& out)
{
    std::size_t start = 0;
    std::size_t end = 0;
    routeWindow(start, end);
    return nearest(m_routeSegments, start, end, index, at, out);
}

// Reports the window of the last nearestRoute call, not the one the next call would use; 0 before
// any distances exist.
std::size_t MapMatcher::routeWindowStart() const
{
    const auto& d = const_cast<RouteSegmentList&>(m_routeSegments).distances();
    return d ? d->windowStart : 0;
}

std::size_t MapMatcher::routeWindowEnd() const
{
    const auto& d = const_cast<RouteSegmentList&>(m_routeSegments).distances();
    return d ? d->windowEnd : 0;
}

// Not a pure query: when the current link is that of the last segment, or there is no route, it
// also clears the current link, and routeWindow then covers the whole route.
bool MapMatcher::routeFinished()
{
    if (m_routeSegments.empty()
        || m_routeSegments.segments().back().linkId == m_routeSegments.currentRouteLinkId) {
        m_routeSegments.currentRouteLinkId = -1;
        return true;
    }
    return false;
}

const HistoryEntry* MapMatcher::lastMatchedEntry() const
{
    const HistoryEntry* found = nullptr;
    m_history.walkBack([&](const HistoryEntry& e) {
        if (e.matched && !e.entry.candidates().empty()) {
            found = &e;
            return false;
        }
        return true;
    });
    return found;
}

// Checks the first n matched entries that walkBack offers; unmatched ones are passed over and
// don't count. A negative distance counts as too far. With no matched entry the answer is true, so
// a new matcher starts out using the streets.
bool MapMatcher::recentWithin(std::int32_t n, std::int32_t maxDistance) const
{
    bool within = true;
    std::int32_t seen = 0;
    m_history.walkBack([&](const HistoryEntry& e) {
        if (seen >= n)
            return false;
        if (!e.matched || e.entry.candidates().empty())
            return true;
        ++seen;
        const std::int32_t d = e.entry.candidates().front().distance;
        if (d < 0 || d > maxDistance) {
            within = false;
            return false;
        }
        return true;
    });
    return within;
}

bool MapMatcher::movedBefore(std::int32_t minSpeed) const
{
    bool moved = false;
    m_history.walkBack([&](const HistoryEntry& e) {
        if (e.matched && !e.entry.candidates().empty() && e.entry.candidates().front().speed > minSpeed) {
            moved = true;
            return false;
        }
        return true;
    });
    return moved;
}

// The order of the tests matters. A missing or poor HDOP rejects the fix before anything else; the
// first fix with satellites after one without is then accepted even when slow. A slow fix after
// earlier movement is refused, so evaluatePair repeats the last match and a standing vehicle
// doesn't wander between streets.
bool MapMatcher::usableFix(const GpsFix& fix) const
{
    if (fix.HDOP < 0.0F)
        return false;
    if (fix.HDOP > static_cast<float>(m_parameters.MaxValidGpsHdop))
        return false;
    if (m_lastSatellites == 0 && fix.Satellites >= 1)
        return true;
    if (fix.Speed > m_parameters.MinGpsSpeed)
        return true;
    if (movedBefore(m_parameters.MinGpsSpeed) && !hasEmptyPosition(fix))
        return false;
    return true;
}

// Works on the caller's copy of the street, whose ends may come back swapped; evaluatePair hands
// them to the candidate in that order. At or below MinGpsSpeed nothing is turned, as the fix's
// course is not consulted.
std::int32_t MapMatcher::courseOnStreet(RoadSegment& street, const GpsFix& fix) const
{
    if (fix.Speed > m_parameters.MinGpsSpeed) {
        const std::int32_t c1 = correctedBearing(street);
        const std::int32_t c0 = bearing(street);
        if (courseDifference(c1, c0) > 90)
            street.reverse();
        if (courseDifference(fix.Course, c1) > 90)
            street.reverse();
    }
    return correctedBearing(street);
}

// The route's bearing sets the expected course, unless a moving fix deviates from it by more than
// MaxCourseDiff; then the fix's own course does. The street is turned when it runs more than 90
// degrees away from that course.
std::int32_t MapMatcher::courseWithRoute(
    const RoadSegment& route, RoadSegment& street, const GpsFix& fix) const
{
    std::int32_t c = bearing(route);
    if (fix.Speed > m_parameters.MinGpsSpeed && courseDifference(c, fix.Course) > m_parameters.MaxCourseDiff)
        c = fix.Course;
    if (courseDifference(c, bearing(street)) > 90)
        street.reverse();
    return correctedBearing(street);
}

// Fills the candidate for street rank i and route rank j and returns a code for weigh: 1 raw fix,
// unusable and nothing to repeat; 2 last match repeated; 3 street without a route; 4 street on the
// route; 5 street about as far away as the route; 6 street away from the route; 7 raw fix because
// no street was found or recent matches lay too far from one.
std::int32_t MapMatcher::evaluatePair(
    std::size_t i, std::size_t j, const GpsFix& fix, const CycleState& cycle, MatchCandidate& candidate)
{
    if (!cycle.usable) {
        if (cycle.lastMatched) {
            candidate = cycle.lastMatched->entry.candidates().front();
            candidate.speed = fix.Speed;
            return 2;
        }
        candidate = MatchCandidate::raw(fix);
        return 1;
    }
    const FloatPoint at = positionOf(fix);
    SegmentDistance street;
    if (!nearestMap(i, at, street)) {
        candidate = MatchCandidate::raw(fix);
        return 7;
    }
    RoadSegment& s = street.segment;
    SegmentDistance route;
    const bool routeUsable = nearestRoute(j, at, route) && !routeFinished();
    std::int32_t code = 3;
    bool onRoute = false;
    std::int64_t onRouteIndex = -1;
    if (routeUsable) {
        onRouteIndex = m_routeSegments.firstOfLink(s.linkId);
        onRoute = onRouteIndex >= 0 && !routeFinished();
        if (onRoute)
            code = 4;
        else if (std::abs(static_cast<std::int64_t>(street.distance) - route.distance)
            < m_parameters.MaxDistRouteToStreet)
            code = 5;
        else
            code = 6;
    }
    std::int32_t course = 0;
    if (code == 3) {
        course = courseOnStreet(s, fix);
    } else {
        course = courseWithRoute(route.segment, s, fix);
        if (onRoute) {
            const RoadSegment& on = m_routeSegments.segments()[static_cast<std::size_t>(onRouteIndex)];
            // The street belongs to a route link but runs against the route there, so it loses the
            // bonus of code 4 and gets the smaller one of code 6. The comparison uses the link's
            // first route segment.
            if (courseDifference(course, bearing(on)) > 120) {
                onRoute = false;
                code = 6;
            }
        }
    }
    // Must follow the course calculation, which may have swapped the ends of s.
    candidate = MatchCandidate::street(s.linkId, s.start, s.end, at);
    candidate.course = static_cast<std::int16_t>(course);
    if (!cycle.recentOnMap) {
        candidate = MatchCandidate::raw(fix);
        // The raw candidate still records how far the street is. recentWithin reads these
        // distances later, so street matching resumes once enough fixes lie near streets again.
        candidate.distance = street.distance;
        if (candidate.speed <= m_parameters.MinGpsSpeed)
            candidate.course = static_cast<std::int16_t>(course);
        return 7;
    }
    candidate.distance = street.distance;
    candidate.speed = fix.Speed;
    candidate.onRoute = onRoute ? 1 : 0;
    return code;
}

// Sets the weight and tells whether the candidate enters the list. A repeated match keeps the
// weight it already had, and code 7 enters whatever its weight; the others need more than 30.
bool MapMatcher::weigh(MatchCandidate& candidate, std::int32_t code, const GpsFix& fix) const
{
    if (code <= 1) {
        candidate.weight = 0;
        return false;
    }
    if (code == 2)
        return true;
    std::int64_t base = 10;
    if (candidate.linkId != -1) {
        base = 100;
        const std::int32_t d
            = fix.Speed > m_parameters.MinGpsSpeed ? courseDifference(fix.Course, candidate.course) : 0;
        // Below MaxCourseDiff the full 100 stays. From there on, a difference under 90 gives 75,
        // one from 90 to 109 gives 50, and more gives 25.
        if (d >= m_parameters.MaxCourseDiff)
            base = d < 90 ? 75 : d < 110 ? 50 : 25;
    }
    std::int64_t weight = base;
    if (candidate.distance >= 0) {
        // Every two metres beyond TolDistQuality cost one point, and a nearer street gains in the
        // same way. With a tolerance of 20, a street 60 metres away and a base of 100 give 80;
        // code 4 then makes it 105. The floor of 0 comes before the bonus, so a distant street on
        // the route ends at 25 and is still dropped.
        weight = base - (static_cast<std::int64_t>(candidate.distance) - m_parameters.TolDistQuality) / 2;
        if (weight < 0)
            weight = 0;
    }
    if (code == 4)
        weight += 25;
    else if (code == 5)
        weight += 15;
    else if (code == 6)
        weight += 5;
    candidate.weight
        = static_cast<std::int32_t>(std::min<std::int64_t>(weight, std::numeric_limits<std::int32_t>::max()));
    return code == 7 || candidate.weight > 30;
}

// Derives the speed from the way between the last matched point and this one. The factors 3600 and
// 1000 turn metres per second into kilometres per hour: 50 metres in 2 seconds give 90. Without an
// earlier match or with equal times the speed stays as it was.
void MapMatcher::recalculateSpeed(MatchCandidate& candidate, const GpsFix& fix) const
{
    const HistoryEntry* last = lastMatchedEntry();
    if (!last)
        return;
    const std::int64_t d
        = frameDistance(last->entry.candidates().front().matchedPoint, candidate.matchedPoint);
    const std::int64_t t = std::llabs(static_cast<std::int64_t>(last->entry.fix().TimeUTC) - fix.TimeUTC);
    if (t > 0)
        candidate.speed
            = gpsprotocol::truncSaturate<std::int16_t>(static_cast<double>(d * 3600 / (t * 1000)));
}

// Must run before the current entry is pushed, since the history it consults has to end with the
// previous cycle. Weighs every pair, then leaves the best candidate in front, where the other
// methods look for it.
void MapMatcher::evaluateCandidates(HistoryEntry& current)
{
    const GpsFix& fix = current.entry.fix();
    // What the history says does not change while the pairs are evaluated.
    CycleState cycle;
    cycle.usable = usableFix(fix);
    cycle.lastMatched = lastMatchedEntry();
    cycle.recentOnMap = recentWithin(static_cast<std::int32_t>(std::min<std::int64_t>(
                                         2LL * m_parameters.NumberNonDigitized, FixHistory::kCapacity)),
        m_parameters.MaxDistToNonDigitized);

    std::vector<MatchCandidate> list;
    const std::size_t nMap = std::min<std::size_t>(
        static_cast<std::size_t>(m_parameters.NumberMapSegmentCheck), m_mapSegments.size());
    const std::size_t nRoute = static_cast<std::size_t>(m_parameters.NumberRouteSegmentCheck);
    // Without a usable route every j gives the same street again; the removal of repeated links
    // below takes care of that.
    for (std::size_t i = 0; i < nMap; ++i) {
        for (std::size_t j = 0; j < nRoute; ++j) {
            MatchCandidate candidate;
            const std::int32_t code = evaluatePair(i, j, fix, cycle, candidate);
            if (weigh(candidate, code, fix))
                list.push_back(candidate);
        }
    }
    // No pair was good enough, or no street was loaded: the raw fix becomes the only candidate.
    if (list.empty()) {
        MatchCandidate raw = MatchCandidate::raw(fix);
        raw.percent = 100;
        list.push_back(raw);
    } else {
        // Streets that meet where the fix lies weigh the same whenever their
        // courses are all within MaxCourseDiff of the fix's: the one that
        // runs nearest the course of a moving fix is the street driven on,
        // not the one loaded first. Otherwise equal weights keep their order.
        const bool moving = fix.Speed > m_parameters.MinGpsSpeed;
        const auto turn
            = [&](const MatchCandidate& c) { return moving ? courseDifference(fix.Course, c.course) : 0; };
        std::stable_sort(list.begin(), list.end(), [&](const MatchCandidate& a, const MatchCandidate& b) {
            return a.weight != b.weight ? a.weight > b.weight : turn(a) < turn(b);
        });
        std::vector<MatchCandidate> unique;
        unique.reserve(list.size());
        // The list is sorted by now, so the first candidate met for a link is its best one.
        for (const MatchCandidate& c : list) {
            const bool seen = std::any_of(
                unique.begin(), unique.end(), [&](const MatchCandidate& u) { return u.linkId == c.linkId; });
            if (!seen)
                unique.push_back(c);
        }
        list.swap(unique);
        if (m_parameters.GenStatForAltStreets) {
            std::int64_t sum = 0;
            for (const MatchCandidate& c : list)
                sum += c.weight > 0 ? c.weight : 0;
            for (MatchCandidate& c : list) {
                // Shares are rounded down and need not add up to 100: weights of 100 and 60 give
                // 62 and 37.
                if (c.weight > 0 && sum > 0)
                    c.percent = static_cast<std::int32_t>(static_cast<std::int64_t>(c.weight) * 100 / sum);
            }
        }
    }
    // Centres the route window of the next cycle. A link that is not on the route makes
    // routeWindow fall back to the whole route.
    m_routeSegments.currentRouteLinkId = list.front().linkId;
    // A fix without a position stays unmatched and without candidates, so later searches for the
    // last match pass over it.
    if (!hasEmptyPosition(fix)) {
        current.entry.appendCandidates(list.data(), list.data() + list.size());
        if (m_parameters.ReCalcSpeed)
            recalculateSpeed(current.entry.candidates().front(), fix);
        current.matched = 1;
    }
}

// A jump is a move of more than TolDistQuality since the previous fix whose derived speed is at
// least five times the reported one, such as 250 against 50; with a reported speed of 0 any
// derived speed will do. It works on a copy, so the candidate's own speed is untouched.
bool MapMatcher::detectJump(const HistoryEntry& current)
{
    bool jump = false;
    const GpsFix& fix = current.entry.fix();
    if (!current.entry.candidates().empty() && m_previousFix.Longitude != 0.0F
        && m_previousFix.Latitude != 0.0F) {
        MatchCandidate copy = current.entry.candidates().front();
        if (frameDistance(positionOf(m_previousFix), positionOf(fix)) > m_parameters.TolDistQuality) {
            recalculateSpeed(copy, fix);
            if (fix.Speed == 0)
                jump = copy.speed > 0;
            else
                jump = static_cast<float>(copy.speed) / static_cast<float>(fix.Speed) >= 5.0F;
        }
    }
    // Moves on even after a jump. When the receiver really is at the new place, the next fix lies
    // close to this one and is accepted.
    m_previousFix = fix;
    return jump;
}

// Only the last fix is matched. The earlier ones enter the history without candidates, which keeps
// them out of every search for a matched entry.
bool MapMatcher::match(const std::vector<GpsFix>& fixes)
{
    if (fixes.empty())
        return false;
    for (std::size_t k = 0; k + 1 < fixes.size(); ++k) {
        if (hasEmptyPosition(fixes[k]))
            continue;
        HistoryEntry earlier;
        earlier.entry.setFix(fixes[k]);
        m_history.push(earlier);
    }
    HistoryEntry current;
    current.entry.setFix(fixes.back());
    const FloatPoint at = positionOf(fixes.back());
    // Widens the area until it holds a street: an AreaSize of 500 tries 500, 1000, 1500 metres and
    // so on. If all tries fail the list is empty and the raw fix is used.
    for (std::int64_t k = 1; k <= m_parameters.MaxTryMapDataLoad; ++k) {
        if (loadMap(at, static_cast<std::int64_t>(m_parameters.AreaSize) * k))
            break;
    }
    evaluateCandidates(current);
    const bool jump = detectJump(current);
    const HistoryEntry* last = lastMatchedEntry();
    if (jump && last) {
        // Copies the whole earlier entry, fix included, so position() stays where it was instead
        // of following the jump.
        current = *last;
    } else if (m_routeSegments.empty() && last && !current.entry.candidates().empty()) {
        const std::int32_t bestLink = current.entry.candidates().front().linkId;
        // Without a route, a new street must win twice before it is shown. The first time the old
        // entry is repeated with the new link noted as pending; if the same link wins in the next
        // cycle it matches the note and is accepted. This stops the position from flickering at
        // junctions.
        if (last->entry.candidates().front().linkId != bestLink && last->pendingLinkId != bestLink) {
            current = *last;
            current.pendingLinkId = bestLink;
        }
    }
    // Comes last: last points into the ring, and this push may overwrite its slot.
    m_history.push(current);
    m_lastSatellites = fixes.back().Satellites;
    return true;
}

// May give a repeated earlier entry when match() held back a jump or a new street; before the
// first push the record is a default one.
PositionRecord MapMatcher::position()
{
    const HistoryEntry* newest = m_history.newestEntry();
    if (!newest)
        return PositionRecord {};
    return toPositionRecord(newest->entry);
}

bool MapMatcher::lastEntry(MatchEntry& out)
{
    const HistoryEntry* newest = m_history.newestEntry();
    if (!newest)
        return false;
    out.setFix(newest->entry.fix());
    out.candidates() = newest->entry.candidates();
    return true;
}

void MapMatcher::readParameters(const WCHAR* fileName) { readSnapingParameters(m_parameters, fileName); }

bool MapMatcher::writeHistory(const WCHAR* fileName)
{
    // Writes the newest position only, not the entries of the ring.
    writeGpsHistory(position(), fileName);
    return true;
}

bool MapMatcher::readHistory(const WCHAR* fileName)
{
    (void)readGpsHistory(fileName);
    return true;
}

// Reads the cursor from where it stands and leaves it advanced. Elements without a shape of at
// least two points are left out. A null route just clears the old one, after which match() works
// on streets alone.
void MapMatcher::setRoute(const RouteCursorPtr& route)
{
    m_routeSegments.clearRoute();
    if (!route)
        return;
    std::vector<FloatPoint> shape;
    while (route->isValid()) {
        const RouteElement* element = route->current();
        if (!element)
            break;
        const RouteShapeKey key { element->x, element->y, element->link };
        shape.clear();
        if (route->getShape(key, shape) && shape.size() >= 2) {
            const std::int32_t direction = directionCode(element->attributes);
            // A shape of n points gives n - 1 segments, added in travel order; routeFinished
            // relies on the last one belonging to the route's final link.
            for (std::size_t k = 0; k + 1 < shape.size(); ++k)
                m_routeSegments.addRouteSegment({ element->link, shape[k], shape[k + 1], direction });
        }
        if (!route->next())
            break;
    }
}

// Drops the route as well, so setRoute must be called again before fixes can be matched to one.
void MapMatcher::reset()
{
    m_history.clear();
    m_mapSegments.clear();
    m_routeSegments.clearRoute();
}
