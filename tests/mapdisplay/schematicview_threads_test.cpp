#include "mapdisplay/schematicview.h"
#include "testsupport/guidance/fakeadvice.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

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
            first.kind = static_cast<std::uint32_t>(i % 13);
            first.angle = static_cast<float>(i * 10);
            JunctionPictogram second;
            second.kind = 11;
            auto advice
                = FakeAdvice::create({ first, second }, true, FloatPoint { static_cast<float>(i), 0.0F });
            drawer.OnNewAdvice(FakeAdviceList::create({ advice }));
        }
    });
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 60);
    HGDIOBJ previous = SelectObject(screen, bitmap);
    for (int i = 0; i < 40; ++i) {
        drawer.setMainSize(RECT { 0, 0, 40 + i % 20, 30 });
        drawer.paintMain(screen);
        drawer.paintSecondary(screen);
        (void)drawer.isMainValid();
    }
    worker.join();
    SelectObject(screen, previous);
    DeleteObject(bitmap);
    DeleteDC(screen);
}
