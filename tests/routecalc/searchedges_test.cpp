// The route search's limits and stop rules at their edges: the top level by
// distance, the counted level-0 phases, the destination area of the top-level
// search, the meeting window, exhausted search memory, and the route assembly
// of a destination ahead on the start link and of a kept destination side.
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"
#include "platform/kernel/clock.h"
#include "roadnet/cachebudget.h"
#include "routecalc/calc/routecalculation.h"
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

// Start and destination on one 500 m link, the destination ahead: the final
// phase ends at the first crossing it settles, and the route is the one
// element between the two points.
TEST_F(SearchEdgeTest, DestinationAheadOnTheStartLink)
{
    testsupport::RoadLevelWriter w;
    const float metre = 1.0F / 73000.0F; // degrees of longitude at 49° north
    const std::uint32_t a = w.addCrossing(8.0F, 49.0F);
    const std::uint32_t b = w.addCrossing(8.0F + 500.0F * metre, 49.0F);
    const std::uint32_t c = w.addCrossing(8.0F + 1000.0F * metre, 49.0F);
    w.addRoad(a, b, 500, 1, 3, 2);
    w.addRoad(b, c, 500, 2, 3, 2);
    const testsupport::WrittenLevel level = w.write();
    const RoadNetworkPtr network = testsupport::openLinkNetwork(m_root.path(), level, false, "ahead");
    ASSERT_TRUE(network);
    RoutePointCandidate start;
    start.refX = 8.0F;
    start.refY = 49.0F;
    start.x = 8.0F + 40.0F * metre;
    start.y = 49.0F;
    start.link = 1;
    start.offset = 40.0F;
    struct Case {
        const char* name;
        float refX; // the destination's reference point
        float x;
        std::int32_t length;
    };
    const std::vector<Case> cases = {
        { "reference points 3 m apart", 8.0F + 3.0F * metre, 8.0F + 160.0F * metre, 120 },
        { "reference points at both ends", 8.0F + 500.0F * metre, 8.0F + 340.0F * metre, 300 },
    };
    for (const Case& k : cases) {
        RoutePointCandidate destination = start;
        destination.refX = k.refX;
        destination.x = k.x;
        destination.offset = 160.0F;
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        ASSERT_EQ(engine.search(start, destination, RouteSearchRequest {}), 6) << k.name;
        EXPECT_EQ(engine.lastSearch.destinationAhead, 1) << k.name;
        EXPECT_EQ(engine.finalSettled, 1) << k.name;
        const RouteElementVector& elements = *engine.getRouteElements(-1, 1);
        ASSERT_EQ(elements.size(), 1U) << k.name;
        EXPECT_EQ(elements[0].link, 1) << k.name;
        EXPECT_EQ(elements[0].length, k.length) << k.name;
        EXPECT_FLOAT_EQ(elements[0].x, start.x) << k.name;
        EXPECT_FLOAT_EQ(engine.totalDistance(), float(k.length)) << k.name;
    }
}

// Two levels, 80 × 80 crossings 200 m apart, a route of 10 km.
class SearchOnTwoLevels : public SearchEdgeTest {
protected:
    void SetUp() override
    {
        m_shape = grid(80, 200.0, 4, 0);
        m_network = open(m_shape, "two", m_graph);
        ASSERT_TRUE(m_network);
        m_from = candidateOnLink(m_graph, m_shape.horizontalSegment(41, 20), 100.0F, true);
        m_to = candidateOnLink(m_graph, m_shape.horizontalSegment(41, 70), 100.0F, true);
    }

    // Seeds the first phase afresh on an engine that has searched the pair
    // once, and runs it up to the top level.
    void firstPhaseToTheTop(RouteSearchEngine& engine)
    {
        for (CrossingKeyMap& set : engine.searchSets)
            set.clear();
        engine.startTargets.clear();
        engine.lastSearch.areaCost = -1.0F;
        engine.lastSearch.areaPending = 1;
        engine.meetingFound = 0;
        engine.searchStats = RouteSearchStats {};
        engine.destinationCrossing->moveTo(engine.lastSearch.destinationKey);
        const CrossingHandlePtr start = m_network->crossingAt(engine.lastSearch.startKey);
        ASSERT_TRUE(start);
        ASSERT_EQ(
            engine.seedSearch(*start, m_from, *engine.destinationCrossing, m_to, RouteSearchRequest {}), 6);
        ASSERT_EQ(engine.topLevel, 1);
        ASSERT_EQ(engine.upwardSearch(0, 0, 1, false), 15);
    }

    GridNetwork m_shape;
    RoadGraph m_graph;
    RoadNetworkPtr m_network;
    RoutePointCandidate m_from, m_to;
};

// Once the top-level search settles a crossing the other direction reached,
// it goes on for at most 100 ms. The first phase's top level holds no start
// marks of its own (the start targets lie on level 0), so the mark is set
// here by hand half way along the route.
TEST_F(SearchOnTwoLevels, MeetingWindowClosesUnderTheSteppingClock)
{
    testsupport::VirtualClock clock;
    CrossingState state;
    state.point = { (m_from.x + m_to.x) / 2.0F, (m_from.y + m_to.y) / 2.0F };
    state.radius = 2000.0F;
    state.level = 1;
    ASSERT_TRUE(m_network->snapToCrossing(state));
    const CrossingHandlePtr middle
        = m_network->crossingAt({ state.crossing.page, state.crossing.offset, -1, 1 });
    ASSERT_TRUE(middle && middle->isValid());
    std::uint32_t settled[2] = { 0, 0 };
    for (const std::uint64_t step : { 0U, 30U }) {
        RouteSearchEngine engine;
        engine.setRoadNetwork(m_network);
        ASSERT_EQ(engine.search(m_from, m_to, RouteSearchRequest {}), 6);
        ASSERT_NO_FATAL_FAILURE(firstPhaseToTheTop(engine));
        NodeEntry* entry = engine.nodeTables[1].entry(std::uint32_t(middle->crossingId()));
        ASSERT_NE(entry, SearchNodeTable::fullEntry());
        entry->flags |= NodeEntry::kStartSide;
        clock.setReadStep(step);
        EXPECT_EQ(engine.topLevelSearch(0, 1), 6) << step;
        clock.setReadStep(0);
        EXPECT_EQ(engine.meetingFound, 1) << step;
        EXPECT_EQ(engine.meetingKey.page, middle->ref().page) << step;
        EXPECT_EQ(engine.meetingKey.offset, middle->ref().offset) << step;
        settled[step == 0 ? 0 : 1] = engine.stats().settled[1];
    }
    // Time standing still, the destination area ends the search; 30 ms a
    // read, the window closes after the fourth read past the meeting.
    EXPECT_LT(settled[1], settled[0]);
}

// A recalculation that meets the previous route at the same crossing takes
// the kept destination side as it is, with its totals.
TEST_F(SearchOnTwoLevels, SameMeetingCrossingReusesTheDestinationSide)
{
    RouteSearchEngine engine;
    engine.setRoadNetwork(m_network);
    ASSERT_EQ(engine.search(m_from, m_to, RouteSearchRequest {}), 6);
    ASSERT_FALSE(engine.getRouteElements(-1, 1)->empty());
    ASSERT_FALSE(engine.lastSearch.phaseElements.empty());
    EXPECT_TRUE(engine.lastSearch.previousMeetingKey == engine.meetingKey);

    // The start side alone, then a kept side of our own behind it.
    engine.routeTime = 0.0F;
    engine.routeLength = 0.0F;
    RouteElementVector startSide;
    engine.lastSearch.phaseElements.clear();
    engine.lastSearch.sideTime = 0.0F;
    engine.lastSearch.sideLength = 0.0F;
    ASSERT_TRUE(engine.assembleRoute(startSide));
    const float startTime = engine.routeTime;
    const float startLength = engine.routeLength;

    RouteElementVector side;
    side.push_back(RouteElement(7001, 250.0, 0x0103, FloatPoint { 8.0F, 49.0F }, 50.0));
    side.push_back(RouteElement(7002, 750.0, 0x0103, FloatPoint { 8.1F, 49.0F }, 50.0));
    engine.lastSearch.phaseElements = side;
    engine.lastSearch.sideTime = 0.02F;
    engine.lastSearch.sideLength = 1000.0F;
    engine.routeTime = 0.0F;
    engine.routeLength = 0.0F;
    RouteElementVector out;
    ASSERT_TRUE(engine.assembleRoute(out));
    ASSERT_EQ(out.size(), startSide.size() + 2);
    for (std::size_t i = 0; i < startSide.size(); ++i)
        EXPECT_EQ(out[i].link, startSide[i].link) << i;
    EXPECT_EQ(out[out.size() - 2].link, 7001);
    EXPECT_EQ(out.back().link, 7002);
    EXPECT_FLOAT_EQ(engine.routeTime, startTime + 0.02F);
    EXPECT_FLOAT_EQ(engine.routeLength, startLength + 1000.0F);
    EXPECT_EQ(engine.lastSearch.phaseElements.size(), 2U); // kept as it was
}

// Two levels, 400 × 400 crossings 100 m apart, level 1 only at the corners:
// a search far from them fills the level-0 table's 96 pages before it can
// leave the level.
TEST_F(SearchEdgeTest, ExhaustedSearchMemory)
{
    GridNetwork shape = grid(400, 100.0, 399, 0);
    shape.tiers = false;
    RoadGraph graph;
    const RoadNetworkPtr network = open(shape, "wide", graph);
    ASSERT_TRUE(network);
    ASSERT_EQ(network->levelCount(), 2U);
    ASSERT_GT(network->crossingCount(0), 96U * 512U);
    struct Case {
        const char* name;
        std::uint32_t fromRow, fromColumn, toRow, toColumn;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        // The first phase from the middle runs out of pages before it
        // reaches the start 18 km away.
        { "first phase", 200, 380, 200, 200, 10 },
        // The first phase leaves level 0 at the corner; the final phase
        // from the middle runs out.
        { "final phase", 200, 200, 3, 3, 19 },
    };
    for (const Case& c : cases) {
        const RoutePointCandidate from
            = candidateOnLink(graph, shape.horizontalSegment(c.fromRow, c.fromColumn), 50.0F, true);
        const RoutePointCandidate to
            = candidateOnLink(graph, shape.horizontalSegment(c.toRow, c.toColumn), 50.0F, true);
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        EXPECT_EQ(engine.search(from, to, RouteSearchRequest {}), c.code) << c.name;
        EXPECT_EQ(engine.topLevel, 1) << c.name;
        // 96 pages taken; the refused 97th counts.
        EXPECT_EQ(engine.stats().pagesUsed[0], 97U) << c.name;
        EXPECT_EQ(engine.totalDistance(), -1.0F) << c.name;
    }
}

// The shortest route, and the mixed route of a heavy distance weight, search
// level 0 alone where its table can be expected to hold the search, and over
// the levels from the start elsewhere, without a level-0 attempt they throw
// away; a light weight goes over the levels as the fastest route does. Two
// levels of 240 × 240 crossings 100 m apart (every tenth row and column on
// level 1): from corner to corner level 0's 96 pages are too few.
TEST_F(SearchEdgeTest, LevelZeroAloneByModeWeightAndDistance)
{
    const GridNetwork shape = grid(240, 100.0, 10, 0);
    RoadGraph graph;
    const RoadNetworkPtr network = open(shape, "shortest", graph);
    ASSERT_TRUE(network);
    ASSERT_EQ(network->levelCount(), 2U);
    ASSERT_GT(network->crossingCount(0), 96U * 512U);
    struct Case {
        const char* name;
        std::int32_t mode;
        float weight;
        std::uint32_t fromRow, fromColumn, toRow, toColumn;
        bool levelZero; // kept to level 0 for the mode
    };
    const std::vector<Case> cases = {
        { "shortest, corners", 0, 0.0F, 5, 230, 234, 10, false },
        { "mixed 0.8, corners", 2, 0.8F, 5, 230, 234, 10, false },
        { "shortest, 6 km", 0, 0.0F, 120, 90, 120, 150, true },
        { "mixed 0.8, 6 km", 2, 0.8F, 120, 90, 120, 150, true },
        { "mixed 0.1, 6 km", 2, 0.1F, 120, 90, 120, 150, false },
        { "fastest, 6 km", 1, 0.0F, 120, 90, 120, 150, false },
    };
    for (const Case& c : cases) {
        const RoutePointCandidate from
            = candidateOnLink(graph, shape.horizontalSegment(c.fromRow, c.fromColumn), 50.0F, true);
        const RoutePointCandidate to
            = candidateOnLink(graph, shape.horizontalSegment(c.toRow, c.toColumn), 50.0F, true);
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        engine.getSettings()->routeMode = c.mode;
        engine.getSettings()->setMixedWeight(c.weight);
        ASSERT_EQ(engine.search(from, to, RouteSearchRequest {}), 6) << c.name;
        EXPECT_EQ(engine.levelZeroByMode, c.levelZero ? 1 : 0) << c.name;
        if (c.levelZero) {
            EXPECT_EQ(engine.topLevel, 0) << c.name;
        } else if (c.fromRow == 5) {
            EXPECT_EQ(engine.topLevel, 1) << c.name;
        }
        // No table ran out: 96 pages at most, the refused 97th not asked for.
        EXPECT_LE(engine.stats().pagesUsed[0], 96U) << c.name;
        const RouteElementVector& elements = *engine.getRouteElements(-1, 1);
        EXPECT_TRUE(RouteCalculation::routeConnects(*network, elements, from, to)) << c.name;
        const double straight = geoDistance(FloatPoint { from.x, from.y }, to.x, to.y);
        EXPECT_GE(engine.totalDistance(), straight) << c.name;
    }
}

} // namespace
