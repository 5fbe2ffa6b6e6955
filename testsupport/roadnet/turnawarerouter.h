// The turn-aware yardstick: the cheapest route over a level-0 RoadGraph that
// obeys every turn rule of the graph, searched over (link, direction) states
// instead of crossings, so that a route may pass a crossing more than once
// (the way round a forbidden turn is often a loop through the same crossing).
// It shares nothing with the route search; its link costs, directions and
// pieces at the start and the destination are those of ReferenceRouter,
// under the distance weight of the route mode it is made for (0 the
// fastest route, 1 the shortest, the mixed route's weight).
//
// Turns, as the road network's search iterator allows them:
// - never back into the arm arrived by (no U-turn at a crossing, a dead end
//   included: the route search turns at no crossing); a start in the middle
//   of a link may leave it by either end its direction allows, and a
//   destination may be reached from either end: that is no U-turn;
// - never a forbidden turn of the graph;
// - after arriving by an arm with mandatory turns, only their exits.
// A self-loop link has two arms at its crossing, so driving it through is no
// U-turn.
//
// The graph must outlive the router.
#pragma once

#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/roadgraph.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <set>
#include <utility>
#include <vector>

namespace testsupport {

class TurnAwareRouter {
public:
    using Step = ReferenceRouter::Step;
    using Route = ReferenceRouter::Route;
    using Point = ReferenceRouter::Point;

    explicit TurnAwareRouter(const RoadGraph& graph, double weight = 0.0)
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
        m_arms.resize(2 * graph.links.size());
        std::vector<std::uint32_t> fill(m_first.begin(), m_first.end() - 1);
        for (std::uint32_t i = 0; i < graph.links.size(); ++i) {
            m_arms[fill[graph.links[i].from]++] = 2 * i;
            m_arms[fill[graph.links[i].to]++] = 2 * i + 1;
        }
        for (const RoadGraphTurn& t : graph.turns) {
            if (t.mandatory)
                m_mandatory[t.entryArm].insert(t.exitArm);
            else
                m_forbidden.insert({ t.entryArm, t.exitArm });
        }
    }

    double weight() const { return m_weight; }
    double linkCost(const RoadGraphLink& link) const { return ReferenceRouter::linkCost(link, m_weight); }
    double pieceCost(const RoadGraphLink& link, double metres) const
    {
        return ReferenceRouter::pieceCost(link, metres, m_weight);
    }

    // The crossing of an arm (index into RoadGraph::crossings).
    std::uint32_t crossingOf(std::uint32_t arm) const
    {
        const RoadGraphLink& l = m_graph.links[arm / 2];
        return arm % 2 == 0 ? l.from : l.to;
    }
    // The arm's link may be driven away from the arm's crossing.
    bool canLeave(std::uint32_t arm) const
    {
        return ReferenceRouter::drivable(m_graph.links[arm / 2], arm % 2 == 0);
    }
    // After arriving by entryArm, the crossing may be left by exitArm (both
    // at one crossing).
    bool turnAllowed(std::uint32_t entryArm, std::uint32_t exitArm) const
    {
        if (entryArm == exitArm || m_forbidden.count({ entryArm, exitArm }) != 0)
            return false;
        const auto only = m_mandatory.find(entryArm);
        return only == m_mandatory.end() || only->second.count(exitArm) != 0;
    }

    // The cheapest route between two crossings: the start crossing may be
    // left by any arm, the destination reached by any.
    Route between(std::uint32_t from, std::uint32_t to) const
    {
        Route route;
        if (from == to) {
            route.found = true;
            return route;
        }
        std::vector<Source> sources;
        for (std::uint32_t i = m_first[from]; i < m_first[from + 1]; ++i) {
            const std::uint32_t arm = m_arms[i];
            if (canLeave(arm))
                sources.push_back({ arm ^ 1U, linkCost(m_graph.links[arm / 2]), {} });
        }
        const Search s = search(sources);
        double best = kNone;
        std::uint32_t bestArm = kNoArm;
        for (std::uint32_t i = m_first[to]; i < m_first[to + 1]; ++i) {
            if (s.dist[m_arms[i]] < best) {
                best = s.dist[m_arms[i]];
                bestArm = m_arms[i];
            }
        }
        if (bestArm == kNoArm)
            return route;
        route.found = true;
        route.cost = best;
        route.steps = stepsTo(s, sources, bestArm);
        return route;
    }

    // The cheapest route between two points on links.
    Route between(const Point& start, const Point& destination) const
    {
        const RoadGraphLink& a = m_graph.links[start.link];
        const RoadGraphLink& b = m_graph.links[destination.link];
        std::vector<Source> sources;
        if (ReferenceRouter::drivable(a, true))
            sources.push_back({ 2 * start.link + 1, pieceCost(a, double(a.lengthMetres) - start.offset),
                { Step { start.link, a.segmentId, true } } });
        if (ReferenceRouter::drivable(a, false))
            sources.push_back(
                { 2 * start.link, pieceCost(a, start.offset), { Step { start.link, a.segmentId, false } } });
        const Search s = search(sources);
        Route best;
        // Into the destination link from either end, by an allowed turn.
        for (const bool forward : { true, false }) {
            if (!ReferenceRouter::drivable(b, forward))
                continue;
            const std::uint32_t exitArm = 2 * destination.link + (forward ? 0 : 1);
            const double piece = pieceCost(
                b, forward ? double(destination.offset) : double(b.lengthMetres) - destination.offset);
            const std::uint32_t at = crossingOf(exitArm);
            for (std::uint32_t i = m_first[at]; i < m_first[at + 1]; ++i) {
                const std::uint32_t arrived = m_arms[i];
                if (s.dist[arrived] == kNone || !turnAllowed(arrived, exitArm))
                    continue;
                const double cost = s.dist[arrived] + piece;
                if (!best.found || cost < best.cost) {
                    best.found = true;
                    best.cost = cost;
                    best.steps = stepsTo(s, sources, arrived);
                    best.steps.push_back({ destination.link, b.segmentId, forward });
                }
            }
        }
        if (start.link == destination.link) {
            const bool forward = destination.offset >= start.offset;
            const double piece = forward ? double(destination.offset) - start.offset
                                         : double(start.offset) - destination.offset;
            const double cost = pieceCost(a, piece);
            if (ReferenceRouter::drivable(a, forward) && (!best.found || cost < best.cost)) {
                best.found = true;
                best.cost = cost;
                best.steps = { Step { start.link, a.segmentId, forward } };
            }
        }
        return best;
    }

private:
    static constexpr double kNone = std::numeric_limits<double>::infinity();
    static constexpr std::uint32_t kNoArm = 0xFFFFFFFF;

    // A first state: the arm arrived by, its cost and the steps before it
    // (the start's piece; none from a crossing, where the arrival's link is
    // the first step).
    struct Source {
        std::uint32_t arm = 0;
        double cost = 0.0;
        std::vector<Step> steps;
    };
    struct Search {
        std::vector<double> dist; // per arm arrived by
        std::vector<std::uint32_t> before; // the arm arrived by before it, kNoArm for a source
        std::vector<std::uint32_t> source; // per source arm, its index in the sources
    };

    Search search(const std::vector<Source>& sources) const
    {
        Search s;
        s.dist.assign(m_arms.size(), kNone);
        s.before.assign(m_arms.size(), kNoArm);
        s.source.assign(m_arms.size(), kNoArm);
        using Item = std::pair<double, std::uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (std::uint32_t i = 0; i < sources.size(); ++i) {
            const Source& src = sources[i];
            if (src.cost < s.dist[src.arm]) {
                s.dist[src.arm] = src.cost;
                s.source[src.arm] = i;
                open.push({ src.cost, src.arm });
            }
        }
        while (!open.empty()) {
            const auto [d, arrived] = open.top();
            open.pop();
            if (d > s.dist[arrived])
                continue;
            const std::uint32_t c = crossingOf(arrived);
            for (std::uint32_t i = m_first[c]; i < m_first[c + 1]; ++i) {
                const std::uint32_t exitArm = m_arms[i];
                if (!canLeave(exitArm) || !turnAllowed(arrived, exitArm))
                    continue;
                const std::uint32_t next = exitArm ^ 1U;
                const double cost = d + linkCost(m_graph.links[exitArm / 2]);
                if (cost < s.dist[next]) {
                    s.dist[next] = cost;
                    s.before[next] = arrived;
                    s.source[next] = kNoArm;
                    open.push({ cost, next });
                }
            }
        }
        return s;
    }

    // The steps of the way to the arm `arrived`, in driving order.
    std::vector<Step> stepsTo(
        const Search& s, const std::vector<Source>& sources, std::uint32_t arrived) const
    {
        std::vector<Step> reversed;
        std::uint32_t arm = arrived;
        for (;;) {
            if (s.source[arm] != kNoArm) {
                const std::vector<Step>& first = sources[s.source[arm]].steps;
                if (first.empty())
                    reversed.push_back(stepOf(arm));
                else
                    reversed.insert(reversed.end(), first.rbegin(), first.rend());
                break;
            }
            reversed.push_back(stepOf(arm));
            arm = s.before[arm];
        }
        return { reversed.rbegin(), reversed.rend() };
    }

    // The link driven to arrive by the arm.
    Step stepOf(std::uint32_t arrived) const
    {
        const std::uint32_t link = arrived / 2;
        return { link, m_graph.links[link].segmentId, arrived % 2 == 1 };
    }

    const RoadGraph& m_graph;
    double m_weight = 0.0;
    std::vector<std::uint32_t> m_first; // per crossing, its first arm; one more at the end
    std::vector<std::uint32_t> m_arms;
    std::set<std::pair<std::uint32_t, std::uint32_t>> m_forbidden;
    std::map<std::uint32_t, std::set<std::uint32_t>> m_mandatory;
};

} // namespace testsupport
