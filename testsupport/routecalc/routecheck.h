// Checks of a route found by the route search against the level-0 graph its
// network was written from: the elements join, follow their roads' direction
// codes, start at the start point and end on the destination link, and the
// totals are the sums of the elements. The route's cost in the reference
// router's units gives its distance from the optimum.
#pragma once

#include "roadnet/routerecords.h"
#include "routecalc/search/searchrecords.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/roadgraph.h"

#include <cstdint>
#include <string>

namespace testsupport {

struct RouteCheck {
    bool ok = false;
    std::string problem; // the first fault found
    double cost = 0.0; // in ReferenceRouter's units
};

// The route of `elements` from `start` to `destination` (both on links).
RouteCheck checkRoute(const RoadGraph& graph, const RouteElementVector& elements,
    const RoutePointCandidate& start, const RoutePointCandidate& destination);

// The reference router's point for a candidate placed with candidateOnLink
// (towardsFar set).
ReferenceRouter::Point referencePoint(const RoadGraph& graph, const RoutePointCandidate& candidate);

} // namespace testsupport
