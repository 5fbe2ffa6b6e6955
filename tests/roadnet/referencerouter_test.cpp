// The reference routers on small grids against costs worked out by hand:
// the plain one, and the turn-aware one with forbidden and mandatory turns.
#include "testsupport/roadnet/referencerouter.h"

#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/turnawarerouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::GridNetwork;
using testsupport::ReferenceRouter;
using testsupport::TurnAwareRouter;

// 1 km roads. Rows and columns 0 and 2 are class 3 (85 km/h: 1000 / 85 + 0.2
// a road), row and column 1 class 6 (40 km/h: 25.2 a road). Row 0 is one way
// eastwards; the road from (0, 2) north is closed, so (0, 2) is a dead end.
GridNetwork smallGrid()
{
    GridNetwork g;
    g.spacingMetres = 1000.0;
    g.upperStep = 2;
    g.tiers = true;
    g.oneWayRows = { 0 };
    g.closedSegments = { g.verticalSegment(0, 2) };
    return g;
}

constexpr double kFast = 1000.0 / 85.0 + 0.2;
constexpr double kSlow = 1000.0 / 40.0 + 0.2;

TEST(ReferenceRouter, CrossingToCrossingCostsAndLinks)
{
    const GridNetwork grid = smallGrid();
    const testsupport::RoadGraph graph = grid.graph();
    const ReferenceRouter router(graph);
    struct Case {
        const char* name;
        std::uint32_t from, to;
        bool found;
        double cost;
        std::vector<std::uint32_t> segments;
    };
    const Case cases[] = {
        { "along the one-way row", grid.crossing(0, 0), grid.crossing(0, 2), true, 2 * kFast,
            { grid.horizontalSegment(0, 0), grid.horizontalSegment(0, 1) } },
        // Row 1 costs 2 × 25.2; around by row 2 is cheaper (row 0 leads into
        // the closed road).
        { "around the slow row", grid.crossing(1, 0), grid.crossing(1, 2), true, 4 * kFast,
            { grid.verticalSegment(1, 0), grid.horizontalSegment(2, 0), grid.horizontalSegment(2, 1),
                grid.verticalSegment(1, 2) } },
        { "against the one-way row", grid.crossing(2, 2), grid.crossing(0, 0), true, 4 * kFast,
            { grid.horizontalSegment(2, 1), grid.horizontalSegment(2, 0), grid.verticalSegment(1, 0),
                grid.verticalSegment(0, 0) } },
        { "out of the dead end", grid.crossing(0, 2), grid.crossing(0, 0), false, 0.0, {} },
        { "to itself", grid.crossing(1, 1), grid.crossing(1, 1), true, 0.0, {} },
    };
    for (const Case& c : cases) {
        const ReferenceRouter::Route route = router.between(c.from, c.to);
        ASSERT_EQ(route.found, c.found) << c.name;
        EXPECT_NEAR(route.cost, c.cost, 1e-9) << c.name;
        std::vector<std::uint32_t> segments;
        for (const ReferenceRouter::Step& s : route.steps)
            segments.push_back(s.segmentId);
        EXPECT_EQ(segments, c.segments) << c.name;
    }
    // The steps say which way each link is driven.
    const ReferenceRouter::Route back = router.between(grid.crossing(2, 2), grid.crossing(0, 0));
    ASSERT_EQ(back.steps.size(), 4U);
    EXPECT_FALSE(back.steps[0].forward);
    EXPECT_FALSE(back.steps[3].forward);
}

TEST(ReferenceRouter, PointToPointPiecesCostWithoutTheAddition)
{
    const GridNetwork grid = smallGrid();
    const testsupport::RoadGraph graph = grid.graph();
    const ReferenceRouter router(graph);
    // Links are listed by segment id.
    auto link = [](std::uint32_t segment) { return segment - 1; };
    const std::uint32_t row0 = link(grid.horizontalSegment(0, 0)); // (0,0)-(0,1), one way east
    const std::uint32_t row1 = link(grid.horizontalSegment(1, 0)); // (1,0)-(1,1), 40 km/h
    const std::uint32_t column0 = link(grid.verticalSegment(1, 0)); // (1,0)-(2,0), 85 km/h
    struct Case {
        const char* name;
        ReferenceRouter::Point start, destination;
        double cost;
        std::vector<std::uint32_t> links;
    };
    const Case cases[] = {
        // East to (0,1) (700 m), down column 1, back along row 1 (600 m): the
        // one-way row forbids the cheaper way back to (0,0).
        { "out of the one-way row", { row0, 300 }, { row1, 400 }, 700.0 / 85 + kSlow + 600.0 / 40,
            { row0, link(grid.verticalSegment(0, 1)), row1 } },
        { "along one link", { row1, 100 }, { row1, 400 }, 300.0 / 40, { row1 } },
        { "back along one link", { row1, 400 }, { row1, 100 }, 300.0 / 40, { row1 } },
        // Against the one-way row: round by (0,1), (1,1), (1,0), (0,0).
        { "round against one way", { row0, 700 }, { row0, 300 },
            300.0 / 85 + kSlow + kSlow + kFast + 300.0 / 85,
            { row0, link(grid.verticalSegment(0, 1)), row1, link(grid.verticalSegment(0, 0)), row0 } },
        // A piece of 0 m costs as 1 m.
        { "from a link's end", { row1, 0 }, { column0, 500 }, 1.0 / 40 + 500.0 / 85, { row1, column0 } },
    };
    for (const Case& c : cases) {
        const ReferenceRouter::Route route = router.between(c.start, c.destination);
        ASSERT_TRUE(route.found) << c.name;
        EXPECT_NEAR(route.cost, c.cost, 1e-9) << c.name;
        std::vector<std::uint32_t> links;
        for (const ReferenceRouter::Step& s : route.steps)
            links.push_back(s.link);
        EXPECT_EQ(links, c.links) << c.name;
    }
    // Nothing leaves the dead end at (0,2) but the closed road.
    const std::uint32_t closed = link(grid.verticalSegment(0, 2));
    EXPECT_FALSE(router.between({ closed, 500 }, { row1, 10 }).found);
}

std::vector<std::uint32_t> segmentsOf(const ReferenceRouter::Route& route)
{
    std::vector<std::uint32_t> segments;
    for (const ReferenceRouter::Step& s : route.steps)
        segments.push_back(s.segmentId);
    return segments;
}

TEST(TurnAwareRouter, WithoutTurnRulesItFindsThePlainOptimum)
{
    const GridNetwork grid = smallGrid();
    const testsupport::RoadGraph graph = grid.graph();
    ASSERT_TRUE(graph.turns.empty());
    const ReferenceRouter plain(graph);
    const TurnAwareRouter router(graph);
    for (std::uint32_t from = 0; from < graph.crossings.size(); ++from)
        for (std::uint32_t to = 0; to < graph.crossings.size(); ++to) {
            const ReferenceRouter::Route a = plain.between(from, to);
            const ReferenceRouter::Route b = router.between(from, to);
            ASSERT_EQ(a.found, b.found) << from << " -> " << to;
            EXPECT_NEAR(a.cost, b.cost, 1e-9) << from << " -> " << to;
        }
    // The point cases above: the same costs and links.
    const std::uint32_t row0 = grid.horizontalSegment(0, 0) - 1;
    const std::uint32_t row1 = grid.horizontalSegment(1, 0) - 1;
    for (const auto& [s, t] :
        { std::pair<ReferenceRouter::Point, ReferenceRouter::Point> { { row0, 300 }, { row1, 400 } },
            { { row0, 700 }, { row0, 300 } }, { { row1, 400 }, { row1, 100 } } }) {
        const ReferenceRouter::Route a = plain.between(s, t);
        const ReferenceRouter::Route b = router.between(s, t);
        ASSERT_TRUE(b.found);
        EXPECT_NEAR(a.cost, b.cost, 1e-9);
        EXPECT_EQ(segmentsOf(a), segmentsOf(b));
    }
}

// A 3 × 3 grid of 100 m roads where (1,2) is reached only from the centre
// (1,1), and the centre only from the south (row 0 and the roads north of
// (0,2) and south of (2,2) are closed). Arriving at the centre from the
// south, the turn east is forbidden: the only way round is a loop back
// through the centre, north, west along the westward-only row 2, south and
// east, arriving from the west.
TEST(TurnAwareRouter, AForbiddenTurnIsGotRoundByALoopThroughTheSameCrossing)
{
    GridNetwork grid;
    grid.spacingMetres = 100.0;
    grid.closedSegments = { grid.horizontalSegment(0, 0), grid.horizontalSegment(0, 1),
        grid.verticalSegment(0, 2), grid.verticalSegment(1, 2) };
    grid.westwardRows = { 2 };
    const std::uint32_t centre = grid.crossing(1, 1);
    grid.forbiddenTurns = { { centre, grid.verticalSegment(0, 1), grid.horizontalSegment(1, 1) } };
    const testsupport::RoadGraph graph = grid.graph();
    ASSERT_EQ(graph.turns.size(), 1U);
    const TurnAwareRouter router(graph);
    const double road = 100.0 / 85.0 + 0.2;

    const ReferenceRouter::Route loop = router.between(grid.crossing(0, 1), grid.crossing(1, 2));
    ASSERT_TRUE(loop.found);
    EXPECT_NEAR(loop.cost, 6 * road, 1e-9);
    EXPECT_EQ(segmentsOf(loop),
        (std::vector<std::uint32_t> { grid.verticalSegment(0, 1), grid.verticalSegment(1, 1),
            grid.horizontalSegment(2, 0), grid.verticalSegment(1, 0), grid.horizontalSegment(1, 0),
            grid.horizontalSegment(1, 1) }));
    // The plain search turns where it may not.
    EXPECT_NEAR(
        ReferenceRouter(graph).between(grid.crossing(0, 1), grid.crossing(1, 2)).cost, 2 * road, 1e-9);
    // The same between points: the start's piece north, the destination's east.
    const std::uint32_t south = grid.verticalSegment(0, 1) - 1;
    const std::uint32_t east = grid.horizontalSegment(1, 1) - 1;
    const ReferenceRouter::Route points = router.between({ south, 40 }, { east, 30 });
    ASSERT_TRUE(points.found);
    EXPECT_NEAR(points.cost, 60.0 / 85 + 4 * road + 30.0 / 85, 1e-9);
    EXPECT_EQ(points.steps.size(), 6U);
    EXPECT_TRUE(points.steps.back().forward);

    // With the loop's west road closed no way is left: the router turns at
    // no dead end.
    grid.closedSegments.insert(grid.horizontalSegment(1, 0));
    const testsupport::RoadGraph cut = grid.graph();
    EXPECT_FALSE(TurnAwareRouter(cut).between(grid.crossing(0, 1), grid.crossing(1, 2)).found);
    EXPECT_FALSE(TurnAwareRouter(cut).between({ south, 40 }, { east, 30 }).found);
}

// One crossing C with four arms (to N, E, S and W) and the outer roads S-W
// and W-N. At C: from S neither east nor west, and from W only north.
TEST(TurnAwareRouter, SeveralRulesAtOneCrossing)
{
    testsupport::RoadGraph graph;
    graph.crossings.resize(5); // C, N, E, S, W
    const auto road = [](std::uint32_t from, std::uint32_t to, std::uint32_t id) {
        return testsupport::RoadGraphLink { from, to, id, 100, 3, 2, false };
    };
    graph.links
        = { road(0, 1, 10), road(0, 2, 11), road(0, 3, 12), road(0, 4, 13), road(3, 4, 14), road(4, 1, 15) };
    // The arms at C: 2 × link.
    const std::uint32_t n = 0, e = 2, s = 4, w = 6;
    graph.turns = { { 0, s, e, false }, { 0, s, w, false }, { 0, w, n, true } };
    const TurnAwareRouter router(graph);
    struct Turn {
        std::uint32_t entry, exit;
        bool allowed;
    };
    const Turn turns[] = { { s, e, false }, { s, w, false }, { s, n, true }, { s, s, false }, { w, n, true },
        { w, e, false }, { w, s, false }, { n, e, true }, { e, s, true }, { e, e, false } };
    for (const Turn& t : turns)
        EXPECT_EQ(router.turnAllowed(t.entry, t.exit), t.allowed) << t.entry << " -> " << t.exit;

    // S to E: not through C from S, nor from W (only north there): round by
    // W and N, then through C from the north.
    const ReferenceRouter::Route round = router.between(3, 2);
    ASSERT_TRUE(round.found);
    EXPECT_EQ(segmentsOf(round), (std::vector<std::uint32_t> { 14, 15, 10, 11 }));
    EXPECT_FALSE(round.steps[2].forward);
    EXPECT_NEAR(round.cost, 4 * (100.0 / 85 + 0.2), 1e-9);
    // E to S: straight through C.
    EXPECT_EQ(segmentsOf(router.between(2, 3)), (std::vector<std::uint32_t> { 11, 12 }));
}

} // namespace
