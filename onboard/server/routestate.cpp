/*
 * Matches positions against the current route. The search starts at the stored cursor and only
 * walks forward, so an element already passed is not found again until setRoute installs a fresh
 * cursor. The route lock guards the cursor and the result, and it is released before an event
 * fires.
 */
#include "onboard/server/routestate.h"

#include "foundation/geometry.h"

#include <cmath>
#include <vector>

namespace {

bool sameShapePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

} // namespace

// The first shape point equal to the segment's start, or to its end when counted from the back,
// decides; later matches are not tried. Points are compared exactly, so the position must carry
// unrounded shape coordinates. The bearing follows the shape's point order.
bool RouteState::onElement(ICalculatedRoute& walk, const PositionRecord& position)
{
    const RouteElement* element = walk.current();
    if (!element) {
        return false;
    }
    std::vector<FloatPoint> shape;
    if (!walk.getShape(RouteShapeKey { element->x, element->y, element->link }, shape) || shape.size() < 2) {
        return false;
    }
    const std::size_t n = shape.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double bearing = 0.0;
        if (sameShapePoint(shape[i], position.segmentStart)) {
            bearing = geoBearing(shape[i], shape[i + 1]);
        } else if (sameShapePoint(shape[n - 1 - i], position.segmentEnd)) {
            bearing = geoBearing(shape[n - 2 - i], shape[n - 1 - i]);
        } else {
            continue;
        }
        double difference = std::fabs(bearing - double(position.matchedCourse));
        // Bearings wrap at north: 359 against 2 gives 357, which becomes 3 and passes the limit of
        // 5.
        if (difference > 180.0) {
            difference = 360.0 - difference;
        }
        return difference < kMaxBearingDifference;
    }
    return false;
}

void RouteState::updatePosition(const PositionRecord& position)
{
    if (position.linkId == -1) {
        return;
    }
    if (sameShapePoint(position.matchedPoint, m_lastPosition.matchedPoint)) {
        return;
    }
    m_lastPosition = position;

    ScopedLockGuard route(m_routeLock);
    if (!m_cursor || !m_cursor->isValid()) {
        const bool destination = bool(m_result.destination());
        route.release();
        if (destination) {
            OffRoute.fire();
        }
        return;
    }
    RouteCursorPtr walk = m_cursor->cloneAtPosition();
    bool onRoute = false;
    if (walk) {
        // Skips to the first element with the position's id, then tries only the unbroken run of
        // elements sharing it.
        while (walk->isValid() && walk->current()->link != position.linkId) {
            walk->next();
        }
        while (walk->isValid() && walk->current()->link == position.linkId) {
            if (onElement(*walk, position)) {
                onRoute = true;
                break;
            }
            walk->next();
        }
    }
    if (onRoute) {
        // The state keeps its own copy because the handlers receive walk and may advance it.
        RouteCursorPtr at = walk->cloneAtPosition();
        if (at) {
            m_cursor = at;
        }
    }
    route.release();
    if (onRoute) {
        RoutePosition event { walk, position };
        OnRoute.fire(event);
    } else {
        OffRoute.fire();
    }
}

void RouteState::setRoute(const RouteCalcResult& result)
{
    RouteCursorPtr cursor = result.route() ? result.route()->clone() : RouteCursorPtr();
    ScopedLockGuard route(m_routeLock);
    m_result = result;
    m_cursor = cursor;
}

RouteCursorPtr RouteState::getCursor()
{
    ScopedLockGuard route(m_routeLock);
    return m_cursor ? m_cursor->cloneAtPosition() : RouteCursorPtr();
}

RoutePointPtr RouteState::getDestination()
{
    ScopedLockGuard route(m_routeLock);
    return m_result.destination();
}

RouteCalcResult RouteState::getResult()
{
    ScopedLockGuard route(m_routeLock);
    return m_result;
}
