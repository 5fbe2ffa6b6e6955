// Seeded random route pairs on a map set and the check of each against the
// turn-aware yardstick: the pairs are drawn inside the largest connected part
// of the level-0 graph, the route calculation routes each from a position
// to a route point (as the route tool does), and the yardstick routes
// between the same start and destination candidates. A pair fails when the
// yardstick routes it and the route calculation does not, or when the route
// breaks a turn rule, a one-way or closed road; otherwise its cost ratio is
// the route's cost over the yardstick's (both in ReferenceRouter's units,
// under the distance weight of the yardstick's route mode).
// Shared by the routepairs tool and the real-data tests.
#pragma once

#include "foundation/geometry.h"
#include "routecalc/calc/routecalculation.h"
#include "testsupport/roadnet/roadgraph.h"
#include "testsupport/roadnet/turnawarerouter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RoutePair {
    FloatPoint from {};
    FloatPoint to {};
    double metres = 0.0; // straight distance
};

// `count` pairs, the same for the same graph and seed: each end the middle of
// a random link of the graph's largest connected part (directions left
// aside, closed links left out), the two ends minMetres to maxMetres apart.
// Fewer when the part is too small to give them.
std::vector<RoutePair> randomPairs(
    const RoadGraph& graph, std::size_t count, std::uint32_t seed, double minMetres, double maxMetres);

struct PairOutcome {
    RoutePair pair;
    bool candidates = false; // both ends found a road
    bool yardstickRouted = false;
    bool routed = false; // the route calculation found a route
    bool failed = false; // see above; `problem` says why
    std::string problem;
    double cost = 0.0; // ours, when routed
    double optimum = 0.0; // the yardstick's, when it routed
    double ratio = 0.0; // cost / optimum, when both routed and the route is sound
    std::int32_t status = 0;
    std::int32_t metres = 0; // the route's distance
    std::int32_t fastestMetres = 0; // the fastest route's distance, when it was asked for and found
};

// A shortest route may be at most this much longer than the fastest route
// between the same points (lengths are whole metres per element).
inline constexpr double kShortOverFastLimit = 1.01;

// The yardstick's point of a route-point candidate: its link in the graph and
// its offset from the link's first crossing, whichever end the candidate
// measured from. False when the candidate's link is not in the graph.
bool referencePointOf(const RoadGraph& graph, const RoutePointCandidate& c, ReferenceRouter::Point& point);

// Routes the pair with the calculation and checks it against the yardstick,
// whose distance weight must be that of the calculation's route mode. With
// `fastest` (a calculation of the fastest routes on the same map) the pair
// is routed there too, and a route more than kShortOverFastLimit times as
// long as the fastest one fails.
PairOutcome checkPair(RouteCalculation& calculation, const RoadGraph& graph, const TurnAwareRouter& yardstick,
    const RoutePair& pair, RouteCalculation* fastest = nullptr);

struct PairSummary {
    std::size_t pairs = 0; // pairs the yardstick routed
    std::size_t skipped = 0; // pairs without candidates or that the yardstick could not route
    std::size_t failures = 0;
    double medianRatio = 0.0;
    double worstRatio = 0.0;
    // The longest route over the fastest route's length (0 when no pair had both).
    double worstOverFastest = 0.0;
};

PairSummary summarize(const std::vector<PairOutcome>& outcomes);

// One tab-separated line of an outcome: from, to, straight km, status, our
// km, cost, optimum, ratio and the problem ("-" where there is none).
std::string outcomeLine(const PairOutcome& outcome);

} // namespace testsupport
