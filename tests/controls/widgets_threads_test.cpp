// The widgets' values come from notification threads while the
// user-interface thread captures and paints them.
#include "controls/widgets.h"
#include "platform/mfc/afxwin.h"
#include "testsupport/controls/fakeschematicdrawer.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs one worker that keeps calling the setters of six widgets while the main thread goes through
// forty rounds of capturing, invalidating and painting them. Windows and layouts are ready before
// the worker starts, and the worker is joined before the parent is destroyed. Beyond a check that
// the drawer painted, no values are compared: the test passes by getting through without a crash
// or a hang.
TEST(WidgetThreads, SettersRaceWithCaptureAndPaint)
{
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    testsupport::UiDriver driver { ui };
    ASSERT_TRUE(root.writeFile(u"\\Layout\\threadlt.ini",
        "[digit]\r\nx=0\r\ny=0\r\ncx=60\r\ncy=80\r\n"
        "[time]\r\nx=60\r\ny=0\r\ncx=80\r\ncy=60\r\n"
        "[block]\r\nx=0\r\ny=100\r\ncx=240\r\ncy=24\r\n"
        "[line]\r\nx=0\r\ny=130\r\ncx=240\r\ncy=20\r\n"
        "[junction]\r\nx=0\r\ny=160\r\ncx=100\r\ncy=80\r\n"
        "[zoom]\r\nx=200\r\ny=0\r\ncx=20\r\ncy=151\r\n"));
    CWnd parent;
    parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());

    testsupport::FakeSchematicDrawer drawer;
    FakeMapControl map;
    CDigitWidget digit(u"digit");
    CTimeDistanceWidget time(u"time");
    CTextBlockWidget block(u"block");
    CTextLineWidget line(u"line");
    CBitmapWidget junction(u"junction", false);
    CZoomBarWidget zoom(u"zoom");
    junction.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&drawer));
    zoom.setMapControl(zeb::IntfPtr<IMapControl>(&map), 15);
    CSkinWidget* widgets[] = { &digit, &time, &block, &line, &junction, &zoom };
    int id = 30;
    for (CSkinWidget* widget : widgets) {
        ASSERT_TRUE(widget->Create(nullptr, u"", WS_VISIBLE, RECT {}, &parent, id++));
        widget->loadLayout(u"\\Layout\\threadlt.ini");
        widget->setAlpha(0.5f);
    }
    // These are plain fields without a setter, so they are written before the worker exists.
    time.showClock = true;
    time.showDuration = true;
    driver.runUntilIdle();

    std::atomic<bool> stop { false };
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Runs from -10 to 109, so values below zero and past 99 are painted too.
            digit.setValue(static_cast<std::int16_t>(i % 120 - 10));
            digit.setValue2(i * 10);
            time.setDistance(i * 25);
            time.setTime(i * 7);
            time.setText(i % 2 ? u"A" : u"Ankunft");
            block.setValueText(1 + i % 3, u"12:30");
            block.setSymbol1(i % 2 ? u"" : u"S");
            block.setSymbolText(2, u"T");
            line.setCaption(i % 2 ? u"Hauptstrasse" : u"Am Markt");
            junction.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&drawer));
            zoom.setLevel(static_cast<std::int16_t>(i % 15), false);
            // The measuring calls run on the worker as well, so they compete with painting and not
            // just with the setters.
            static_cast<void>(block.lineHeight());
            static_cast<void>(time.measure());
        }
    });
    for (int frame = 0; frame < 40; ++frame) {
        HDC dc = GetDC(parent.m_hWnd);
        for (CSkinWidget* widget : widgets)
            widget->captureBackground(CDC::FromHandle(dc));
        ReleaseDC(parent.m_hWnd, dc);
        for (CSkinWidget* widget : widgets)
            widget->Invalidate();
        driver.runUntilIdle();
    }
    // The worker uses locals of this test by reference, so it has to end before they go;
    // destroying a thread that was not joined would also terminate the program.
    stop = true;
    worker.join();
    EXPECT_GT(drawer.paints(), 0);
    parent.DestroyWindow();
}

} // namespace
