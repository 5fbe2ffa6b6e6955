#include "testsupport/routecalc/routecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace testsupport {

namespace {

bool samePoint(FloatPoint a, float x, float y)
{
    return std::fabs(a.x - x) < 1e-5F && std::fabs(a.y - y) < 1e-5F;
}

// Which end of a road a point stands at: 1 its first crossing `a`, 2 its
// second `b`, 0 neither. Two crossings less than the tolerance apart (a link
// of a metre) both match: the nearer one is the end.
int endAt(FloatPoint a, FloatPoint b, float x, float y)
{
    const bool atA = samePoint(a, x, y);
    const bool atB = samePoint(b, x, y);
    if (atA && atB) {
        const float da = std::fabs(a.x - x) + std::fabs(a.y - y);
        const float db = std::fabs(b.x - x) + std::fabs(b.y - y);
        return db < da ? 2 : 1;
    }
    return atA ? 1 : atB ? 2 : 0;
}

// The last element, a piece of `road` driven from its first crossing
// (`forward`) or its second, ends at the destination point: its length is
// the destination's offset from the crossing it leaves, within the metre
// that lengths are cut to (and the 5 m steps of the graph's lengths).
bool destinationPieceFits(const RoadGraphLink& road, FloatPoint a, FloatPoint b,
    const RoutePointCandidate& destination, bool forward, double length)
{
    const bool refAtB = samePoint(b, destination.refX, destination.refY)
        && !samePoint(a, destination.refX, destination.refY);
    const bool refAtA = samePoint(a, destination.refX, destination.refY);
    if (!refAtA && !refAtB)
        return true; // a point of its own: nothing to hold it to
    const double offset = double(destination.offset); // from the reference end
    const double fromA = refAtA ? offset : double(road.lengthMetres) - offset;
    const double expected = forward ? fromA : double(road.lengthMetres) - fromA;
    return std::fabs(length - expected) <= 5.0;
}

} // namespace

ReferenceRouter::Point referencePoint(const RoadGraph& graph, const RoutePointCandidate& candidate)
{
    for (std::uint32_t i = 0; i < graph.links.size(); ++i) {
        const RoadGraphLink& link = graph.links[i];
        if (link.segmentId != std::uint32_t(candidate.link))
            continue;
        // The router's offsets run from the link's first crossing.
        const FloatPoint from = graph.crossings[link.from].position;
        const FloatPoint to = graph.crossings[link.to].position;
        const double offset = std::clamp(double(candidate.offset), 0.0, double(link.lengthMetres));
        if (samePoint(to, candidate.refX, candidate.refY) && !samePoint(from, candidate.refX, candidate.refY))
            return { i, std::uint32_t(double(link.lengthMetres) - offset) };
        return { i, std::uint32_t(offset) };
    }
    return {};
}

RouteCheck checkRoute(const RoadGraph& graph, const RouteElementVector& elements,
    const RoutePointCandidate& start, const RoutePointCandidate& destination, const TurnAwareRouter* turns,
    double weight)
{
    RouteCheck check;
    std::map<std::uint32_t, std::uint32_t> bySegment;
    for (std::uint32_t i = 0; i < graph.links.size(); ++i)
        bySegment[graph.links[i].segmentId] = i;
    // The arm by which the element before arrived at its end crossing (none
    // before the first).
    std::uint32_t arrivedBy = 0xFFFFFFFF;
    const auto fail = [&](std::size_t i, const std::string& what) {
        check.problem = "element " + std::to_string(i) + ": " + what;
        return check;
    };
    if (elements.empty())
        return fail(0, "no elements");
    if (elements.front().link != start.link)
        return fail(0, "not the start link");
    if (!samePoint({ start.x, start.y }, elements.front().x, elements.front().y))
        return fail(0, "not at the start point");
    if (elements.back().link != destination.link)
        return fail(elements.size() - 1, "not the destination link");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const RouteElement& e = elements[i];
        const auto found = bySegment.find(std::uint32_t(e.link));
        if (e.link < 0 || found == bySegment.end())
            return fail(i, "link " + std::to_string(e.link) + " is no road");
        const std::uint32_t linkIndex = found->second;
        const RoadGraphLink& road = graph.links[linkIndex];
        if (road.closed)
            return fail(i, "closed road");
        const FloatPoint a = graph.crossings[road.from].position;
        const FloatPoint b = graph.crossings[road.to].position;
        // Which way the element drives the road: from its own position on,
        // or for the first element towards the next element's position.
        bool forward = true;
        if (i == 0) {
            if (elements.size() == 1) {
                check.cost += ReferenceRouter::pieceCost(road, double(e.length), weight);
                continue;
            }
            const RouteElement& next = elements[1];
            const int end = endAt(a, b, next.x, next.y);
            if (end == 0)
                return fail(1, "does not join the start link");
            forward = end == 2;
        } else {
            const int end = endAt(a, b, e.x, e.y);
            if (end == 0)
                return fail(i, "does not start at an end of its road");
            forward = end == 1;
        }
        if (!ReferenceRouter::drivable(road, forward))
            return fail(i, "against the road's direction");
        if (turns && arrivedBy != 0xFFFFFFFF) {
            const std::uint32_t leftBy = 2 * linkIndex + (forward ? 0 : 1);
            if (turns->crossingOf(leftBy) != turns->crossingOf(arrivedBy))
                return fail(i, "does not leave the crossing its predecessor reached");
            if (!turns->turnAllowed(arrivedBy, leftBy))
                return fail(i,
                    arrivedBy == leftBy ? "turns back into link " + std::to_string(e.link)
                                        : "a turn the network forbids, from link "
                            + std::to_string(elements[i - 1].link) + " into link " + std::to_string(e.link));
        }
        arrivedBy = 2 * linkIndex + (forward ? 1 : 0);
        if (i > 0 && i + 1 < elements.size()) {
            const FloatPoint end = forward ? b : a;
            if (!samePoint(end, elements[i + 1].x, elements[i + 1].y))
                return fail(i + 1, "does not join its predecessor");
            if (std::uint32_t(e.length) != road.lengthMetres)
                return fail(i, "length differs from its road");
            check.cost += ReferenceRouter::linkCost(road, weight);
        } else {
            // The destination's piece is as long as the way from the
            // crossing it leaves to the destination point: a piece priced
            // from the wrong end would otherwise pass at its own length.
            if (i > 0 && !destinationPieceFits(road, a, b, destination, forward, e.length))
                return fail(i, "the destination's piece is not the way from its crossing to the point");
            check.cost += ReferenceRouter::pieceCost(road, double(e.length), weight);
        }
    }
    check.ok = true;
    return check;
}

std::string forbiddenTurnIn(RoadNetwork& network, const RouteElementVector& elements)
{
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const RouteElement& before = elements[i - 1];
        const RouteElement& element = elements[i];
        if (before.link < 0 || element.link < 0)
            continue;
        std::vector<std::uint8_t> entries;
        std::vector<std::uint8_t> exits;
        const auto linksAt = [&](CrossingHandle& crossing) {
            entries.clear();
            exits.clear();
            const LinkIteratorPtr all = network.makeLinkIterator(crossing, 0, 0);
            for (; all && all->isValid(); all->next()) {
                if (all->segmentId() == std::uint32_t(before.link))
                    entries.push_back(all->index());
                if (all->segmentId() == std::uint32_t(element.link))
                    exits.push_back(all->index());
            }
            return !entries.empty() && !exits.empty();
        };
        // The element's crossing, else the crossing at its first point (the
        // destination's piece keeps the crossing of the element before).
        CrossingHandlePtr crossing;
        if (!element.crossing.isEmpty())
            crossing = network.crossingAt(element.crossing);
        if (!crossing || !crossing->isValid() || !linksAt(*crossing)) {
            CrossingState state;
            state.point = { element.x, element.y };
            state.requiredSegment = std::uint32_t(element.link);
            state.radius = 5.0F;
            state.level = 0;
            if (!network.snapToCrossing(state))
                continue;
            crossing = network.crossingAt({ state.crossing.page, state.crossing.offset, -1, 0 });
            if (!crossing || !crossing->isValid() || !linksAt(*crossing))
                continue;
        }
        bool allowed = false;
        for (const std::uint8_t e : entries)
            for (const std::uint8_t x : exits) {
                if (crossing->isTurnForbidden(e, x))
                    continue;
                const LinkIteratorPtr search = network.makeSearchIterator(*crossing, true, e, 0, nullptr);
                for (; search && search->isValid() && !allowed; search->next())
                    allowed = search->index() == x;
            }
        if (!allowed) {
            const FloatPoint at = crossing->position();
            char text[160];
            std::snprintf(text, sizeof text, "element %zu: the turn from link %d into link %d at %.5f %.5f",
                i, before.link, element.link, double(at.x), double(at.y));
            return text;
        }
    }
    return "";
}

} // namespace testsupport
