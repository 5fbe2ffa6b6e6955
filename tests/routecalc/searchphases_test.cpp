// Routes found by the search on grids of one, two and three levels and on the
// generated grid town: valid from the start point to the destination point,
// and near the optimum of a plain shortest-path search.
#include "routecalc/search/routesearchengine.h"

#include "platform/kernel/clock.h"
#include "roadnet/cachebudget.h"
#include "routecalc/calc/routecalculation.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/maps/gridmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/turnawarerouter.h"
#include "testsupport/routecalc/linknetwork.h"
#include "testsupport/routecalc/routecheck.h"
#include "testsupport/routecalc/searchfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::GridNetwork;
using testsupport::RoadGraph;

struct Pair {
    RoutePointCandidate start;
    RoutePointCandidate destination;
    double metres = 0.0;
};

// Pairs of points on drivable links whose straight distance lies in [low, high).
std::vector<Pair> pairsInRange(
    const RoadGraph& graph, double low, double high, std::size_t count, std::uint32_t seed)
{
    std::vector<Pair> pairs;
    std::uint32_t state = seed;
    const auto next = [&]() {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    };
    const auto pick = [&]() -> const testsupport::RoadGraphLink& {
        for (;;) {
            const testsupport::RoadGraphLink& link = graph.links[next() % graph.links.size()];
            if (!link.closed && link.directionCode == 2 && link.lengthMetres >= 20)
                return link;
        }
    };
    for (int tries = 0; tries < 100000 && pairs.size() < count; ++tries) {
        const testsupport::RoadGraphLink& a = pick();
        const testsupport::RoadGraphLink& b = pick();
        if (a.segmentId == b.segmentId)
            continue;
        const FloatPoint pa = graph.crossings[a.from].position;
        const FloatPoint pb = graph.crossings[b.from].position;
        const double d = geoDistance(pa, pb.x, pb.y);
        if (d < low || d >= high)
            continue;
        Pair p;
        p.start = testsupport::candidateOnLink(graph, a.segmentId, float(a.lengthMetres / 5 * 2), true);
        p.destination = testsupport::candidateOnLink(graph, b.segmentId, float(b.lengthMetres / 5 * 3), true);
        p.metres = d;
        pairs.push_back(p);
    }
    return pairs;
}

struct ClassResult {
    std::vector<double> ratios;
    std::vector<std::int32_t> topLevels;
};

// The distance weight of a route mode (0 shortest, 1 fastest, 2 mixed) with
// the default settings.
double modeWeight(std::int32_t mode)
{
    RouteCalcSettings settings;
    settings.routeMode = mode;
    return double(settings.modeFactor());
}

// Searches every pair with a fresh engine in the route mode, checks the route
// and its cost against the reference under the same cost.
void checkPairs(const RoadNetworkPtr& network, const RoadGraph& graph, const std::vector<Pair>& pairs,
    const char* name, ClassResult& result, std::int32_t mode = 1)
{
    const testsupport::ReferenceRouter reference(graph, modeWeight(mode));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const RouteSearchEnginePtr engine = RouteSearchEngine::create();
        ASSERT_TRUE(engine);
        engine->setRoadNetwork(network);
        engine->getSettings()->routeMode = mode;
        RouteSearchRequest request;
        request.trafficEnabled = 1;
        ASSERT_EQ(engine->search(p.start, p.destination, request), 6)
            << name << " pair " << i << " " << p.metres;
        const RouteElementVector& elements = *engine->getRouteElements(-1, 1);
        const testsupport::RouteCheck check
            = testsupport::checkRoute(graph, elements, p.start, p.destination, nullptr, modeWeight(mode));
        ASSERT_TRUE(check.ok) << name << " pair " << i << ": " << check.problem;
        // A sound route passes the calculation's last check.
        EXPECT_TRUE(RouteCalculation::routeConnects(*network, elements, p.start, p.destination))
            << name << " pair " << i;
        double length = 0.0;
        double exact = 0.0;
        for (const RouteElement& e : elements) {
            length += e.length;
            exact += engine->elementSeconds(e);
        }
        EXPECT_FLOAT_EQ(engine->totalDistance(), float(length)) << name << " pair " << i;
        // The total sums the elements' times before each was cut to whole
        // seconds (their lengths at the speeds of their codes), not the cut
        // times, which fall short by up to a second per element.
        const double total = double(engine->totalTimeHours()) * 3600.0;
        EXPECT_NEAR(total, exact, 0.001 * exact + 0.5) << name << " pair " << i;
        const testsupport::ReferenceRouter::Route best = reference.between(
            testsupport::referencePoint(graph, p.start), testsupport::referencePoint(graph, p.destination));
        ASSERT_TRUE(best.found);
        const double ratio = check.cost / best.cost;
        EXPECT_LT(ratio, 1.5) << name << " pair " << i << " " << p.metres << " m";
        result.ratios.push_back(ratio);
        result.topLevels.push_back(engine->topLevel);
    }
}

void report(const char* name, ClassResult& result)
{
    if (result.ratios.empty())
        return;
    std::sort(result.ratios.begin(), result.ratios.end());
    std::printf("[ ratio    ] %s: %zu routes, median %.4f, worst %.4f\n", name, result.ratios.size(),
        result.ratios[result.ratios.size() / 2], result.ratios.back());
}

class GridRouteTest : public ::testing::Test {
protected:
    GridRouteTest() { roadcache::resetForTests(); }
    ~GridRouteTest() override { roadcache::resetForTests(); }

    RoadNetworkPtr open(const GridNetwork& grid)
    {
        GridNetwork::Written written;
        if (!grid.write(m_root.path(), written))
            return {};
        m_graph = grid.graph(written);
        return RoadNetwork::createWithLink(u"\\grid.rd", {});
    }

    static GridNetwork grid(
        std::uint32_t size, double spacing, std::uint32_t upperStep, std::uint32_t topStep)
    {
        GridNetwork g;
        g.rows = size;
        g.columns = size;
        g.spacingMetres = spacing;
        g.upperStep = upperStep;
        g.topStep = topStep;
        g.tiers = upperStep != 0;
        g.jitterMetres = spacing / 10.0;
        g.jitterSeed = 3;
        g.oneWayRows = { 3, 10 };
        g.westwardRows = { 5 };
        g.oneWayColumns = { 7 };
        g.southwardColumns = { 2, 13 };
        g.closedSegments = { g.horizontalSegment(6, 6), g.verticalSegment(9, 4) };
        return g;
    }

    testsupport::TempDeviceRoot m_root;
    RoadGraph m_graph;
};

TEST_F(GridRouteTest, OneLevelShortRoutes)
{
    const RoadNetworkPtr network = open(grid(40, 100.0, 0, 0));
    ASSERT_TRUE(network);
    ClassResult shortRoutes;
    checkPairs(network, m_graph, pairsInRange(m_graph, 300.0, 5000.0, 12, 1), "1 level short", shortRoutes);
    report("1 level short", shortRoutes);
}

TEST_F(GridRouteTest, TwoLevelsShortAndMediumRoutes)
{
    const RoadNetworkPtr network = open(grid(80, 400.0, 4, 0));
    ASSERT_TRUE(network);
    ClassResult shortRoutes, medium;
    checkPairs(network, m_graph, pairsInRange(m_graph, 500.0, 5000.0, 8, 2), "2 levels short", shortRoutes);
    checkPairs(network, m_graph, pairsInRange(m_graph, 5000.0, 40000.0, 10, 3), "2 levels medium", medium);
    for (const std::int32_t top : medium.topLevels)
        EXPECT_EQ(top, 1);
    report("2 levels short", shortRoutes);
    report("2 levels medium", medium);
}

TEST_F(GridRouteTest, ThreeLevelsShortMediumAndLongRoutes)
{
    const RoadNetworkPtr network = open(grid(96, 1000.0, 2, 2));
    ASSERT_TRUE(network);
    ClassResult shortRoutes, medium, longRoutes;
    checkPairs(network, m_graph, pairsInRange(m_graph, 1000.0, 5000.0, 6, 4), "3 levels short", shortRoutes);
    checkPairs(network, m_graph, pairsInRange(m_graph, 5000.0, 40000.0, 10, 5), "3 levels medium", medium);
    checkPairs(
        network, m_graph, pairsInRange(m_graph, 80000.0, 200000.0, 10, 6), "3 levels long", longRoutes);
    for (const std::int32_t top : shortRoutes.topLevels)
        EXPECT_EQ(top, 0);
    for (const std::int32_t top : longRoutes.topLevels)
        EXPECT_EQ(top, 2);
    report("3 levels short", shortRoutes);
    report("3 levels medium", medium);
    report("3 levels long", longRoutes);
}

// The shortest and the mixed route weigh distance in, so the upper levels'
// faster roads are no shortcut for them: over 5 and 40 km on the two-level
// grid they are the optimum of their own costs, as level 0 alone gives it.
TEST_F(GridRouteTest, ShortestAndMixedRoutesAreTheirOptimum)
{
    const RoadNetworkPtr network = open(grid(80, 400.0, 4, 0));
    ASSERT_TRUE(network);
    const std::vector<Pair> pairs = pairsInRange(m_graph, 5000.0, 40000.0, 8, 3);
    for (const auto& [mode, name] : { std::pair { 0, "shortest" }, std::pair { 2, "mixed" } }) {
        ClassResult result;
        checkPairs(network, m_graph, pairs, name, result, mode);
        report(name, result);
        ASSERT_FALSE(result.ratios.empty());
        EXPECT_LT(result.ratios.back(), 1.0001) << name;
    }
}

// Under 5 km the shortest route and the mixed route of a heavy distance
// weight keep to level 0, and their final phase ends once nothing cheaper can
// join the first phase (which reached past the start): the optimum of their
// own cost, for about the crossings the fastest route settles, not the whole
// disc round the start again.
TEST_F(GridRouteTest, ShortRoutesOfHeavyDistanceWeightsEndNearTheStart)
{
    const RoadNetworkPtr network = open(grid(60, 100.0, 4, 4));
    ASSERT_TRUE(network);
    const std::vector<Pair> pairs = pairsInRange(m_graph, 1000.0, 5000.0, 16, 11);
    ASSERT_EQ(pairs.size(), 16U);
    struct Case {
        const char* name;
        std::int32_t mode;
        float weight;
    };
    const Case cases[] = { { "fastest", 1, 0.0F }, { "shortest", 0, 1.0F }, { "mixed 0.8", 2, 0.8F } };
    std::map<std::string, double> settled;
    for (const Case& c : cases) {
        const testsupport::ReferenceRouter reference(m_graph, double(c.weight));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            const RouteSearchEnginePtr engine = RouteSearchEngine::create();
            ASSERT_TRUE(engine);
            engine->setRoadNetwork(network);
            engine->getSettings()->routeMode = c.mode;
            engine->getSettings()->setMixedWeight(c.weight);
            RouteSearchRequest request;
            request.trafficEnabled = 1;
            ASSERT_EQ(engine->search(p.start, p.destination, request), 6) << c.name << " pair " << i;
            EXPECT_EQ(engine->levelZeroByMode, c.mode == 1 ? 0 : 1) << c.name;
            settled[c.name] += engine->stats().settled[0];
            const testsupport::RouteCheck check = testsupport::checkRoute(
                m_graph, *engine->getRouteElements(-1, 1), p.start, p.destination, nullptr, double(c.weight));
            ASSERT_TRUE(check.ok) << c.name << " pair " << i << ": " << check.problem;
            const testsupport::ReferenceRouter::Route best
                = reference.between(testsupport::referencePoint(m_graph, p.start),
                    testsupport::referencePoint(m_graph, p.destination));
            ASSERT_TRUE(best.found);
            if (c.mode != 1) {
                EXPECT_LT(check.cost / best.cost, 1.0001) << c.name << " pair " << i;
            }
        }
    }
    EXPECT_LT(settled["shortest"], 1.25 * settled["fastest"]);
    EXPECT_LT(settled["mixed 0.8"], 1.25 * settled["fastest"]);
    std::printf("[ settled  ] fastest %.0f, shortest %.0f, mixed 0.8 %.0f\n", settled["fastest"],
        settled["shortest"], settled["mixed 0.8"]);
}

// Links that join the same two crossings A and B: a road split into two
// one-way pieces (A to B and B to A, 3 km each), a one-way loop beside it
// (A to B, 4 km) and a two-way lane (4.5 km), between a road from W to A and
// one from B to E. A side road of 30 crossings 5 m apart leaves A, so that
// the fastest route's search from the west meets the first phase at A and
// ends before it settles B. A start and a destination on each link, in each
// route mode: the route names the links it drives, each leaving the crossing
// its predecessor reached, and costs the turn-aware optimum.
TEST(ParallelLinks, RoutesStartAndEndOnEachOfTheLinksBetweenTwoCrossings)
{
    roadcache::resetForTests();
    testsupport::TempDeviceRoot root;
    testsupport::RoadLevelWriter w;
    w.pageSize = 1024;
    // Each crossing's links in the record's order (one-way away from it
    // first, then two-way, then one-way towards it), each naming its way
    // back: the writer would pair links between the same two crossings by
    // their order, which differs at the two ends.
    w.keepLinkOrder = true;
    RoadGraph graph;
    const auto crossing = [&](double eastMetres, double northMetres) {
        const FloatPoint p { float(8.0 + eastMetres / 71700.0), float(49.0 + northMetres / 111200.0) };
        graph.crossings.push_back({ p, 0, {} });
        return w.addCrossing(p.x, p.y);
    };
    const std::uint32_t west = crossing(0.0, 0.0);
    const std::uint32_t a = crossing(500.0, 0.0);
    const std::uint32_t b = crossing(3500.0, 0.0);
    const std::uint32_t east = crossing(4000.0, 0.0);
    const std::uint32_t side = east + 1; // the side road's first crossing
    enum : std::uint32_t { kWest = 1, kAToB = 2, kBToA = 3, kLoop = 4, kLane = 5, kEast = 6, kSide = 7 };
    struct Half {
        std::uint32_t from, to, metres, segment, type, code, back;
    };
    // Direction codes at `from`: 1 one way away from it, 2 both ways, 3 one
    // way towards it; `back`: the index of the link at `to`.
    std::vector<Half> halves = {
        { west, a, 500, kWest, 3, 2, 2 },
        { a, b, 3000, kAToB, 3, 1, 3 }, // A: 0
        { a, b, 4000, kLoop, 11, 1, 4 }, // A: 1
        { a, west, 500, kWest, 3, 2, 0 }, // A: 2
        { a, b, 4500, kLane, 12, 2, 1 }, // A: 3
        { a, side, 5, kSide, 6, 2, 0 }, // A: 4
        { a, b, 3000, kBToA, 3, 3, 0 }, // A: 5
        { b, a, 3000, kBToA, 3, 1, 5 }, // B: 0
        { b, a, 4500, kLane, 12, 2, 3 }, // B: 1
        { b, east, 500, kEast, 3, 2, 0 }, // B: 2
        { b, a, 3000, kAToB, 3, 3, 0 }, // B: 3
        { b, a, 4000, kLoop, 11, 3, 1 }, // B: 4
        { east, b, 500, kEast, 3, 2, 2 },
    };
    // The side road's crossing k links back at index 0 and on at 1.
    for (std::uint32_t k = 0; k < 30; ++k) {
        const std::uint32_t here = crossing(500.0, 5.0 * (k + 1));
        halves.push_back({ here, k == 0 ? a : here - 1, 5, kSide + k, 6, 2, k == 0 ? 4U : 1U });
        if (k + 1 < 30)
            halves.push_back({ here, here + 1, 5, kSide + k + 1, 6, 2, 0 });
    }
    for (const Half& h : halves) {
        testsupport::LevelLink link;
        link.from = h.from;
        link.to = h.to;
        link.lengthMetres = h.metres;
        link.segmentId = h.segment;
        link.roadType = h.type;
        link.directionCode = h.code;
        link.reverseIndex = h.back;
        w.addLink(link);
        if (h.code != 3 && (h.code == 1 || h.from < h.to))
            graph.links.push_back({ h.from, h.to, h.segment, h.metres, h.type, h.code });
    }
    const testsupport::WrittenLevel level = w.write();
    const RoadNetworkPtr network = testsupport::openLinkNetwork(root.path(), level, false);
    ASSERT_TRUE(network);

    const std::uint32_t segments[] = { kWest, kAToB, kBToA, kLoop, kLane, kEast };
    for (const std::int32_t mode : { 1, 0, 2 }) {
        const testsupport::TurnAwareRouter yardstick(graph, modeWeight(mode));
        for (const std::uint32_t from : segments) {
            for (const std::uint32_t to : segments) {
                if (from == to)
                    continue;
                const auto lengthOf = [&](std::uint32_t segment) {
                    return float(std::find_if(graph.links.begin(), graph.links.end(), [&](const auto& l) {
                        return l.segmentId == segment;
                    })->lengthMetres);
                };
                const RoutePointCandidate start
                    = testsupport::candidateOnLink(graph, from, lengthOf(from) * 0.4F, true);
                const RoutePointCandidate destination
                    = testsupport::candidateOnLink(graph, to, lengthOf(to) * 0.6F, true);
                SCOPED_TRACE("mode " + std::to_string(mode) + ", from link " + std::to_string(from)
                    + " to link " + std::to_string(to));
                RouteSearchEngine engine;
                engine.setRoadNetwork(network);
                engine.getSettings()->routeMode = mode;
                RouteSearchRequest request;
                request.trafficEnabled = 1;
                const std::int32_t code = engine.search(start, destination, request);
                EXPECT_EQ(code, 6);
                if (code != 6)
                    continue;
                const RouteElementVector elements = *engine.getRouteElements(-1, 1);
                const testsupport::RouteCheck check = testsupport::checkRoute(
                    graph, elements, start, destination, &yardstick, modeWeight(mode));
                EXPECT_TRUE(check.ok) << check.problem;
                EXPECT_TRUE(RouteCalculation::routeConnects(*network, elements, start, destination));
                const testsupport::ReferenceRouter::Route best
                    = yardstick.between(testsupport::referencePoint(graph, start),
                        testsupport::referencePoint(graph, destination));
                ASSERT_TRUE(best.found);
                // The fastest route's level-0 search ends soon after it meets
                // the destination's seeds (here at A, where the lane's far
                // half is cheaper by way of B); the other modes search to
                // the optimum.
                EXPECT_LT(check.cost, best.cost * (mode == 1 ? 1.01 : 1.0001));
            }
        }
    }
    roadcache::resetForTests();
}

// A forbidden turn whose only way round is a loop through the same crossing.
// Three by three crossings 100 m apart; column 1 runs north only, and the
// roads from (0, 1) west and east, from (0, 2) north and from (1, 2) north are
// closed, so that (1, 2) is reached only from the centre (1, 1). Entering
// the centre from the south, the turn east is forbidden: the route goes on
// north, west, south and east round the north-west block and enters the
// centre a second time, from the west, to turn east there.
TEST_F(GridRouteTest, AForbiddenTurnIsGotRoundByALoopThroughTheSameCrossing)
{
    GridNetwork g;
    g.rows = 3;
    g.columns = 3;
    g.spacingMetres = 100.0;
    g.oneWayColumns = { 1 };
    g.closedSegments = { g.horizontalSegment(0, 0), g.horizontalSegment(0, 1), g.verticalSegment(0, 2),
        g.verticalSegment(1, 2) };
    const std::uint32_t centre = g.crossing(1, 1);
    const std::uint32_t fromSouth = g.verticalSegment(0, 1);
    const std::uint32_t east = g.horizontalSegment(1, 1);
    g.forbiddenTurns = { { centre, fromSouth, east } };
    const RoadNetworkPtr network = open(g);
    ASSERT_TRUE(network);
    // 50 m along the road into the centre from the south, and 50 m along the
    // road from the centre east.
    const RoutePointCandidate start = testsupport::candidateOnLink(m_graph, fromSouth, 50.0F, true);
    const RoutePointCandidate destination = testsupport::candidateOnLink(m_graph, east, 50.0F, true);
    ASSERT_NE(start.link, -1);
    ASSERT_NE(destination.link, -1);

    // Without the rule the route turns east at once; with it the loop adds 400 m.
    for (const bool withRule : { true, false }) {
        SCOPED_TRACE(withRule ? "with the rule" : "without the rule");
        GridNetwork plain = g;
        if (!withRule)
            plain.forbiddenTurns.clear();
        roadcache::resetForTests();
        const RoadNetworkPtr net = withRule ? network : open(plain);
        ASSERT_TRUE(net);
        const RouteSearchEnginePtr engine = RouteSearchEngine::create();
        ASSERT_TRUE(engine);
        engine->setRoadNetwork(net);
        RouteSearchRequest request;
        request.trafficEnabled = 1;
        ASSERT_EQ(engine->search(start, destination, request), 6);
        const RouteElementVector elements = *engine->getRouteElements(-1, 1);
        EXPECT_FLOAT_EQ(engine->totalDistance(), withRule ? 500.0F : 100.0F);
        EXPECT_EQ(testsupport::forbiddenTurnIn(*net, elements), "");
        const testsupport::RouteCheck check = testsupport::checkRoute(m_graph, elements, start, destination);
        EXPECT_TRUE(check.ok) << check.problem;
        // With the rule the centre is passed twice: entered from the south
        // and from the west.
        std::size_t atCentre = 0;
        for (const RouteElement& e : elements)
            atCentre
                += e.link == std::int32_t(g.verticalSegment(1, 1)) || e.link == std::int32_t(east) ? 1 : 0;
        EXPECT_EQ(atCentre, withRule ? 2U : 1U);
        if (!withRule) {
            // The check sees the forbidden turn of the plain route.
            roadcache::resetForTests();
            const RoadNetworkPtr ruled = open(g);
            ASSERT_TRUE(ruled);
            EXPECT_NE(testsupport::forbiddenTurnIn(*ruled, elements), "");
        }
    }
}

// Start and destination over 5 km apart are searched with the upper level,
// but on a grid whose level 1 is no faster than level 0 (crossings 100 m
// apart, every third or fifth row and column on level 1, all roads of one
// type) the best route may stay on level 0 all the way. The final phase then
// has to meet the first phase on level 0, where that phase searched before it
// climbed: meeting only on level 1 bends the route onto a level-1 row and
// back, a few per cent longer. On the second grid the meeting lies at the
// destination's crossing, and the route must still end on the destination
// link.
TEST_F(GridRouteTest, TwoLevelsABestRouteOnLevelZeroIsFound)
{
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t destination;
    };
    struct Grid {
        std::uint32_t rows, columns, upperStep;
        std::vector<Case> cases;
    };
    GridNetwork a;
    a.rows = 13;
    a.columns = 65;
    GridNetwork b;
    b.rows = 15;
    b.columns = 64;
    const Grid grids[] = {
        { 13, 65, 3,
            {
                { "along row 4", a.horizontalSegment(4, 3), a.horizontalSegment(4, 58) },
                { "row 1 to column 59", a.horizontalSegment(1, 7), a.verticalSegment(1, 59) },
                { "column 60 to row 5", a.verticalSegment(4, 60), a.horizontalSegment(5, 1) },
            } },
        { 15, 64, 5,
            {
                { "column 63 to row 2", b.verticalSegment(1, 63), b.horizontalSegment(2, 6) },
                { "column 56 to row 6", b.verticalSegment(6, 56), b.horizontalSegment(6, 4) },
            } },
    };
    for (const Grid& grid : grids) {
        GridNetwork g;
        g.rows = grid.rows;
        g.columns = grid.columns;
        g.spacingMetres = 100.0;
        g.upperStep = grid.upperStep;
        g.roadType = 6;
        roadcache::resetForTests();
        const RoadNetworkPtr network = open(g);
        ASSERT_TRUE(network);
        const testsupport::ReferenceRouter reference(m_graph);
        for (const Case& c : grid.cases) {
            const RoutePointCandidate start = testsupport::candidateOnLink(m_graph, c.start, 40.0F, true);
            const RoutePointCandidate destination
                = testsupport::candidateOnLink(m_graph, c.destination, 60.0F, true);
            const RouteSearchEnginePtr engine = RouteSearchEngine::create();
            ASSERT_TRUE(engine);
            engine->setRoadNetwork(network);
            RouteSearchRequest request;
            request.trafficEnabled = 1;
            ASSERT_EQ(engine->search(start, destination, request), 6) << c.name;
            EXPECT_EQ(engine->topLevel, 1) << c.name;
            const RouteElementVector& elements = *engine->getRouteElements(-1, 1);
            const testsupport::RouteCheck check
                = testsupport::checkRoute(m_graph, elements, start, destination);
            ASSERT_TRUE(check.ok) << c.name << ": " << check.problem;
            const testsupport::ReferenceRouter::Route best
                = reference.between(testsupport::referencePoint(m_graph, start),
                    testsupport::referencePoint(m_graph, destination));
            ASSERT_TRUE(best.found) << c.name;
            EXPECT_LT(check.cost / best.cost, 1.0001) << c.name;
        }
    }
}

// The generated grid town: 60 × 60 crossings about 1.4 km by 1.5 km apart,
// motorways, secondary and residential roads (every third one-way) on three
// levels.
TEST(GridTownRoutes, ShortMediumAndLongRoutes)
{
    roadcache::resetForTests();
    const testsupport::GridMapSet& set = testsupport::GridMapSet::grid();
    ASSERT_TRUE(set.ok()) << set.error();
    {
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(set.copyInto(root, testsupport::GridMapSet::Form::Plain));
        const RoadNetworkPtr network = RoadNetwork::create(testsupport::GridMapSet::kProfile, {});
        ASSERT_TRUE(network);
        ASSERT_EQ(network->levelCount(), 3U);
        const RoadGraph& graph = set.graph();
        ClassResult shortRoutes, medium, longRoutes;
        checkPairs(
            network, graph, pairsInRange(graph, 1000.0, 5000.0, 8, 11), "grid town short", shortRoutes);
        checkPairs(network, graph, pairsInRange(graph, 5000.0, 40000.0, 10, 12), "grid town medium", medium);
        checkPairs(
            network, graph, pairsInRange(graph, 80000.0, 200000.0, 10, 13), "grid town long", longRoutes);
        EXPECT_EQ(shortRoutes.ratios.size(), 8U);
        EXPECT_EQ(medium.ratios.size(), 10U);
        EXPECT_EQ(longRoutes.ratios.size(), 10U);
        for (const std::int32_t top : shortRoutes.topLevels)
            EXPECT_EQ(top, 0);
        for (const std::int32_t top : longRoutes.topLevels)
            EXPECT_EQ(top, 2);
        report("grid town short", shortRoutes);
        report("grid town medium", medium);
        report("grid town long", longRoutes);
    }
    roadcache::resetForTests();
}

// An arm of a junction of the unit-test town: the link from the junction to
// the neighbouring crossing at `to`.
struct Arm {
    std::int32_t link = -1;
    float length = 0.0F;
    FloatPoint junction {};
    FloatPoint far {};
};

Arm armOf(RoadNetwork& network, FloatPoint junction, FloatPoint to)
{
    Arm arm;
    CrossingState state;
    state.point = junction;
    state.radius = 50.0F;
    if (!network.snapToCrossing(state))
        return arm;
    const CrossingHandlePtr crossing
        = network.crossingAt({ state.crossing.page, state.crossing.offset, -1, 0 });
    if (!crossing || !crossing->isValid())
        return arm;
    LinkIterator link;
    for (link.restart(*crossing, 0, 0); link.isValid(); link.next()) {
        const CrossingHandlePtr far = network.crossingAt(link.targetRef());
        if (!far || !far->isValid())
            continue;
        const FloatPoint p = far->position();
        if (std::fabs(p.x - to.x) < 1e-5F && std::fabs(p.y - to.y) < 1e-5F) {
            arm.link = std::int32_t(link.segmentId());
            arm.length = float(link.length());
            arm.junction = crossing->position();
            arm.far = p;
        }
    }
    return arm;
}

// The point a fifth of the arm's length away from the junction, measured
// from the arm's far end.
RoutePointCandidate nearJunction(const Arm& arm)
{
    RoutePointCandidate c;
    c.refX = arm.far.x;
    c.refY = arm.far.y;
    c.x = arm.far.x + (arm.junction.x - arm.far.x) * 0.8F;
    c.y = arm.far.y + (arm.junction.y - arm.far.y) * 0.8F;
    c.link = arm.link;
    c.offset = arm.length * 0.8F;
    return c;
}

// The turn rules of the unit-test town hold for routes that would take the
// short way through their junctions: a forbidden turn is not driven, and a
// mandatory turn leaves its junction only the way it allows.
TEST(UnitTownTurns, ForbiddenAndMandatoryTurnsAreRespected)
{
    roadcache::resetForTests();
    const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
    ASSERT_TRUE(set.ok()) << set.error();
    {
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain));
        const RoadNetworkPtr network = RoadNetwork::create(testsupport::GeneratedMapSet::kProfile, {});
        ASSERT_TRUE(network);
        const auto at = [](int i, int j) { return FloatPoint { 10.1F + 0.002F * i, 50.0F + 0.0015F * j }; };
        struct Case {
            const char* name;
            FloatPoint junction, from, to;
            bool further = false; // the start one link further back
        };
        const std::vector<Case> cases = {
            { "Kirchgasse from the south into Schulstrasse west", at(2, 2), at(2, 1), at(1, 2) },
            { "Kirchgasse from the north into Schulstrasse east", at(2, 2), at(2, 3), at(3, 2) },
            { "Hauptstrasse from the west into Bahnhofstrasse north", at(4, 4), at(3, 4), at(4, 5) },
            { "Westweg from the south only into Gartenstrasse", at(0, 3), at(0, 2), at(0, 4) },
            { "Westweg from the north only into Gartenstrasse", at(0, 3), at(0, 4), at(0, 2) },
            { "Kirchgasse from further south", at(2, 2), at(2, 1), at(1, 2), true },
            { "Westweg from further south", at(0, 3), at(0, 2), at(0, 4), true },
        };
        for (const Case& c : cases) {
            const Arm in = armOf(*network, c.junction, c.from);
            const Arm out = armOf(*network, c.junction, c.to);
            ASSERT_NE(in.link, -1) << c.name;
            ASSERT_NE(out.link, -1) << c.name;
            const FloatPoint back { c.from.x + (c.from.x - c.junction.x),
                c.from.y + (c.from.y - c.junction.y) };
            const Arm first = c.further ? armOf(*network, c.from, back) : in;
            ASSERT_NE(first.link, -1) << c.name;
            const RouteSearchEnginePtr engine = RouteSearchEngine::create();
            ASSERT_TRUE(engine);
            engine->setRoadNetwork(network);
            RouteSearchRequest request;
            request.trafficEnabled = 1;
            ASSERT_EQ(engine->search(nearJunction(first), nearJunction(out), request), 6) << c.name;
            const RouteElementVector& elements = *engine->getRouteElements(-1, 1);
            ASSERT_GE(elements.size(), 2U) << c.name;
            EXPECT_EQ(elements.front().link, first.link) << c.name;
            EXPECT_EQ(elements.back().link, out.link) << c.name;
            for (std::size_t i = 0; i + 1 < elements.size(); ++i)
                EXPECT_FALSE(elements[i].link == in.link && elements[i + 1].link == out.link)
                    << c.name << ": the turn is driven";
            // Through the junction it would be at most about 300 m.
            EXPECT_GT(engine->totalDistance(), 400.0F) << c.name;
        }
    }
    roadcache::resetForTests();
}

} // namespace

namespace {

// Progress under the stepping clock: each read moves time on by 300 ms, so
// every poll is due.
TEST(SearchProgress, PercentagesClampedAndNoneFromAnUnusableEstimate)
{
    testsupport::VirtualClock clock;
    clock.setReadStep(300);
    struct Case {
        const char* name;
        float estimate;
        float cost;
        std::vector<std::int32_t> expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        { "half way", 100.0F, 50.0F, { 50 } },
        { "99 reported as 97", 100.0F, 99.0F, { 97 } },
        { "beyond the estimate", 100.0F, 500.0F, { 97 } },
        { "crossings coincide", 0.0F, 50.0F, {} },
        { "zero speed", inf, 50.0F, {} },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 50.0F, {} },
    };
    for (const Case& c : cases) {
        RouteSearchEngine engine;
        testsupport::FakeRouteProgress progress;
        engine.setProgress(&progress);
        engine.estimatedCost = c.estimate;
        engine.currentCost = c.cost;
        engine.lastProgress = 1;
        engine.lastReportTick = GetTickCount();
        EXPECT_TRUE(engine.reportProgress()) << c.name;
        EXPECT_EQ(progress.percentages, c.expected) << c.name;
        EXPECT_EQ(progress.polls, 1U) << c.name;
        engine.setProgress(nullptr);
    }
    // A cancel ends the phase.
    RouteSearchEngine engine;
    testsupport::FakeRouteProgress cancelling(1);
    engine.setProgress(&cancelling);
    engine.lastReportTick = GetTickCount();
    EXPECT_FALSE(engine.reportProgress());
    engine.setProgress(nullptr);
}

} // namespace
