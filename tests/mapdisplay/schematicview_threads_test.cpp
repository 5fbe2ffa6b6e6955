/*
 * Runs one schematic view drawer from two threads at once: a worker feeds it new advices while the
 * test's own thread resizes and paints the views, or connects and disconnects change receivers.
 * The sizes and a found route are set before the worker starts, because an advice is drawn only on
 * a found route. Both tests join the worker before they release what it may still use.
 */
#include "mapdisplay/schematicview.h"
#include "testsupport/guidance/fakeadvice.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::FakeAdvice;
using testsupport::FakeAdviceList;

// Advices drawn on a worker while the user-interface side resizes and paints.
TEST(SchematicViewThreads, AdvicesDrawWhileTheViewsResizeAndPaint)
{
    testsupport::TempDeviceRoot root;
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    drawer.setMainSize(RECT { 0, 0, 60, 40 });
    drawer.setSecondarySize(RECT { 0, 0, 60, 40 });
    drawer.OnNewRoute(RouteCalcResult::ok(0, 0, RouteCursorPtr(), 8, {}, {}));
    std::thread worker([&drawer] {
        for (int i = 0; i < 40; ++i) {
            JunctionPictogram first;
            // Forty passes take the kind through 0 to 12 three times and the angle from 0 to 390,
            // past a full turn.
            first.kind = static_cast<std::uint32_t>(i % 13);
            first.angle = static_cast<float>(i * 10);
            JunctionPictogram second;
            second.kind = 11;
            // The junction's x differs on each pass, so no advice counts as already drawn and
            // skipped.
            auto advice
                = FakeAdvice::create({ first, second }, true, FloatPoint { static_cast<float>(i), 0.0F });
            drawer.OnNewAdvice(FakeAdviceList::create({ advice }));
        }
    });
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 60);
    HGDIOBJ previous = SelectObject(screen, bitmap);
    for (int i = 0; i < 40; ++i) {
        // The width runs from 40 to 59 twice, so it changes on each pass.
        drawer.setMainSize(RECT { 0, 0, 40 + i % 20, 30 });
        drawer.paintMain(screen);
        drawer.paintSecondary(screen);
        (void)drawer.isMainValid();
    }
    worker.join();
    // GDI does not delete a bitmap still selected into a device context, so the previous one goes
    // back first.
    SelectObject(screen, previous);
    DeleteObject(bitmap);
    DeleteDC(screen);
}

namespace {

struct ChangeListener : SignalReceiver {
    void onChanged(bool) { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> calls { 0 };
};

} // namespace

// A view connects to and disconnects from the change signal on its own
// thread while the advice thread fires it.
TEST(SchematicViewThreads, ViewsConnectAndDisconnectWhileAdvicesFireTheChange)
{
    testsupport::TempDeviceRoot root;
    SchematicViewDrawerImpl drawer(u"\\NavLib.ini");
    drawer.setMainSize(RECT { 0, 0, 30, 20 });
    drawer.setSecondarySize(RECT { 0, 0, 30, 20 });
    drawer.OnNewRoute(RouteCalcResult::ok(0, 0, RouteCursorPtr(), 8, {}, {}));
    ChangeListener always;
    drawer.schematicChanged.connect(&always, &ChangeListener::onChanged);
    std::atomic<bool> stop { false };
    std::thread advices([&drawer, &stop] {
        // Runs at least 50 passes even if stop is set early, so the receiver that stays connected
        // gets calls.
        for (int i = 0; !stop.load() || i < 50; ++i) {
            JunctionPictogram first;
            first.kind = static_cast<std::uint32_t>(i % 13);
            JunctionPictogram second;
            second.kind = 11;
            auto advice
                = FakeAdvice::create({ first, second }, true, FloatPoint { static_cast<float>(i), 0.0F });
            drawer.OnNewAdvice(FakeAdviceList::create({ advice }));
        }
    });
    for (int i = 0; i < 200; ++i) {
        ChangeListener view;
        drawer.schematicChanged.connect(&view, &ChangeListener::onChanged);
        std::this_thread::yield();
        drawer.schematicChanged.disconnect(&view);
    }
    // Joining first makes the count below final.
    stop = true;
    advices.join();
    drawer.schematicChanged.disconnect(&always);
    EXPECT_GT(always.calls.load(), 0);
}
