// Calculated routes over real searches on the grid town: shapes oriented and
// cut at the start and the destination, the turning-back start, walking back
// and forth, junction arms, and a route that keeps its own elements while the
// engine searches again; the attribute word's bits as tables of words.
#include "routecalc/calc/calculatedroute.h"

#include "routecalc/calc/routecalcresult.h"
#include "tests/routecalc/routemaps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using routetest::GridRoutes;
using routetest::metres;

FloatPoint startOf(const RouteElement& e) { return { e.x, e.y }; }

// Only neighbouring repeats go: each point is compared with the last one kept, so A, A, B, A gives
// A, B, A. A shape that returns to an earlier place keeps that point.
std::vector<FloatPoint> withoutRepeats(const std::vector<FloatPoint>& shape)
{
    std::vector<FloatPoint> out;
    for (const FloatPoint& p : shape) {
        // The empty test has to come first, since back() on an empty vector is undefined.
        if (out.empty() || !pointsEqual(out.back(), p))
            out.push_back(p);
    }
    return out;
}

// Order counts: a shape and its reverse are different here. Two empty shapes compare equal.
bool samePoints(const std::vector<FloatPoint>& a, const std::vector<FloatPoint>& b)
{
    if (a.size() != b.size())
        return false;
    // The size check above keeps b[i] in range.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!pointsEqual(a[i], b[i]))
            return false;
    }
    return true;
}

// Copies of every element of the route, walked from its first element.
std::vector<RouteElement> walk(ICalculatedRoute& route)
{
    // The cursor passed in is moved and ends up past the last element, so a caller that still
    // needs its position passes a clone. A route that starts out invalid gives an empty vector.
    std::vector<RouteElement> out;
    for (bool valid = route.isValid(); valid; valid = route.next())
        out.push_back(*route.current());
    return out;
}

class CalculatedRouteTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no search runs on a grid that
    // failed to build.
    void SetUp() override { ASSERT_TRUE(m_grid.error.empty()) << m_grid.error; }

    GridRoutes m_grid;
};

TEST_F(CalculatedRouteTest, ShapesJoinAlongEveryRoute)
{
    struct Case {
        FloatPoint from;
        FloatPoint to;
    };
    // The first two cases are one pair of positions in both directions, so links are cut at the
    // start and at the destination from either side.
    const Case cases[] = {
        { GridRoutes::at(1, 5.3), GridRoutes::at(6.4, 9) },
        { GridRoutes::at(6.4, 9), GridRoutes::at(1, 5.3) },
        { GridRoutes::at(2.5, 1), GridRoutes::at(2, 40.7) },
        { GridRoutes::at(33.2, 17), GridRoutes::at(5, 3.6) },
        { GridRoutes::at(17, 16.5), GridRoutes::at(17.5, 16) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << " " << c.from.y << " -> " << c.to.x << " " << c.to.y);
        ASSERT_EQ(m_grid.search(c.from, c.to), 6);
        const RouteCursorPtr route = m_grid.route();
        ASSERT_TRUE(route);
        // The elements are copied, so they can be compared after the cursor has moved on. The walk
        // leaves the cursor past the end, which the step back further down starts from.
        const std::vector<RouteElement> elements = walk(*route);
        ASSERT_FALSE(elements.empty());
        EXPECT_FALSE(route->isValid());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const RouteElement& e = elements[i];
            ASSERT_GE(e.shape.size(), 2U) << "element " << i;
            EXPECT_LT(metres(e.shape.front(), startOf(e)), 5.0) << "element " << i;
            // An element's shape has to end where the next element starts. The last one has no
            // successor and is held against the destination stored by the search.
            const FloatPoint end = i + 1 < elements.size()
                ? startOf(elements[i + 1])
                : FloatPoint { m_grid.engine->lastSearch.lastDestination.x,
                      m_grid.engine->lastSearch.lastDestination.y };
            EXPECT_LT(metres(e.shape.back(), end), 5.0) << "element " << i;
        }
        // Walking back finds the same records; getShape finds each by its key.
        ASSERT_TRUE(route->previous());
        std::vector<FloatPoint> points;
        // The decrement happens inside the test, so the unsigned index never wraps within the
        // body: three elements give 2, 1, 0.
        for (std::size_t i = elements.size(); i-- > 0;) {
            EXPECT_EQ(route->current()->link, elements[i].link);
            ASSERT_TRUE(route->getShape({ elements[i].x, elements[i].y, elements[i].link }, points));
            // getShape returns the points without neighbouring repeats, while the element's own
            // shape may hold them, so they are dropped before comparing.
            EXPECT_TRUE(samePoints(points, withoutRepeats(elements[i].shape)));
            // Stepping back succeeds down to the first element; at i == 0 it leaves the route and
            // returns false.
            EXPECT_EQ(route->previous(), i > 0);
        }
    }
}

TEST_F(CalculatedRouteTest, TurningBackAtTheStart)
{
    const FloatPoint start = GridRoutes::at(1, 5.3);
    ASSERT_EQ(m_grid.search(start, GridRoutes::at(1, 2)), 6);
    const std::vector<RouteElement> plain = walk(*m_grid.route());
    // Both plain[0] and plain[1] are read below.
    ASSERT_GE(plain.size(), 2U);
    // No search runs in between, so both walks describe the same result and differ only by the
    // turning-back start.
    const std::vector<RouteElement> turning = walk(*m_grid.route(true));
    ASSERT_EQ(turning.size(), plain.size() + 1);

    const RouteElement& ahead = turning[0];
    const RouteElement& back = turning[1];
    // The second element runs back over the uncut link from 6 to 5, so its length is that of the
    // whole link.
    const std::int32_t whole = back.length;
    EXPECT_EQ(ahead.link, plain[0].link);
    EXPECT_EQ(back.link, plain[0].link);
    EXPECT_TRUE(pointsEqual(startOf(ahead), startOf(plain[0])));
    // The plain route drives from 5.3 down to 5, about 0.3 of the link. The piece ahead runs from
    // 5.3 up to 6, the remaining 0.7, so the two lengths add up to the whole.
    EXPECT_EQ(ahead.length, whole - plain[0].length);
    EXPECT_NEAR(whole, metres(GridRoutes::at(1, 5), GridRoutes::at(1, 6)), 2.0);
    // From the position to the far end, then the whole link back.
    const FloatPoint farEnd = GridRoutes::at(1, 6);
    EXPECT_LT(metres(startOf(back), farEnd), 1.0);
    EXPECT_LT(metres(ahead.shape.front(), start), 5.0);
    EXPECT_LT(metres(ahead.shape.back(), farEnd), 1.0);
    EXPECT_LT(metres(back.shape.front(), farEnd), 1.0);
    EXPECT_LT(metres(back.shape.back(), startOf(plain[1])), 1.0);
    // Behind the turn the elements match with a shift of one: turning[2] is plain[1].
    for (std::size_t i = 2; i < turning.size(); ++i)
        EXPECT_EQ(turning[i].link, plain[i - 1].link);
}

TEST_F(CalculatedRouteTest, OneElementRouteInEitherDirection)
{
    for (const bool forward : { true, false }) {
        SCOPED_TRACE(forward ? "start before the destination" : "destination before the start");
        const FloatPoint a = GridRoutes::at(1, forward ? 5.3 : 5.7);
        const FloatPoint b = GridRoutes::at(1, forward ? 5.7 : 5.3);
        ASSERT_EQ(m_grid.search(a, b), 6);
        const RouteCursorPtr route = m_grid.route();
        ASSERT_TRUE(route->isValid());
        // Copied before next() leaves the element, because its shape is read afterwards.
        const RouteElement e = *route->current();
        EXPECT_FALSE(route->next());
        // Both ends are cut from the same link, so only the two positions remain.
        ASSERT_EQ(e.shape.size(), 2U);
        EXPECT_LT(metres(e.shape.front(), a), 0.5);
        EXPECT_LT(metres(e.shape.back(), b), 0.5);
    }
}

TEST_F(CalculatedRouteTest, WalkingBackBeforeTheFirstElementAndArms)
{
    ASSERT_EQ(m_grid.search(GridRoutes::at(1, 5.3), GridRoutes::at(6.4, 9)), 6);
    const RouteCursorPtr route = m_grid.route();
    std::vector<JunctionArm> armsA, armsB;
    route->getJunctionArms(armsA, armsB);
    EXPECT_TRUE(armsA.empty() && armsB.empty());

    // The address of the points is kept, not their values: finding it again after stepping off and
    // back on shows that the element was not built anew.
    const FloatPoint* firstShape = route->current()->shape.data();
    EXPECT_FALSE(route->previous());
    EXPECT_FALSE(route->isValid());
    // Off the route, current() still gives an element to read, with link 0 and no shape.
    EXPECT_EQ(route->current()->link, 0);
    EXPECT_TRUE(route->current()->shape.empty());
    route->getJunctionArms(armsA, armsB);
    EXPECT_TRUE(armsA.empty() && armsB.empty());
    ASSERT_TRUE(route->next());
    EXPECT_EQ(route->current()->shape.data(), firstShape);

    // At some junction of the route an arm of list B that no route element
    // shares gives its own shape from the junction on.
    bool seenB = false;
    // seenB is tested before next(), so the cursor stays on the junction where the arm was found.
    // The copy made below relies on that, as armsA and armsB must still belong to the cursor's
    // position.
    while (!seenB && route->next()) {
        route->getJunctionArms(armsA, armsB);
        for (const JunctionArm& arm : armsB) {
            std::vector<FloatPoint> points;
            ASSERT_TRUE(route->getShape({ arm.x, arm.y, arm.link }, points));
            ASSERT_GE(points.size(), 2U);
            EXPECT_LT(metres(points.front(), { arm.x, arm.y }), 5.0);
            const std::vector<FloatPoint> map = m_grid.maps.shapeOf(std::uint32_t(arm.link));
            EXPECT_EQ(points.size(), withoutRepeats(map).size());
            seenB = true;
        }
    }
    EXPECT_TRUE(seenB);
    // A copy at the position answers the same arms; a clone starts afresh.
    const RouteCursorPtr copy = route->cloneAtPosition();
    std::vector<JunctionArm> copyA, copyB;
    copy->getJunctionArms(copyA, copyB);
    EXPECT_EQ(copyA.size(), armsA.size());
    EXPECT_EQ(copyB.size(), armsB.size());
    EXPECT_EQ(route->clone()->current()->link, route->clone()->current()->link);
    EXPECT_TRUE(route->clone()->isValid());
}

TEST_F(CalculatedRouteTest, AKeptRouteReadsItsOwnElementsAfterTheNextSearch)
{
    ASSERT_EQ(m_grid.search(GridRoutes::at(1, 5.3), GridRoutes::at(6.4, 9)), 6);
    const RouteCalcResult kept
        = RouteCalcResult::ok(100, 1000, m_grid.route(), RouteCalcResult::kRouteFound, {}, {});
    // Walking a clone leaves the kept cursor alone, so the later walks begin at the first element
    // again.
    const std::vector<RouteElement> before = walk(*kept.route()->clone());

    ASSERT_EQ(m_grid.search(GridRoutes::at(33.2, 17), GridRoutes::at(5, 3.6)), 6);
    // The engine has to hold elements of the second search before the kept route is read again,
    // otherwise the comparison would prove little.
    ASSERT_FALSE(m_grid.engine->getRouteElements(-1, 1)->empty());
    const std::vector<RouteElement> after = walk(*kept.route()->clone());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].link, before[i].link);
        EXPECT_TRUE(samePoints(after[i].shape, before[i].shape));
    }
    // A search that fails leaves it alone too.
    EXPECT_NE(m_grid.search(GridRoutes::at(1, 5.3), GridRoutes::at(1, 5.3)), 6);
    EXPECT_EQ(walk(*kept.route()->clone()).size(), before.size());
}

// The low 11 bits of the word are rebuilt from the code. Code bits 5-7 move down by three (0x00E0
// to 0x01C), bits 10-13 down by five (0x3C00 to 0x1E0) and bits 8-9 up by one (0x0300 to 0x600).
// Result bit 1 is set for classes 16 to 23 only.
TEST(CalculatedRouteWords, AttributeBitsFromTheCode)
{
    struct Case {
        std::uint32_t word;
        std::uint16_t code;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { 0xFFFFF800U, 0x0000, 0xFFFFF800U }, // bits 0-10 cleared, the rest kept
        { 0x000007FFU, 0x0000, 0x00000000U }, { 0, 0x0008, 0x001 }, // code bit 3
        { 0, 0x0010, 0x002 }, // class 16
        { 0, 0x0017, 0x002 }, // class 23
        { 0, 0x0018, 0x001 }, // class 24: code bit 3 only
        { 0, 0x001F, 0x001 }, // class 31: bit 3 only
        { 0, 0x00E0, 0x01C }, // code bits 5-7
        { 0, 0x3C00, 0x1E0 }, // code bits 10-13
        { 0, 0x0300, 0x600 }, // code bits 8-9: the direction
        { 0, 0xC000, 0x000 }, // code bits 14-15 ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculatedRoute::withCodeBits(c.word, c.code), c.expected)
            << std::hex << c.word << " " << c.code;
}

// Bits 12 to 23 are swapped in neighbouring pairs: 0x00555000, the even bits, becomes 0x00AAA000,
// the odd ones, and bit 28 is inverted on top. The direction in bits 9-10 trades 1 for 3, while 0
// and 2 stay.
TEST(CalculatedRouteWords, DirectionBitsOnReversal)
{
    struct Case {
        std::uint32_t word;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { 0x00000000U, 0x10000000U }, // bit 28 inverted
        { 0x10000000U, 0x00000000U }, { 0x00001000U, 0x10002000U }, // 12 <-> 13
        { 0x00800000U, 0x10400000U }, // 23 <-> 22
        { 0x00555000U, 0x10AAA000U }, { 0x00000200U, 0x10000600U }, // direction 1 -> 3
        { 0x00000600U, 0x10000200U }, // 3 -> 1
        { 0x00000400U, 0x10000400U }, // 2 stays
        { 0xEF0001FFU, 0xFF0001FFU }, // other bits stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalculatedRoute::turnDirectionBits(c.word), c.expected) << std::hex << c.word;
        // Turning twice restores the word: 0x00001000 gives 0x10002000, which gives 0x00001000
        // again.
        EXPECT_EQ(CalculatedRoute::turnDirectionBits(c.expected), c.word) << std::hex << c.word;
    }
}

} // namespace
