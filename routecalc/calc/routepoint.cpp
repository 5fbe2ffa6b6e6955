/*
 * Each create function allocates a RoutePoint, lets one add method append candidates, and hands
 * the object over as an IRoutePoint. Nearly all ways of adding go through candidateFor, which
 * snaps the point onto the given link's shape, or falls back to candidateNear and its search in
 * growing boxes. A candidate holds the position on the link, the first point of the shape as its
 * reference end, and the distance along the shape from that end. Reversing a shape before it is
 * measured is therefore how a direction of travel gets into a candidate.
 */
#include "routecalc/calc/routepoint.h"

#include "mapdata/storage/coordinates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// The group numbers of road elements, as the area query's range [from, to).
constexpr std::uint32_t kFirstRoadGroup = 1001;
constexpr std::uint32_t kRoadGroupsEnd = 1100;
// Half sizes of the boxes searched for the nearest link, in degrees.
constexpr float kSearchHalfSizes[] = { 0.005F, 0.05F, 0.5F, 1.0F };

// The point serves as its own reference end with offset 0, for cases where there is no segment to
// snap onto.
RoutePointCandidate pointOnly(FloatPoint p, std::int32_t link) { return { p.x, p.y, p.x, p.y, link, 0.0F }; }

FloatPoint middle(const FloatPoint& a, const FloatPoint& b)
{
    return { float((double(a.x) + double(b.x)) / 2.0), float((double(a.y) + double(b.y)) / 2.0) };
}

// How far a point that snaps onto an end of its link is moved along the
// link's end segment, in metres: off the end, and no farther.
constexpr double kEndClearance = 1.0;

// The point kEndClearance metres from `end` toward `other`, or the middle of
// the segment when it is shorter than twice that.
FloatPoint offTheEnd(const FloatPoint& end, const FloatPoint& other)
{
    const double length = geoDistance(end, other.x, other.y);
    // The negated test also sends a NaN length to the middle, and it keeps t at 0.5 or less. A 10
    // m segment gives t = 0.1; a 1.5 m one gives its middle, 0.75 m from either end.
    if (!(length >= 2.0 * kEndClearance))
        return middle(end, other);
    const double t = kEndClearance / length;
    return { float(double(end.x) + (double(other.x) - double(end.x)) * t),
        float(double(end.y) + (double(other.y) - double(end.y)) * t) };
}

RoutePointPtr adoptPoint(RoutePoint* point)
{
    return zeb::adopt<RoutePointPtr>(static_cast<IRoutePoint*>(point));
}

} // namespace

RoutePoint::RoutePoint(const EngineIntfPtr& mapAccess)
    : m_mapAccess(mapAccess)
{
}

// With several candidates the answer is -1, just as for a single one without a link; callers must
// then walk begin() to end().
std::int32_t RoutePoint::getLink() { return m_candidates.size() == 1 ? m_candidates.front().link : -1; }

FloatPoint RoutePoint::getPoint()
{
    if (m_candidates.size() != 1)
        return { 0.0F, 0.0F };
    return { m_candidates.front().x, m_candidates.front().y };
}

bool RoutePoint::readShape(std::int32_t id, std::vector<FloatPoint>& shape)
{
    // Cleared before the early return, so that without map access no points of an earlier read
    // remain.
    shape.clear();
    if (!m_mapAccess)
        return false;
    RetrievalEngine::MapElementHandle element;
    m_mapAccess->elementById(element, std::uint32_t(id));
    return element && element->shapePoints(shape);
}

RoutePointCandidate RoutePoint::snapToShape(
    FloatPoint point, std::span<const FloatPoint> shape, std::int32_t link)
{
    // At least two points are needed for a segment, and for shape[1] and shape[size - 2] further
    // down.
    if (shape.size() < 2)
        return pointOnly(point, link);
    FloatPoint best = shape.front();
    double bestDistance = geoDistance(best, point.x, point.y);
    for (std::size_t i = 1; i < shape.size(); ++i) {
        FloatPoint projection {};
        nearestPointOnSegment(point, projection, shape[i - 1], shape[i]);
        const double d = geoDistance(projection, point.x, point.y);
        // The strict comparison lets the earlier segment win a tie, as at a bend where two
        // segments share the nearest point.
        if (d < bestDistance) {
            best = projection;
            bestDistance = d;
        }
    }
    // A point on an end of the link (a crossing) is kept off it, by as
    // little as that takes, so that it still lies on this link.
    if (pointsEqual(best, shape.front()))
        best = offTheEnd(shape[0], shape[1]);
    else if (pointsEqual(best, shape.back()))
        best = offTheEnd(shape.back(), shape[shape.size() - 2]);
    // The offset is measured after the move off the end. On a straight 100 m link of one segment,
    // a point snapped to the front gets an offset of about 1, one snapped to the back about 99.
    return { best.x, best.y, shape.front().x, shape.front().y, link,
        float(travelledPolylineDistance(best, shape)) };
}

std::int32_t RoutePoint::findNearestLink(FloatPoint point)
{
    if (!m_mapAccess)
        return -1;
    FloatBox bounds {};
    m_mapAccess->boundingBox(bounds);
    // Points outside the open maps skip the box searches altogether; the negated form rejects NaN
    // coordinates too.
    if (!(bounds.lowerX <= point.x && point.x <= bounds.upperX && bounds.lowerY <= point.y
            && point.y <= bounds.upperY))
        return -1;
    std::vector<FloatPoint> shape;
    // The first box with a usable element ends the search, so the larger and costlier queries run
    // only where roads are sparse. For x = 10.0 the first box spans 9.995 to 10.005.
    for (const float half : kSearchHalfSizes) {
        const FloatBox box { point.x - half, point.y - half, point.x + half, point.y + half };
        RetrievalEngine::AreaElementIteratorHandle elements;
        m_mapAccess->elementsInBox(elements, box, kFirstRoadGroup, kRoadGroupsEnd);
        std::int32_t bestId = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (bool more = elements && elements->isValid(); more; more = elements->next()) {
            RetrievalEngine::MapElementHandle element;
            elements->current(element);
            if (!element)
                continue;
            const std::int32_t id = std::int32_t(element->id());
            // An id of -1 could not be told from "nothing found" after the loop.
            if (id == -1 || !element->shapePoints(shape))
                continue;
            const double d = distanceToPolyline(point, shape);
            if (d < bestDistance) {
                bestDistance = d;
                bestId = id;
            }
        }
        if (bestId != -1)
            return bestId;
    }
    return -1;
}

RoutePointCandidate RoutePoint::candidateNear(FloatPoint point)
{
    const std::int32_t link = findNearestLink(point);
    std::vector<FloatPoint> shape;
    // If the shape of the link found cannot be read, the candidate keeps the link id but stays at
    // the unsnapped point.
    if (link != -1 && readShape(link, shape))
        return snapToShape(point, shape, link);
    return pointOnly(point, link);
}

RoutePointCandidate RoutePoint::candidateFor(FloatPoint point, std::int32_t link)
{
    std::vector<FloatPoint> shape;
    if (link != -1 && readShape(link, shape)) {
        if (shape.size() >= 2) {
            m_kind = 1;
            return snapToShape(point, shape, link);
        }
        m_kind = 4;
        // A single-point element has no course to snap onto, so its own position, not the caller's
        // point, becomes the centre of the search.
        return candidateNear(shape.front());
    }
    // The kind tells which way was taken, not whether it succeeded: it is 2 even when the search
    // finds no link.
    m_kind = 2;
    return candidateNear(point);
}

void RoutePoint::addFromPositionRecord(const PositionRecord& record)
{
    // Kind 3 lasts only on the path that returns early below; candidateFor overwrites it with 1, 2
    // or 4.
    m_kind = 3;
    // A zero in either coordinate counts as no fix. The matched point then takes its place, and
    // the record's link is not used.
    const bool hasFix = record.Longitude != 0.0F && record.Latitude != 0.0F;
    const FloatPoint point = hasFix ? FloatPoint { record.Longitude, record.Latitude } : record.matchedPoint;
    std::vector<FloatPoint> shape;
    if (record.linkId != -1 && hasFix && readShape(record.linkId, shape)) {
        // The shape in the direction of travel: whichever end of the matched
        // segment comes first along the digitised shape says which way.
        for (const FloatPoint& p : shape) {
            if (pointsEqual(p, record.segmentStart))
                break;
            // With a shape A B C D and a matched segment from C to B, B is met first and equals
            // the segment's end, so the shape becomes D C B A. If neither end is found, the
            // digitised order stays.
            if (pointsEqual(p, record.segmentEnd)) {
                std::reverse(shape.begin(), shape.end());
                break;
            }
        }
        const FloatPoint matched = record.matchedPoint;
        // The matched point is taken as it is, without snapping; the offset is the distance from
        // the end where travel on this link began.
        m_candidates.push_back({ matched.x, matched.y, shape.front().x, shape.front().y, record.linkId,
            float(travelledPolylineDistance(matched, shape)) });
        return;
    }
    RoutePointCandidate candidate = candidateFor(point, hasFix ? record.linkId : -1);
    // A fix with a course and no matched street: the candidate's link is
    // taken in the direction nearer to the course.
    if (hasFix && record.CourseTolerance == 0 && candidate.link != -1 && readShape(candidate.link, shape)
        && shape.size() >= 2) {
        // At least 1, so that shape[i - 1] exists.
        const std::size_t i = std::max<std::size_t>(nearestSegmentIndex(point, shape), 1);
        const double along = geoBearing(shape[i - 1], shape[i]);
        double turn = std::fmod(std::fabs(along - double(record.Course)), 360.0);
        // Folds the difference into 0 to 180 degrees. Bearing 350 with course 10 gives 340, then
        // 20, and the shape stays; bearing 90 with course 300 gives 210, then 150, and it is
        // reversed.
        if (turn > 180.0)
            turn = 360.0 - turn;
        if (turn > 90.0) {
            std::reverse(shape.begin(), shape.end());
            // Snapping again moves the reference to the other end and recounts the offset from
            // there: 30 m along a 100 m link becomes 70 m.
            candidate = snapToShape(point, shape, candidate.link);
        }
    }
    m_candidates.push_back(candidate);
}

void RoutePoint::addFromElement(RetrievalEngine::IGeoMolecule& street, const HouseNumber& number)
{
    RetrievalEngine::MoleculePoint position;
    street.locateHouseNumber(position, number);
    const std::int32_t link = position.elementId == 0xFFFFFFFFU ? -1 : std::int32_t(position.elementId);
    m_candidates.push_back(candidateFor({ position.x, position.y }, link));
    // Only a point snapped onto the located link is renamed to 5 or 6; kinds 2 and 4 stay, to show
    // that the nearest link was searched instead.
    if (m_kind == 1)
        m_kind = number.number != 0 ? 6 : 5;
}

void RoutePoint::addFromElements(RetrievalEngine::AreaElementIterator& elements)
{
    std::vector<FloatPoint> shape;
    for (bool more = elements.isValid(); more; more = elements.next()) {
        RetrievalEngine::MapElementHandle element;
        elements.current(element);
        if (!element || !element->shapePoints(shape))
            continue;
        // The middle is taken by index, not by length. Two points give index 1, the last point,
        // which snapToShape then moves off the end.
        const FloatPoint middlePoint = shape[shape.size() / 2];
        m_candidates.push_back(candidateFor(middlePoint, std::int32_t(element->id())));
    }
}

void RoutePoint::addFromCoordinates(FloatPoint point, std::int32_t link)
{
    m_candidates.push_back(candidateFor(point, link));
}

void RoutePoint::addFromElementId(std::int32_t id)
{
    std::vector<FloatPoint> shape;
    // An unreadable element adds no candidate, so the route point stays empty with kind 0.
    if (readShape(id, shape))
        m_candidates.push_back(candidateFor(shape[shape.size() / 2], id));
}

RoutePointPtr createRoutePointFromPositionRecord(const PositionRecord& record, const EngineIntfPtr& mapAccess)
{
    auto* point = new (std::nothrow) RoutePoint(mapAccess);
    if (point)
        point->addFromPositionRecord(record);
    return adoptPoint(point);
}

RoutePointPtr createRoutePointFromElement(
    const RetrievalEngine::MoleculeHandle& street, const HouseNumber& number, const EngineIntfPtr& mapAccess)
{
    auto* point = new (std::nothrow) RoutePoint(mapAccess);
    // Without a street the result is a route point with no candidates, not an empty pointer.
    if (point && street)
        point->addFromElement(*street, number);
    return adoptPoint(point);
}

RoutePointPtr createRoutePointFromElements(
    RetrievalEngine::AreaElementIteratorHandle elements, const EngineIntfPtr& mapAccess)
{
    auto* point = new (std::nothrow) RoutePoint(mapAccess);
    if (point && elements)
        point->addFromElements(*elements);
    return adoptPoint(point);
}

RoutePointPtr createRoutePointFromCoordinates(
    FloatPoint where, std::int32_t link, const EngineIntfPtr& mapAccess)
{
    auto* point = new (std::nothrow) RoutePoint(mapAccess);
    if (point)
        point->addFromCoordinates(where, link);
    return adoptPoint(point);
}

RoutePointPtr createRoutePointFromElementId(std::int32_t id, const EngineIntfPtr& mapAccess)
{
    auto* point = new (std::nothrow) RoutePoint(mapAccess);
    if (point)
        point->addFromElementId(id);
    return adoptPoint(point);
}
