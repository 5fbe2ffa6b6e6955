// The reference router on a 3 × 3 grid against costs worked out by hand.
#include "testsupport/roadnet/referencerouter.h"

#include "testsupport/roadnet/gridnetwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::GridNetwork;
using testsupport::ReferenceRouter;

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

} // namespace
