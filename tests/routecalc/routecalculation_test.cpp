// The route calculation object on the grid town: the status of every engine
// code, the two-pass rule, legs over several destination candidates, element
// attributes, traffic influences and their effect on routes, and the
// failures it must not report as routes.
#include "routecalc/calc/routecalculation.h"

#include "routecalc/calc/calculatedroute.h"
#include "routecalc/calc/routepoint.h"
#include "tests/foundation/allocfail.h"
#include "tests/routecalc/routemaps.h"
#include "testsupport/maps/gridmapset.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace {

using routetest::GridRoutes;
using testsupport::GridMapSet;

// The position in the array is the engine code, so an entry added or dropped in the middle shifts
// every later expectation. Engine code and status are different numberings: code 6 is the found
// route, status 8, while code 8 gives status 6.
TEST(RouteCalculationRules, StatusOfEveryEngineCode)
{
    // Index: engine code 0..36; codes the table does not know give 1.
    const std::int32_t expected[] = { 0, 1, 2, 3, 4, 5, 8, 1, 6, 6, 7, 7, 4, 1, 1, 1, 1, 9, 10, 13, 14, 2, 3,
        15, 16, 17, 18, 19, 20, 21, 5, 22, 23, 11, 12, 1, 1 };
    for (std::int32_t code = 0; code < std::int32_t(std::size(expected)); ++code)
        EXPECT_EQ(RouteCalculation::statusForCode(code), expected[code]) << "code " << code;
    // Values on both sides of the table, -1 and 37 being the nearest, must take the fallback 1
    // instead of reading outside it.
    for (std::int32_t code : { -1, 37, 100, 0x7FFFFFFF })
        EXPECT_EQ(RouteCalculation::statusForCode(code), 1) << "code " << code;
}

// A found route (status 8) is searched again only when it takes longer than the previous route's
// remaining time plus a margin. Of the other statuses tried here, 15, 2 and 1 ask for a second
// pass whatever the previous time, while 5 and 0 do not.
TEST(RouteCalculationRules, SecondPassDecision)
{
    struct Case {
        std::int32_t status, seconds, previous;
        bool second;
    };
    // The pairs sit on the edge of the margin, which grows with the previous time: 3600 allows 300
    // seconds more (3900 no, 3901 yes), 1800 allows 240 (2040 no, 2041 yes), 1799 and 0 allow 180.
    // A previous time of -1 means there is nothing to compare with. In the overflow row, adding
    // the margin in 32 bits would pass the largest value, so the comparison must not be formed
    // that way.
    const Case cases[] = {
        { 8, 3901, 3600, true },
        { 8, 3900, 3600, false },
        { 8, 2041, 1800, true },
        { 8, 2040, 1800, false },
        { 8, 1979, 1799, false },
        { 8, 1980, 1799, true },
        { 8, 181, 0, true },
        { 8, 180, 0, false },
        { 8, 1000000, -1, false },
        { 8, 0x7FFFFFFF, 0x7FFFFFFF, false }, // no overflow
        { 15, 0, -1, true },
        { 2, 0, 3600, true },
        { 1, 0, -1, true },
        { 5, 0, -1, false },
        { 0, 0, 3600, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteCalculation::wantsSecondPass(c.status, c.seconds, c.previous), c.second)
            << "status " << c.status << " N " << c.seconds << " P " << c.previous;
    }
}

// The top bit marks a cap and the lower seven bits hold half the value, rounded down. 31 as a cap
// is 15 | 0x80 = 0x8F, 5 as a percentage is 2, and 255 gives 127, which just fits below the flag.
// 0 and 1 end up as the same byte.
TEST(RouteCalculationRules, TrafficBytes)
{
    EXPECT_EQ(RouteCalculation::trafficByte(31, true), 0x8F);
    EXPECT_EQ(RouteCalculation::trafficByte(5, false), 0x02);
    EXPECT_EQ(RouteCalculation::trafficByte(0, true), 0x80);
    EXPECT_EQ(RouteCalculation::trafficByte(1, true), 0x80);
    EXPECT_EQ(RouteCalculation::trafficByte(255, false), 0x7F);
}

// Without a map engine the object can still be created and asked; each call has to answer with a
// status or false instead of reaching for the network. The missing target is noticed before the
// missing network, hence 3 and not 6 in the second call.
TEST(RouteCalculationRules, NoRoadNetwork)
{
    const RouteCalculationPtr calc = RouteCalculation::create(EngineIntfPtr());
    ASSERT_TRUE(calc);
    const RoutePointPtr target = calc->createRoutePointFromCoordinates({ 11.0F, 50.0F }, -1);
    PositionRecord position;
    position.Longitude = 11.0F;
    position.Latitude = 50.0F;
    EXPECT_EQ(calc->calculate(position, target, 0, nullptr, -1).status(), 6);
    EXPECT_EQ(calc->calculate(position, RoutePointPtr(), 0, nullptr, -1).status(), 3);
    EXPECT_EQ(calc->calculateLeg(target, target, nullptr).status(), 6);
    EXPECT_FALSE(calc->setElementSpeedCap({ ElementSpeedRef { 1, {} } }, 0));
    EXPECT_FALSE(calc->getRoadNetwork());
    EXPECT_FALSE(calc->openRouteData(u"\\kwa\\missing.rd"));
}

// A calculation whose searches a test can replace: `codes` are answered in
// turn instead of searching (-1 searches), and every destination searched
// to is noted by address.
class ScriptedCalculation : public RouteCalculation {
public:
    using RouteCalculation::RouteCalculation;

    std::vector<std::int32_t> codes;
    // Raw addresses, not references: comparing one with a candidate makes sense only while the
    // route point that owns the candidate is still held by the test.
    std::vector<const RoutePointCandidate*> targets;
    bool failRouteAfterSearch = false;

protected:
    std::int32_t engineSearch(RouteSearchEngine& engine, const RoutePointCandidate& start,
        const RoutePointCandidate& destination, const RouteSearchRequest& request) override
    {
        // The number of searches noted so far is also the position in the script. Clearing
        // `targets` therefore starts `codes` again from its first entry, and a test that sets new
        // codes must clear both together.
        const std::size_t call = targets.size();
        targets.push_back(&destination);
        // Calls past the end of the script search for real, so an empty `codes` leaves the
        // behaviour of the base class unchanged. A scripted code skips the search altogether, and
        // the engine keeps whatever it held before.
        const std::int32_t code = call < codes.size() && codes[call] >= 0
            ? codes[call]
            : RouteCalculation::engineSearch(engine, start, destination, request);
        if (failRouteAfterSearch) {
            // The route is assembled first; the next allocation is the
            // calculated route's.
            (void)engine.getRouteElements(-1, 1);
            allocfail::failNextNothrowNew();
        }
        return code;
    }
};

class RouteCalculationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const GridMapSet& grid = GridMapSet::grid();
        ASSERT_TRUE(grid.ok()) << grid.error();
        ASSERT_TRUE(maps.open(
            root, grid.folder(GridMapSet::Form::Plain), GridMapSet::kLevelList, GridMapSet::kProfile))
            << maps.error;
        // Built directly and not through create(), which would give a plain RouteCalculation
        // without the script.
        calc = zeb::adopt<zeb::RefCntPtr<ScriptedCalculation, zeb::MTModel>>(
            new ScriptedCalculation(maps.engine()));
        ASSERT_TRUE(calc->openRouteData(GridMapSet::kProfile));
    }

    static PositionRecord positionAt(FloatPoint p)
    {
        // Tolerance 0 replaces the record's default of -1, so the position counts as having a
        // tolerance.
        PositionRecord position;
        position.Longitude = p.x;
        position.Latitude = p.y;
        position.PositionTolerance = 0;
        return position;
    }

    // With the default `previous` of -1 a found route is never searched a second time; a test that
    // wants the second pass for a found route has to hand in a remaining time.
    RouteCalcResult route(FloatPoint from, FloatPoint to, std::int32_t previous = -1)
    {
        return calc->calculate(
            positionAt(from), calc->createRoutePointFromCoordinates(to, -1), 0, nullptr, previous);
    }

    // Gives the link of each route element in driving order, or an empty list when the result has
    // no route. Entries can be 0 or negative, so callers that look an element up by its link have
    // to filter them.
    static std::vector<std::int32_t> links(const RouteCalcResult& result)
    {
        std::vector<std::int32_t> out;
        if (!result.route())
            return out;
        const RouteCursorPtr cursor = result.route()->clone();
        for (; cursor->isValid(); cursor->next())
            out.push_back(cursor->current()->link);
        return out;
    }

    // Makes a route point with one candidate for each coordinate, in the given order, so that
    // begin() + i belongs to points[i]. An empty list gives a point without candidates. `held`
    // owns the object from the start; `point` is only a second way to reach it.
    static RoutePointPtr pointWith(const EngineIntfPtr& access, const std::vector<FloatPoint>& points)
    {
        auto* point = new RoutePoint(access);
        const RoutePointPtr held = zeb::adopt<RoutePointPtr>(static_cast<IRoutePoint*>(point));
        for (const FloatPoint& p : points)
            point->addFromCoordinates(p, -1);
        return held;
    }

    // Sums the entries over all levels, because an influence may be entered on more than one.
    // Tests compare this number before and after a call to see that nothing was laid twice or left
    // behind.
    static std::size_t trafficEntries(const RoadNetworkPtr& network)
    {
        std::size_t n = 0;
        for (std::uint16_t level = 0; level < network->trafficTable().levels(); ++level)
            n += network->trafficTable().count(level);
        return n;
    }

    // An element inside the route, away from its ends, that the road network
    // keeps on level 0 only; 0 when there is none.
    std::int32_t innerLocalElement(const std::vector<std::int32_t>& route) const
    {
        std::vector<std::uint32_t> upper;
        // Starts in the middle and leaves out the last two elements: with six elements only index
        // 3 is tried. Writing i + 2 < size() instead of i < size() - 2 keeps short routes from
        // wrapping the unsigned size.
        for (std::size_t i = route.size() / 2; i + 2 < route.size(); ++i) {
            if (route[i] > 0 && maps.network()->linksOfSegment(upper, std::uint32_t(route[i])).empty())
                return route[i];
        }
        return 0;
    }

    // The selector sits in the top two bits and the element number in the thirty below. Element 5
    // gives 0x80000005 with the default selector 2 and 0x40000005 with selector 1, which makes the
    // influence one way.
    static ElementSpeedRef closureOf(std::int32_t element, std::uint32_t selector = 2)
    {
        return ElementSpeedRef { std::uint32_t(element) | (selector << 30), {} };
    }

    // Members are destroyed in reverse order: the calculation lets go first, then the open map
    // set, and the device root its files were opened under goes last. Keep this order of
    // declaration.
    testsupport::TempDeviceRoot root;
    routetest::OpenMapSet maps;
    zeb::RefCntPtr<ScriptedCalculation, zeb::MTModel> calc;

    const FloatPoint from = GridRoutes::at(1, 0.5);
    const FloatPoint to = GridRoutes::at(6, 5.5);
    // Far outside the grid: no road within reach.
    const FloatPoint nowhere { 30.0F, 10.0F };
};

TEST_F(RouteCalculationTest, CalculatesARoute)
{
    const RouteCalcResult result = route(from, to);
    ASSERT_EQ(result.status(), 8);
    ASSERT_TRUE(result.route());
    EXPECT_GT(result.distance(), 10000);
    EXPECT_GT(result.time(), 0);
    EXPECT_TRUE(result.start());
    EXPECT_GT(links(result).size(), 2U);
    EXPECT_EQ(calc->targets.size(), 1U); // no second pass without a previous route
}

// The previous time of 3600 must not lead to a second pass either, as status 5 does not ask for
// one. The second round matters because the kept engine has just found a real route, whose totals
// must not show up in this result.
TEST_F(RouteCalculationTest, SamePointHasNoRouteAndNoTotals)
{
    // On a new object's first engine, and on the kept engine after a route.
    for (bool searchedBefore : { false, true }) {
        if (searchedBefore) {
            ASSERT_EQ(route(from, to).status(), 8);
        }
        const RoutePointPtr target = calc->createRoutePointFromCoordinates(from, -1);
        const RouteCalcResult result = calc->calculate(positionAt(from), target, 0, nullptr, 3600);
        EXPECT_EQ(result.status(), 5) << searchedBefore;
        EXPECT_FALSE(result.route()) << searchedBefore;
        EXPECT_EQ(result.distance(), 0) << searchedBefore;
        EXPECT_EQ(result.time(), 0) << searchedBefore;
        EXPECT_TRUE(result.start()) << searchedBefore;
        EXPECT_EQ(result.destination().get(), target.get()) << searchedBefore;
    }
}

// The options are applied to a kept engine more than once. An override of 0 has to bring back the
// built-in class speed; if it were merely skipped, the 50 km/h of the first search would stay in
// force. The route factors must return to 1.0 in the same way.
TEST_F(RouteCalculationTest, AZeroOverrideMeansTheBuiltInSpeed)
{
    calc->getOptions()->speedOverrides[8] = 50;
    calc->getOptions()->routeFactors[3] = 0.5F;
    ASSERT_EQ(route(from, to).status(), 8);
    ASSERT_TRUE(calc->searchEngine());
    EXPECT_EQ(calc->searchEngine()->getSettings()->classSpeed[8], 50.0F);
    EXPECT_EQ(calc->searchEngine()->getSettings()->preferenceFactor[3], 0.5F);
    calc->setOptions(RouteOptions(1, 1));
    ASSERT_EQ(route(from, to).status(), 8);
    EXPECT_EQ(calc->searchEngine()->getSettings()->classSpeed[8], RouteCalcSettings().classSpeed[8]);
    EXPECT_EQ(calc->searchEngine()->getSettings()->preferenceFactor[3], 1.0F);
}

// The search itself succeeds and only the allocation of the result object fails, so status 8 must
// not slip through with an empty route, nor the totals of the search with it.
TEST_F(RouteCalculationTest, NoMemoryForTheRouteIsAFailure)
{
    calc->failRouteAfterSearch = true;
    const RouteCalcResult result = route(from, to);
    calc->failRouteAfterSearch = false;
    EXPECT_EQ(result.status(), 7);
    EXPECT_FALSE(result.route());
    EXPECT_EQ(result.distance(), 0);
}

// The last check before a route is reported found: the elements the
// search handed over must form one chain from the start link to the
// destination link. A found route passes; each way of breaking it fails,
// with a debug line naming the element.
TEST_F(RouteCalculationTest, ABrokenChainOfElementsIsNoRoute)
{
    ASSERT_EQ(route(from, to).status(), 8);
    RouteSearchEngine& engine = *calc->searchEngine();
    // A copy, since the cases below change the elements while the engine keeps its own list.
    const RouteElementVector found = *engine.getRouteElements(-1, 1);
    // At least five elements keep `middle` and `middle + 1` away from both ends: with five they
    // are 2 and 3. A case that breaks the inside then cannot trip the checks on the start or
    // destination link.
    ASSERT_GT(found.size(), 4U);
    const RoutePointCandidate start = engine.lastSearch.startCandidate;
    const RoutePointCandidate destination = engine.lastSearch.lastDestination;
    RoadNetwork& network = *calc->getRoadNetwork();
    const std::size_t middle = found.size() / 2;
    struct Case {
        const char* name;
        std::function<void(RouteElementVector&)> breakIt;
        const char16_t* line; // part of the debug line; null: intact
    };
    const std::vector<Case> cases = {
        { "intact", [](RouteElementVector&) {}, nullptr },
        { "empty", [](RouteElementVector& e) { e.clear(); }, u"element 0 missing" },
        { "an element left out", [&](RouteElementVector& e) { e.erase(e.begin() + std::ptrdiff_t(middle)); },
            u"not leave the crossing its predecessor reached" },
        { "two elements swapped", [&](RouteElementVector& e) { std::swap(e[middle], e[middle + 1]); },
            u"not leave the crossing its predecessor reached" },
        { "a placeholder left inside", [&](RouteElementVector& e) { e[middle].link = -1; }, u"has no link" },
        { "a crossing missing", [&](RouteElementVector& e) { e[middle].crossing = LinkRef {}; },
            u"has no crossing" },
        { "ends one element short", [](RouteElementVector& e) { e.pop_back(); },
            u"is not the destination link" },
        { "begins off the start link", [](RouteElementVector& e) { e.erase(e.begin()); },
            u"element 0 is not the start link" },
        { "the start link's crossing left out",
            [&](RouteElementVector& e) {
                // With the crossing element gone, the element after it moves up to position 1. The
                // first element is given the start link explicitly, so the check on element 0
                // passes and the failure has to come from element 1.
                e.erase(e.begin() + 1);
                e.front().link = start.link;
            },
            u"element 1 does not leave the start link's crossing" },
    };
    for (const Case& c : cases) {
        // Each case breaks a fresh copy, and the capture made below is new as well, so neither
        // damage nor debug lines carry over from the case before.
        RouteElementVector elements = found;
        c.breakIt(elements);
        testsupport::DebugCapture debug;
        EXPECT_EQ(RouteCalculation::routeConnects(network, elements, start, destination), c.line == nullptr)
            << c.name;
        if (c.line)
            EXPECT_TRUE(debug.contains(c.line)) << c.name;
        else
            EXPECT_TRUE(debug.lines().empty()) << c.name;
    }
}

// A previous time of 0 allows only 180 seconds, which the route across the town exceeds, so the
// second pass is certain to run.
TEST_F(RouteCalculationTest, SecondPassKeepsAFoundRouteUnlessCancelled)
{
    // The first pass finds a route far longer than the previous one's
    // remaining time; the second pass answers the scripted code.
    struct Case {
        std::int32_t secondCode;
        std::int32_t status;
    };
    // Codes 10, 19 and 20 alone would give statuses 7, 13 and 14, yet the route of the first pass
    // stays and the result remains 8. Only code 0 discards it. The last row, -1, lets the second
    // pass search for real.
    const Case cases[] = { { 10, 8 }, { 19, 8 }, { 20, 8 }, { 0, 0 }, { -1, 8 } };
    for (const Case& c : cases) {
        // The leading -1 makes the first pass a real search, so there is a route to keep; the
        // second entry answers the second pass.
        calc->codes = { -1, c.secondCode };
        calc->targets.clear();
        const RouteCalcResult result = route(from, to, 0);
        EXPECT_EQ(calc->targets.size(), 2U) << c.secondCode;
        EXPECT_EQ(result.status(), c.status) << c.secondCode;
        EXPECT_EQ(bool(result.route()), c.status == 8) << c.secondCode;
        if (c.status == 8) {
            // The distance must still be that of the kept route, although the pass that ran last
            // found none.
            EXPECT_GT(result.distance(), 10000) << c.secondCode;
        }
    }
    // A first pass without a route gives way to the second pass's answer.
    calc->codes = { 23, 10 };
    calc->targets.clear();
    EXPECT_EQ(route(from, to, -1).status(), 7);
    EXPECT_EQ(calc->targets.size(), 2U);
}

// A list of n points gives n - 1 legs, and a list of one or none gives no legs. Neighbouring legs
// share the very same point object: b ends the first and starts the second.
TEST_F(RouteCalculationTest, Legs)
{
    const RoutePointPtr a = calc->createRoutePointFromCoordinates(from, -1);
    const RoutePointPtr b = calc->createRoutePointFromCoordinates(GridRoutes::at(3, 2.5), -1);
    const RoutePointPtr c = calc->createRoutePointFromCoordinates(to, -1);
    EXPECT_TRUE(calc->calculateLegs({ a }, nullptr).empty());
    EXPECT_TRUE(calc->calculateLegs({}, nullptr).empty());
    const std::vector<RouteCalcResult> legs = calc->calculateLegs({ a, b, c }, nullptr);
    ASSERT_EQ(legs.size(), 2U);
    EXPECT_EQ(legs[0].status(), 8);
    EXPECT_EQ(legs[0].start().get(), a.get());
    EXPECT_EQ(legs[0].destination().get(), b.get());
    EXPECT_EQ(legs[1].status(), 8);
    EXPECT_EQ(legs[1].start().get(), b.get());
    EXPECT_EQ(legs[1].destination().get(), c.get());
    // A leg never touches the kept engine.
    EXPECT_FALSE(calc->searchEngine());

    // A point without candidates is reported according to its role: 2 when the leg starts there, 3
    // when it ends there.
    const RoutePointPtr empty = pointWith(maps.engine(), {});
    EXPECT_EQ(calc->calculateLeg(empty, c, nullptr).status(), 2);
    EXPECT_EQ(calc->calculateLeg(a, empty, nullptr).status(), 3);
}

// Each destination candidate is searched on its own, and then the best one is searched once more,
// so that the engine ends on the route that is handed out. The tests read the choice from the last
// address noted.
TEST_F(RouteCalculationTest, LegToTheNearestReachableCandidate)
{
    const RoutePointPtr start = calc->createRoutePointFromCoordinates(from, -1);
    // Only the second is reachable: the final run goes to it.
    const RoutePointPtr three = pointWith(maps.engine(), { nowhere, to, nowhere });
    RouteCalcResult result = calc->calculateLeg(start, three, nullptr);
    ASSERT_EQ(result.status(), 8);
    // Three candidates and the final run. The unreachable ones cost a search too.
    ASSERT_EQ(calc->targets.size(), 4U);
    EXPECT_EQ(calc->targets.back(), three->begin() + 1);
    EXPECT_EQ(result.destination().get(), three.get());

    // The nearer of two wins; of two equally far the first.
    const FloatPoint near = GridRoutes::at(2, 1.5);
    struct Case {
        std::vector<FloatPoint> points;
        std::size_t chosen;
    };
    // The nearer candidate is put in both places, so that a choice by position alone would fail
    // one of the rows. With two equal candidates a later one must not replace an earlier one of
    // the same length.
    const Case cases[] = { { { to, near }, 1 }, { { near, to }, 0 }, { { to, to }, 0 } };
    for (const Case& c : cases) {
        calc->targets.clear();
        const RoutePointPtr target = pointWith(maps.engine(), c.points);
        ASSERT_EQ(calc->calculateLeg(start, target, nullptr).status(), 8);
        // Two candidates and the final run.
        ASSERT_EQ(calc->targets.size(), 3U);
        EXPECT_EQ(calc->targets.back(), target->begin() + c.chosen) << c.chosen;
    }

    // None reachable: no route.
    EXPECT_EQ(calc->calculateLeg(start, pointWith(maps.engine(), { nowhere, nowhere }), nullptr).status(), 1);
}

// The attribute word is put together from two sources: the bits in `listed` come from the road
// network's record of the link, and the remaining bits from the map element itself. Each half is
// compared with its own source.
TEST_F(RouteCalculationTest, ElementAttributesMergeTheLinkFlags)
{
    const RouteCalcResult result = route(from, to);
    ASSERT_EQ(result.status(), 8);
    // Bits 0 to 4, 6 to 8, 29 and 30. Bit 5 is not among them and has to come from the map
    // element.
    const std::uint32_t listed = 0x1FU | 0x1C0U | (1U << 29) | (1U << 30);
    std::set<std::int32_t> seen;
    for (std::int32_t link : links(result)) {
        // Passes over entries that name no element, and over links already checked, as a route may
        // list a link more than once.
        if (link <= 0 || !seen.insert(link).second)
            continue;
        RetrievalEngine::MapElementHandle element;
        maps.engine()->elementById(element, std::uint32_t(link));
        ASSERT_TRUE(element);
        const std::vector<FloatPoint> shape = maps.shapeOf(std::uint32_t(link));
        ASSERT_FALSE(shape.empty());
        JunctionArm info;
        ASSERT_TRUE(maps.network()->streetInfo(shape.front(), std::uint32_t(link), info));
        const std::uint32_t word = element->attributeWord();
        const std::uint32_t got = calc->getElementAttributes(link);
        EXPECT_EQ(got & ~listed, word & ~listed) << link;
        EXPECT_EQ(got & listed, info.attributes & listed) << link;
    }
    EXPECT_EQ(calc->getElementAttributes(0x0FFFFFF0), 0U);
}

// An influence is found again by its references. Repeating a request with the same ones rewrites
// the value in place, while another selector for the same element counts as a different influence.
TEST_F(RouteCalculationTest, InfluenceBytesAndRepeats)
{
    const std::vector<std::int32_t> route1 = links(route(from, to));
    ASSERT_GT(route1.size(), 4U);
    const std::int32_t element = innerLocalElement(route1);
    ASSERT_NE(element, 0);
    const std::vector<ElementSpeedRef> refs = { closureOf(element) };
    const RoadNetworkPtr network = calc->getRoadNetwork();

    struct Case {
        bool cap;
        std::uint8_t value;
        std::uint8_t stored;
        std::uint32_t acts; // km/h or percent; 0 closes
    };
    // Halving loses the lowest bit: a cap of 31 is kept as 15 and acts as 30 km/h, and 5 percent
    // is kept as 2 and acts as 4. A cap of 1 therefore becomes 0 and closes the element just as a
    // cap of 0 does.
    const Case cases[]
        = { { true, 31, 0x8F, 30 }, { false, 5, 0x02, 4 }, { true, 0, 0x80, 0 }, { true, 1, 0x80, 0 } };
    ASSERT_TRUE(calc->setElementSpeedCap(refs, 100));
    // Counted once after the first request. The count must stay the same through all the cases,
    // which shows that a repeat adds no entries to the network.
    const std::size_t entries = trafficEntries(network);
    EXPECT_GT(entries, 0U);
    for (const Case& c : cases) {
        // The same references again: only the shared byte changes.
        EXPECT_TRUE(
            c.cap ? calc->setElementSpeedCap(refs, c.value) : calc->setElementSpeedPercent(refs, c.value));
        ASSERT_EQ(calc->influences().size(), 1U);
        const TrafficItem& item = *calc->influences()[0].influence;
        // The value is cast for the message because a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(item.value, c.stored) << int(c.value);
        EXPECT_EQ(item.speedValue(), c.acts) << int(c.value);
        EXPECT_EQ(item.isCap(), c.cap);
        EXPECT_EQ(trafficEntries(network), entries);
    }
    // The default selector 2 is stored as flag 0, while selector 1 below is stored as flag 1.
    EXPECT_EQ(calc->influences()[0].selectorFlag, 0);

    // Selector 1 makes a second influence, one way.
    EXPECT_TRUE(calc->setElementSpeedCap({ closureOf(element, 1) }, 0));
    ASSERT_EQ(calc->influences().size(), 2U);
    EXPECT_EQ(calc->influences()[1].selectorFlag, 1);

    // Clearing answers false also when it removed one.
    EXPECT_FALSE(calc->clearElementSpeed({ closureOf(element, 1) }));
    EXPECT_EQ(calc->influences().size(), 1U);
    EXPECT_FALSE(calc->clearElementSpeed(refs));
    EXPECT_TRUE(calc->influences().empty());
    EXPECT_EQ(trafficEntries(network), 0U);
    EXPECT_FALSE(calc->clearElementSpeed(refs));

    // Elements without shape make no request.
    EXPECT_FALSE(calc->setElementSpeedCap({ closureOf(0x0FFFFFF0), closureOf(0x0FFFFFF1) }, 0));
    EXPECT_TRUE(calc->influences().empty());
}

// A request over several elements holds as a whole or not at all. When the network refuses one of
// them, the entries already laid for the others have to be taken out again.
TEST_F(RouteCalculationTest, ARefusedInfluenceIsNotKept)
{
    const std::vector<std::int32_t> route1 = links(route(from, to));
    ASSERT_GT(route1.size(), 4U);
    // An element of the route that the road network refuses to carry
    // traffic on, found by asking it.
    std::int32_t refused = 0;
    for (std::size_t i = 1; refused == 0 && i + 1 < route1.size(); ++i) {
        const std::vector<FloatPoint> shape = maps.shapeOf(std::uint32_t(route1[i]));
        TrafficLocation probe;
        probe.points.push_back({ std::uint32_t(route1[i]), shape.front().x, shape.front().y, {} });
        probe.points.back().crossingKeys.fill(kKeyNotComputed);
        probe.item = zeb::adopt<TrafficItemPtr>(new TrafficItem);
        // The answer of the attach is what the probe is for. It is detached in either case, so
        // that the table is empty again for the checks that follow.
        if (!calc->getRoadNetwork()->attachTraffic(probe))
            refused = route1[i];
        (void)calc->getRoadNetwork()->detachTraffic(probe);
    }
    // Whether such an element lies on the route depends on the map data, so finding none skips the
    // test and does not fail it.
    if (refused == 0)
        GTEST_SKIP() << "the road network carries traffic on every element of the route";
    ASSERT_EQ(trafficEntries(calc->getRoadNetwork()), 0U);
    const std::int32_t element = innerLocalElement(route1);
    ASSERT_NE(element, 0);
    // The element the network accepts is named first, which gives the request something to undo
    // when the second is refused.
    const std::vector<ElementSpeedRef> refs = { closureOf(element), closureOf(refused) };
    // The second attempt catches a leftover of the first: an influence still on the list would be
    // found as already present and answered with true.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(calc->setElementSpeedCap(refs, 0)) << attempt;
        EXPECT_TRUE(calc->influences().empty()) << attempt;
        EXPECT_EQ(trafficEntries(calc->getRoadNetwork()), 0U) << attempt;
    }
    // The route is the same as before, so no half-laid closure still acts on the search.
    EXPECT_EQ(links(route(from, to)), route1);
}

TEST_F(RouteCalculationTest, ClosuresChangeRoutesAndOutliveAReopen)
{
    const std::vector<std::int32_t> route1 = links(route(from, to));
    ASSERT_GT(route1.size(), 4U);
    const std::int32_t element = innerLocalElement(route1);
    ASSERT_NE(element, 0);
    const std::vector<ElementSpeedRef> refs = { closureOf(element) };
    ASSERT_TRUE(calc->setElementSpeedCap(refs, 0));
    // Closing an element may also leave no way through, so a result without a route counts as
    // avoiding it.
    const auto avoids = [&](const RouteCalcResult& result) {
        const std::vector<std::int32_t> found = links(result);
        return result.status() != 8 || std::find(found.begin(), found.end(), element) == found.end();
    };
    EXPECT_TRUE(avoids(route(from, to)));

    // The same data set opened again: the closure still holds and can be
    // cleared.
    ASSERT_TRUE(calc->openRouteData(GridMapSet::kProfile));
    // Reopening drops the kept engine but not the list of influences. The closure has to be
    // entered into the network again, or it would be listed without having any effect.
    EXPECT_FALSE(calc->searchEngine());
    EXPECT_EQ(calc->influences().size(), 1U);
    EXPECT_GT(trafficEntries(calc->getRoadNetwork()), 0U);
    EXPECT_TRUE(avoids(route(from, to)));
    EXPECT_TRUE(calc->setElementSpeedCap(refs, 0)); // found, not laid twice
    EXPECT_EQ(calc->influences().size(), 1U);

    EXPECT_FALSE(calc->clearElementSpeed(refs));
    EXPECT_EQ(trafficEntries(calc->getRoadNetwork()), 0U);
    // With the closure cleared the search must return to exactly the first route, which shows that
    // neither the reopening nor the closure left a trace.
    EXPECT_EQ(links(route(from, to)), route1);
}

} // namespace
