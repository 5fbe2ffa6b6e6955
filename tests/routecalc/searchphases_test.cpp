// Routes found by the search on grids of one, two and three levels and on the
// generated grid town: valid from the start point to the destination point,
// and near the optimum of a plain shortest-path search.
#include "routecalc/search/routesearchengine.h"

#include "platform/kernel/clock.h"
#include "roadnet/cachebudget.h"
#include "testsupport/maps/gridmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/routecalc/routecheck.h"
#include "testsupport/routecalc/searchfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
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

// Searches every pair with a fresh engine, checks the route and its cost
// against the reference.
void checkPairs(const RoadNetworkPtr& network, const RoadGraph& graph, const std::vector<Pair>& pairs,
    const char* name, ClassResult& result)
{
    const testsupport::ReferenceRouter reference(graph);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const RouteSearchEnginePtr engine = RouteSearchEngine::create();
        ASSERT_TRUE(engine);
        engine->setRoadNetwork(network);
        RouteSearchRequest request;
        request.trafficEnabled = 1;
        ASSERT_EQ(engine->search(p.start, p.destination, request), 6)
            << name << " pair " << i << " " << p.metres;
        const RouteElementVector& elements = *engine->getRouteElements(-1, 1);
        const testsupport::RouteCheck check
            = testsupport::checkRoute(graph, elements, p.start, p.destination);
        ASSERT_TRUE(check.ok) << name << " pair " << i << ": " << check.problem;
        double length = 0.0;
        double seconds = 0.0;
        for (const RouteElement& e : elements) {
            length += e.length;
            seconds += e.time;
        }
        EXPECT_FLOAT_EQ(engine->totalDistance(), float(length)) << name << " pair " << i;
        EXPECT_FLOAT_EQ(engine->totalTimeHours(), float(seconds / 3600.0)) << name << " pair " << i;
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
