#include "mapwindowfixture.h"

#include "mapdisplay/rectdrag.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

using maptest::EventLog;
using maptest::kBox;
using maptest::pointParam;
using platform::ui::injectKeyDown;
using platform::ui::injectStylusDown;
using platform::ui::injectStylusMove;
using platform::ui::injectStylusUp;
using platform::ui::StylusButton;
using testsupport::UiDriver;

namespace {

WPARAM scrollParam(WORD request, SHORT position) { return (WPARAM(std::uint16_t(position)) << 16) | request; }

void expectNear(IntPoint actual, IntPoint expected, int tolerance)
{
    EXPECT_LE(std::abs(actual.x - expected.x), tolerance) << actual.x << " vs " << expected.x;
    EXPECT_LE(std::abs(actual.y - expected.y), tolerance) << actual.y << " vs " << expected.y;
}

class MapWindowTest : public maptest::MapWindowFixture { };

TEST_F(MapWindowTest, WithoutViewsPaintIsLeftAloneAndViewCallsAreInert)
{
    InvalidateRect(m_map->getHwnd(), nullptr, FALSE);
    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.paints, 0);
    EXPECT_EQ(m_log.painted, 0);
    EXPECT_EQ(m_map->getScale(), 0.0);
    EXPECT_EQ(m_map->currentView(), nullptr);
    m_map->releaseView(false);
    m_map->zoomIn();
    m_map->centreOn(FloatPoint { 8.5f, 47.5f });
    EXPECT_TRUE(m_map->getViewRect().isEmpty());
    // A key is still reported and marked handled.
    m_driver.key(VK_LEFT);
    EXPECT_EQ(m_log.keys, (std::vector<std::uint32_t> { VK_LEFT }));
}

TEST_F(MapWindowTest, PaintHandsTheDcToSubscribersThenReportsPainted)
{
    HDC seen {};
    m_log.duringPaint = [&](const PaintEvent& e) { seen = e.dc; };
    initView();
    EXPECT_EQ(m_log.paints, 1);
    EXPECT_EQ(m_log.painted, 1);
    EXPECT_TRUE(seen);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 10.0);
    EXPECT_EQ(size().cx, 240);
    EXPECT_EQ(size().cy, 320);
    const FloatPoint c = m_map->getCentre();
    EXPECT_NEAR(c.x, 8.5f, 1e-5);
    EXPECT_NEAR(c.y, 47.5f, 1e-5);
}

TEST_F(MapWindowTest, SizeWithAZeroSideKeepsTheViewSize)
{
    initView();
    SendMessageW(m_map->getHwnd(), WM_SIZE, 0, LPARAM(pointParam(0, 200)));
    SendMessageW(m_map->getHwnd(), WM_SIZE, 0, LPARAM(pointParam(200, 0)));
    EXPECT_EQ(size().cx, 240);
    EXPECT_EQ(size().cy, 320);
    SendMessageW(m_map->getHwnd(), WM_SIZE, 0, LPARAM(pointParam(200, 100)));
    EXPECT_EQ(size().cx, 200);
    EXPECT_EQ(size().cy, 100);
}

// Pans move the centre to where a point of the window was: 10 % or, with
// Ctrl, 90 % of the window; Shift turns and tilts instead.
TEST_F(MapWindowTest, KeyTable)
{
    struct Row {
        UINT key;
        UINT modifier; // 0, VK_SHIFT or VK_CONTROL (or both)
        bool withShiftToo;
        POINT centreMovesTo;
        double rotation;
    };
    const Row rows[] = {
        { VK_LEFT, 0, false, { 96, 160 }, 0 },
        { VK_RIGHT, 0, false, { 144, 160 }, 0 },
        { VK_UP, 0, false, { 120, 128 }, 0 },
        { VK_DOWN, 0, false, { 120, 192 }, 0 },
        { VK_LEFT, VK_CONTROL, false, { -96, 160 }, 0 },
        { VK_RIGHT, VK_CONTROL, true, { 336, 160 }, 0 }, // Ctrl wins over Shift
        { VK_UP, VK_CONTROL, false, { 120, -128 }, 0 },
        { VK_DOWN, VK_CONTROL, false, { 120, 448 }, 0 },
        { VK_LEFT, VK_SHIFT, false, { 120, 160 }, -10 },
        { VK_RIGHT, VK_SHIFT, false, { 120, 160 }, 10 },
        { VK_UP, VK_SHIFT, false, { 120, 160 }, 0 }, // no tilt in the plan view
        { VK_DOWN, VK_SHIFT, false, { 120, 160 }, 0 },
        { VK_F6, 0, false, { 120, 160 }, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "key " << row.key << " modifier " << row.modifier);
        initView();
        const IntPoint expected = worldAt(row.centreMovesTo);
        if (row.withShiftToo)
            m_driver.keyDown(VK_SHIFT);
        if (row.modifier)
            m_driver.keyDown(row.modifier);
        m_driver.key(row.key);
        if (row.modifier)
            m_driver.keyUp(row.modifier);
        if (row.withShiftToo)
            m_driver.keyUp(VK_SHIFT);
        expectNear(centre(), expected, 20);
        EXPECT_DOUBLE_EQ(m_map->getRotation(), row.rotation);
        EXPECT_DOUBLE_EQ(m_map->getScale(), 10.0);
    }
}

TEST_F(MapWindowTest, ShiftTurnsKeepWholeDegreesWithTheSignOfTheDividend)
{
    initView();
    struct Row {
        double from;
        UINT key;
        double to;
    };
    const Row rows[]
        = { { 0, VK_LEFT, -10 }, { 355, VK_RIGHT, 5 }, { -355, VK_LEFT, -5 }, { 12.7, VK_RIGHT, 22 } };
    for (const Row& row : rows) {
        m_map->setRotation(row.from);
        m_driver.keyDown(VK_SHIFT);
        m_driver.key(row.key);
        m_driver.keyUp(VK_SHIFT);
        EXPECT_DOUBLE_EQ(m_map->getRotation(), row.to) << "from " << row.from;
    }
}

TEST_F(MapWindowTest, ZoomKeysStopAtTheLimits)
{
    initView();
    m_map->setScaleLimits(0.55, 6400);
    m_map->setScale(1.0);
    m_driver.key(VK_ADD);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 0.55);
    m_driver.key(VK_ADD);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 0.55);
    m_map->setScale(4000);
    m_driver.keyDown(VK_CONTROL);
    m_driver.key(VK_SUBTRACT);
    m_driver.keyUp(VK_CONTROL);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 6400);
    m_map->setScale(100);
    m_driver.key(VK_SUBTRACT);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 200);
    m_driver.key(VK_ADD);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 100);
    // Outside the limits setScale does nothing; new limits pull the scale in.
    m_map->setScale(7000);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 100);
    m_map->setScaleLimits(200, 300);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 200);
}

TEST_F(MapWindowTest, AKeyDownSubscriberCanSuppressTheBuiltInKeys)
{
    initView();
    m_log.swallowKeys = true;
    const IntPoint before = centre();
    for (UINT key : { VK_LEFT, VK_UP, VK_ADD, VK_SUBTRACT }) {
        m_driver.key(key);
    }
    m_driver.keyDown(VK_SHIFT);
    m_driver.key(VK_RIGHT);
    m_driver.keyUp(VK_SHIFT);
    expectNear(centre(), before, 0);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 10.0);
    EXPECT_DOUBLE_EQ(m_map->getRotation(), 0.0);
    EXPECT_EQ(m_log.keys.size(), 6u);
}

// The box is 800000..900000 by 4700000..4800000; the thumb position is the
// signed high word, in 1/32768 of the box, products shifted right by 15.
TEST_F(MapWindowTest, ScrollTable)
{
    struct Row {
        UINT message;
        WORD request;
        SHORT position;
        std::optional<POINT> pannedTo;
        std::optional<IntPoint> thumbCentre;
        bool vscrollEvent;
    };
    const Row rows[] = {
        { WM_HSCROLL, SB_LINELEFT, 0, POINT { 96, 160 }, {}, false },
        { WM_HSCROLL, SB_LINERIGHT, 0, POINT { 144, 160 }, {}, false },
        { WM_HSCROLL, SB_PAGELEFT, 0, POINT { -96, 160 }, {}, false },
        { WM_HSCROLL, SB_PAGERIGHT, 0, POINT { 336, 160 }, {}, false },
        { WM_HSCROLL, SB_THUMBPOSITION, 16384, {}, IntPoint { 850000, 4750000 }, false },
        { WM_HSCROLL, SB_THUMBPOSITION, -8192, {}, IntPoint { 775000, 4750000 }, false },
        { WM_HSCROLL, SB_THUMBPOSITION, -1, {}, IntPoint { 799996, 4750000 }, false },
        { WM_VSCROLL, SB_LINEUP, 0, POINT { 120, 128 }, {}, true },
        { WM_VSCROLL, SB_LINEDOWN, 0, POINT { 120, 192 }, {}, true },
        { WM_VSCROLL, SB_PAGEUP, 0, POINT { 120, -128 }, {}, true },
        { WM_VSCROLL, SB_PAGEDOWN, 0, POINT { 120, 448 }, {}, true },
        { WM_VSCROLL, SB_THUMBPOSITION, 8192, {}, IntPoint { 850000, 4775000 }, true },
        { WM_VSCROLL, SB_THUMBPOSITION, -16384, {}, IntPoint { 850000, 4850000 }, true },
        { WM_VSCROLL, SB_THUMBTRACK, 100, POINT { 120, 160 }, {}, false },
        { WM_HSCROLL, SB_ENDSCROLL, 0, POINT { 120, 160 }, {}, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
            << "message " << row.message << " request " << row.request << " position " << row.position);
        initView();
        m_log.vscrolls.clear();
        const IntPoint expected = row.thumbCentre ? *row.thumbCentre : worldAt(*row.pannedTo);
        SendMessageW(m_map->getHwnd(), row.message, scrollParam(row.request, row.position), 0);
        expectNear(centre(), expected, row.thumbCentre ? 0 : 20);
        if (row.vscrollEvent) {
            EXPECT_EQ(m_log.vscrolls,
                (std::vector<std::uint32_t> { std::uint32_t(scrollParam(row.request, row.position)) }));
        } else {
            EXPECT_TRUE(m_log.vscrolls.empty());
        }
    }
}

TEST_F(MapWindowTest, EraseBackgroundIsSwallowedUnlessErasing)
{
    HDC dc = GetDC(m_map->getHwnd());
    EXPECT_EQ(SendMessageW(m_map->getHwnd(), WM_ERASEBKGND, WPARAM(dc.id()), 0), 1);
    ReleaseDC(m_map->getHwnd(), dc);
}

TEST_F(MapWindowTest, ViewKindInstallsThePerspectiveUnrotated)
{
    initView();
    m_map->centreOn(FloatPoint { 8.25f, 47.75f });
    m_map->setScale(40);
    m_map->setRotation(30);
    const IntPoint before = centre();
    m_map->setViewKind(1);
    EXPECT_EQ(m_map->viewKind(), 1);
    Projection* view = m_map->currentView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<PerspectiveProjection*>(view), nullptr);
    m_map->releaseView(false);
    expectNear(centre(), before, 0);
    EXPECT_DOUBLE_EQ(m_map->getScale(), 40);
    EXPECT_DOUBLE_EQ(m_map->getRotation(), 0);

    // The same kind again changes nothing: the projection stays.
    m_map->setRotation(15);
    m_map->setViewKind(1);
    EXPECT_DOUBLE_EQ(m_map->getRotation(), 15);
    // Projection kinds 1 and 2 still give the plan projection.
    m_map->setViewKind(0);
    m_map->setProjectionKind(2);
    EXPECT_EQ(m_map->projectionKind(), 2);
    view = m_map->currentView();
    EXPECT_NE(dynamic_cast<PlanProjection*>(view), nullptr);
    m_map->releaseView(false);
}

// holdAt puts a point at a window point: within a pixel in the plan view
// (whole world units of the centre, a turned view's truncation) and exactly
// in the perspective view (which shifts its plan by the rest), over three
// screens, tilts up to the steepest the keys reach, headings, scales from the
// bird view's to an overview's and points off the world grid. The rest is
// the fraction of a world unit, or of a pixel where a unit spans less, never
// the last hold's shift carried on (which grew from hold to hold).
TEST_F(MapWindowTest, HoldAtPutsThePointAtTheWindowPoint)
{
    initView();
    m_map->setScaleLimits(0.0, 1e9);
    const SIZE screens[] = { { 240, 320 }, { 320, 240 }, { 480, 640 } };
    const FloatPoint points[] = { { 8.25f, 47.75f }, { 8.5123457f, 47.3333f }, { 8.700011f, 47.600009f } };
    for (const SIZE& screen : screens) {
        MoveWindow(m_map->getHwnd(), 0, 0, screen.cx, screen.cy, TRUE);
        m_driver.runUntilIdle();
        const int x = screen.cx / 2;
        const int y = screen.cy * 2 / 3;
        for (const int tilt : { 0, 10, 45, 65, 84 }) {
            m_map->setViewKind(tilt == 0 ? 0 : 1);
            if (tilt != 0) {
                Projection* view = m_map->currentView();
                auto* tilted = dynamic_cast<PerspectiveProjection*>(view);
                ASSERT_TRUE(tilted && tilted->setTilt(tilt) && tilted->setEyeDistance(70.0)
                    && tilted->setEyeOffset(10.0));
                m_map->releaseView(true);
            }
            for (const double rotation : { 0.0, 23.0, 90.0, 181.0, 300.0 }) {
                for (const double scale : { 0.65, 3.0, 40.0 }) {
                    m_map->setRotation(rotation);
                    m_map->setScale(scale);
                    for (const FloatPoint& point : points) {
                        m_map->holdAt(point, x, y);
                        const POINT p = m_map->geoToScreen(point);
                        if (tilt != 0) {
                            Projection* view = m_map->currentView();
                            const auto* tilted = dynamic_cast<const PerspectiveProjection*>(view);
                            const auto* plan
                                = tilted ? dynamic_cast<const PlanProjection*>(&tilted->inner()) : nullptr;
                            const double unit = plan ? 256.0 / std::min(plan->xUnits(), plan->yUnits()) : 0.0;
                            const double shift = plan ? std::hypot(tilted->shiftX(), tilted->shiftY()) : 1e9;
                            m_map->releaseView(false);
                            EXPECT_LT(shift, std::max(unit, 1.0))
                                << screen.cx << "x" << screen.cy << ", tilt " << tilt << ", heading "
                                << rotation << ", scale " << scale;
                        }
                        const int slack = tilt == 0 ? 1 : 0;
                        EXPECT_LE(std::abs(p.x - x), slack)
                            << screen.cx << "x" << screen.cy << ", tilt " << tilt << ", heading " << rotation
                            << ", scale " << scale << ", point " << point.x << "," << point.y;
                        EXPECT_LE(std::abs(p.y - y), slack)
                            << screen.cx << "x" << screen.cy << ", tilt " << tilt << ", heading " << rotation
                            << ", scale " << scale << ", point " << point.x << "," << point.y;
                    }
                }
            }
        }
    }
}

TEST_F(MapWindowTest, ShowRectFitsTheBoxWithinTheLimits)
{
    initView();
    m_map->showRect(FloatBox { 8.4f, 47.4f, 8.6f, 47.6f });
    const double fitted = m_map->getScale();
    EXPECT_GT(fitted, 10.0);
    const FloatBox view = m_map->getViewRect();
    EXPECT_LE(view.lowerX, 8.4f);
    EXPECT_GE(view.upperX, 8.6f);
    m_map->setScaleLimits(0, fitted / 2);
    m_map->showRect(FloatBox { 8.3f, 47.3f, 8.7f, 47.7f });
    EXPECT_DOUBLE_EQ(m_map->getScale(), fitted / 2);
}

TEST_F(MapWindowTest, AnUpLeftDragZoomsOutAndReportsTheEndPoint)
{
    initView();
    const FloatBox before = m_map->getViewRect();
    m_driver.then([] { injectStylusMove(POINT { 150, 200 }); });
    m_driver.then([] { injectStylusMove(POINT { 60, 80 }); });
    m_driver.then([] { injectStylusUp(POINT { 60, 80 }); });
    m_driver.press(200, 250);
    EXPECT_EQ(m_driver.pendingSteps(), 0u);
    EXPECT_EQ(m_log.buttonUps, (std::vector<std::uint32_t> { pointParam(60, 80) }));
    EXPECT_GT(m_map->getScale(), 10.0);
    const FloatBox after = m_map->getViewRect();
    EXPECT_LT(after.lowerX, before.lowerX);
    EXPECT_GT(after.upperX, before.upperX);
    EXPECT_LT(after.lowerY, before.lowerY);
    EXPECT_GT(after.upperY, before.upperY);
    EXPECT_FALSE(UiDriver::capture());
}

TEST_F(MapWindowTest, DownRightDragZoomsIntoTheBox)
{
    initView();
    const IntPoint from = worldAt(POINT { 40, 60 });
    const IntPoint to = worldAt(POINT { 160, 180 });
    m_driver.then([] { injectStylusMove(POINT { 160, 180 }); });
    m_driver.then([] { injectStylusUp(POINT { 160, 180 }); });
    m_driver.press(40, 60);
    EXPECT_LT(m_map->getScale(), 10.0);
    expectNear(centre(), IntPoint { (from.x + to.x) / 2, (from.y + to.y) / 2 }, 2);
}

// Every press that does not zoom leaves the view alone and still reports
// where the loop ended.
TEST_F(MapWindowTest, CancelledDragsKeepTheViewAndReportTheEndPoint)
{
    struct Row {
        const char* name;
        std::vector<std::function<void()>> steps;
        POINT end;
        bool zooms;
    };
    const Row rows[] = {
        { "released within the threshold",
            { [] {
                 injectStylusMove(POINT { 104, 96 });
             },
                [] {
                    injectStylusUp(POINT { 104, 96 });
                } },
            { 104, 96 }, false },
        { "one offset at the threshold",
            { [] {
                 injectStylusMove(POINT { 105, 100 });
             },
                [] {
                    injectStylusUp(POINT { 105, 100 });
                } },
            { 105, 100 }, true },
        { "escape",
            { [] {
                 injectStylusMove(POINT { 180, 200 });
             },
                [] { injectKeyDown(VK_ESCAPE); } },
            { 180, 200 }, false },
        { "right button",
            { [] {
                 injectStylusMove(POINT { 180, 200 });
             },
                [] {
                    injectStylusDown(POINT { 180, 200 }, StylusButton::Right);
                } },
            { 180, 200 }, false },
        { "paint after the last move",
            { [] {
                 injectStylusMove(POINT { 180, 200 });
             },
                [this] { InvalidateRect(m_map->getHwnd(), nullptr, FALSE); },
                [] {
                    injectStylusUp(POINT { 180, 200 });
                } },
            { 180, 200 }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        initView();
        const double scale = m_map->getScale();
        const IntPoint before = centre();
        m_log.buttonUps.clear();
        for (const auto& step : row.steps)
            m_driver.then(step);
        m_driver.press(100, 100);
        EXPECT_EQ(m_driver.pendingSteps(), 0u);
        ASSERT_FALSE(m_log.buttonUps.empty());
        EXPECT_EQ(m_log.buttonUps.front(), pointParam(row.end.x, row.end.y));
        EXPECT_EQ(m_map->getScale() != scale, row.zooms) << m_map->getScale();
        if (!row.zooms)
            expectNear(centre(), before, 0);
        EXPECT_FALSE(UiDriver::capture());
        m_driver.release(row.end.x, row.end.y);
        m_driver.rightTap(0, 0);
    }
}

TEST_F(MapWindowTest, DragWithTheCaptureTakenReportsThePressPoint)
{
    initView();
    SetCapture(m_frame);
    m_log.buttonUps.clear();
    SendMessageW(m_map->getHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(pointParam(30, 40)));
    EXPECT_EQ(m_log.buttonUps, (std::vector<std::uint32_t> { pointParam(30, 40) }));
    ReleaseCapture();
}

// Drawing the band inverts pixels; drawing it again gives the picture back,
// also rotated, and no side holds more samples than the drag has pixels.
TEST(RubberBand, DrawnTwiceRestoresThePicture)
{
    testsupport::UiFixture ui;
    HDC screen = GetDC(HWND());
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 120, 100);
    ReleaseDC(HWND(), screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HBRUSH grey = CreateSolidBrush(RGB(120, 130, 140));
    RECT all { 0, 0, 120, 100 };
    FillRect(dc, &all, grey);
    RECT patch { 20, 20, 60, 50 };
    FillRect(dc, &patch, HBRUSH(GetStockObject(BLACK_BRUSH)));
    DeleteObject(grey);
    auto snapshot = [&] {
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x)
                pixels.push_back(GetPixel(dc, x, y));
        return pixels;
    };
    const std::vector<COLORREF> original = snapshot();

    PlanProjection projection(toIntBox(kBox));
    projection.setCentre(IntPoint { 850000, 4750000 });
    projection.setSize(120, 100);
    projection.setScale(10.0);
    SetROP2(dc, R2_NOT);
    for (double rotation : { 0.0, 30.0 }) {
        projection.setRotation(rotation);
        drawRubberBand(dc, projection, POINT { 10, 15 }, POINT { 90, 80 });
        EXPECT_NE(snapshot(), original) << rotation;
        drawRubberBand(dc, projection, POINT { 10, 15 }, POINT { 90, 80 });
        EXPECT_EQ(snapshot(), original) << rotation;
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
