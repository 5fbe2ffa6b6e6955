// The map view's share of every map paint: with the refresh flag set, the
// nine display widgets capture and blend their backgrounds from the map's
// device context and repaint at once, and the ten map buttons and the shared
// controls take theirs and redraw, at the device's three screen sizes. The
// map window is the fake map control's, painted once with a pattern.
//
// Then the whole handler of a map paint in the running program: the
// numbered flags of 1, 10 and 50 destinations, with and without an outside
// module that takes the paint record, in portrait and landscape; and the
// position handler on a worker thread, per fix.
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

#include "app/trekkodoc.h"
#include "navlib/iroutemanager.h"
#include "navlib/navrecords.h"
#include "platform/modules/modules.h"
#include "testsupport/views/viewfixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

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

// The map view in the running program, its paint and position handlers
// opened up.
class RunningMapView : public CMapView {
    DECLARE_DYNCREATE(RunningMapView)
public:
    using CMapView::onMapPainted;
};
IMPLEMENT_DYNCREATE(RunningMapView, CMapView)

void takePaint(ExtPaintRecord record) { benchmark::DoNotOptimize(record.bytes[0]); }
void takeClick(int, int) { }
void takeBlock(void*) { }

// The program started on a copy of the demo device with the map shown;
// with a module, one that takes the paint record is bound.
struct RunningMap {
    testsupport::ViewFixture views;
    RunningMapView* view = nullptr;

    RunningMap(bool landscape, bool module)
        : views(landscape ? testsupport::ShellScreen::Landscape : testsupport::ShellScreen::Portrait)
    {
        views.registerTestViews = [] { registerViewClass(ViewRole::Map, RUNTIME_CLASS(RunningMapView)); };
        if (module) {
            platform::modules::registerBuiltin(u"extmod.dll",
                { { u"TK_StartExternalPaintNow_V01", platform::modules::entryPoint(&takePaint) },
                    { u"TK_Init_V01", platform::modules::entryPoint(&takeBlock) },
                    { u"TK_Exit_V01", platform::modules::entryPoint(&takeBlock) },
                    { u"TK_Notify_Click_V01", platform::modules::entryPoint(&takeClick) } });
            views.root().root().writeFile(
                std::u16string(platform::modules::kOutsideModulePath), std::string("m"));
        }
        if (!views.ok() || !views.start())
            return;
        views.driver().runUntilIdle();
        views.frame()->switchToMapView(true);
        views.driver().runUntilIdle();
        view = views.activeView<RunningMapView>();
    }
    ~RunningMap()
    {
        if (views.frame())
            views.close();
        platform::modules::unregisterBuiltin(u"extmod.dll");
    }
};

void BM_MapView_Painted(benchmark::State& state)
{
    const bool landscape = state.range(0) != 0;
    const int destinations = static_cast<int>(state.range(1));
    const bool module = state.range(2) != 0;
    RunningMap running(landscape, module);
    if (!running.view || running.views.doc()->extModule().bound != module) {
        state.SkipWithError("the map view did not start");
        return;
    }
    FakeMapControl& map = running.views.mapControl;
    RECT client {};
    ::GetClientRect(running.view->m_hWnd, &client);
    // One pixel is a thousandth of a degree: every destination in view.
    map.viewRect = GeoBox { 0.0f, 0.0f, static_cast<float>(client.right) / 1000.0f,
        static_cast<float>(client.bottom) / 1000.0f };
    zeb::IntfPtr<IRouteManager> list = running.views.doc()->getRouteManager();
    for (int i = 0; i < destinations; ++i) {
        zeb::IntfPtr<ITarget> target = running.views.makeTarget();
        const int x = 20 + (i * 37) % (client.right - 40);
        const int y = 30 + (i * 53) % (client.bottom - 40);
        target->setPosition(static_cast<float>(x) / 1000.0f, static_cast<float>(y) / 1000.0f);
        list->appendTarget(target);
    }
    const HDC dc = ::GetDC(map.window);
    for (auto _ : state)
        running.view->onMapPainted(dc);
    ::ReleaseDC(map.window, dc);
    state.SetLabel(std::string(landscape ? "320x240" : "240x320") + (module ? " module" : ""));
}
BENCHMARK(BM_MapView_Painted)
    ->ArgsProduct({ { 0, 1 }, { 1, 10, 50 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);

// Each iteration: 1,000 fixes handed to the view on a worker thread, as the
// position thread does; the time is the worker's.
void BM_MapView_PositionOnWorker(benchmark::State& state)
{
    RunningMap running(false, true);
    if (!running.view) {
        state.SkipWithError("the map view did not start");
        return;
    }
    constexpr int kFixes = 1000;
    FakeGPSManager& gps = running.views.gps;
    for (auto _ : state) {
        std::chrono::nanoseconds spent {};
        std::thread worker([&gps, &spent] {
            GpsPositionInfo info;
            info.status = 2;
            info.street = u"Autobahnkreuz Nord";
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kFixes; ++i) {
                info.speed = i % 130;
                info.heading = i % 360;
                info.x = 11.5f + 0.0001f * static_cast<float>(i);
                info.y = 48.1f;
                gps.positionChanged.fire(info);
            }
            spent = std::chrono::steady_clock::now() - start;
        });
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        running.views.driver().runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * kFixes);
}
BENCHMARK(BM_MapView_PositionOnWorker)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
