#include "mapdisplay/junctiondrawer.h"
#include "mapdisplay/schematicview.h"
#include "testsupport/guidance/fakeadvice.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using testsupport::FakeAdvice;
using testsupport::FakeAdviceList;

namespace {

constexpr COLORREF kBack = 0x7D7D7D;
constexpr COLORREF kRoute = 0x0082BF;
constexpr COLORREF kWhite = 0xFFFFFF;

JunctionPictogram item(
    std::uint32_t kind, float route, std::vector<float> arms = {}, std::vector<float> forArms = {})
{
    JunctionPictogram p;
    p.kind = kind;
    p.angle = route;
    p.sideAngles = std::move(arms);
    p.otherSideAngles = std::move(forArms);
    return p;
}

// A 24-bit view as the junction views keep it (bottom-up), read back pixel
// by pixel.
class Canvas : public testsupport::DibPicture {
public:
    Canvas(int width, int height, COLORREF fill)
        : DibPicture(width, height, fill, Rows::BottomUp)
    {
    }
};

SchematicViewSettings defaults()
{
    testsupport::TempDeviceRoot root;
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    return drawer.mainSettings();
}

int drawItems(std::vector<JunctionPictogram> items, Canvas& main, Canvas& second)
{
    const SchematicViewSettings s = defaults();
    JunctionDrawer drawer(FakeAdvice::create(std::move(items)));
    drawer.setStyles(s, s);
    return drawer.draw(main.dc(), main.width(), main.height(), second.dc(), second.width(), second.height());
}

// The centre of a view as the drawer finds it: the middle of its surface,
// which is one pixel larger than the view.
POINT centreOf(const Canvas& c) { return POINT { (c.width() + 1) / 2, (c.height() + 1) / 2 }; }

COLORREF onCircle(const Canvas& canvas, float angle, int radius)
{
    const POINT p = pointOnCircle(centreOf(canvas), angle, radius);
    return canvas.pixel(p.x, p.y);
}

} // namespace

TEST(JunctionDrawer, PointOnCircleRoundsHalfAwayFromZero)
{
    struct Case {
        float angle;
        int radius;
        POINT expected;
    };
    const Case cases[] = {
        { 0.0F, 24, { 100, 76 } },
        { 90.0F, 24, { 124, 100 } },
        { -90.0F, 24, { 76, 100 } },
        { 270.0F, 24, { 76, 100 } },
        { 180.0F, 24, { 100, 124 } },
        { 45.0F, 10, { 107, 93 } },
        { -135.0F, 10, { 93, 107 } },
    };
    for (const Case& c : cases) {
        const POINT p = pointOnCircle(POINT { 100, 100 }, c.angle, c.radius);
        EXPECT_EQ(p.x, c.expected.x) << c.angle;
        EXPECT_EQ(p.y, c.expected.y) << c.angle;
    }
}

TEST(JunctionDrawer, StraightOnAloneDrawsTheRouteAndPaintsTheSecondViewBlack)
{
    Canvas main(200, 150, 0x123456);
    Canvas second(200, 150, 0x123456);
    EXPECT_EQ(drawItems({ item(11, 123.0F, { 90.0F }) }, main, second), 1);
    const POINT c = centreOf(main);
    // The route runs from the bottom arm through the centre up to the arrow.
    for (int dy : { 20, 10, 0, -10 })
        EXPECT_EQ(main.pixel(c.x, c.y + dy), kRoute) << dy;
    EXPECT_EQ(main.pixel(c.x, c.y - 20), kRoute); // inside the arrow head
    EXPECT_EQ(main.pixel(c.x, c.y - 35), kBack); // beyond the arrow's tip region
    // Straight on has no other arms, whatever the item says.
    EXPECT_EQ(main.pixel(c.x + 15, c.y), kBack);
    EXPECT_EQ(main.pixel(10, 10), kBack);
    for (const COLORREF px : second.pixels())
        ASSERT_EQ(px, 0u);
}

TEST(JunctionDrawer, JunctionDrawsArmsRouteAndBorders)
{
    Canvas main(200, 150, 0);
    Canvas second(200, 150, 0);
    drawItems({ item(0, 90.0F, { -90.0F }, { 0.0F }), item(11, 0.0F) }, main, second);
    // The route turns right, the other arm goes left, the for-arm up.
    EXPECT_EQ(onCircle(main, 90.0F, 10), kRoute);
    EXPECT_EQ(onCircle(main, 180.0F, 10), kRoute);
    EXPECT_EQ(onCircle(main, -90.0F, 18), kWhite);
    EXPECT_EQ(onCircle(main, 0.0F, 18), 0x0000FFu);
    EXPECT_EQ(onCircle(main, 135.0F, 18), kBack);
    // The second item fills the secondary view's own background.
    const POINT c = centreOf(second);
    EXPECT_EQ(second.pixel(c.x, c.y), kRoute);
    EXPECT_EQ(second.pixel(10, 10), kBack);
}

TEST(JunctionDrawer, MirroredForkKindsGiveTheSamePicture)
{
    for (auto [a, b] : { std::pair { 4u, 6u }, std::pair { 5u, 7u } }) {
        Canvas mainA(120, 90, 0), secondA(120, 90, 0), mainB(120, 90, 0), secondB(120, 90, 0);
        drawItems({ item(a, 10.0F, { 20.0F }) }, mainA, secondA);
        drawItems({ item(b, -70.0F) }, mainB, secondB);
        EXPECT_EQ(mainA.pixels(), mainB.pixels()) << a << " and " << b;
    }
    Canvas fork(120, 90, 0), second(120, 90, 0);
    drawItems({ item(4, 0.0F) }, fork, second);
    EXPECT_EQ(onCircle(fork, -35.0F, 12), kRoute);
    EXPECT_EQ(onCircle(fork, 35.0F, 18), kWhite);
}

TEST(JunctionDrawer, RoundaboutArcsFollowTheTurningMode)
{
    const SchematicViewSettings s = defaults();
    const int ring = s.values[SchematicViewSettings::kRaRadius];
    {
        Canvas main(200, 150, 0), second(200, 150, 0);
        drawItems({ item(10, 90.0F, { 0.0F }) }, main, second);
        const POINT c = centreOf(main);
        EXPECT_EQ(main.pixel(c.x, c.y), kBack); // the centre stays clear
        EXPECT_EQ(onCircle(main, 135.0F, ring), kRoute); // 90 to 180
        EXPECT_EQ(onCircle(main, 45.0F, ring), kWhite); // the ring
        EXPECT_EQ(onCircle(main, -45.0F, ring), kWhite);
    }
    {
        Canvas main(200, 150, 0), second(200, 150, 0);
        drawItems({ item(10, -90.0F) }, main, second);
        const POINT c = centreOf(main);
        EXPECT_EQ(main.pixel(c.x, c.y), kBack);
        // -90 to 180 over the top; the lower left quarter is ring only.
        for (float a : { -45.0F, 0.0F, 45.0F, 135.0F })
            EXPECT_EQ(onCircle(main, a, ring), kRoute) << a;
        EXPECT_EQ(onCircle(main, -135.0F, ring), kWhite);
    }
    {
        // Above 180 the angles are taken between 0 and 360: 180 to 270.
        Canvas main(200, 150, 0), second(200, 150, 0);
        drawItems({ item(10, 270.0F) }, main, second);
        EXPECT_EQ(onCircle(main, 225.0F, ring), kRoute);
        EXPECT_EQ(onCircle(main, 45.0F, ring), kWhite);
        EXPECT_EQ(onCircle(main, 135.0F, ring), kWhite);
    }
}

TEST(JunctionDrawer, UTurnBendsToItsSide)
{
    std::vector<COLORREF> pictures[2];
    for (int side = 0; side < 2; ++side) {
        const float angle = side == 0 ? -180.0F : 180.0F;
        Canvas main(200, 150, 0), second(200, 150, 0);
        drawItems({ item(12, angle) }, main, second);
        const POINT c = centreOf(main);
        const POINT a = pointOnCircle(c, 150.0F, 11);
        const POINT b = pointOnCircle(c, -30.0F, 11);
        EXPECT_EQ(main.pixel(c.x, b.y), kRoute) << angle; // over the top
        EXPECT_EQ(main.pixel(c.x, a.y), kBack) << angle; // the bottom is clipped off
        // The leg the driver comes up on, and the arrow on the other one.
        const int upX = side == 0 ? a.x : b.x;
        const int downX = side == 0 ? b.x : a.x;
        EXPECT_EQ(main.pixel(upX, c.y), kRoute) << angle;
        EXPECT_EQ(main.pixel(downX, b.y + 10), kRoute) << angle;
        EXPECT_EQ(main.pixel(downX + (side == 0 ? -8 : 8), b.y + 10), kBack) << angle;
        pictures[side] = main.pixels();
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

TEST(JunctionDrawer, UnknownKindDrawsNothingButCounts)
{
    Canvas main(100, 80, 0), second(100, 80, 0);
    EXPECT_EQ(drawItems({ item(13, 0.0F), item(1, 0.0F), item(2, 0.0F) }, main, second), 3);
    for (const Canvas* view : { &main, &second }) {
        const POINT c = centreOf(*view);
        EXPECT_EQ(view->pixel(c.x, c.y), kBack);
    }
    Canvas untouched(100, 80, 0x111111), other(100, 80, 0x111111);
    EXPECT_EQ(drawItems({}, untouched, other), 0);
    EXPECT_EQ(untouched.pixel(50, 40), 0x111111u);
}

namespace {

struct ChangeCounter : SignalReceiver {
    void onChanged(bool secondary)
    {
        ++count;
        last = secondary;
    }
    int count = 0;
    bool last = false;
};

class SchematicViews : public ::testing::Test {
protected:
    RouteCalcResult found() const { return RouteCalcResult::ok(10, 100, RouteCursorPtr(), 8, {}, {}); }
    AdviceListPtr advices(
        std::vector<JunctionPictogram> items, bool followUp, std::int32_t link, float x = 8.5F)
    {
        auto first = FakeAdvice::create(
            std::move(items), followUp, FloatPoint { x, 49.0F }, FakeAdvice::positionAtLink(link));
        auto second = FakeAdvice::create(
            { item(11, 0.0F) }, false, FloatPoint { 9.0F, 49.0F }, FakeAdvice::positionAtLink(link + 1));
        return FakeAdviceList::create({ first, second });
    }

    testsupport::TempDeviceRoot root;
};

} // namespace

TEST_F(SchematicViews, DefaultsFromAnEmptyIni)
{
    ASSERT_TRUE(root.writeFile(u"\\NavLib.ini", ""));
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    const std::array<std::int32_t, 12> expected { 8, 24, 11, 6, 4, 2, 1, 0x7D7D7D, 0xFFFFFF, 0x0082BF,
        0xFFFFFF, 0x0000FF };
    EXPECT_EQ(drawer.mainSettings().values, expected);
    EXPECT_EQ(drawer.secondarySettings().values, expected);
}

TEST_F(SchematicViews, IniColoursAreColourValues)
{
    ASSERT_TRUE(root.writeFile(u"\\NavLib.ini",
        "[mainSchematic]\r\nroutecolor=00FF00\r\nradius=30\r\n[secondSchematic]\r\nallcolor=1234ab\r\n"));
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    EXPECT_EQ(drawer.mainSettings().values[SchematicViewSettings::kRouteColor], 0x00FF00);
    EXPECT_EQ(drawer.mainSettings().values[SchematicViewSettings::kRadius], 30);
    EXPECT_EQ(drawer.mainSettings().values[SchematicViewSettings::kAllColor], 0xFFFFFF);
    EXPECT_EQ(drawer.secondarySettings().values[SchematicViewSettings::kAllColor], 0x1234AB);
    EXPECT_EQ(drawer.secondarySettings().values[SchematicViewSettings::kBackground], 0x7D7D7D);
}

TEST_F(SchematicViews, DrawsAnAdviceOnceAndOnlyOnAFoundRoute)
{
    testsupport::DebugCapture trace;
    ChangeCounter changes;
    {
        SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
        drawer.schematicChanged.connect(&changes, &ChangeCounter::onChanged);
        drawer.setMainSize(RECT { 0, 0, 80, 60 });
        drawer.setSecondarySize(RECT { 0, 0, 80, 60 });
        Canvas screen(80, 60, 0);

        drawer.OnNewAdvice(advices({ item(11, 0.0F) }, true, 5));
        EXPECT_EQ(changes.count, 0) << "no route yet";
        drawer.OnNewRoute(RouteCalcResult(3));
        drawer.OnNewAdvice(advices({ item(11, 0.0F) }, true, 5));
        EXPECT_EQ(changes.count, 0) << "status 3 is no route";
        EXPECT_FALSE(drawer.isMainValid());
        drawer.paintMain(screen.dc());
        EXPECT_EQ(screen.pixel(40, 30), 0x7F7F7Fu);

        drawer.OnNewRoute(found());
        drawer.OnNewAdvice(advices({ item(11, 0.0F), item(9, 0.0F) }, true, 5));
        EXPECT_EQ(changes.count, 1);
        EXPECT_TRUE(changes.last);
        EXPECT_TRUE(drawer.isMainValid());
        EXPECT_TRUE(drawer.isSecondaryValid());
        drawer.paintMain(screen.dc());
        EXPECT_EQ(screen.pixel(40, 30), kRoute);

        // The same junction, number, follow-up and pictures: up to date.
        drawer.OnNewAdvice(advices({ item(11, 0.0F), item(9, 0.0F) }, true, 5));
        EXPECT_EQ(changes.count, 1);
        // Another junction point, bit for bit.
        drawer.OnNewAdvice(advices({ item(11, 0.0F) }, false, 5, 8.500001F));
        EXPECT_EQ(changes.count, 2);
        EXPECT_FALSE(changes.last);
        EXPECT_FALSE(drawer.isSecondaryValid());
        // A new route redraws the same advice.
        drawer.OnNewRoute(found());
        drawer.OnNewAdvice(advices({ item(11, 0.0F) }, false, 5, 8.500001F));
        EXPECT_EQ(changes.count, 3);
        // An advice without pictograms draws nothing.
        drawer.OnNewAdvice(advices({}, false, 6));
        EXPECT_EQ(changes.count, 3);
    }
    EXPECT_TRUE(trace.contains(u"Constructor SchematicViewDrawerImpl\n"));
    EXPECT_TRUE(trace.contains(u"Destructor SchematicViewDrawerImpl\n"));
}

// Far from its junction an advice shows the road ahead (straight on); from
// its first sentence on, the same advice (same junction and number) shows
// the turn it announces, at a crossing with the road going on and one to
// the left, and in the secondary view the manoeuvre that follows.
TEST_F(SchematicViews, AnAdviceIsDrawnAgainWhenItsPictureChanges)
{
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    ChangeCounter changes;
    drawer.schematicChanged.connect(&changes, &ChangeCounter::onChanged);
    drawer.setMainSize(RECT { 0, 0, 80, 60 });
    drawer.setSecondarySize(RECT { 0, 0, 80, 60 });
    drawer.OnNewRoute(found());
    Canvas screen(80, 60, 0);
    const POINT c = centreOf(screen);
    const auto shown = [&](float angle) {
        const POINT p = pointOnCircle(c, angle, 16);
        return screen.pixel(p.x, p.y);
    };
    struct Step {
        std::vector<JunctionPictogram> items;
        COLORREF ahead, right, left;
    };
    const Step steps[] = {
        { { item(11, 0.0F) }, kRoute, kBack, kBack },
        { { item(0, 90.0F, { 0.0F, -90.0F }) }, kWhite, kRoute, kWhite },
        { { item(0, -90.0F, { 0.0F, 90.0F }) }, kWhite, kWhite, kRoute },
    };
    int drawn = 0;
    for (const Step& step : steps) {
        for (int twice = 0; twice < 2; ++twice)
            drawer.OnNewAdvice(advices(step.items, false, 5));
        EXPECT_EQ(changes.count, ++drawn) << "once per picture";
        drawer.paintMain(screen.dc());
        EXPECT_EQ(shown(0.0F), step.ahead) << drawn;
        EXPECT_EQ(shown(90.0F), step.right) << drawn;
        EXPECT_EQ(shown(-90.0F), step.left) << drawn;
    }
    // The manoeuvre after it changes alone.
    Canvas second(80, 60, 0);
    drawer.OnNewAdvice(advices({ item(0, -90.0F, { 0.0F, 90.0F }), item(11, 0.0F) }, true, 5));
    drawer.OnNewAdvice(advices({ item(0, -90.0F, { 0.0F, 90.0F }), item(9, 0.0F) }, true, 5));
    EXPECT_EQ(changes.count, drawn + 2);
    drawer.paintSecondary(second.dc());
    const POINT slight = pointOnCircle(centreOf(second), 45.0F, 12);
    EXPECT_EQ(second.pixel(slight.x, slight.y), kRoute) << "the following keep-right, not straight on";
}

// The settings are pixels of a screen of 96 an inch: on the 480 x 640
// screen of twice the density the view, and the junction in it, are twice
// as large.
TEST_F(SchematicViews, TheJunctionGrowsWithTheScreenDensity)
{
    for (const int k : { 1, 2 }) {
        SCOPED_TRACE(k);
        testsupport::UiFixture ui(240 * k, 320 * k);
        SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
        Canvas screen(110 * k, 82 * k, 0);
        drawer.setMainSize(RECT { 0, 0, screen.width(), screen.height() });
        drawer.OnNewRoute(found());
        drawer.OnNewAdvice(advices({ item(11, 0.0F) }, false, 5));
        drawer.paintMain(screen.dc());
        const POINT c = centreOf(screen);
        // Straight on: the route runs up from the centre, and the arrow's
        // tip lies one arrow length (8) beyond the arms' length (24), inside
        // its border.
        int top = c.y;
        for (int y = c.y; y >= 0; --y)
            if (screen.pixel(c.x, y) == kRoute)
                top = y;
        EXPECT_NEAR(c.y - top, 32 * k, 3);
        // The route is 6 pixels wide below the arrow.
        int width = 0;
        for (int x = 0; x < screen.width(); ++x)
            width += screen.pixel(x, c.y - 8 * k) == kRoute ? 1 : 0;
        EXPECT_EQ(width, 6 * k);
    }
}

TEST_F(SchematicViews, ResizeClearsValidAndShowsGrey)
{
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    drawer.setMainSize(RECT { 0, 0, 80, 60 });
    drawer.setSecondarySize(RECT { 0, 0, 40, 30 });
    drawer.OnNewRoute(found());
    drawer.OnNewAdvice(advices({ item(11, 0.0F), item(11, 0.0F) }, true, 5));
    ASSERT_TRUE(drawer.isMainValid());
    drawer.setMainSize(RECT { 0, 0, 70, 50 });
    drawer.setSecondarySize(RECT { 0, 0, 40, 30 });
    EXPECT_FALSE(drawer.isMainValid());
    EXPECT_FALSE(drawer.isSecondaryValid());
    Canvas screen(80, 60, 0);
    drawer.paintMain(screen.dc());
    EXPECT_EQ(screen.pixel(35, 25), 0x7F7F7Fu);
    EXPECT_EQ(screen.pixel(75, 55), 0u) << "only the view's size is copied";
    drawer.paintSecondary(screen.dc());
    EXPECT_EQ(screen.pixel(20, 15), 0xFFFFFFu);
}

TEST_F(SchematicViews, ViewsWithoutAContextCopyAndDrawNothing)
{
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    Canvas screen(40, 30, 0x222222);
    drawer.paintSecondary(screen.dc());
    drawer.paintMain(screen.dc());
    EXPECT_EQ(screen.pixel(20, 15), 0x222222u);

    // Sized to nothing: no bitmap either; the advice still reaches the
    // sized view.
    drawer.setMainSize(RECT { 0, 0, 0, 30 });
    drawer.setSecondarySize(RECT { 0, 0, 40, 30 });
    drawer.OnNewRoute(found());
    drawer.OnNewAdvice(advices({ item(11, 0.0F), item(11, 0.0F) }, true, 5));
    EXPECT_FALSE(drawer.isMainValid());
    EXPECT_TRUE(drawer.isSecondaryValid());
    drawer.paintMain(screen.dc());
    EXPECT_EQ(screen.pixel(20, 15), 0x222222u);
    drawer.paintSecondary(screen.dc());
    EXPECT_EQ(screen.pixel(20, 15), kRoute);
}
