// The route state's on-route decision, as a table of drives over a small
// hand-made route: the same matched point twice, the bearing limit, the
// bearing difference taken over north, elements passed before, and routes
// that failed with and without a destination.
#include "onboard/server/routestate.h"

#include "foundation/geometry.h"
#include "tests/onboard/routefakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using onboardtest::FakePoint;
using onboardtest::FakeRoute;

// Writes each event as text, such as "on11" or "off", so that a whole drive compares as one list.
// For an on-route event it also checks that the cursor stands on the element whose link was
// matched.
struct Recorder {
    ConnectionList& connectionList() { return connections; }
    void on(const RoutePosition& event)
    {
        events.push_back("on" + std::to_string(event.cursor->current()->link));
        EXPECT_EQ(event.cursor->current()->link, event.position.linkId);
    }
    void off() { events.push_back("off"); }
    std::vector<std::string> events;
    ConnectionList connections;
};

// Elements 10, 11 and 12, each a step of (dx, dy) degrees from (10, 50).
RouteCalcResult routeAlong(double dx, double dy)
{
    auto elements = std::make_shared<std::vector<RouteElement>>();
    for (int i = 0; i < 3; ++i) {
        // The end of one element and the start of the next come from the same expression, so the
        // rounded floats meet exactly.
        const FloatPoint a { float(10.0 + dx * i), float(50.0 + dy * i) };
        const FloatPoint b { float(10.0 + dx * (i + 1)), float(50.0 + dy * (i + 1)) };
        RouteElement e(10 + i, 1000.0, 0, a, 50.0);
        // The middle point splits the element in two, so the first segment, which firstBearing()
        // and on() use, covers only its first half.
        e.shape = { a, { (a.x + b.x) / 2, (a.y + b.y) / 2 }, b };
        elements->push_back(e);
    }
    return RouteCalcResult::ok(100, 3000, zeb::adopt<RouteCursorPtr>(new FakeRoute(elements)), 8,
        zeb::adopt<RoutePointPtr>(new FakePoint({ 10.0F, 50.0F })),
        zeb::adopt<RoutePointPtr>(new FakePoint({ float(10.0 + 3 * dx), float(50.0 + 3 * dy) })));
}

// Reads the element the route's cursor stands on, which is the first one for a route fresh from
// routeAlong().
double firstBearing(const RouteCalcResult& route)
{
    const std::vector<FloatPoint>& shape = route.route()->current()->shape;
    return geoBearing(shape[0], shape[1]);
}

// A matched position on the first segment of `link`'s shape in `result`,
// `along` of the way, with the course.
PositionRecord on(const RouteCalcResult& result, std::int32_t link, std::int16_t course, float along = 0.5F)
{
    PositionRecord p;
    // Walks a clone, which starts at the first element, so the cursor held by the result does not
    // move.
    RouteCursorPtr walk = result.route()->clone();
    // The link must be on the route. Otherwise the walk ends on an element without a shape, and
    // the reads of shape[0] and shape[1] below have nothing to read.
    while (walk->isValid() && walk->current()->link != link)
        walk->next();
    const std::vector<FloatPoint>& shape = walk->current()->shape;
    p.linkId = link;
    p.segmentStart = shape[0];
    p.segmentEnd = shape[1];
    // For link 11 on the due east route the first segment runs from 10.01 to 10.015, so halfway
    // along is 10.0125.
    p.matchedPoint
        = { shape[0].x + (shape[1].x - shape[0].x) * along, shape[0].y + (shape[1].y - shape[0].y) * along };
    p.matchedCourse = course;
    return p;
}

TEST(RouteStateDecision, Table)
{
    // Due east: exactly 90 degrees.
    const RouteCalcResult meridian = routeAlong(0.01, 0.0);
    // About 2 degrees east of north; about 90.1 degrees.
    const RouteCalcResult tilted = routeAlong(0.000543, 0.01);
    // Floats near 50 lie about 0.0000038 apart, so this drop is only about three steps and
    // rounding shifts the bearing a little. That is why the check below allows a tolerance.
    const RouteCalcResult slight = routeAlong(0.01, -0.0000112);
    // The rows at 4 and 5 degrees sit right at the limit and mean nothing unless the bearing is
    // exactly 90, so the test stops here if it is not.
    ASSERT_EQ(firstBearing(meridian), 90.0);
    ASSERT_NEAR(firstBearing(tilted), 2.0, 0.3);
    ASSERT_NEAR(95.0 - firstBearing(slight), 4.9, 0.05);

    PositionRecord unmatched = on(meridian, 11, 90);
    // The link is overwritten afterwards because on() can only build positions for links the route
    // holds; the same goes for 99 below.
    unmatched.linkId = -1;
    PositionRecord elsewhere = on(meridian, 11, 90);
    elsewhere.linkId = 99;
    const RouteCalcResult failedWithDestination
        = RouteCalcResult::failure(1, zeb::adopt<RoutePointPtr>(new FakePoint({ 10.0F, 50.0F })),
            zeb::adopt<RoutePointPtr>(new FakePoint({ 10.0F, 50.1F })));

    struct Case {
        const char* name;
        RouteCalcResult route;
        std::vector<PositionRecord> positions;
        std::vector<std::string> events;
    };
    // The limit is exclusive: 5 degrees off the segment is off the route, 4.9 is on it. Pairs that
    // test both sides use 0.5 and then 0.6 of the way, because a repeated matched point brings no
    // second event, as the first row expects. Course 359 against a bearing of about 2 differs by 3
    // degrees over north, not 357. Link -1 brings no event at all, while the unknown link 99
    // brings "off".
    const Case cases[] = {
        { "same matched point twice", meridian, { on(meridian, 11, 90), on(meridian, 11, 90) }, { "on11" } },
        { "heading against the segment", meridian, { on(meridian, 11, 270) }, { "off" } },
        { "5 degrees off, 4 on", meridian, { on(meridian, 10, 95), on(meridian, 10, 94, 0.6F) },
            { "off", "on10" } },
        { "5 degrees off, 4 on, below", meridian, { on(meridian, 10, 85), on(meridian, 10, 86, 0.6F) },
            { "off", "on10" } },
        { "4.9 degrees on", slight, { on(slight, 10, 95) }, { "on10" } },
        { "359 against 2 degrees", tilted, { on(tilted, 12, 359) }, { "on12" } },
        { "an element passed before", meridian, { on(meridian, 12, 90), on(meridian, 10, 90) },
            { "on12", "off" } },
        { "an element the route does not hold", meridian, { elsewhere }, { "off" } },
        { "unmatched", meridian, { unmatched }, {} },
        { "failed with a destination", failedWithDestination, { on(meridian, 10, 0), on(meridian, 11, 0) },
            { "off", "off" } },
        { "failed without a destination", RouteCalcResult(1), { on(meridian, 10, 0), on(meridian, 11, 0) },
            {} },
    };
    for (const Case& c : cases) {
        // Each row gets a new state and recorder, so no cursor position or event carries over from
        // the row before.
        RouteState state;
        Recorder recorder;
        state.OnRoute.connect(&recorder, &Recorder::on);
        state.OffRoute.connect(&recorder, &Recorder::off);
        state.setRoute(c.route);
        for (const PositionRecord& p : c.positions)
            state.updatePosition(p);
        EXPECT_EQ(recorder.events, c.events) << c.name;
        // The recorder is declared after the state and so destroyed first; disconnecting here
        // keeps the state from holding a receiver that is gone.
        state.OnRoute.disconnect(&recorder);
        state.OffRoute.disconnect(&recorder);
    }
}

TEST(RouteStateDecision, CursorFollowsTheVehicle)
{
    const RouteCalcResult route = routeAlong(0.01, 0.0);
    RouteState state;
    EXPECT_FALSE(state.getCursor());
    EXPECT_FALSE(state.getDestination());
    state.setRoute(route);
    ASSERT_TRUE(state.getCursor());
    EXPECT_EQ(state.getCursor()->current()->link, 10);
    // Compares the pointers: the state hands out the route's own destination object, not an equal
    // copy.
    EXPECT_EQ(state.getDestination().get(), route.destination().get());
    state.updatePosition(on(route, 11, 90));
    EXPECT_EQ(state.getCursor()->current()->link, 11);
    // Off the route the cursor stays.
    state.updatePosition(on(route, 12, 180));
    // Course 180 is 90 degrees off the segment, so link 12 does not move the cursor although it
    // lies ahead on the route.
    EXPECT_EQ(state.getCursor()->current()->link, 11);
    state.setRoute(RouteCalcResult(1));
    EXPECT_FALSE(state.getCursor());
}

} // namespace
