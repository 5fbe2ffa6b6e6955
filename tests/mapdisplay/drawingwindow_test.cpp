#include "mapdisplay/drawingwindow.h"
#include "mapwindowfixture.h"

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"

#include <gtest/gtest.h>

TEST(DrawingWindow, ZoomFramesStopAtTheTargetAndBeforeAnEmptyFrame)
{
    struct Case {
        const char* name;
        RECT target;
        int frames;
    };
    const RECT window { 0, 0, 240, 320 };
    const Case cases[] = {
        // x2 zoom in: the old picture grows to twice the window; the fourth
        // quarter step reaches the target and is not drawn.
        { "zoom in x2", { -120, -160, 360, 480 }, 3 },
        // x2 zoom out: the old view shrinks to the middle half.
        { "zoom out x2", { 60, 80, 180, 240 }, 3 },
        // A target just inside: steps of two pixels, the fifth reaches it.
        { "inside", { 10, 10, 230, 310 }, 4 },
        // Zoom out from 1 to 500 m per pixel: the old view shrinks to less
        // than a pixel, its corners rounding past each other. The fourth
        // step would have no height; the animation ends before it.
        { "zoom out x500", { 119, 161, 121, 159 }, 3 },
        { "zoom out to a point", { 120, 160, 120, 160 }, 3 },
        // No step to take: every edge stands on its target already.
        { "no change", { 0, 0, 240, 320 }, 0 },
    };
    for (const Case& c : cases) {
        const std::vector<RECT> frames = zoomFrames(window, c.target);
        EXPECT_EQ(static_cast<int>(frames.size()), c.frames) << c.name;
        for (const RECT& f : frames) {
            EXPECT_GT(f.right - f.left, 0) << c.name;
            EXPECT_GT(f.bottom - f.top, 0) << c.name;
        }
    }
    const std::vector<RECT> grow = zoomFrames(window, RECT { -120, -160, 360, 480 });
    ASSERT_EQ(grow.size(), 3u);
    EXPECT_EQ(grow[0].left, -30);
    EXPECT_EQ(grow[2].bottom, 440);
}

TEST(DrawingWindow, DragPansByIntegerPercentages)
{
    struct Case {
        int dx, dy;
        DragPan expected;
    };
    const Case cases[] = {
        { 60, 30, { 25, -1, 9, 1 } },
        { -60, -30, { 25, 1, 9, -1 } },
        { 0, 0, { 0, 0, 0, 0 } },
        { 1, -1, { 0, -1, 0, -1 } },
        { 500, 0, { 208, -1, 0, 0 } },
    };
    for (const Case& c : cases) {
        const DragPan pan = dragPan(c.dx, c.dy, 240, 320);
        EXPECT_EQ(pan.xPercent, c.expected.xPercent) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.xDirection, c.expected.xDirection) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.yPercent, c.expected.yPercent) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.yDirection, c.expected.yDirection) << c.dx << "," << c.dy;
    }
}

namespace {

using maptest::pointParam;
using testsupport::UiDriver;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// The screen and surfaces made from the window keep 16 bits a pixel: a
// colour reads back with its low bits cleared.
constexpr COLORREF shown(COLORREF c) { return c & 0xF8FCF8u; }

void fillSurface(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A map window over 240 x 320 with its drawing window on and a draw context
// whose back buffer holds a red picture on a blue background.
class DrawingWindowInWindow : public maptest::MapWindowFixture {
protected:
    void SetUp() override
    {
        MapWindowFixture::SetUp();
        initView();
        m_map->setDrawingWindow(true, 0);
        ASSERT_NE(m_map->drawingWindow(), nullptr);
        m_context = mapdisplay::MapDrawContext::create();
        auto* context = mapdisplay::MapDrawContext::from(m_context);
        ASSERT_NE(context, nullptr);
        context->state().backgroundColour = kBlue;
        HDC dc = GetDC(m_map->getHwnd());
        context->state().backBuffer = makeMemorySurface(dc, RECT { 0, 0, 240, 320 });
        ReleaseDC(m_map->getHwnd(), dc);
        ASSERT_TRUE(context->backBufferDC());
        fillSurface(context->backBufferDC(), RECT { 0, 0, 240, 320 }, kRed);
        m_map->drawingWindow()->setDrawContext(m_context);
    }
    void TearDown() override
    {
        m_map->setDrawingWindow(false, 0);
        m_context = MapDrawContextHandle();
        MapWindowFixture::TearDown();
    }
    mapdisplay::MapDrawContext& context() { return *mapdisplay::MapDrawContext::from(m_context); }
    COLORREF bufferPixel(int x, int y) { return GetPixel(m_map->drawingWindow()->buffer()->dc(), x, y); }

    MapDrawContextHandle m_context;
};

TEST_F(DrawingWindowInWindow, BufferHoldsThePictureInItsCentreAndRefillsOnANewBackground)
{
    DrawingWindow& window = *m_map->drawingWindow();
    ASSERT_TRUE(window.buffer());
    EXPECT_EQ(window.buffer()->width(), 720);
    EXPECT_EQ(window.buffer()->height(), 960);
    EXPECT_EQ(window.bufferColour(), kBlue);
    EXPECT_EQ(bufferPixel(0, 0), shown(kBlue));

    RECT client { 0, 0, 240, 320 };
    HDC dc = nullptr;
    COLORREF background = 0;
    window.provideBuffer(BufferRequest { &client, &dc, &background });
    EXPECT_EQ(dc, window.buffer()->dc());
    EXPECT_EQ(background, kBlue);
    EXPECT_EQ(bufferPixel(240, 320), shown(kRed));
    EXPECT_EQ(bufferPixel(479, 639), shown(kRed));
    EXPECT_EQ(bufferPixel(480, 640), shown(kBlue));

    // The same colour: what lies around the centre stays as it is.
    fillSurface(dc, RECT { 0, 0, 10, 10 }, RGB(0, 0, 0));
    window.provideBuffer(BufferRequest { &client, &dc, &background });
    EXPECT_EQ(bufferPixel(5, 5), shown(RGB(0, 0, 0)));

    // A new background colour of the style refills the whole buffer.
    context().state().backgroundColour = kGreen;
    window.provideBuffer(BufferRequest { &client, &dc, &background });
    EXPECT_EQ(background, kGreen);
    EXPECT_EQ(window.bufferColour(), kGreen);
    EXPECT_EQ(bufferPixel(5, 5), shown(kGreen));
    EXPECT_EQ(bufferPixel(719, 959), shown(kGreen));
    EXPECT_EQ(bufferPixel(300, 400), shown(kRed));

    // A request over another rectangle makes the buffer again from the
    // window's client size.
    RECT other { 0, 0, 100, 100 };
    window.provideBuffer(BufferRequest { &other, &dc, &background });
    EXPECT_EQ(window.buffer()->width(), 720);
    EXPECT_EQ(bufferPixel(5, 5), shown(kGreen));
    EXPECT_EQ(bufferPixel(300, 400), shown(kRed));
}

// A zoom out by 2: the old picture shrinks towards the middle half in three
// frames, with the background refilled between them, so nothing of a larger
// frame stays at the edges. Destroying the drawing window before the finish
// waits for the thread: the last frame is on the screen afterwards.
TEST_F(DrawingWindowInWindow, ZoomOutShrinksThePictureAndRefillsBetweenFrames)
{
    m_map->setScale(20.0);
    m_map->drawingWindow()->onZoomStarted();
    m_map->setDrawingWindow(false, 0);
    EXPECT_EQ(m_map->drawingWindow(), nullptr);
    // The last frame is (45, 60) - (195, 260); the first reached (15, 20).
    EXPECT_EQ(UiDriver::pixel(120, 160), shown(kRed));
    EXPECT_EQ(UiDriver::pixel(50, 70), shown(kRed));
    EXPECT_EQ(UiDriver::pixel(20, 160), shown(kBlue));
    EXPECT_EQ(UiDriver::pixel(120, 30), shown(kBlue));
    EXPECT_EQ(UiDriver::pixel(230, 300), shown(kBlue));
}

// A zoom in by 2: the middle half of the old picture grows over the window;
// a finished zoom leaves nothing to wait for when the window goes.
TEST_F(DrawingWindowInWindow, ZoomInGrowsThePictureAndAFinishedZoomLeavesNothingToWaitFor)
{
    HDC back = context().backBufferDC();
    fillSurface(back, RECT { 0, 0, 240, 320 }, kGreen);
    fillSurface(back, RECT { 60, 80, 180, 240 }, kRed);
    m_map->setScale(5.0);
    m_map->drawingWindow()->onZoomStarted();
    m_map->drawingWindow()->onZoomFinished();
    // Frame 3 puts the old picture at (-90, -120) - (330, 440): its red
    // middle covers (15, 20) - (225, 300).
    EXPECT_EQ(UiDriver::pixel(120, 160), shown(kRed));
    EXPECT_EQ(UiDriver::pixel(40, 160), shown(kRed));
    EXPECT_EQ(UiDriver::pixel(10, 160), shown(kGreen));
    EXPECT_EQ(UiDriver::pixel(120, 10), shown(kGreen));
    m_map->setDrawingWindow(false, 0);
    EXPECT_EQ(m_map->drawingWindow(), nullptr);
}

// A scroll shows the old picture shifted at once, the uncovered strip in the
// background colour.
TEST_F(DrawingWindowInWindow, ScrollShiftsThePicture)
{
    m_map->drawingWindow()->onScrollStarted(POINT { 40, -30 });
    m_map->drawingWindow()->onScrollFinished();
    EXPECT_EQ(UiDriver::pixel(20, 160), shown(kBlue));
    EXPECT_EQ(UiDriver::pixel(120, 300), shown(kBlue));
    EXPECT_EQ(UiDriver::pixel(60, 160), shown(kRed));
    EXPECT_EQ(UiDriver::pixel(239, 0), shown(kRed));
}

// Drag mode 1 hands the stylus to the drawing window: the map follows the
// stylus, the pan is made when it is lifted, and the window then sees the
// release. A drag back to the start pans by nothing.
TEST_F(DrawingWindowInWindow, DragModeOnePansByTheDrag)
{
    m_map->toggleDragMode();
    ASSERT_EQ(m_map->dragMode(), 1);
    const FloatPoint grabbed = m_map->screenToGeo(100, 100);
    const FloatPoint centre = m_map->getCentre();

    m_driver.then([] { platform::ui::injectStylusMove(POINT { 130, 110 }); });
    m_driver.then([&] {
        // The copy follows the stylus: the red picture moved 30 right and
        // uncovered the buffer's blue on the left.
        EXPECT_EQ(UiDriver::pixel(10, 160), shown(kBlue));
        EXPECT_EQ(UiDriver::pixel(40, 160), shown(kRed));
        platform::ui::injectStylusMove(POINT { 160, 130 });
    });
    m_driver.then([] { platform::ui::injectStylusUp(POINT { 160, 130 }); });
    m_driver.press(100, 100);
    EXPECT_EQ(m_driver.pendingSteps(), 0u);
    EXPECT_FALSE(UiDriver::capture());
    EXPECT_EQ(m_log.buttonUps, (std::vector<std::uint32_t> { pointParam(160, 130) }));
    // 25 % of 240 is 60 pixels; 9 % of 320 is 28.8.
    const POINT now = m_map->geoToScreen(grabbed);
    EXPECT_NEAR(now.x, 160, 1);
    EXPECT_NEAR(now.y, 129, 1);

    const FloatPoint moved = m_map->getCentre();
    m_driver.then([] { platform::ui::injectStylusMove(POINT { 150, 90 }); });
    m_driver.then([] { platform::ui::injectStylusMove(POINT { 100, 100 }); });
    m_driver.then([] { platform::ui::injectStylusUp(POINT { 100, 100 }); });
    m_driver.press(100, 100);
    EXPECT_FLOAT_EQ(m_map->getCentre().x, moved.x);
    EXPECT_FLOAT_EQ(m_map->getCentre().y, moved.y);
    EXPECT_NE(moved.x, centre.x);
}

} // namespace
