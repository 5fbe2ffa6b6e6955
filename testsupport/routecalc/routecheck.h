// Checks of a route found by the route search against the level-0 graph its
// network was written from: the elements join, follow their roads' direction
// codes, start at the start point and end on the destination link, and the
// totals are the sums of the elements. The route's cost in the reference
// router's units gives its distance from the optimum.
#pragma once

#include "roadnet/roadnetwork.h"
#include "roadnet/routerecords.h"
#include "routecalc/search/searchrecords.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/roadgraph.h"
#include "testsupport/roadnet/turnawarerouter.h"

#include <cstdint>
#include <string>

namespace testsupport {

struct RouteCheck {
    bool ok = false;
    std::string problem; // the first fault found
    double cost = 0.0; // in ReferenceRouter's units
};

// The route of `elements` from `start` to `destination` (both on links).
// With `turns` (a router over the same graph) every turn between two
// elements must be one it allows: no forbidden turn, a mandatory turn kept,
// no turning back at a crossing. `weight`: the route mode's distance weight
// of the cost (ReferenceRouter::linkCost).
RouteCheck checkRoute(const RoadGraph& graph, const RouteElementVector& elements,
    const RoutePointCandidate& start, const RoutePointCandidate& destination,
    const TurnAwareRouter* turns = nullptr, double weight = 0.0);

// The reference router's point for a candidate on a link: its offset from
// the link's first crossing, whichever end the candidate measures from.
ReferenceRouter::Point referencePoint(const RoadGraph& graph, const RoutePointCandidate& candidate);

// The first turn of the route that its network forbids, walked element by
// element through the crossing where each element starts: the link of the
// element before and its own, a forbidden turn (the crossing's turn list, a
// U-turn) or a manoeuvre the search iterator refuses. "" when there is none.
// Elements without a link or a crossing are passed over.
std::string forbiddenTurnIn(RoadNetwork& network, const RouteElementVector& elements);

} // namespace testsupport
