/*
 * Turns a list of street ids into a route cursor in three passes: read all shapes, turn them so
 * that each begins where the one before ends, then build the elements. All streets are read first
 * because the first one's direction depends on the second. A single street keeps its stored
 * direction.
 */
#include "testsupport/routecalc/streetroute.h"

#include "testsupport/routecalc/routefixture.h"

#include <algorithm>

namespace testsupport {

namespace {

// Exact comparison without tolerance: streets meet only where their end points have identical
// coordinates.
bool same(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// The direction code sits in bits 9 and 10. Codes 1 and 3 change places, so 0x200 becomes 0x600,
// while 0, 2 and all other bits stay.
std::uint32_t turnedDirection(std::uint32_t attributes)
{
    const std::uint32_t code = (attributes >> 9) & 3U;
    const std::uint32_t turned = code == 1 ? 3 : code == 3 ? 1 : code;
    return (attributes & ~(3U << 9)) | (turned << 9);
}

} // namespace

RouteCursorPtr routeFromStreets(RetrievalEngine::IRetrievalEngine& engine,
    const std::vector<std::uint32_t>& ids, double speedKmh, std::string* error)
{
    struct Street {
        std::vector<FloatPoint> shape;
        std::uint32_t attributes = 0;
    };
    std::vector<Street> streets;
    for (const std::uint32_t id : ids) {
        RetrievalEngine::MapElementHandle element;
        engine.elementById(element, id);
        Street s;
        // A shape needs two points, since its first and last are taken as the street's ends.
        if (!element || !element->shapePoints(s.shape) || s.shape.size() < 2) {
            if (error)
                *error = "element " + std::to_string(id) + " not found";
            return {};
        }
        s.attributes = element->attributeWord();
        streets.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < streets.size(); ++i) {
        Street& s = streets[i];
        bool turn = false;
        // The first street has none before it, so it looks ahead and is turned when its end
        // touches neither end of the second. If its start does not touch either, the next round
        // reports the error.
        if (i == 0 && streets.size() > 1) {
            const Street& next = streets[1];
            turn = !same(s.shape.back(), next.shape.front()) && !same(s.shape.back(), next.shape.back());
        } else if (i > 0) {
            // The previous street already has its final direction here, so the loop must run in
            // order.
            const FloatPoint& end = streets[i - 1].shape.back();
            turn = !same(s.shape.front(), end);
            if (turn && !same(s.shape.back(), end)) {
                if (error)
                    *error = "elements " + std::to_string(ids[i - 1]) + " and " + std::to_string(ids[i])
                        + " do not meet";
                return {};
            }
        }
        // Shape and direction code change together; otherwise a one-way street would point against
        // its own shape.
        if (turn) {
            std::reverse(s.shape.begin(), s.shape.end());
            s.attributes = turnedDirection(s.attributes);
        }
    }
    if (streets.size() > 1 && !same(streets[0].shape.back(), streets[1].shape.front())) {
        if (error)
            *error = "elements " + std::to_string(ids[0]) + " and " + std::to_string(ids[1]) + " do not meet";
        return {};
    }
    RouteElementVector elements;
    for (std::size_t i = 0; i < streets.size(); ++i) {
        RouteElement e(static_cast<std::int32_t>(ids[i]), RouteFixture::polylineMetres(streets[i].shape), 0,
            streets[i].shape.front(), speedKmh);
        e.attributes = streets[i].attributes;
        e.shape = streets[i].shape;
        elements.push_back(std::move(e));
    }
    return RouteFixture::fromElements(std::move(elements));
}

} // namespace testsupport
