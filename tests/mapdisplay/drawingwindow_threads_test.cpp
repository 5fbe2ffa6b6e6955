#include "mapcontrolcorefixture.h"

#include "mapdata/engine/maplist.h"
#include "mapdisplay/drawingwindow.h"
#include "mapdisplay/mappaintpass.h"
#include "platform/ui/gdi.h"

#include <string>
#include <vector>

namespace {

using DrawingWindowThreads = coretest::MapControlCoreFixture;

struct TransitionLog : SignalReceiver {
    void onZoomStarted() { ++started; }
    void onZoomFinished() { ++finished; }
    int started = 0;
    int finished = 0;
};

// Zoom frames are drawn on the window by the animation thread while the
// user-interface thread paints the pass into the back buffer; the pass joins
// the thread before it copies the new picture, which is what stays on the
// screen.
TEST_F(DrawingWindowThreads, ZoomFramesDrawWhileThePassPaintsTheBackBuffer)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    m_core->setMode(true, 0);
    ASSERT_NE(m_core->drawingWindow(), nullptr);
    TransitionLog log;
    m_core->drawingWindow()->m_ZoomStarted.connect(&log, &TransitionLog::onZoomStarted);
    m_core->drawingWindow()->m_ZoomFinished.connect(&log, &TransitionLog::onZoomFinished);

    const double scales[] = { 20.0, 5.0, 40.0, 2.0, 10.0 };
    for (double scale : scales) {
        m_core->setScale(scale);
        m_driver.runUntilIdle();
    }
    EXPECT_EQ(log.started, 5);
    EXPECT_EQ(log.finished, 5);

    // The screen shows the last pass's picture, not an animation frame.
    HDC back = mapdisplay::MapDrawContext::from(m_core->drawContext())->backBufferDC();
    ASSERT_TRUE(back);
    for (POINT p : { POINT { 0, 0 }, POINT { 120, 160 }, POINT { 239, 319 }, POINT { 17, 291 } })
        EXPECT_EQ(testsupport::UiDriver::pixel(p.x, p.y), GetPixel(back, p.x, p.y)) << p.x << "," << p.y;

    // Off in the middle of nothing: no thread left to wait for.
    m_core->setMode(false, 0);
    EXPECT_EQ(m_core->drawingWindow(), nullptr);
}

// A zoom and a scroll started by one pass run on two threads at once over
// the same window; both are joined by the finishes.
TEST_F(DrawingWindowThreads, ZoomAndScrollThreadsDrawTogether)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    m_core->setMode(true, 0);
    DrawingWindow* window = m_core->drawingWindow();
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 4; ++i) {
        m_core->setScale(i % 2 == 0 ? 20.0 : 10.0);
        window->onScrollStarted(POINT { 10 * i, -5 * i });
        window->onZoomStarted();
        HDC back = mapdisplay::MapDrawContext::from(m_core->drawContext())->backBufferDC();
        if (back) {
            const RECT all { 0, 0, 240, 320 };
            FillRect(back, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        window->onZoomFinished();
        window->onScrollFinished();
    }
    m_driver.runUntilIdle();
}

} // namespace
