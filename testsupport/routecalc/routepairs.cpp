/*
 * Draws random pairs of points from a road graph, has the route calculation route them, and
 * measures each route against the yardstick. checkPair fills its outcome in stages and returns at
 * the first stage that settles the pair, so the later fields keep their defaults. summarize
 * depends on that: it reads the flags to decide which outcomes count and which ratios mean
 * something. Nothing is kept between calls here; the random sequence starts anew from the seed
 * each time.
 */
#include "testsupport/routecalc/routepairs.h"

#include "testsupport/routecalc/routecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace testsupport {

namespace {

// The links of the graph's largest connected part, directions left aside.
std::vector<std::uint32_t> mainLinks(const RoadGraph& graph)
{
    // A union-find over crossings: each starts as its own root, and each open link joins the parts
    // at its two ends.
    std::vector<std::uint32_t> parent(graph.crossings.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&](std::uint32_t c) {
        // Halves the path on the way up: with 3 under 2 under 1 under 0, root(3) hangs 3 under 1
        // and then stops at 0, so later lookups are shorter.
        while (parent[c] != c)
            c = parent[c] = parent[parent[c]];
        return c;
    };
    for (const RoadGraphLink& link : graph.links)
        if (!link.closed)
            parent[root(link.from)] = root(link.to);
    // Parts are measured in open links, not crossings. This needs a second pass because roots are
    // final only once all links are joined.
    std::vector<std::size_t> size(parent.size(), 0);
    for (const RoadGraphLink& link : graph.links)
        if (!link.closed)
            ++size[root(link.from)];
    if (size.empty())
        return {};
    // On a tie the part whose root has the lowest index wins. With every link closed all sizes are
    // 0 and the loop below collects nothing.
    const std::uint32_t largest = std::uint32_t(std::max_element(size.begin(), size.end()) - size.begin());
    std::vector<std::uint32_t> links;
    for (std::uint32_t i = 0; i < graph.links.size(); ++i)
        if (!graph.links[i].closed && root(graph.links[i].from) == largest)
            links.push_back(i);
    return links;
}

} // namespace

bool referencePointOf(const RoadGraph& graph, const RoutePointCandidate& c, ReferenceRouter::Point& point)
{
    for (std::uint32_t i = 0; i < graph.links.size(); ++i) {
        const RoadGraphLink& link = graph.links[i];
        if (link.segmentId != std::uint32_t(c.link))
            continue;
        const FloatPoint to = graph.crossings[link.to].position;
        const FloatPoint from = graph.crossings[link.from].position;
        const double length = link.lengthMetres;
        // Keeps the offset on the link, so the subtraction below cannot go negative before the
        // conversion to unsigned.
        double offset = std::clamp(double(c.offset), 0.0, length);
        // The candidate counts from the second crossing only when its reference point matches that
        // one and not the first. A link whose ends coincide therefore counts from the first. On a
        // 120 m link, offset 30 from the second crossing becomes 90.
        const bool fromSecond = std::fabs(to.x - c.refX) < 1e-5F && std::fabs(to.y - c.refY) < 1e-5F
            && !(std::fabs(from.x - c.refX) < 1e-5F && std::fabs(from.y - c.refY) < 1e-5F);
        if (fromSecond)
            offset = length - offset;
        point = { i, std::uint32_t(std::lround(offset)) };
        return true;
    }
    return false;
}

std::vector<RoutePair> randomPairs(
    const RoadGraph& graph, std::size_t count, std::uint32_t seed, double minMetres, double maxMetres)
{
    std::vector<RoutePair> pairs;
    const std::vector<std::uint32_t> links = mainLinks(graph);
    if (links.empty())
        return pairs;
    // The standard fixes this generator's output for a seed, and the plain modulo in `middle`
    // keeps the draws the same with any standard library, which a distribution class would not
    // promise.
    std::mt19937 random(seed);
    const auto middle = [&]() {
        const RoadGraphLink& link = graph.links[links[random() % links.size()]];
        const FloatPoint a = graph.crossings[link.from].position;
        const FloatPoint b = graph.crossings[link.to].position;
        return FloatPoint { (a.x + b.x) / 2.0F, (a.y + b.y) / 2.0F };
    };
    // A bounded number of draws: a small part may hold no pair so far apart.
    for (std::size_t draws = 0; pairs.size() < count && draws < 1000 * count; ++draws) {
        // Two separate statements fix which end is drawn first; as arguments of one call their
        // order would be unspecified and the pairs could differ between builds.
        const FloatPoint from = middle();
        const FloatPoint to = middle();
        const double metres = greatCircleDistance(from.x, from.y, to.x, to.y);
        if (metres >= minMetres && metres <= maxMetres)
            pairs.push_back({ from, to, metres });
    }
    return pairs;
}

namespace {

// A route as the route tool calculates it: from a position at the pair's
// first end to the route point of its second.
RouteCalcResult routePair(RouteCalculation& calculation, const RoutePair& pair)
{
    PositionRecord position;
    position.Longitude = pair.from.x;
    position.Latitude = pair.from.y;
    position.PositionTolerance = 0;
    position.matchedPoint = pair.from;
    position.linkId = -1;
    return calculation.calculate(
        position, calculation.createRoutePointFromCoordinates(pair.to, -1), 0, nullptr, -1);
}

} // namespace

PairOutcome checkPair(RouteCalculation& calculation, const RoadGraph& graph, const TurnAwareRouter& yardstick,
    const RoutePair& pair, RouteCalculation* fastest)
{
    PairOutcome out;
    out.pair = pair;
    const RouteCalcResult result = routePair(calculation, pair);
    out.status = result.status();
    // The status is already stored, so a pair without candidates still reports it.
    if (!result.start() || result.start()->size() == 0 || !result.destination()
        || result.destination()->size() == 0)
        return out;
    // The first candidate of each end serves both the yardstick and the check, so both costs
    // belong to the same two points.
    const RoutePointCandidate start = *result.start()->begin();
    const RoutePointCandidate destination = *result.destination()->begin();
    ReferenceRouter::Point s, t;
    if (!referencePointOf(graph, start, s) || !referencePointOf(graph, destination, t))
        return out;
    out.candidates = true;
    // The yardstick runs before the calculation's status is judged: a missing route is a failure
    // only if the yardstick found one. When neither finds a route, summarize skips the pair.
    const ReferenceRouter::Route best = yardstick.between(s, t);
    out.yardstickRouted = best.found;
    out.optimum = best.cost;
    out.routed = result.status() == RouteCalculation::kFound;
    if (!out.routed) {
        if (best.found) {
            out.failed = true;
            out.problem = "no route (status " + std::to_string(result.status()) + ")";
        }
        return out;
    }
    out.metres = result.distance();
    RouteElementVector elements;
    if (result.route()) {
        // Walks a clone, so the position of the result's own cursor is left alone. Without a route
        // the list stays empty and checkRoute judges that.
        const RouteCursorPtr cursor = result.route()->clone();
        for (; cursor && cursor->isValid(); cursor->next())
            elements.push_back(*cursor->current());
    }
    // The yardstick's own weight is passed so that the cost is in the same units as the optimum.
    const RouteCheck check = checkRoute(graph, elements, start, destination, &yardstick, yardstick.weight());
    if (!check.ok) {
        out.failed = true;
        out.problem = check.problem;
        return out;
    }
    out.cost = check.cost;
    if (!best.found) {
        // A route the yardstick says cannot be.
        out.failed = true;
        out.problem = "a route where the yardstick finds none";
        return out;
    }
    // An optimum of 0 would divide by zero and counts as a perfect 1. Otherwise a cost of 1260
    // against 1200 gives 1.05.
    out.ratio = best.cost > 0.0 ? check.cost / best.cost : 1.0;
    // The cost ratio is already set and stays so even if the length test fails. Against a fastest
    // route of 10000 m, 10150 m fails and 10050 m passes. If no fastest route is found,
    // fastestMetres stays 0 and the test is left out.
    if (fastest) {
        const RouteCalcResult fast = routePair(*fastest, pair);
        if (fast.status() == RouteCalculation::kFound) {
            out.fastestMetres = fast.distance();
            if (double(out.metres) > kShortOverFastLimit * double(out.fastestMetres)) {
                out.failed = true;
                out.problem = std::to_string(out.metres) + " m, longer than the fastest route's "
                    + std::to_string(out.fastestMetres) + " m";
            }
        }
    }
    return out;
}

PairSummary summarize(const std::vector<PairOutcome>& outcomes)
{
    PairSummary s;
    std::vector<double> ratios;
    for (const PairOutcome& o : outcomes) {
        // A failed pair counts even where the yardstick found no route, so a route that should not
        // exist is not lost among the skipped.
        if (!o.candidates || (!o.yardstickRouted && !o.failed)) {
            ++s.skipped;
            continue;
        }
        ++s.pairs;
        // Taken before failures are sorted out, so a pair that failed for its length still shows
        // here.
        if (o.fastestMetres > 0)
            s.worstOverFastest = std::max(s.worstOverFastest, double(o.metres) / double(o.fastestMetres));
        // Failed pairs stay out of the ratios, as many of them still hold the default 0, which
        // would pull the median down.
        if (o.failed) {
            ++s.failures;
            continue;
        }
        ratios.push_back(o.ratio);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        // With an even count the median is the mean of the middle two: 1.0, 1.02, 1.04 and 1.2
        // give 1.03.
        s.medianRatio = ratios.size() % 2 == 1
            ? ratios[ratios.size() / 2]
            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2.0;
        s.worstRatio = ratios.back();
    }
    return s;
}

std::string outcomeLine(const PairOutcome& o)
{
    char text[320];
    // An optimum of -1 marks a pair the yardstick did not route, as 0 can be a real cost. The
    // problem text is appended outside the buffer, so its length is not limited.
    std::snprintf(text, sizeof text,
        "%.5f %.5f\t%.5f %.5f\t%.2f km\tstatus %d\t%.2f km\tcost %.1f\toptimum %.1f\t%.3f\t",
        double(o.pair.from.x), double(o.pair.from.y), double(o.pair.to.x), double(o.pair.to.y),
        o.pair.metres / 1000.0, o.status, o.metres / 1000.0, o.cost, o.yardstickRouted ? o.optimum : -1.0,
        o.ratio);
    return std::string(text) + (o.problem.empty() ? "-" : o.problem);
}

} // namespace testsupport
