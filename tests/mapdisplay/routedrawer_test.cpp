#include "mapwindowfixture.h"
#include "routedrawerfixture.h"

#include "mapdisplay/tiltedprojection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using maptest::kBend12;
using maptest::kMiddle13;

namespace {

class RouteDrawerTest : public maptest::RouteDrawerFixture {
protected:
    // The bird view at 65 degrees, the pointer's rectangle 10 pixels each
    // way, the route of records().
    void routeInPerspective()
    {
        m_map->setViewKind(1);
        if (Projection* view = m_map->currentView()) {
            EXPECT_TRUE(view->setTilt(65));
        }
        m_map->releaseView(true);
        m_driver.runUntilIdle();
        m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
        m_drawer.SetRoute({ leg(records()) });
    }
};

// The route drawn whole: start and end geometry, both middle elements
// fetched once (13 turned round to run along the route), and a second paint
// that gives the same line without fetching again.
TEST_F(RouteDrawerTest, BuildsExpandsOnceAndRepeatsTheLine)
{
    m_drawer.SetRoute({ leg(records()) });
    EXPECT_EQ(paintsAfter(), 1);
    ASSERT_TRUE(m_drawer.HasRoute());
    const FloatBox box = m_drawer.routeBox();
    // 8.498..8.502 wide, grown by a tenth on each side; the bend is not
    // known before element 12 is fetched.
    EXPECT_NEAR(box.lowerX, 8.4976, 1e-5);
    EXPECT_NEAR(box.upperX, 8.5024, 1e-5);
    EXPECT_EQ(box.lowerY, 47.5F);
    EXPECT_EQ(box.upperY, 47.5F);

    const std::vector<POINT> first = m_drawer.calculateRoute(false);
    EXPECT_EQ(first, fullLine());
    EXPECT_EQ(m_engine.m_lookups, 2U);
    // A fetched element's box joins the route's box.
    EXPECT_EQ(m_drawer.routeBox().upperY, kBend12.y);
    EXPECT_EQ(m_drawer.calculateRoute(false), first);
    EXPECT_EQ(m_engine.m_lookups, 2U);
}

// Legs without points: none at all leaves no route and nothing to repaint; a
// shown route replaced by legs whose second lacks points keeps the first leg,
// is repainted, and its box is grown.
TEST_F(RouteDrawerTest, LegsWithoutPoints)
{
    const RouteCalcResult noCursor(RouteCalcResult::kRouteFound);
    const RouteCalcResult emptyCursor = leg({});
    m_drawer.SetRoute({ noCursor, emptyCursor });
    EXPECT_EQ(paintsAfter(), 0);
    EXPECT_FALSE(m_drawer.HasRoute());
    const FloatBox zero = m_drawer.routeBox();
    EXPECT_EQ(zero.lowerX, 0.0F);
    EXPECT_EQ(zero.upperY, 0.0F);

    for (const RouteCalcResult& empty : { noCursor, emptyCursor }) {
        const std::vector<RouteElement> other = northRecords();
        m_drawer.SetRoute({ leg(other) });
        paintsAfter();
        m_drawer.SetRoute({ leg(records()), empty, leg(other) });
        EXPECT_EQ(paintsAfter(), 1);
        EXPECT_EQ(m_drawer.calculateRoute(false), fullLine());
        EXPECT_NEAR(m_drawer.routeBox().upperX, 8.5024, 1e-5);
        EXPECT_EQ(m_drawer.routeBox().upperY, kBend12.y);
    }

    // A shown route cleared by a rebuild without legs is repainted too.
    m_drawer.SetRoute({});
    EXPECT_EQ(paintsAfter(), 1);
    EXPECT_FALSE(m_drawer.HasRoute());
}

// A piece of about a pixel gives only its ends in plan view and keeps its
// element unfetched; in perspective view it is fetched.
TEST_F(RouteDrawerTest, SmallPieceExpandedOnlyInPerspective)
{
    m_map->setScale(70.0); // 0.001 degree is about one pixel
    m_driver.runUntilIdle();
    m_drawer.SetRoute({ leg(records()) });
    const std::vector<POINT> plan = m_drawer.calculateRoute(false);
    EXPECT_EQ(m_engine.m_lookups, 0U);
    EXPECT_FALSE(plan.empty());
    EXPECT_LE(plan.size(), 5U);

    m_map->setViewKind(1);
    m_driver.runUntilIdle();
    static_cast<void>(m_drawer.calculateRoute(false));
    EXPECT_EQ(m_engine.m_lookups, 2U);
}

// A route point without coordinates makes its piece fetch the element while
// building; the next piece starts at the fetched shape's end. Without the
// element the unknown point never reaches the screen or the route box, and
// each paint asks for the element again.
TEST_F(RouteDrawerTest, PointWithoutCoordinates)
{
    m_drawer.SetRoute({ leg(records(2)) });
    EXPECT_EQ(m_engine.m_lookups, 1U);
    EXPECT_EQ(m_drawer.calculateRoute(false), fullLine());
    EXPECT_EQ(m_engine.m_lookups, 2U);

    m_engine.m_shapes.erase(12);
    m_engine.m_lookups = 0;
    m_drawer.SetRoute({ leg(records(2)) });
    EXPECT_EQ(m_engine.m_lookups, 1U);
    const FloatBox box = m_drawer.routeBox();
    EXPECT_LT(box.upperX, 8.503F);
    EXPECT_LT(box.upperY, 47.501F);
    const std::vector<POINT> line = m_drawer.calculateRoute(false);
    EXPECT_EQ(line, screen({ at(8.498F), at(8.499F), at(8.5F), kMiddle13, at(8.501F), at(8.502F) }));
    const std::uint32_t after = m_engine.m_lookups;
    EXPECT_EQ(m_drawer.calculateRoute(false), line);
    EXPECT_EQ(m_engine.m_lookups, after + 1);
}

// The cut at the position: the line starts at the last route point before
// the pointer's 21x21 rectangle. With the rectangle over the start of the
// position's piece the walk goes back a piece first.
TEST_F(RouteDrawerTest, CutAtThePosition)
{
    struct Case {
        const char* name;
        FloatPoint position;
        std::vector<FloatPoint> expected;
    };
    const Case cases[] = {
        { "inside element 13", at(8.5005F), { at(8.5F), kMiddle13, at(8.501F), at(8.502F) } },
        { "over 13's start", at(8.50002F), { kBend12, at(8.5F), kMiddle13, at(8.501F), at(8.502F) } },
        { "inside the start piece", at(8.4984F),
            { at(8.498F), at(8.499F), kBend12, at(8.5F), kMiddle13, at(8.501F), at(8.502F) } },
    };
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A route of its own for each: the cut never goes back along a route.
        m_drawer.SetRoute({ leg(records()) });
        m_drawer.setPositions(c.position, c.position);
        EXPECT_EQ(m_drawer.calculateRoute(true), screen(c.expected));
    }
    // Without the cut flag the whole line is drawn.
    EXPECT_EQ(m_drawer.calculateRoute(false), fullLine());
}

// The walk back from the position's piece can reach a piece that lies off
// the view and so is not in the line: the line then starts at its own point
// nearest to that piece, not at a point of the left-out piece, which drew a
// band across the map to it.
TEST_F(RouteDrawerTest, CutWhoseWalkBackLeavesTheView)
{
    m_map->centreOn(FloatPoint { 8.5012F, 47.5F });
    m_map->setScale(0.5); // about 8.5004 to 8.502: elements 11 and 12 lie off the view
    m_driver.runUntilIdle();
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    m_drawer.SetRoute({ leg(records()) });
    m_drawer.setPositions(at(8.50002F), at(8.50002F));
    EXPECT_EQ(m_drawer.calculateRoute(true), screen({ at(8.5F), kMiddle13, at(8.501F), at(8.502F) }));
}

// In perspective the line starts at the position itself, whatever the fix
// before (here behind the eye): what lies behind the pointer lies near the
// eye, where it would fill the lower window. It starts as far along the
// route as the pointer's rectangle reaches ahead (10 plan pixels, 20 m), so
// that the band's rounded end reaches back no further than the pointer.
TEST_F(RouteDrawerTest, CutAtThePositionInPerspective)
{
    routeInPerspective();
    const FloatPoint behind { 8.5005F, 47.49F }; // about 550 pixels south of the centre
    ASSERT_EQ(m_map->geoToScreen(behind).y, std::numeric_limits<LONG>::max());
    for (const FloatPoint previous : { at(8.5005F), behind }) {
        SCOPED_TRACE(previous.y);
        m_drawer.setPositions(at(8.5005F), previous);
        const std::vector<POINT> line = m_drawer.calculateRoute(true);
        ASSERT_EQ(line.size(), 3U);
        const POINT start = m_map->geoToScreen(FloatPoint { 8.500766F, 47.500006F });
        EXPECT_NEAR(line[0].x, start.x, 2);
        EXPECT_NEAR(line[0].y, start.y, 2);
        EXPECT_EQ(std::vector<POINT>(line.begin() + 1, line.end()), screen({ at(8.501F), at(8.502F) }));
    }
}

// Where the pointer's rectangle reaches exactly to a point of the route
// that the route goes on from, the line starts at that point, never back at
// the position (whose band would then lie over the pointer and behind it).
TEST_F(RouteDrawerTest, CutInPerspectiveWhoseReachEndsAtARoutePoint)
{
    routeInPerspective();
    static_cast<void>(m_drawer.calculateRoute(false)); // element 13 fetched
    // A position 10 plan pixels before 8.501 on the row the route runs along.
    std::optional<FloatPoint> position;
    POINT corner {};
    POINT middle {};
    if (const auto* view = dynamic_cast<const PerspectiveProjection*>(m_map->currentView())) {
        corner = view->planPoint(toIntPoint(at(8.501F)));
        middle = view->planPoint(toIntPoint(kMiddle13));
        for (int i = 0; i < 4000 && !position; ++i) {
            const FloatPoint p = at(8.5006F + float(i) * 1e-7F);
            const POINT plan = view->planPoint(toIntPoint(p));
            if (plan.x == corner.x - 10 && plan.y == corner.y)
                position = p;
        }
    }
    m_map->releaseView(false);
    ASSERT_TRUE(position);
    ASSERT_EQ(middle.y, corner.y) << "the route runs along one plan row there";
    m_drawer.setPositions(*position, *position);
    const std::vector<POINT> line = m_drawer.calculateRoute(true);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), m_map->geoToScreen(at(8.501F)));
    EXPECT_EQ(line.back(), m_map->geoToScreen(at(8.502F)));
}

// A route out along the road and back over it: east from 8.498 to the
// turning point at 8.5005 and west again (elements 21 and 22 each way), the
// vehicle at 8.4995 on element 22. On the way back the line runs west only,
// in the plan and the bird view alike: it never takes the way out, which
// passes the same points, from the vehicle to the turning point (the plan
// view's stub may start at the turning point, the start of the way back's
// piece; the bird view starts at the vehicle). On the way out it runs on to
// the turning point.
TEST_F(RouteDrawerTest, TheCutNeverGoesBackAlongTheRoute)
{
    std::vector<RouteElement> r(4);
    const float lons[] = { 8.498F, 8.499F, 8.5005F, 8.499F };
    const std::int32_t links[] = { 21, 22, 22, 21 };
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i].x = lons[i];
        r[i].y = 47.5F;
        r[i].link = links[i];
    }
    r[0].shape = { at(8.498F), at(8.499F) };
    r[3].shape = { at(8.499F), at(8.498F) };
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    for (const bool bird : { false, true }) {
        if (bird)
            maptest::enterBirdView(*m_map);
        for (const bool back : { false, true }) {
            SCOPED_TRACE(std::string(bird ? "bird view, " : "plan view, ") + (back ? "way back" : "way out"));
            m_drawer.SetRoute({ leg(r) });
            m_drawer.setMatch(22, back ? at(8.5005F) : at(8.499F), back ? at(8.499F) : at(8.5005F), 1000);
            m_drawer.setPositions(at(8.4995F), at(8.4995F));
            const std::vector<POINT> line = m_drawer.calculateRoute(true);
            ASSERT_GE(line.size(), 2U);
            EXPECT_EQ(line.back(), m_map->geoToScreen(at(8.498F)));
            const POINT turn = m_map->geoToScreen(at(8.5005F));
            const bool reachesTheTurn
                = std::any_of(line.begin(), line.end(), [&](const POINT& p) { return p.x >= turn.x - 1; });
            if (!back) {
                EXPECT_TRUE(reachesTheTurn);
                continue;
            }
            for (std::size_t i = 1; i < line.size(); ++i)
                EXPECT_LE(line[i].x, line[i - 1].x) << "east again at point " << i;
            if (bird) {
                EXPECT_LE(line.front().x, m_map->geoToScreen(at(8.4995F)).x);
            }
        }
    }
}

// A route that turns back on itself: east on 31 and 32, north on 33, back
// south-west on 34 and west on 35 over the road of 31: each part's link and
// its segment the way the route runs.
struct TurnBackPart {
    std::int32_t link;
    FloatPoint from;
    FloatPoint to;
};
constexpr float kTurnBackSouth = 47.4997F;
constexpr FloatPoint kTurnBackA { 8.4988F, kTurnBackSouth };
constexpr FloatPoint kTurnBackB { 8.4995F, kTurnBackSouth };
constexpr FloatPoint kTurnBackC { 8.5002F, kTurnBackSouth };
constexpr FloatPoint kTurnBackD { 8.5002F, 47.5009F };
constexpr TurnBackPart kTurnBackParts[] = { { 31, kTurnBackA, kTurnBackB }, { 32, kTurnBackB, kTurnBackC },
    { 33, kTurnBackC, kTurnBackD }, { 34, kTurnBackD, kTurnBackB }, { 35, kTurnBackB, kTurnBackA } };

double turnBackMetres(const FloatPoint& a, const FloatPoint& b)
{
    const double shrink = std::cos(double(a.y) * 0.017453292519943295);
    return 111195.0 * std::hypot((double(b.x) - double(a.x)) * shrink, double(b.y) - double(a.y));
}

class RouteDrawerTurnBackTest : public RouteDrawerTest {
protected:
    struct Fix {
        FloatPoint position;
        std::int32_t link;
        FloatPoint from;
        FloatPoint to;
    };

    void SetUp() override
    {
        RouteDrawerTest::SetUp();
        for (const TurnBackPart& part : kTurnBackParts)
            if (part.link != 31 && part.link != 35)
                m_engine.m_shapes[std::uint32_t(part.link)] = { part.from, part.to };
        m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    }
    static RouteCalcResult turnBack()
    {
        std::vector<RouteElement> r(5);
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i].x = kTurnBackParts[i].from.x;
            r[i].y = kTurnBackParts[i].from.y;
            r[i].link = kTurnBackParts[i].link;
        }
        r.front().shape = { kTurnBackA, kTurnBackB };
        r.back().shape = { kTurnBackB, kTurnBackA };
        return leg(r);
    }
    static double length()
    {
        double metres = 0.0;
        for (const TurnBackPart& part : kTurnBackParts)
            metres += turnBackMetres(part.from, part.to);
        return metres;
    }
    // The fix `metres` along the route, matched onto it.
    static Fix fixAt(double metres)
    {
        for (const TurnBackPart& part : kTurnBackParts) {
            const double l = turnBackMetres(part.from, part.to);
            if (metres <= l) {
                const double t = metres / l;
                const FloatPoint p { float(part.from.x + t * (double(part.to.x) - part.from.x)),
                    float(part.from.y + t * (double(part.to.y) - part.from.y)) };
                return Fix { p, part.link, part.from, part.to };
            }
            metres -= l;
        }
        const TurnBackPart& last = kTurnBackParts[std::size(kTurnBackParts) - 1];
        return Fix { last.to, last.link, last.from, last.to };
    }
    // The route's points further along than `metres`, in screen points.
    std::vector<POINT> pointsAfter(double metres)
    {
        std::vector<POINT> out;
        double at = 0.0;
        for (const TurnBackPart& part : kTurnBackParts) {
            at += turnBackMetres(part.from, part.to);
            if (at > metres)
                out.push_back(m_map->geoToScreen(part.to));
        }
        return out;
    }
    // Whether the points come in the line in their order (to a pixel).
    static bool inOrder(const std::vector<POINT>& points, const std::vector<POINT>& line)
    {
        std::size_t next = 0;
        for (const POINT& p : line)
            if (next < points.size() && std::abs(p.x - points[next].x) <= 1
                && std::abs(p.y - points[next].y) <= 1)
                ++next;
        return next == points.size();
    }
};

// A drive along the route, a fix every 10 m, and one wrong fix after the one
// 45 m along, on 31: unmatched 110 m north of 32 inside 34's box (GPS scatter
// in a town), matched to 34 further on, matched to 35 at the vehicle's place
// going the other way. Every frame but the wrong one draws the route from the
// vehicle on, 25 m ahead (the bird view's pointer covers 20 m) to the end,
// in the plan and the bird view, the map turned several ways.
TEST_F(RouteDrawerTurnBackTest, AWrongFixKeepsTheRouteAhead)
{
    const struct {
        const char* name;
        Fix fix;
    } wrongs[] = {
        { "unmatched in 34's box", Fix { FloatPoint { 8.49985F, kTurnBackSouth + 0.00099F }, -1, {}, {} } },
        { "matched to 34", fixAt(300.0) },
        { "matched to 35 at the vehicle", fixAt(length() - 45.0) },
    };
    const struct {
        bool bird;
        double rotation;
    } views[] = { { false, 0.0 }, { false, 230.0 }, { true, 0.0 }, { true, 120.0 }, { true, 270.0 } };
    for (const auto& view : views) {
        if (view.bird && m_map->viewKind() != 1)
            maptest::enterBirdView(*m_map);
        m_map->setRotation(view.rotation);
        m_driver.runUntilIdle();
        for (const auto& wrong : wrongs) {
            SCOPED_TRACE(::testing::Message() << (view.bird ? "bird view, " : "plan view, ") << "heading "
                                              << view.rotation << ", " << wrong.name);
            m_drawer.SetRoute({ turnBack() });
            FloatPoint previous = fixAt(0.0).position;
            std::uint32_t tick = 1000;
            const auto paint = [&](const Fix& fix) {
                m_drawer.setMatch(fix.link, fix.from, fix.to, tick);
                m_drawer.setPositions(fix.position, previous);
                previous = fix.position;
                tick += 500;
                return m_drawer.calculateRoute(true);
            };
            for (double metres = 5.0; metres < length() - 30.0; metres += 10.0) {
                const std::vector<POINT> line = paint(fixAt(metres));
                EXPECT_TRUE(inOrder(pointsAfter(metres + 25.0), line)) << metres << " m along";
                if (metres == 45.0)
                    static_cast<void>(paint(wrong.fix));
            }
        }
    }
}

// A fix matched to no street inside 34's box, after one matched 45 m along
// on 31: 34 begins 194 m further on, which a car can have driven in 10 s but
// not in half a second. Only then does the plan line start on 34 (without
// 33's corner); a fix without a tick moves nothing.
TEST_F(RouteDrawerTurnBackTest, AFixMatchedToNoStreetMovesOnlyAsFarAsACarCanHaveDriven)
{
    const struct {
        std::uint32_t first;
        std::uint32_t then;
        bool moves;
    } cases[] = { { 1000, 1500, false }, { 1000, 11000, true }, { 0, 0, false } };
    const Fix matched = fixAt(45.0);
    const FloatPoint wrong { 8.49985F, kTurnBackSouth + 0.00099F };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        m_drawer.SetRoute({ turnBack() });
        m_drawer.setMatch(matched.link, matched.from, matched.to, c.first);
        m_drawer.setPositions(matched.position, matched.position);
        static_cast<void>(m_drawer.calculateRoute(true));
        m_drawer.setMatch(-1, {}, {}, c.then);
        m_drawer.setPositions(wrong, matched.position);
        const std::vector<POINT> line = m_drawer.calculateRoute(true);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), m_map->geoToScreen(kTurnBackA));
        EXPECT_EQ(inOrder(screen({ kTurnBackC, kTurnBackD }), line), !c.moves);
        if (c.moves) {
            EXPECT_EQ(line.front(), m_map->geoToScreen(kTurnBackD));
        }
    }
}

// Where the vehicle is along the route is looked for from where the last
// matched fix put it, not from the route's start, wherever the route passes
// the vehicle's place more than once: out along a road and back over it
// (the vehicle on the way back, the last fix matched to no street), and a
// loop that drives street 42 twice eastwards (the vehicle on the second
// time). The line runs only the way the vehicle goes, in the plan and the
// bird view.
TEST_F(RouteDrawerTest, TheVehicleIsLookedForFromTheLastMatchedFix)
{
    struct Fix {
        std::int32_t link;
        FloatPoint position;
        FloatPoint from;
        FloatPoint to;
    };
    // The records at the points with the links; the first and the last
    // record's shape run to the next point and the route's end.
    const auto route = [](const std::vector<FloatPoint>& points, const std::vector<std::int32_t>& links,
                           const FloatPoint& end) {
        std::vector<RouteElement> r(points.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i].x = points[i].x;
            r[i].y = points[i].y;
            r[i].link = links[i];
        }
        r.front().shape = { points[0], points[1] };
        r.back().shape = { points.back(), end };
        return r;
    };
    const FloatPoint top { 8.5F, 47.5008F };
    const FloatPoint topWest { 8.499F, 47.5008F };
    const struct {
        const char* name;
        std::vector<RouteElement> route;
        std::vector<Fix> fixes;
        int way; // +1: the line runs east, -1: west
    } cases[] = {
        { "out and back",
            route({ at(8.498F), at(8.499F), at(8.5005F), at(8.499F) }, { 21, 22, 22, 21 }, at(8.498F)),
            { { 22, at(8.5F), at(8.5005F), at(8.499F) }, { -1, at(8.4995F), {}, {} } }, -1 },
        { "round a loop",
            route({ at(8.498F), at(8.499F), at(8.5F), top, topWest, at(8.499F), at(8.5F) },
                { 41, 42, 43, 44, 45, 42, 46 }, at(8.501F)),
            { { 42, at(8.4995F), at(8.499F), at(8.5F) }, { 43, FloatPoint { 8.5F, 47.5004F }, at(8.5F), top },
                { 44, FloatPoint { 8.4995F, 47.5008F }, top, topWest },
                { 45, FloatPoint { 8.499F, 47.5004F }, topWest, at(8.499F) },
                { 42, at(8.4995F), at(8.499F), at(8.5F) } },
            1 },
    };
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    for (const bool bird : { false, true }) {
        if (bird)
            maptest::enterBirdView(*m_map);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bird ? "bird view, " : "plan view, ") + c.name);
            m_drawer.SetRoute({ leg(c.route) });
            FloatPoint previous = c.fixes.front().position;
            std::uint32_t tick = 1000;
            std::vector<POINT> line;
            for (const Fix& fix : c.fixes) {
                m_drawer.setMatch(fix.link, fix.from, fix.to, tick);
                m_drawer.setPositions(fix.position, previous);
                previous = fix.position;
                tick += 1000;
                line = m_drawer.calculateRoute(true);
            }
            ASSERT_GE(line.size(), 2U);
            for (std::size_t i = 1; i < line.size(); ++i)
                EXPECT_GE((line[i].x - line[i - 1].x) * c.way, 0) << "back at point " << i;
        }
    }
}

// The program's bird view heading along the route, with element 13 reaching
// from behind the eye into the window: the line holds screen points only.
// Without the cut it comes in from below the window, where the eye's near
// limit cuts it, and runs to the route's end. With the cut it starts ahead
// of the position, by the pointer's reach, whether the fix before lies in
// front of the eye or behind it.
TEST_F(RouteDrawerTest, BirdViewLineHoldsScreenPointsOnly)
{
    maptest::enterBirdView(*m_map);
    m_map->centreOn(FloatPoint { 8.5024F, 47.5F });
    m_map->setRotation(270.0); // east is up
    m_driver.runUntilIdle();
    ASSERT_FALSE(mapdisplay::isScreenPoint(m_map->geoToScreen(at(8.5F))));
    ASSERT_TRUE(mapdisplay::isScreenPoint(m_map->geoToScreen(kMiddle13)));
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    m_drawer.SetRoute({ leg(records()) });
    SIZE size {};
    if (Projection* view = m_map->currentView())
        size = view->getSize();
    m_map->releaseView(false);

    SCOPED_TRACE(::testing::Message() << "window height " << size.cy);
    const std::vector<POINT> whole = m_drawer.calculateRoute(false);
    ASSERT_GE(whole.size(), 2U);
    for (const POINT& p : whole)
        EXPECT_TRUE(mapdisplay::isScreenPoint(p)) << p.x << "," << p.y;
    EXPECT_GT(whole.front().y, size.cy);
    EXPECT_EQ(whole.back(), m_map->geoToScreen(at(8.502F)));

    const struct {
        const char* name;
        FloatPoint previous;
    } cases[] = {
        { "previous fix in front of the eye", at(8.5008F) },
        { "previous fix behind the eye", at(8.4995F) },
    };
    // 10 plan pixels up the window from the position, tilted.
    POINT start {};
    if (const auto* view = dynamic_cast<const PerspectiveProjection*>(m_map->currentView())) {
        const POINT plan = view->planPoint(toIntPoint(at(8.5008F)));
        start = view->toTilted(POINT { plan.x, plan.y - 10 });
    }
    m_map->releaseView(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_drawer.setPositions(at(8.5008F), c.previous);
        const std::vector<POINT> line = m_drawer.calculateRoute(true);
        ASSERT_EQ(line.size(), 2U);
        EXPECT_NEAR(line.front().x, start.x, 2);
        EXPECT_NEAR(line.front().y, start.y, 2);
        EXPECT_LT(line.front().y, m_map->geoToScreen(at(8.5008F)).y);
        EXPECT_EQ(line.back(), m_map->geoToScreen(at(8.502F)));
    }
}

// A bird view with a high eye and north down, the route just in front of the
// near limit and element 12's bend behind it: the route comes in two
// polylines, each on the route. (Tilted as one line, it ran from one cut to
// the other along the near limit, straight across the lower map.)
TEST_F(RouteDrawerTest, BirdViewRouteBehindTheEyeComesInPartsOnTheRoute)
{
    m_map->setViewKind(1);
    if (Projection* view = m_map->currentView()) {
        auto* tilted = dynamic_cast<PerspectiveProjection*>(view);
        EXPECT_TRUE(tilted && tilted->setEyeDistance(70.0) && tilted->setEyeOffset(200.0));
        EXPECT_TRUE(view->setTilt(45));
    }
    m_map->releaseView(true);
    // At 0.1 m a pixel element 12's bend lies 533 pixels off the route.
    m_map->setScale(0.1);
    m_map->centreOn(FloatPoint { 8.5F, 47.499925F }); // the route 80 pixels behind the centre
    m_map->setRotation(180.0);
    m_driver.runUntilIdle();
    ASSERT_TRUE(m_map->geoToScreenPoint(at(8.499F)));
    m_drawer.SetRoute({ leg(records()) });

    std::unique_ptr<Projection> copy;
    if (const Projection* view = m_map->currentView())
        copy.reset(view->clone());
    m_map->releaseView(false);
    const auto* tilted = dynamic_cast<const PerspectiveProjection*>(copy.get());
    ASSERT_TRUE(tilted);
    std::vector<POINT> route;
    for (const FloatPoint& p :
        { at(8.498F), at(8.499F), kBend12, at(8.5F), kMiddle13, at(8.501F), at(8.502F) })
        route.push_back(tilted->planPoint(toIntPoint(p)));
    const auto offTheRoute = [&](const POINT& shown) {
        const POINT p = tilted->fromTilted(shown);
        double best = 1e300;
        for (std::size_t i = 1; i < route.size(); ++i) {
            const double dx = double(route[i].x) - route[i - 1].x, dy = double(route[i].y) - route[i - 1].y;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0
                ? std::clamp(((p.x - route[i - 1].x) * dx + (p.y - route[i - 1].y) * dy) / len2, 0.0, 1.0)
                : 0.0;
            best = std::min(best, std::hypot(route[i - 1].x + t * dx - p.x, route[i - 1].y + t * dy - p.y));
        }
        return best;
    };

    const mapdisplay::ScreenLines lines = m_drawer.calculateRouteLines(false);
    EXPECT_EQ(lines.size(), 2U);
    std::vector<POINT> joined;
    for (const std::vector<POINT>& line : lines) {
        ASSERT_GE(line.size(), 2U);
        joined.insert(joined.end(), line.begin(), line.end());
        for (std::size_t i = 1; i < line.size(); ++i) {
            const POINT middle { (line[i - 1].x + line[i].x) / 2, (line[i - 1].y + line[i].y) / 2 };
            EXPECT_LE(offTheRoute(middle), 2.0) << middle.x << "," << middle.y;
        }
    }
    EXPECT_EQ(lines.back().back(), m_map->geoToScreen(at(8.502F)));
    EXPECT_EQ(m_drawer.calculateRoute(false), joined);
}

// Only the pieces whose box meets the view are drawn once an end of the
// route lies outside it.
TEST_F(RouteDrawerTest, PiecesOffTheViewAreSkipped)
{
    m_map->centreOn(FloatPoint { 8.499F, 47.5F });
    m_map->setScale(0.5); // about 0.0016 degree wide
    m_driver.runUntilIdle();
    m_drawer.SetRoute({ leg(records()) });
    EXPECT_EQ(m_drawer.calculateRoute(false), screen({ at(8.498F), at(8.499F), kBend12, at(8.5F) }));
    EXPECT_EQ(m_engine.m_lookups, 1U);
}

class FakeLegs final : public IRouteLegSource {
public:
    bool currentLeg(RouteCalcResult& out) override
    {
        if (legs.empty())
            return false;
        out = legs.front();
        return true;
    }
    void remainingLegs(std::vector<RouteCalcResult>& out) override { out = legs; }
    std::vector<RouteCalcResult> legs;
};

// The route manager's legs: all remaining ones, or in guidance the current
// one only; refresh rebuilds from them.
TEST_F(RouteDrawerTest, RouteManagerLegs)
{
    FakeLegs source;
    source.legs = { leg(records()), leg(northRecords()) };
    m_drawer.setRouteManager(RouteDrawer::LegSourcePtr(static_cast<IRouteLegSource*>(&source)));
    EXPECT_EQ(m_drawer.calculateRoute(false).size(), 12U);
    m_drawer.setGuidanceMode(true);
    m_drawer.refresh();
    EXPECT_EQ(m_drawer.calculateRoute(false), fullLine());
    source.legs.clear();
    m_drawer.refresh();
    EXPECT_FALSE(m_drawer.HasRoute());
}

} // namespace
