// A plain shortest-path search over a level-0 RoadGraph, the yardstick that
// tells whether a route found by the route search is valid and how far it
// lies from the optimum. It shares nothing with the route search.
//
// Cost of a link: its length in metres over the speed of its road class in
// km/h (the fastest route, in the search's units: seconds / 3.6), plus 0.2
// for a road class below 16. The speeds are the default class speeds,
// truncated and at least 10 km/h. A router made for the shortest or the
// mixed route weighs distance in as that mode does (linkCost). A link is
// driven from its first crossing to its second with direction code 1 or 2,
// the other way with 2 or 3, and never when closed or with code 0.
//
// Between two points on links (an offset in metres from the link's first
// crossing), the start leaves its link through either end its direction
// allows and the destination is reached likewise; each such piece costs
// max(piece, 1) / speed, without the 0.2. Two points on one link may also
// be joined along it.
//
// The graph must outlive the router; the router holds an adjacency list of
// its own (two entries per link).
#pragma once

#include "testsupport/roadnet/roadgraph.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

namespace testsupport {

class ReferenceRouter {
public:
    struct Step {
        std::uint32_t link = 0; // index into RoadGraph::links
        std::uint32_t segmentId = 0;
        bool forward = true; // from the link's first crossing to its second
    };
    struct Route {
        bool found = false;
        double cost = 0.0;
        // Every link driven, the start's and destination's included.
        std::vector<Step> steps;
    };
    struct Point {
        std::uint32_t link = 0; // index into RoadGraph::links
        std::uint32_t offset = 0; // metres from the link's first crossing
    };

    // `weight`: the distance weight of the route mode whose costs it finds
    // (linkCost).
    explicit ReferenceRouter(const RoadGraph& graph, double weight = 0.0)
        : m_graph(graph)
        , m_weight(weight)
    {
        m_first.assign(graph.crossings.size() + 1, 0);
        for (const RoadGraphLink& l : graph.links) {
            ++m_first[l.from + 1];
            ++m_first[l.to + 1];
        }
        for (std::size_t i = 1; i < m_first.size(); ++i)
            m_first[i] += m_first[i - 1];
        m_arcs.resize(2 * graph.links.size());
        std::vector<std::uint32_t> fill(m_first.begin(), m_first.end() - 1);
        for (std::uint32_t i = 0; i < graph.links.size(); ++i) {
            m_arcs[fill[graph.links[i].from]++] = { i, true };
            m_arcs[fill[graph.links[i].to]++] = { i, false };
        }
    }

    // The default speed of a road class: truncated, at least 10 km/h.
    static double classSpeed(std::uint32_t roadType)
    {
        static constexpr double kSpeeds[16]
            = { 120, 100, 95, 85, 75, 65, 40, 30, 90, 45, 35, 30, 25, 20, 15, 10 };
        const std::uint32_t c = roadType & 31;
        return std::max(c < 16 ? kSpeeds[c] : 10.0, 10.0);
    }
    // The costs of a link and of a piece of one under a route mode's
    // distance weight f (0 the fastest route, 1 the shortest, the mixed
    // route's weight), as the route search prices them: ((1 - f) / speed +
    // f / 30) × metres, and (1 - f) × 0.2 added for a whole link of a class
    // below 16. With f = 0 that is the time as above.
    static double linkCost(const RoadGraphLink& link, double weight = 0.0)
    {
        const double addition = (link.roadType & 31) < 16 ? 0.2 : 0.0;
        if (weight == 0.0)
            return double(link.lengthMetres) / classSpeed(link.roadType) + addition;
        return perMetre(link, weight) * double(link.lengthMetres) + (1.0 - weight) * addition;
    }
    static double pieceCost(const RoadGraphLink& link, double metres, double weight = 0.0)
    {
        if (weight == 0.0)
            return std::max(metres, 1.0) / classSpeed(link.roadType);
        return perMetre(link, weight) * std::max(metres, 1.0);
    }
    static double perMetre(const RoadGraphLink& link, double weight)
    {
        return (1.0 - weight) / classSpeed(link.roadType) + weight / 30.0;
    }
    static bool drivable(const RoadGraphLink& link, bool forward)
    {
        if (link.closed)
            return false;
        return forward ? link.directionCode == 1 || link.directionCode == 2
                       : link.directionCode == 2 || link.directionCode == 3;
    }

    // The cheapest route between two crossings (indices into RoadGraph::crossings).
    Route between(std::uint32_t from, std::uint32_t to) const
    {
        return search({ End { from, 0.0, {} } }, { End { to, 0.0, {} } });
    }

    // The cheapest route between two points on links.
    Route between(const Point& start, const Point& destination) const
    {
        const RoadGraphLink& a = m_graph.links[start.link];
        const RoadGraphLink& b = m_graph.links[destination.link];
        std::vector<End> sources, targets;
        const double len = a.lengthMetres;
        if (drivable(a, true))
            sources.push_back({ a.to, pieceCost(a, len - start.offset, m_weight),
                { Step { start.link, a.segmentId, true } } });
        if (drivable(a, false))
            sources.push_back({ a.from, pieceCost(a, start.offset, m_weight),
                { Step { start.link, a.segmentId, false } } });
        if (drivable(b, true))
            targets.push_back({ b.from, pieceCost(b, destination.offset, m_weight),
                { Step { destination.link, b.segmentId, true } } });
        if (drivable(b, false))
            targets.push_back({ b.to, pieceCost(b, double(b.lengthMetres) - destination.offset, m_weight),
                { Step { destination.link, b.segmentId, false } } });
        Route best = search(sources, targets);
        if (start.link == destination.link) {
            const bool forward = destination.offset >= start.offset;
            const double piece = forward ? double(destination.offset) - start.offset
                                         : double(start.offset) - destination.offset;
            const double cost = pieceCost(a, piece, m_weight);
            if (drivable(a, forward) && (!best.found || cost < best.cost)) {
                best.found = true;
                best.cost = cost;
                best.steps = { Step { start.link, a.segmentId, forward } };
            }
        }
        return best;
    }

private:
    struct Arc {
        std::uint32_t link = 0;
        bool forward = true; // leaves over the link from its first crossing
    };
    struct End {
        std::uint32_t crossing = 0;
        double cost = 0.0;
        std::vector<Step> step; // the piece's link; none for a crossing
    };

    Route search(const std::vector<End>& sources, const std::vector<End>& targets) const
    {
        constexpr double kNone = std::numeric_limits<double>::infinity();
        const std::size_t n = m_graph.crossings.size();
        std::vector<double> dist(n, kNone);
        std::vector<std::uint32_t> via(n, kNoArc); // the arc index that reached it
        std::vector<int> source(n, -1);
        using Item = std::pair<double, std::uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const End& e = sources[s];
            if (e.cost < dist[e.crossing]) {
                dist[e.crossing] = e.cost;
                source[e.crossing] = int(s);
                open.push({ e.cost, e.crossing });
            }
        }
        while (!open.empty()) {
            const auto [d, c] = open.top();
            open.pop();
            if (d > dist[c])
                continue;
            for (std::uint32_t i = m_first[c]; i < m_first[c + 1]; ++i) {
                const Arc& arc = m_arcs[i];
                const RoadGraphLink& link = m_graph.links[arc.link];
                if (!drivable(link, arc.forward))
                    continue;
                const std::uint32_t far = arc.forward ? link.to : link.from;
                const double next = d + linkCost(link, m_weight);
                if (next < dist[far]) {
                    dist[far] = next;
                    via[far] = i;
                    source[far] = -1;
                    open.push({ next, far });
                }
            }
        }
        Route route;
        const End* best = nullptr;
        for (const End& t : targets) {
            if (dist[t.crossing] == kNone)
                continue;
            if (!best || dist[t.crossing] + t.cost < dist[best->crossing] + best->cost)
                best = &t;
        }
        if (!best)
            return route;
        route.found = true;
        route.cost = dist[best->crossing] + best->cost;
        std::vector<Step> reversed(best->step.begin(), best->step.end());
        std::uint32_t c = best->crossing;
        while (via[c] != kNoArc) {
            const Arc& arc = m_arcs[via[c]];
            const RoadGraphLink& link = m_graph.links[arc.link];
            reversed.push_back({ arc.link, link.segmentId, arc.forward });
            c = arc.forward ? link.from : link.to;
        }
        if (source[c] >= 0)
            reversed.insert(reversed.end(), sources[std::size_t(source[c])].step.begin(),
                sources[std::size_t(source[c])].step.end());
        route.steps.assign(reversed.rbegin(), reversed.rend());
        return route;
    }

    static constexpr std::uint32_t kNoArc = 0xFFFFFFFF;
    const RoadGraph& m_graph;
    double m_weight = 0.0;
    std::vector<std::uint32_t> m_first; // per crossing, its first arc; one more at the end
    std::vector<Arc> m_arcs;
};

} // namespace testsupport
