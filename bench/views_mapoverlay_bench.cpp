// The map view's share of every map paint: with the refresh flag set, the
// nine display widgets capture and blend their backgrounds from the map's
// device context and repaint at once, and the ten map buttons and the shared
// controls take theirs and redraw, at the device's three screen sizes. The
// map window is the fake map control's, painted once with a pattern.
#include "app/shellservices.h"
#include "controls/sharedcontrols.h"
#include "controls/viewskin.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/fakeschematicdrawer.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/platform/uidriver.h"
#include "views/mapview.h"
#include "views/viewclasses.h"

#include <benchmark/benchmark.h>

namespace {

class BenchMapView : public CMapView {
public:
    void setCore(const NavCore& core) { m_navLib = core; }
    // Every paint hands all backgrounds anew, as after a skin change.
    void requestBackgrounds()
    {
        m_refreshControlBackgrounds = true;
        setSharedBackgroundFlag(true);
    }
    void showAll()
    {
        for (CSkinWidget* widget : widgets())
            widget->ShowWindow(SW_SHOW);
        for (CMapButton* button : controlOrder())
            button->ShowWindow(SW_SHOW);
    }
};

void BM_MapView_PaintOverlay(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto size = width > height ? testsupport::ControlsScreenSize::Landscape
        : width == 240               ? testsupport::ControlsScreenSize::Portrait
                                     : testsupport::ControlsScreenSize::Large;
    testsupport::ControlsFixture fixture(size);
    if (!fixture.ok()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    testsupport::UiDriver driver(fixture.ui());
    isLandscape();
    setViewSkin(&fixture.skin());
    registerViewResources();

    FakeMapControl mapControl;
    FakeRouting routing;
    testsupport::FakeSchematicDrawer drawer;
    auto* fake = new FakeNavLibCore;
    fake->mapControl = zeb::IntfPtr<IMapControl>(&mapControl);
    fake->routing = zeb::IntfPtr<IRouting>(&routing);
    fake->schematicDrawer = zeb::IntfPtr<ISchematicViewDrawer>(&drawer);
    const CBaseView::NavCore core(fake);

    CWnd frame;
    frame.CreateEx(0, nullptr, u"Frame", WS_POPUP | WS_VISIBLE, 0, 0, width, height, HWND(), HMENU());
    auto* view = new BenchMapView; // deletes itself with its window
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT { 0, 0, width, height }, &frame, 1)) {
        state.SkipWithError("no view");
        return;
    }
    view->setCore(core);
    view->OnInitialUpdate();
    view->showAll();
    driver.runUntilIdle();

    const HWND map = mapControl.window;
    const HDC dc = ::GetDC(map);
    for (int y = 0; y < height; y += 16)
        for (int x = 0; x < width; x += 16) {
            const HBRUSH brush
                = ::CreateSolidBrush(((x / 16) + (y / 16)) % 2 ? RGB(120, 160, 110) : RGB(230, 225, 200));
            const RECT cell { x, y, x + 16, y + 16 };
            ::FillRect(dc, &cell, brush);
            ::DeleteObject(brush);
        }
    CDC* wrapped = CDC::FromHandle(dc);
    for (auto _ : state) {
        view->requestBackgrounds();
        view->paintOverlay(wrapped);
    }
    ::ReleaseDC(map, dc);
    destroySharedControls();
    view->DestroyWindow();
    frame.DestroyWindow();
    setViewSkin(nullptr);
    resetLandscapeFlag();
}
BENCHMARK(BM_MapView_PaintOverlay)
    ->Args({ 240, 320 })
    ->Args({ 320, 240 })
    ->Args({ 480, 640 })
    ->Unit(benchmark::kMicrosecond);

} // namespace
