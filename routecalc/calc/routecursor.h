// The interfaces through which positioning, guidance and the map display read
// a calculated route and the two ends of a route search, with the counted
// pointers that share them. Both are shared across threads, so their counts
// are interlocked.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "roadnet/routerecords.h"
#include "routecalc/search/searchrecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Walks the elements of a route one at a time.
class IRouteItemIterator {
public:
    virtual ~IRouteItemIterator() = default;
    // Moves to the next element; true when the cursor stands on one.
    virtual bool next() = 0;
    // The element under the cursor; an element with every field zero and
    // empty when the cursor stands on none.
    virtual const RouteElement* current() = 0;
    virtual bool isValid() = 0;
};

// What names a route element or a junction arm: its start point and link.
struct RouteShapeKey {
    float x = 0.0F;
    float y = 0.0F;
    std::int32_t link = 0;
};

class ICalculatedRoute;
using RouteCursorPtr = zeb::RefCntPtr<ICalculatedRoute, zeb::MTModel>;

// A cursor over a calculated route. Each cursor keeps its own position and
// junction; all cursors of one route share its elements.
class ICalculatedRoute : public IRouteItemIterator {
public:
    // The other roads of the junction at the current element's start, in the
    // road network's two lists; both empty at the first element and off the
    // route.
    virtual void getJunctionArms(std::vector<JunctionArm>& armsA, std::vector<JunctionArm>& armsB) = 0;
    // The shape of the route element, or of a junction arm loaded at the
    // current position, with that start point and link, without consecutive
    // duplicate points; false when none matches.
    virtual bool getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points) = 0;
    // A new cursor over the same route at its first element; empty when
    // memory runs out.
    virtual RouteCursorPtr clone() = 0;
    // A copy of this cursor with its position, junction and loaded arms.
    virtual RouteCursorPtr cloneAtPosition() = 0;
    // Moves to the element before; true when the cursor stands on one.
    virtual bool previous() = 0;
};

// One end of a route search: its candidate positions on the road network.
class IRoutePoint {
public:
    virtual ~IRoutePoint() = default;
    // How the candidates were made (0: none was made).
    virtual std::int32_t getKind() = 0;
    // The link of the only candidate; -1 unless there is exactly one.
    virtual std::int32_t getLink() = 0;
    // The point of the only candidate; (0, 0) unless there is exactly one.
    virtual FloatPoint getPoint() = 0;
    virtual const RoutePointCandidate* begin() = 0;
    virtual const RoutePointCandidate* end() = 0;
    virtual std::size_t size() = 0;
};

using RoutePointPtr = zeb::RefCntPtr<IRoutePoint, zeb::MTModel>;
