// The map control facade on the unit-test town, headless: the zoom profile,
// the position handler, the view rectangle as text, targets shown, and the
// pointer, marker and taps checked on the screen's pixels.
#include "navlib/mapcontrolimpl.h"

#include "mapcontrolimplfixture.h"
#include "mapdisplay/tiltedprojection.h"
#include "navlib/targetimpl.h"
#include "platform/text/wprintf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "positionrecords/positionrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace mapcontroltest;
using testsupport::UiDriver;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;

// The screen keeps 16 bits a pixel: colours compare within a step.
bool near(COLORREF a, COLORREF b)
{
    for (int shift : { 0, 8, 16 }) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

// The view shows (nearly) the whole map.
void expectWholeMap(MapControlImpl& control, const FloatBox& map, const char* what)
{
    const GeoBox shown = control.getViewRect();
    const float width = (shown.x2 - shown.x1) / (map.upperX - map.lowerX);
    const float height = (shown.y2 - shown.y1) / (map.upperY - map.lowerY);
    EXPECT_GE(std::max(width, height), 0.98F) << what;
    EXPECT_GE(std::min(width, height), 0.8F) << what;
}

TEST_F(MapControlImplTest, ScaleIsUnknownAndPositionsAreIgnoredBeforeTheFirstPaint)
{
    MapControlImpl control(&m_map.core);
    control.setEngine(m_map.core.retrievalEngine);
    EXPECT_EQ(control.getScale(), -1.0);
    ASSERT_TRUE(control.create(m_frame, 0, 0, 240, 320));
    EXPECT_EQ(control.getScale(), -1.0);
    control.setNavigationMode(1);
    const FloatPoint before = control.mapCore().getCentre();
    control.onPosition(fixAt(offCentre(), 0, 50));
    EXPECT_FALSE(control.isCreated());
    EXPECT_EQ(control.mapCore().getCentre().x, before.x);
    m_driver.runUntilIdle();
    EXPECT_TRUE(control.isCreated());
    EXPECT_GT(control.getScale(), 0.0);
}

TEST_F(MapControlImplTest, ZoomProfileLookupTakesTheLastEntryBelowTheSpeed)
{
    struct Case {
        const char16_t* profile;
        std::vector<std::pair<double, double>> speedsAndWidths;
    };
    const Case cases[] = {
        { u"0-0.2,20-0.4,65-1,90-2,120-4",
            { { 0, 0.0 }, { 10, 0.2 }, { 20, 0.2 }, { 50, 0.4 }, { 0, 0.4 }, { 90, 1.0 }, { 121, 4.0 } } },
        { u"10-1", { { 5, 0.0 }, { 10, 0.0 }, { 11, 1.0 }, { 3, 1.0 } } },
        { u",,30-2,,bad,", { { 31, 2.0 } } },
    };
    for (const Case& c : cases) {
        MapControlImpl control(&m_map.core);
        control.setZoomProfile(c.profile);
        for (const auto& [speed, width] : c.speedsAndWidths)
            EXPECT_DOUBLE_EQ(control.zoomWidthFor(speed), width) << "speed " << speed;
    }
}

TEST_F(MapControlImplTest, NavigatingInPlanViewZoomsBySpeedAndFollows)
{
    auto control = makeControl();
    control->setNavigationMode(1);
    EXPECT_TRUE(control->getFollowPosition());
    const FloatPoint at = offCentre();
    control->onPosition(fixAt(at, 0, 50));
    EXPECT_NEAR(control->mapCore().getScale(), 0.4 / 240.0 * 1000.0, 1e-6);
    const FloatPoint centre = control->mapCore().getCentre();
    EXPECT_NEAR(centre.x, at.x, 1e-4);
    EXPECT_NEAR(centre.y, at.y, 1e-4);
    control->onPosition(fixAt(at, 0, 0));
    EXPECT_NEAR(control->mapCore().getScale(), 0.4 / 240.0 * 1000.0, 1e-6);

    // No fix: nothing moves.
    PositionRecord noFix = fixAt({ at.x + 0.002F, at.y }, 0, 120);
    noFix.HDOP = -1.0F;
    control->onPosition(noFix);
    EXPECT_NEAR(control->mapCore().getCentre().x, at.x, 1e-4);
    EXPECT_NEAR(control->mapCore().getScale(), 0.4 / 240.0 * 1000.0, 1e-6);
    EXPECT_EQ(control->pointerStyle().position.x, at.x);
}

TEST_F(MapControlImplTest, ViewRectangleAsText)
{
    auto control = makeControl();
    const FloatBox map = mapBox();
    const float midX = (map.lowerX + map.upperX) / 2, midY = (map.lowerY + map.upperY) / 2;
    auto text = [](float a, float b, float c, float d) {
        char16_t buffer[128];
        swprintf(buffer, 128, u"%f|%f|%f|%f|", double(a), double(b), double(c), double(d));
        return std::u16string(buffer);
    };
    control->setScale(1.0);
    ASSERT_TRUE(
        control->setViewRectText(text(midX - 0.002F, midY - 0.002F, midX + 0.002F, midY + 0.002F).c_str()));
    const GeoBox shown = control->getViewRect();
    EXPECT_LE(shown.x1, midX - 0.002F + 1e-4F);
    EXPECT_GE(shown.x2, midX + 0.002F - 1e-4F);
    EXPECT_LT(shown.x2 - shown.x1, (map.upperX - map.lowerX));

    struct Case {
        const char* what;
        std::u16string text;
    };
    const Case rejected[] = {
        { "outside the map", text(map.lowerX - 1, map.lowerY, map.upperX, map.upperY) },
        { "reversed", text(midX + 0.001F, midY, midX - 0.001F, midY + 0.001F) },
        { "a dash for x1, which reads as 0", u"-" + text(0, midY, midX + 0.001F, midY + 0.001F).substr(8) },
        { "empty", u"" },
    };
    for (const Case& c : rejected) {
        control->setScale(1.0);
        EXPECT_FALSE(control->setViewRectText(c.text.c_str())) << c.what;
        expectWholeMap(*control, map, c.what);
    }
    const std::u16string out = control->getViewRectText();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), u'|');
}

TEST_F(MapControlImplTest, ReversedBoxFromThePreferencesShowsTheWholeMap)
{
    auto control = makeControl();
    control->setScale(1.0);
    EXPECT_FALSE(control->setViewRectText(u"10|50|9|51|"));
    expectWholeMap(*control, mapBox(), "reversed");
}

TEST_F(MapControlImplTest, TiltInPlanViewIsOnlyStored)
{
    auto control = makeControl();
    int changes = 0;
    SettingsCounter counter(*control, changes);
    control->setTilt(40);
    EXPECT_FALSE(control->isPerspective());
    EXPECT_EQ(changes, 0);
    control->setPerspective(1);
    EXPECT_TRUE(control->isPerspective());
    Projection* view = control->mapCore().currentView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getTilt(), 40);
    control->mapCore().releaseView(false);
    control->setPerspective(1);
    EXPECT_EQ(changes, 2) << "setPerspective emits even without a change";
    control->setPerspective(0);
    EXPECT_FALSE(control->isPerspective());
}

TEST_F(MapControlImplTest, ShowTargetKinds)
{
    auto control = makeControl();
    const std::uint32_t street = m_map.streetId(u"Mühlhausen", u"Hauptstraße");
    ASSERT_NE(street, NavMapFixture::kNone);
    struct Case {
        int kind;
        bool highlights;
        bool point;
    };
    const Case cases[] = { { 1, false, false }, { 2, true, false }, { 4, true, true }, { 5, false, true },
        { 6, true, false }, { 7, false, false } };
    for (const Case& c : cases) {
        auto owned = zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(new TargetImpl(&m_map.core));
        owned->setCity(m_map.cityId(u"Mühlhausen"), u"");
        owned->setStreet(street, u"");
        zeb::IntfPtr<ITarget> target(owned);
        control->setNavigationMode(1);
        control->setScale(50.0);
        control->showTarget(target, c.kind);
        SCOPED_TRACE(c.kind);
        EXPECT_FALSE(control->isNavigationMode());
        EXPECT_FALSE(control->getFollowPosition());
        EXPECT_EQ(!control->highlightedElements().empty(), c.highlights);
        EXPECT_EQ(control->highlightPoint().x != -1.0F, c.point);
        if (c.point) {
            EXPECT_DOUBLE_EQ(control->mapCore().getScale(), 0.8);
        } else if (c.kind != 7) {
            EXPECT_LT(control->mapCore().getScale(), 50.0);
        }
    }
}

// Heading up while navigating, a fix that changes the scale (the zoom from
// the route's overview into the drive, by speed in the plan view, to the
// perspective scale in the bird view) still shows the position at the
// anchor: the centre is placed for the new scale, not stretched by it.
TEST_F(MapControlImplTest, AFixThatZoomsHoldsThePositionAtTheAnchor)
{
    for (const bool perspective : { false, true }) {
        SCOPED_TRACE(perspective ? "perspective" : "plan");
        auto control = makeControl();
        control->setNorthUpNavigating(0);
        control->setPerspectiveScale(3.0F);
        control->setAutoPerspective(perspective ? 1 : 0);
        control->setNavigationMode(1);
        ASSERT_EQ(control->isPerspective(), perspective);
        control->setPointerAnchor(120, 204);
        control->setScale(50.0);
        repaint(*control);
        ASSERT_DOUBLE_EQ(control->getScale(), 50.0);
        control->onPosition(fixAt(offCentre(), 0, 50));
        repaint(*control);
        EXPECT_LT(control->getScale(), 5.0);
        const POINT p = control->geoToScreen(control->pointerStyle().position);
        EXPECT_NEAR(p.x, 120, 8);
        EXPECT_NEAR(p.y, 204, 8);
    }
}

// Heading up while navigating, every fix of a drive shows the position at
// the anchor to the pixel, in the plan view and at every tilt the keys
// reach, whatever the heading: near the eye of a steep view one world unit
// of the centre spans many rows, and the pointer hopped between them from
// fix to fix.
TEST_F(MapControlImplTest, TheFollowHoldsThePointerAtItsAnchor)
{
    auto control = makeControl();
    control->setNorthUpNavigating(0);
    control->setNavigationMode(1);
    control->setPointerAnchor(120, 204);
    const FloatPoint start = offCentre();
    const double metresPerDegree = 111320.0;
    const double shrink = std::cos(double(start.y) * 0.017453292519943295);
    for (const int tilt : { 0, 5, 30, 45, 65, 70, 75, 80, 84 }) {
        control->setAutoPerspective(tilt > 0 ? 1 : 0);
        if (tilt > 0)
            control->setTilt(tilt);
        ASSERT_EQ(control->isPerspective(), tilt > 0);
        for (const std::int16_t course : { 0, 37, 90, 133, 180, 251, 311 }) {
            const double radians = course * 0.017453292519943295;
            // Fixes 3.3 m apart along the course, none on a whole world unit.
            for (int i = 0; i < 5; ++i) {
                const double metres = 3.3 * i;
                const FloatPoint at { float(
                                          start.x + metres * std::sin(radians) / (metresPerDegree * shrink)),
                    float(start.y + metres * std::cos(radians) / metresPerDegree) };
                control->onPosition(fixAt(at, course, 40));
                const POINT p = control->geoToScreen(control->pointerStyle().position);
                EXPECT_LE(std::abs(p.x - 120), 1)
                    << "tilt " << tilt << ", course " << course << ", fix " << i;
                EXPECT_LE(std::abs(p.y - 204), 1)
                    << "tilt " << tilt << ", course " << course << ", fix " << i;
            }
        }
    }
}

// Fixes 5 m apart from the start, with their courses: round and round
// circles of 150 m and 400 m radius either way (the heading turning one way
// for ever), or a road of straights and turns of every sharpness either way.
enum class FollowDriveShape { Circle150Right, Circle150Left, Circle400Right, Circle400Left, Road };
const char* const kFollowDriveNames[] = { "circle of 150 m to the right", "circle of 150 m to the left",
    "circle of 400 m to the right", "circle of 400 m to the left", "road" };

std::vector<std::pair<FloatPoint, std::int16_t>> followDrive(
    FloatPoint start, FollowDriveShape shape, int count)
{
    struct Leg {
        double metres, radius; // radius 0: straight; below 0: to the left
    };
    const double kStep = 5.0;
    const double kPi = 3.141592653589793;
    std::vector<Leg> legs;
    switch (shape) {
    case FollowDriveShape::Circle150Right:
        legs = { { 1e9, 150.0 } };
        break;
    case FollowDriveShape::Circle150Left:
        legs = { { 1e9, -150.0 } };
        break;
    case FollowDriveShape::Circle400Right:
        legs = { { 1e9, 400.0 } };
        break;
    case FollowDriveShape::Circle400Left:
        legs = { { 1e9, -400.0 } };
        break;
    case FollowDriveShape::Road:
        legs = { { 400, 0 }, { 40, 25 }, { 250, 0 }, { 85, -40 }, { 180, 0 }, { 30, 60 }, { 500, 0 },
            { 25, -15 }, { 320, 0 }, { 200, -120 }, { 90, 0 }, { 60, 20 }, { 60, -20 }, { 700, 0 } };
        break;
    }
    const double metresPerDegree = 111320.0;
    const double shrink = std::cos(double(start.y) * kPi / 180.0);
    std::vector<std::pair<FloatPoint, std::int16_t>> fixes;
    double east = 0.0, north = 0.0, heading = 0.3;
    for (std::size_t leg = 0; int(fixes.size()) < count; leg = (leg + 1) % legs.size()) {
        for (double done = 0.0; done < legs[leg].metres && int(fixes.size()) < count; done += kStep) {
            if (legs[leg].radius != 0.0)
                heading += kStep / legs[leg].radius;
            east += kStep * std::sin(heading);
            north += kStep * std::cos(heading);
            const double degrees = std::fmod(std::fmod(heading * 180.0 / kPi, 360.0) + 360.0, 360.0);
            fixes.push_back({ FloatPoint { float(start.x + east / (metresPerDegree * shrink)),
                                  float(start.y + north / metresPerDegree) },
                std::int16_t(int(std::lround(degrees)) % 360) });
        }
    }
    return fixes;
}

// Heading up, every fix of a long drive shows the pointer at its anchor, on
// the three screens at the tilts of the settings (and in the plan view),
// round and round circles either way and along a road: the centre takes the
// whole world units, the bird view's plan shift only what is left, below a
// unit's span, so that the centre is the one shown. Each fix's centre came
// from the last fix's shift, which grew by each fix's rounding to tens of
// units; where the heading kept turning one way it reached the shift's
// bound, and the fix that met it was refused its shift with the centre made
// for it: the pointer stood 38 to 85 pixels off.
TEST_F(MapControlImplTest, TheFollowHoldsThePointerOnLongDrives)
{
    struct Case {
        int width, height, anchorX, anchorY, tilt;
        FollowDriveShape shape;
    };
    const Case cases[] = {
        { 240, 320, 120, 204, 65, FollowDriveShape::Road },
        { 240, 320, 120, 204, 75, FollowDriveShape::Circle150Left },
        { 240, 320, 120, 204, 84, FollowDriveShape::Circle400Right },
        { 320, 240, 160, 152, 65, FollowDriveShape::Circle400Left },
        { 320, 240, 160, 152, 75, FollowDriveShape::Road },
        { 320, 240, 160, 152, 84, FollowDriveShape::Circle150Right },
        { 480, 640, 240, 408, 65, FollowDriveShape::Circle150Left },
        { 480, 640, 240, 408, 75, FollowDriveShape::Circle400Right },
        { 480, 640, 240, 408, 84, FollowDriveShape::Circle400Left },
        { 480, 640, 240, 408, 84, FollowDriveShape::Road },
        { 480, 640, 240, 408, 0, FollowDriveShape::Road },
    };
    // One control a screen (making one costs more than its drives).
    std::unique_ptr<MapControlImpl> control;
    SIZE screen {};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.width << "x" << c.height << ", tilt " << c.tilt << ", " << kFollowDriveNames[int(c.shape)]);
        if (!control || screen.cx != c.width || screen.cy != c.height) {
            control.reset();
            control = makeControl(c.width, c.height);
            screen = SIZE { c.width, c.height };
            control->setNorthUpNavigating(0);
            control->setNavigationMode(1);
            control->setPointerAnchor(c.anchorX, c.anchorY);
        }
        control->setAutoPerspective(c.tilt > 0 ? 1 : 0);
        if (c.tilt > 0)
            control->setTilt(c.tilt);
        ASSERT_EQ(control->isPerspective(), c.tilt > 0);
        // The farthest the pointer stood off, and the largest shift in world
        // units of the plan's wider unit, with the fixes they came at.
        int worst = 0, worstFix = -1, shiftFix = -1;
        double worstShift = 0.0;
        const auto fixes = followDrive(offCentre(), c.shape, 1000);
        for (int i = 0; i < int(fixes.size()); ++i) {
            control->onPosition(fixAt(fixes[i].first, fixes[i].second, 40));
            const POINT p = control->geoToScreen(control->pointerStyle().position);
            const int miss = std::max(std::abs(p.x - c.anchorX), std::abs(p.y - c.anchorY));
            if (miss > worst) {
                worst = miss;
                worstFix = i;
            }
            Projection* view = control->mapCore().currentView();
            const auto* tilted = dynamic_cast<const PerspectiveProjection*>(view);
            const auto* plan = tilted ? dynamic_cast<const PlanProjection*>(&tilted->inner()) : nullptr;
            const double shift = plan ? std::hypot(tilted->shiftX(), tilted->shiftY())
                    / (256.0 / std::min(plan->xUnits(), plan->yUnits()))
                                      : 0.0;
            control->mapCore().releaseView(false);
            if (shift > worstShift) {
                worstShift = shift;
                shiftFix = i;
            }
        }
        EXPECT_LE(worst, c.tilt > 0 ? 0 : 1) << "fix " << worstFix;
        EXPECT_LT(worstShift, 1.0) << "fix " << shiftFix;
    }
}

// The drive's first fix comes while the pointer is suspended (the drive's
// start waits for it) and before the navigation mode: the first picture of
// the drive shows it at the anchor all the same, in the plan and the bird
// view, and so does a view built anew when the display settings are applied
// again (a new tilt or eye).
TEST_F(MapControlImplTest, TheDrivesFirstFixIsFollowedAtOnce)
{
    for (const bool perspective : { false, true }) {
        SCOPED_TRACE(perspective ? "perspective" : "plan");
        auto control = makeControl();
        control->setNorthUpNavigating(0);
        control->setAutoPerspective(perspective ? 1 : 0);
        control->setPointerAnchor(120, 204);
        control->suspendPointer();
        control->onPosition(fixAt(offCentre(), 90, 40));
        control->setNavigationMode(1);
        control->resumePointer();
        const auto expectAtTheAnchor = [&](const char* when) {
            const POINT p = control->geoToScreen(control->pointerStyle().position);
            EXPECT_LE(std::abs(p.x - 120), 1) << when;
            EXPECT_LE(std::abs(p.y - 204), 1) << when;
        };
        expectAtTheAnchor("after the start");
        control->setTilt(75);
        expectAtTheAnchor("after a new tilt");
        control->setEyeOffset(30);
        expectAtTheAnchor("after a new eye");
    }
}

TEST_F(MapControlImplTest, PointerPointsAlongTheCourse)
{
    auto control = makeControl();
    control->setNavigationMode(1);
    control->setAutoZoom(0);
    struct Case {
        std::int16_t course;
        int dx, dy;
    };
    const Case cases[] = { { 0, 0, -1 }, { 90, 1, 0 }, { 180, 0, 1 }, { 270, -1, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.course);
        control->onPosition(fixAt(offCentre(), c.course, 30));
        repaint(*control);
        const POINT p = control->geoToScreen(control->pointerStyle().position);
        EXPECT_NEAR(p.x, 120, 2);
        EXPECT_NEAR(p.y, 160, 2);
        EXPECT_TRUE(near(UiDriver::pixel(p.x + 7 * c.dx, p.y + 7 * c.dy), kRed));
        EXPECT_TRUE(near(UiDriver::pixel(p.x, p.y), kRed));
        EXPECT_FALSE(near(UiDriver::pixel(p.x - 9 * c.dx, p.y - 9 * c.dy), kRed));
        EXPECT_TRUE(control->pointerStyle().drawn);
    }
}

TEST_F(MapControlImplTest, PointerFarOffScreenIsNotDrawn)
{
    auto control = makeControl();
    PointerStyle style;
    const RECT box = style.box;
    HDC dc = GetDC(control->getWindow());
    for (POINT p : { POINT { 16385, 0 }, POINT { 0, -16385 }, POINT { 20000, 20000 } }) {
        drawPointer(style, dc, p, nullptr, false);
        EXPECT_FALSE(style.drawn);
        EXPECT_EQ(style.box.left, box.left);
        EXPECT_EQ(style.box.bottom, box.bottom);
    }
    drawPointer(style, dc, { 16384, -16384 }, nullptr, false);
    EXPECT_TRUE(style.drawn);
    ReleaseDC(control->getWindow(), dc);
}

// The arrow is drawn for screens of 96 pixels an inch: on the 480 x 640
// screen of twice the density it is twice as long and wide.
TEST(MapPointer, GrowsWithTheScreenDensity)
{
    struct Case {
        int width, height, length;
    };
    for (const Case c : { Case { 240, 320, 10 }, Case { 320, 240, 10 }, Case { 480, 640, 20 } }) {
        SCOPED_TRACE(c.width);
        testsupport::UiFixture ui(c.width, c.height);
        HDC screen = GetDC(nullptr);
        PointerStyle style;
        const POINT p { c.width / 2, c.height / 2 };
        drawPointer(style, screen, p, nullptr, false);
        // Pointing up: the tip `length` above p, the base as far below it.
        EXPECT_EQ(style.box.left, p.x - c.length);
        EXPECT_EQ(style.box.right, p.x + c.length);
        EXPECT_EQ(style.box.top, p.y - c.length);
        EXPECT_EQ(style.box.bottom, p.y + c.length);
        EXPECT_TRUE(near(UiDriver::pixel(p.x, p.y - c.length * 3 / 4), kRed));
        EXPECT_FALSE(near(UiDriver::pixel(p.x, p.y - c.length - 2), kRed));
        ReleaseDC(nullptr, screen);
    }
}

// In the perspective view the arrow lies on the ground at the anchor where
// the map holds the position (a third up from the bottom), pointing every
// way at every tilt: it is the same figure on the three screens, twice as
// large on the 480 x 640 one, and never a line. Tilted at the depth of its
// own row it changed with the window's height, and at 480 x 640 its base
// fell behind the eye.
TEST(MapPointer, KeepsItsShapeInPerspectiveOnEveryScreen)
{
    struct Screen {
        int width, height, scale;
    };
    struct Figure {
        int width = 0, height = 0, red = 0;
    };
    struct Eye {
        double distance, offset;
    };
    const Screen screens[] = { { 240, 320, 1 }, { 320, 240, 1 }, { 480, 640, 2 } };
    const Eye eyes[] = { { 70.0, 10.0 }, { 200.0, 0.0 } };
    // By eye, tilt and heading, the figure on each screen.
    std::vector<std::vector<Figure>> figures(std::size(screens));
    for (std::size_t i = 0; i < std::size(screens); ++i) {
        const Screen& sc = screens[i];
        testsupport::UiFixture ui(sc.width, sc.height);
        HDC screen = GetDC(nullptr);
        const RECT all { 0, 0, sc.width, sc.height };
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        for (const Eye& eye : eyes) {
            for (int tilt : { 5, 15, 25, 35, 45, 55, 65, 75, 84 }) {
                auto* plan = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
                plan->setCentre(IntPoint { 1000000, 5000000 });
                plan->setSize(sc.width, sc.height);
                plan->setScale(10.0);
                PerspectiveProjection view(plan);
                ASSERT_TRUE(view.setEyeDistance(eye.distance));
                ASSERT_TRUE(view.setEyeOffset(eye.offset));
                ASSERT_TRUE(view.setTilt(tilt));
                // The map view's anchor, on the screen and in the plan.
                const POINT anchor { sc.width / 2, sc.height / 3 * 2 - 8 * sc.scale };
                const POINT p = view.fromTilted(anchor);
                for (int heading = 0; heading < 360; heading += 30) {
                    FillRect(screen, &all, grey);
                    PointerStyle style;
                    style.angle = heading;
                    drawPointer(style, screen, p, &view, false);
                    ASSERT_TRUE(style.drawn);
                    Figure f { style.box.right - style.box.left, style.box.bottom - style.box.top, 0 };
                    const RECT& b = style.box;
                    for (int y = std::max(0, int(b.top)); y <= std::min(sc.height - 1, int(b.bottom)); ++y)
                        for (int x = std::max(0, int(b.left)); x <= std::min(sc.width - 1, int(b.right)); ++x)
                            f.red += near(UiDriver::pixel(x, y), kRed) ? 1 : 0;
                    EXPECT_GE(std::max(f.width, f.height), 15 * sc.scale)
                        << sc.width << "x" << sc.height << " tilt " << tilt << " heading " << heading;
                    figures[i].push_back(f);
                }
            }
        }
        DeleteObject(grey);
        ReleaseDC(nullptr, screen);
    }
    int differing = 0;
    for (std::size_t i = 1; i < std::size(screens); ++i) {
        const int k = screens[i].scale;
        ASSERT_EQ(figures[i].size(), figures[0].size());
        for (std::size_t j = 0; j < figures[0].size(); ++j) {
            const Figure& a = figures[0][j];
            const Figure& b = figures[i][j];
            // Each corner is rounded once and then scaled: k pixels a side.
            const bool same = std::abs(b.width - k * a.width) <= k && std::abs(b.height - k * a.height) <= k
                && std::abs(b.red - k * k * a.red) <= k * k * a.red / 4 + 4 * k * (a.width + a.height);
            if (!same && ++differing <= 5)
                ADD_FAILURE() << screens[i].width << "x" << screens[i].height << " figure " << j << ": "
                              << b.width << "x" << b.height << " (" << b.red << " red) against " << a.width
                              << "x" << a.height << " (" << a.red << " red) at 240x320";
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(MapControlImplTest, MarkerAndPointerWhileRecalculating)
{
    auto control = makeControl();
    control->setShowMarker(1);
    control->setShowPointer(0);
    control->setMarkerColour(0x00FF00);
    repaint(*control);
    for (int x = 0; x < 240; x += 4)
        for (int y = 0; y < 320; y += 4)
            ASSERT_FALSE(near(UiDriver::pixel(x, y), kGreen)) << "a marker before any position";

    control->setShowPointer(1);
    control->setNavigationMode(1);
    control->setAutoZoom(0);
    PositionRecord fix = fixAt(offCentre(), 90, 30);
    fix.onStreet = 0;
    control->onPosition(fix);
    repaint(*control);
    const POINT p = control->geoToScreen(offCentre());
    EXPECT_TRUE(near(UiDriver::pixel(p.x + 7, p.y), kRed));
    EXPECT_TRUE(near(UiDriver::pixel(p.x - 3, p.y - 3), kGreen));

    std::vector<double> scales;
    ScaleRecorder recorder(*control, scales);
    control->onRecalculationStarted(0);
    control->setScale(control->getScale() * 2);
    repaint(*control);
    EXPECT_FALSE(near(UiDriver::pixel(p.x + 7, p.y), kRed));
    EXPECT_FALSE(near(UiDriver::pixel(p.x - 3, p.y - 3), kGreen));
    EXPECT_EQ(scales.size(), 1u);
    control->onRecalculationFinished();
}

TEST_F(MapControlImplTest, TapsLeaveNavigationOrFollowing)
{
    auto control = makeControl();
    int passedOn = 0;
    TapCounter taps(*control, passedOn);
    control->setNavigationMode(1);
    m_driver.tap(100, 100);
    EXPECT_FALSE(control->isNavigationMode());
    EXPECT_EQ(passedOn, 0);

    control->setDrawingMode(0, 0);
    control->setFollowPosition(1);
    m_driver.advance(2000);
    // In this drawing mode a press starts a rubber band whose own loop
    // waits for the stylus to lift.
    m_driver.then([] { platform::ui::injectStylusUp(POINT { 160, 200 }); });
    m_driver.press(160, 200);
    EXPECT_FALSE(control->getFollowPosition());
    EXPECT_EQ(passedOn, 1);
}

} // namespace

namespace {

using namespace mapcontroltest;

TEST_F(MapControlImplTest, HighlightsShowWithOverlaysLast)
{
    auto control = makeControl();
    ASSERT_TRUE(control->getOverlaysLast());
    auto owned = zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(new TargetImpl(&m_map.core));
    owned->setCity(m_map.cityId(u"Mühlhausen"), u"");
    owned->setStreet(m_map.streetId(u"Mühlhausen", u"Hauptstraße"), u"");
    control->showTarget(zeb::IntfPtr<ITarget>(owned), 2);
    repaint(*control);
    int blue = 0;
    for (int x = 0; x < 240; x += 2)
        for (int y = 0; y < 320; y += 2)
            blue += near(UiDriver::pixel(x, y), 0xFF3200) ? 1 : 0;
    EXPECT_GT(blue, 20);
}

TEST_F(MapControlImplTest, ElementPathsRunFromTheNearerEnd)
{
    auto control = makeControl();
    RetrievalEngine::MoleculeHandle street;
    m_map.core.retrievalEngine->moleculeById(street, m_map.streetId(u"Mühlhausen", u"Hauptstraße"), 0);
    ASSERT_TRUE(street);
    std::vector<std::uint32_t> ids = street->getElements();
    ASSERT_GE(ids.size(), 2u);
    std::vector<BlockedElement> records;
    for (std::uint32_t id : ids)
        records.push_back({ id | 0xA0000000u, -1, -1, -1 });
    control->setElementPath(records);
    const auto& paths = control->elementPaths();
    ASSERT_EQ(paths.size(), ids.size());
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const FloatPoint r = paths[i - 1].front(), f = paths[i].front(), l = paths[i].back();
        EXPECT_LE(std::fabs(f.x - r.x) + std::fabs(f.y - r.y), std::fabs(l.x - r.x) + std::fabs(l.y - r.y));
    }

    // A first element that is not there ends the walk; a later one is skipped.
    records.insert(records.begin() + 1, BlockedElement { 0x0FFFFFF0u, -1, -1, -1 });
    control->setElementPath(records);
    EXPECT_EQ(control->elementPaths().size(), ids.size());
    records.insert(records.begin(), BlockedElement { 0x0FFFFFF0u, -1, -1, -1 });
    control->setElementPath(records);
    EXPECT_TRUE(control->elementPaths().empty());
}

} // namespace

#include "navlib/adresssearchimpl.h"
#include "navlib/routemanagerimpl.h"
#include "routecalc/calc/routecalcresult.h"
#include "testsupport/routecalc/routefixture.h"

namespace {

using namespace mapcontroltest;
using testsupport::UiDriver;

// Two element paths that do not meet, one of Hauptstraße and one of
// Lindenallee a block to the north-west: each is a line of its own, so every
// pixel of the paths' colour lies on one of the two elements. (Joined into
// one line, one path's end ran straight across the block to the next one's
// start; in the bird view such a join ran from where the eye cut one path to
// where it cut the next.)
TEST_F(MapControlImplTest, EachElementPathIsALineOfItsOwn)
{
    auto control = makeControl();
    struct Wanted {
        const char16_t* street;
        FloatPoint from, to;
        std::uint32_t id = 0;
    } wanted[] = {
        { u"Hauptstraße", { 10.106F, 50.006F }, { 10.108F, 50.006F } },
        { u"Lindenallee", { 10.104F, 50.0075F }, { 10.106F, 50.0075F } },
    };
    const auto close = [](FloatPoint a, FloatPoint b) {
        return std::fabs(a.x - b.x) < 1e-5F && std::fabs(a.y - b.y) < 1e-5F;
    };
    for (Wanted& w : wanted) {
        RetrievalEngine::MoleculeHandle street;
        m_map.core.retrievalEngine->moleculeById(street, m_map.streetId(u"Mühlhausen", w.street), 0);
        ASSERT_TRUE(street);
        for (std::uint32_t id : street->getElements()) {
            RetrievalEngine::MapElementHandle element;
            m_map.core.retrievalEngine->elementById(element, id);
            std::vector<FloatPoint> shape;
            if (element && element->shapePoints(shape) && shape.size() == 2
                && ((close(shape[0], w.from) && close(shape[1], w.to))
                    || (close(shape[0], w.to) && close(shape[1], w.from))))
                w.id = id;
        }
        ASSERT_NE(w.id, 0u) << "no element of the street between the two crossings";
    }
    control->setElementPath({ { wanted[0].id, -1, -1, -1 }, { wanted[1].id, -1, -1, -1 } });
    ASSERT_EQ(control->elementPaths().size(), 2u);
    control->centreOn({ 10.106F, 50.00675F });
    control->setScale(2.0);
    repaint(*control);

    // Within the widened pen's half width (13 at 2 m per pixel) and a few
    // pixels of an element.
    const auto distance = [](POINT p, POINT a, POINT b) {
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    };
    const COLORREF kPath = RGB(0xE7, 0, 0); // style 1003
    int onPaths = 0;
    int astray = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (!near(UiDriver::pixel(x, y), kPath))
                continue;
            double off = 1e9;
            for (const Wanted& w : wanted)
                off = std::min(
                    off, distance({ x, y }, control->geoToScreen(w.from), control->geoToScreen(w.to)));
            ++(off <= 16.0 ? onPaths : astray);
        }
    }
    EXPECT_GT(onPaths, 1000);
    EXPECT_EQ(astray, 0);
}

// The route is drawn over the map's lines, after each level of them; where
// the view holds no line the map draws (fields in the town's north-west
// corner here, or roads the style leaves out), it is still drawn, planned or
// guided.
TEST_F(MapControlImplTest, TheRouteShowsWhereTheMapDrawsNoLine)
{
    const FloatPoint from { 10.1030F, 50.0139F };
    const FloatPoint middle { 10.1035F, 50.0139F };
    const FloatPoint to { 10.1040F, 50.0142F };
    RouteElementVector elements(2);
    elements[0].x = from.x;
    elements[0].y = from.y;
    elements[0].link = 7001;
    elements[0].shape = { from, middle };
    elements[1].x = middle.x;
    elements[1].y = middle.y;
    elements[1].link = 7002;
    elements[1].shape = { middle, to };
    const RouteCalcResult leg = RouteCalcResult::ok(0, 0, testsupport::RouteFixture::fromElements(elements),
        RouteCalcResult::kRouteFound, RoutePointPtr(), RoutePointPtr());
    const struct {
        bool navigating;
        COLORREF colour;
    } cases[] = { { false, RGB(0x9A, 0x70, 0xFF) }, { true, RGB(0xC0, 0x00, 0xC0) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.navigating ? "guided" : "planned");
        auto control = makeControl();
        control->setShowPointer(0);
        control->centreOn({ 10.1035F, 50.0140F });
        control->setScale(0.6);
        control->onNavigationState(c.navigating);
        control->routeOverlay().setPositions(from, from);
        control->routeOverlay().SetRoute({ leg });
        repaint(*control);
        int route = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                route += near(UiDriver::pixel(x, y), c.colour);
        EXPECT_GT(route, 500);
    }
}

TEST_F(MapControlImplTest, HasRouteNeedsOneTargetWhileNavigatingAndTwoOtherwise)
{
    auto control = makeControl();
    EXPECT_FALSE(control->hasRoute()) << "no route list";
    auto route
        = zeb::adopt<zeb::RefCntPtr<RouteManagerImpl, zeb::MTModel>>(new RouteManagerImpl(&m_map.core));
    control->setRouteList(zeb::IntfPtr<IRouteManager>(route));
    auto target = [&] {
        auto owned = zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(new TargetImpl(&m_map.core));
        owned->setCity(m_map.cityId(u"Mühlhausen"), u"");
        return zeb::IntfPtr<ITarget>(owned);
    };
    route->appendTarget(target());
    control->onNavigationState(false);
    EXPECT_FALSE(control->hasRoute());
    control->onNavigationState(true);
    EXPECT_TRUE(control->hasRoute());
    route->appendTarget(target());
    control->onNavigationState(false);
    EXPECT_TRUE(control->hasRoute());
}

// A point element highlights as an ellipse of 20 pixels drawn with the wide
// pen: a blot of about 44 pixels across.
TEST_F(MapControlImplTest, HighlightedPointElementIsAnEllipse)
{
    constexpr COLORREF kHighlight = 0xFF3200;
    auto near = [](COLORREF a, COLORREF b) {
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    auto control = makeControl();
    AdressSearchImpl search;
    search.setEngine(m_map.core.retrievalEngine);
    search.setCountry(17);
    AddressRecord poi;
    ASSERT_TRUE(
        search.findPoisInCity(u"Tankstelle Süd", m_map.cityArea(u"Mühlhausen"), PoiCategoryKey(u"", 1, 999)));
    ASSERT_TRUE(search.nextPoi(poi));
    RetrievalEngine::MapElementHandle point;
    m_map.core.retrievalEngine->elementById(point, poi.elementId);
    ASSERT_TRUE(point);
    ASSERT_EQ(point->kind(), 0);

    control->centreOn(point->point(0));
    control->setScale(2.0);
    control->setHighlightedElements({ poi.elementId });
    repaint(*control);
    const POINT p = control->geoToScreen(point->point(0));
    for (POINT d : { POINT { 10, 0 }, POINT { -10, 0 }, POINT { 0, 10 }, POINT { 0, -20 }, POINT { 20, 0 } })
        EXPECT_TRUE(near(UiDriver::pixel(p.x + d.x, p.y + d.y), kHighlight)) << d.x << "," << d.y;
    for (POINT d : { POINT { 30, 0 }, POINT { 0, -30 }, POINT { -30, 0 } })
        EXPECT_FALSE(near(UiDriver::pixel(p.x + d.x, p.y + d.y), kHighlight)) << d.x << "," << d.y;
}

} // namespace

namespace {

constexpr COLORREF kLand = 0xDCE6EA; // the day style's background

// The screen's pixels, row by row.
std::vector<COLORREF> screenPixels()
{
    std::vector<COLORREF> pixels;
    pixels.reserve(240 * 320);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            pixels.push_back(UiDriver::pixel(x, y));
    return pixels;
}

// The width of the band of non-land pixels in the row that holds x.
int bandWidth(int x, int y)
{
    if (near(UiDriver::pixel(x, y), kLand))
        return 0;
    int left = x;
    while (left > 0 && !near(UiDriver::pixel(left - 1, y), kLand))
        --left;
    int right = x;
    while (right < 239 && !near(UiDriver::pixel(right + 1, y), kLand))
        ++right;
    return right - left + 1;
}

} // namespace

// With points of interest off the picture loses their symbols and nothing
// else: every pixel that differs lies on a symbol, and every symbol in view
// leaves pixels that differ.
TEST_F(MapControlImplTest, PointsOfInterestOffLeaveOnlyTheirSymbolsOut)
{
    auto control = makeControl();
    int changes = 0;
    SettingsCounter counter(*control, changes);
    const FloatPoint pois[] = { { 10.10650F, 50.00040F }, { 10.11050F, 50.01160F }, { 10.11260F, 50.00870F },
        { 10.10260F, 50.00790F } };
    control->centreOn({ 10.10900F, 50.00700F });
    control->setScale(7.0); // symbols without names
    repaint(*control);
    const std::vector<COLORREF> shown = screenPixels();

    control->setShowPois(0);
    control->setShowPois(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(control->getShowPois(), 0);
    repaint(*control);
    const std::vector<COLORREF> hidden = screenPixels();

    std::vector<int> perSymbol(std::size(pois), 0);
    int differing = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (shown[std::size_t(y * 240 + x)] == hidden[std::size_t(y * 240 + x)])
                continue;
            ++differing;
            bool onSymbol = false;
            for (std::size_t i = 0; i < std::size(pois); ++i) {
                const POINT at = control->geoToScreen(pois[i]);
                if (std::abs(x - at.x) <= 9 && std::abs(y - at.y) <= 9) {
                    onSymbol = true;
                    ++perSymbol[i];
                }
            }
            EXPECT_TRUE(onSymbol) << x << "," << y;
        }
    }
    EXPECT_GT(differing, 0);
    for (std::size_t i = 0; i < std::size(pois); ++i)
        EXPECT_GT(perSymbol[i], 20) << "symbol " << i;

    control->setShowPois(1);
    repaint(*control);
    EXPECT_TRUE(screenPixels() == shown) << "the symbols come back";
}

// The automatic mode shows the perspective view when asked for, and leaves
// it with the mode: following the position north along Bahnhofstraße, the
// street's band widens toward the bottom of the screen in perspective and
// keeps its width in the plan view.
TEST_F(MapControlImplTest, AutomaticModeInPerspectiveWidensTheRoadTowardTheBottom)
{
    struct Case {
        std::uint8_t autoPerspective;
        bool perspective;
    };
    for (const Case c : { Case { 1, true }, Case { 0, false } }) {
        SCOPED_TRACE(int(c.autoPerspective));
        auto control = makeControl();
        control->setAutoZoom(0);
        control->setShowPointer(0);
        control->setAutoPerspective(c.autoPerspective);
        EXPECT_FALSE(control->isPerspective()) << "browsing keeps the plan view";
        control->setNavigationMode(1);
        EXPECT_EQ(control->isPerspective(), c.perspective);
        control->setScale(0.65);
        control->onPosition(fixAt({ 10.10800F, 50.00530F }, 0, 30));
        repaint(*control);
        const int far = bandWidth(120, 170);
        const int nearer = bandWidth(120, 310);
        EXPECT_GT(far, 2);
        if (c.perspective) {
            EXPECT_GT(nearer, far + 4) << far << " " << nearer;
            EXPECT_GT(control->getHorizonRow(), 0);
        } else {
            EXPECT_LE(std::abs(nearer - far), 1) << far << " " << nearer;
        }
        // Leaving the mode leaves its view.
        control->setNavigationMode(0);
        EXPECT_FALSE(control->isPerspective());
    }
}

// In the bird view a position behind the eye has no place on the screen:
// the paint draws no marker for it and the pointer's repaint is left alone,
// with no sum on the row the projection gives such a point.
TEST_F(MapControlImplTest, PointsBehindTheEyeInTheBirdView)
{
    auto control = makeControl();
    control->setShowMarker(1);
    control->setMarkerColour(kGreen);
    const FloatPoint centre { 10.10800F, 50.00530F };
    control->setPerspective(1);
    control->centreOn(centre);
    repaint(*control);
    const FloatPoint behind { centre.x, centre.y - 0.002F };
    ASSERT_FALSE(control->mapCore().geoToScreenPoint(behind));
    for (const float step : { 0.0F, 0.0001F }) {
        PositionRecord fix = fixAt({ behind.x, behind.y - step }, 0, 30);
        fix.onStreet = 0;
        control->onPosition(fix);
        repaint(*control);
    }
    for (int x = 0; x < 240; x += 2)
        for (int y = 0; y < 320; y += 2)
            ASSERT_FALSE(near(UiDriver::pixel(x, y), kGreen)) << x << "," << y;
}

// The eye distance and offset of the bird-view settings reach the
// perspective projection and change the picture; a distance of 0 is refused
// by the projection and changes nothing.
TEST_F(MapControlImplTest, EyeDistanceChangesThePerspectivePicture)
{
    auto control = makeControl();
    control->centreOn({ 10.10800F, 50.00530F });
    control->setPerspective(1);
    auto eye = [&] {
        Projection* view = control->mapCore().currentView();
        auto* tilted = dynamic_cast<PerspectiveProjection*>(view);
        const std::pair<unsigned, unsigned> values = tilted
            ? std::make_pair(tilted->getEyeDistance(), tilted->getEyeOffset())
            : std::make_pair(0u, 0u);
        const double limit = view ? view->depthLimit() : 0.0;
        control->mapCore().releaseView(false);
        return std::make_tuple(values.first, values.second, limit);
    };
    EXPECT_EQ(eye(), std::make_tuple(70u, 10u, 5.0)) << "the facade's defaults";
    repaint(*control);
    const std::vector<COLORREF> near70 = screenPixels();
    const int horizon70 = control->getHorizonRow();

    control->setEyeDistance(200);
    EXPECT_EQ(eye(), std::make_tuple(200u, 10u, 5.0));
    repaint(*control);
    EXPECT_FALSE(screenPixels() == near70);
    EXPECT_LT(control->getHorizonRow(), horizon70) << "a farther eye raises the horizon";

    control->setEyeOffset(40);
    EXPECT_EQ(eye(), std::make_tuple(200u, 40u, 5.0));
    control->setEyeDistance(0);
    EXPECT_EQ(eye(), std::make_tuple(200u, 40u, 5.0)) << "refused, the projection keeps its own";
    control->setEyeDistance(70);
    control->setEyeOffset(10);
    repaint(*control);
    EXPECT_TRUE(screenPixels() == near70);
}

// Heading up while navigating, the map holds the position at the pointer
// anchor in the perspective view too, at every course, for tilts from 45
// degrees and anchors on the middle column, as the map view sets them. The
// point under the middle of the window is not the view's centre there (the
// eye looks ahead of it), and taken for it, it put the position some 70
// rows below a 240 x 320 anchor.
TEST_F(MapControlImplTest, HeadingUpInPerspectiveHoldsThePositionAtTheAnchor)
{
    auto control = makeControl();
    control->setAutoZoom(0);
    // A town scale: the centre is held in 1e-5 degrees, which the tilt
    // widens toward the bottom of the window.
    control->setPerspectiveScale(3.0F);
    control->setNorthUpNavigating(0);
    control->setAutoPerspective(1);
    control->setNavigationMode(1);
    ASSERT_TRUE(control->isPerspective());
    int failures = 0;
    for (int tilt : { 45, 65, 80 }) {
        control->setTilt(tilt);
        for (const POINT anchor : { POINT { 120, 204 }, POINT { 120, 160 } }) {
            control->setPointerAnchor(anchor.x, anchor.y);
            for (std::int16_t course = 0; course < 360; course += 45) {
                // Twice: a fix turns the map to its course, which the view
                // takes at its next paint.
                for (int twice = 0; twice < 2; ++twice) {
                    control->onPosition(fixAt(offCentre(), course, 30));
                    repaint(*control);
                }
                const POINT p = control->geoToScreen(control->pointerStyle().position);
                // Within the rounding of a turned view, which the tilt
                // widens toward the bottom (some pixels on the diagonals).
                if ((std::abs(p.x - anchor.x) > 8 || std::abs(p.y - anchor.y) > 8) && ++failures <= 5)
                    ADD_FAILURE() << "tilt " << tilt << " anchor " << anchor.x << "," << anchor.y
                                  << " course " << course << ": the position shows at " << p.x << "," << p.y;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}
