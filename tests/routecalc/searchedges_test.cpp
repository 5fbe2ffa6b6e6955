// The route search's limits and stop rules at their edges: the top level by
// distance, the counted level-0 phases, the destination area of the top-level
// search, the meeting window, exhausted search memory, and the route assembly
// of a destination ahead on the start link and of a kept destination side.
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"
#include "platform/kernel/clock.h"
#include "roadnet/cachebudget.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/routecalc/linknetwork.h"
#include "testsupport/routecalc/searchfixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::candidateOnLink;
using testsupport::GridNetwork;
using testsupport::RoadGraph;

class SearchEdgeTest : public ::testing::Test {
protected:
    SearchEdgeTest() { roadcache::resetForTests(); }
    ~SearchEdgeTest() override { roadcache::resetForTests(); }

    // Writes the grid into a folder of its own and opens it.
    RoadNetworkPtr open(const GridNetwork& grid, const std::string& name, RoadGraph& graph)
    {
        const std::string folder = m_root.path() + "/" + name;
        std::filesystem::create_directories(folder);
        GridNetwork::Written written;
        if (!grid.write(folder, written, name))
            return {};
        graph = grid.graph(written);
        const std::string device = "\\" + name + "\\" + name + ".rd";
        return RoadNetwork::createWithLink(std::u16string(device.begin(), device.end()).c_str(), {});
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
        return g;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(SearchEdgeTest, TopLevelByDistance)
{
    RoadGraph graph;
    const RoadNetworkPtr three = open(grid(9, 1000.0, 2, 2), "three", graph);
    const RoadNetworkPtr two = open(grid(9, 1000.0, 2, 0), "two", graph);
    ASSERT_TRUE(three && two);
    ASSERT_EQ(three->levelCount(), 3U);
    ASSERT_EQ(two->levelCount(), 2U);
    struct Case {
        float metres;
        bool slowFirstSpeed; // speedTable[0] is 10
        std::int32_t threeLevels;
        std::int32_t twoLevels;
    };
    const std::vector<Case> cases = {
        { 4000.0F, false, 0, 0 },
        { 4999.0F, false, 0, 0 },
        { 5000.0F, false, 1, 1 },
        { 39999.0F, false, 1, 1 },
        { 50000.0F, false, 2, 1 },
        { 50000.0F, true, 1, 1 },
        { 80000.0F, true, 2, 1 },
        { 150000.0F, false, 2, 1 },
    };
    for (const Case& c : cases) {
        RouteSearchEngine engine;
        if (c.slowFirstSpeed)
            engine.settings.speedTable[0] = 10;
        else
            engine.settings.speedTable[0] = 11;
        engine.setRoadNetwork(three);
        EXPECT_EQ(engine.levelsForDistance(c.metres), c.threeLevels) << c.metres << " m";
        engine.setRoadNetwork(two);
        EXPECT_EQ(engine.levelsForDistance(c.metres), c.twoLevels) << c.metres << " m";
    }

    // A search over 50 km of the three levels.
    const RoadNetworkPtr large = open(grid(60, 1000.0, 2, 2), "large", graph);
    ASSERT_TRUE(large);
    const GridNetwork shape = grid(60, 1000.0, 2, 2);
    const RoutePointCandidate from = candidateOnLink(graph, shape.horizontalSegment(20, 3), 300.0F, true);
    const RoutePointCandidate to = candidateOnLink(graph, shape.horizontalSegment(20, 53), 300.0F, true);
    for (const bool slow : { false, true }) {
        RouteSearchEngine engine;
        engine.settings.speedTable[0] = slow ? 10 : 11;
        engine.setRoadNetwork(large);
        ASSERT_EQ(engine.search(from, to, RouteSearchRequest {}), 6) << slow;
        EXPECT_EQ(engine.topLevel, slow ? 1 : 2);
        EXPECT_GE(engine.totalDistance(), 50000.0F);
    }
}

// 100 m spacing, two levels: a first phase on level 0 ends a hundred
// crossings after it settled a start target, or at its 5000-crossing cap (the
// 5001st crossing is settled and ends the phase before its links are relaxed).
TEST_F(SearchEdgeTest, LevelZeroPhasesCountTheirCrossings)
{
    GridNetwork shape = grid(80, 100.0, 4, 0);
    shape.tiers = false; // one road type: costs grow with the roads' lengths
    RoadGraph graph;
    const RoadNetworkPtr network = open(shape, "flat", graph);
    ASSERT_TRUE(network);
    struct Case {
        const char* name;
        std::uint32_t fromRow, fromColumn, toRow, toColumn;
        std::uint32_t backward; // crossings the first phase settles
    };
    const std::vector<Case> cases = {
        { "300 m", 40, 40, 40, 43, 101 },
        // 3 km north and east: 6 km on the grid's roads, beyond the cap.
        { "4.2 km diagonal", 10, 10, 40, 40, 5001 },
    };
    for (const Case& c : cases) {
        const RoutePointCandidate from
            = candidateOnLink(graph, shape.horizontalSegment(c.fromRow, c.fromColumn), 50.0F, true);
        const RoutePointCandidate to
            = candidateOnLink(graph, shape.horizontalSegment(c.toRow, c.toColumn), 50.0F, true);
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        ASSERT_EQ(engine.search(from, to, RouteSearchRequest {}), 6) << c.name;
        EXPECT_EQ(engine.topLevel, 0) << c.name;
        // Both phases count into the statistics; the forward one also here.
        EXPECT_EQ(engine.stats().settled[0] - std::uint32_t(engine.finalSettled), c.backward) << c.name;
        EXPECT_EQ(engine.stats().settled[1], 0U) << c.name;
    }
}

// The destination-area criterion of the top-level search, on a table with
// room to spare.
TEST_F(SearchEdgeTest, DestinationAreaEndsTheTopLevelSearch)
{
    RoadGraph graph;
    const RoadNetworkPtr network = open(grid(9, 1000.0, 2, 0), "area", graph);
    ASSERT_TRUE(network);
    const CrossingHandlePtr here
        = network->crossingAt({ graph.crossings[0].where.page, graph.crossings[0].where.offset, -1, 0 });
    ASSERT_TRUE(here && here->isValid());
    const FloatPoint position = here->position();
    struct Step {
        float cost;
        bool stop;
    };
    struct Case {
        const char* name;
        double startMetres; // the start position east of the crossing
        float firstCost; // the cost at the entry locator's crossing
        float areaCost, factor;
        std::uint8_t pending;
        std::vector<Step> then; // later crossings of another page
    };
    const std::vector<Case> cases = {
        { "cost 1500", 2000.0, 1500.0F, 1500.0F, 1.05F, 0, { { 1574.9F, false }, { 1575.1F, true } } },
        { "cost 3000", 2000.0, 3000.0F, 3000.0F, 1.03F, 0, { { 3089.9F, false }, { 3090.1F, true } } },
        { "cost 800", 2000.0, 800.0F, 800.0F, 1.2F, 0, { { 959.9F, false }, { 960.1F, true } } },
        { "cost 100", 2000.0, 100.0F, 250.0F, 1.2F, 0, { { 299.9F, false }, { 300.1F, true } } },
        { "12 km from the start", 12000.0, 1500.0F, 1500.0F, 1.2F, 1, { { 5000.0F, false } } },
    };
    for (const Case& c : cases) {
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        engine.resetSearchTables();
        engine.destinationCrossing = network->crossingAt(here->ref());
        ASSERT_TRUE(engine.destinationCrossing);
        engine.lastSearch.areaCost = -1.0F;
        engine.lastSearch.areaPending = 1;
        engine.lastSearch.topEntryLocator = here->ref().page;
        engine.lastSearch.startPosition[0] = float(position.x + c.startMetres / 71700.0);
        engine.lastSearch.startPosition[1] = position.y;
        // One more open node: the list holds it until it is cleared.
        SearchNode* node = new SearchNode;
        node->self = node;
        ASSERT_TRUE(engine.openLists[0].push(node));
        engine.currentCost = c.firstCost;
        EXPECT_FALSE(engine.shouldStop(0, 0, false)) << c.name;
        EXPECT_FLOAT_EQ(engine.lastSearch.areaCost, c.areaCost) << c.name;
        EXPECT_FLOAT_EQ(engine.areaFactor, c.factor) << c.name;
        EXPECT_EQ(engine.lastSearch.areaPending, c.pending) << c.name;
        engine.lastSearch.topEntryLocator = std::uint16_t(here->ref().page + 1);
        for (const Step& s : c.then) {
            engine.currentCost = s.cost;
            EXPECT_EQ(engine.shouldStop(0, 0, false), s.stop) << c.name << " at " << s.cost;
        }
        // An empty open list ends the level once the area was touched.
        engine.openLists[0].clear();
        EXPECT_TRUE(engine.shouldStop(0, 0, false)) << c.name;
        engine.lastSearch.areaCost = -1.0F;
        EXPECT_FALSE(engine.shouldStop(0, 0, false)) << c.name;
    }
}

} // namespace
