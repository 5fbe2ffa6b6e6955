// The full repaint of the moving map, as a WM_PAINT does it: a pass with
// forced redraw over a 240 x 320 map window, the engine's paint with the
// callbacks, the labels, and the copy to the window. The map is the demo
// town, generated in the setup and opened through the map control core;
// every case is centred on the crossing of Hauptstrasse and Bahnhofstrasse.
// Counters: `elements`, the elements the painter offers to the callbacks,
// `labels`, the labels the label layer holds after the paint, and `bands`,
// 1 when the roads were drawn as perspective bands (the tilted case, whose
// view switch alone puts the shape drawer into perspective).
#include "mapdisplay/mapcontrolcore.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/registermapdisplay.h"
#include "platform/modules/cesfs.h"
#include "platform/ui/winuser.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mapgen/generator.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pump()
{
    MSG msg {};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Answers bit 2 at the begin and bit 4 at every level, and counts the
// elements offered by type code.
class CountingCallbacks final : public PaintCallbacks {
public:
    std::uint32_t onPaintBegin(MapPaintPass&) override { return 4; }
    std::uint32_t onPaintLevel(MapPaintPass&, std::uint32_t, std::uint32_t&) override { return 16; }
    std::uint32_t onPaintElementId(MapPaintPass&, std::uint32_t) override
    {
        ++elements;
        return 0;
    }
    std::uint64_t elements = 0;
};

struct Town {
    Town()
    {
        const mapgen::Result made = mapgen::generateFromFile(
            TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", root.path() + "/demo", mapgen::Options {});
        if (!made.ok)
            return;
        platform::cesfs::registerModule();
        registerMapDisplay();
        WNDCLASSW wc {};
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = u"PaintBenchFrame";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, u"PaintBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
            nullptr, nullptr, nullptr);
        if (!frame)
            return;
        core = std::make_unique<MapControlCore>();
        if (!core->create(frame, nullptr, WS_CHILD | WS_VISIBLE, false))
            return;
        pump();
        ok = core->openMap(u"\\demo\\maps\\demo-town.lvl");
        pump();
    }
    ~Town()
    {
        core.reset();
        if (frame)
            DestroyWindow(frame);
        registerMapDisplay(MapDisplayHooks {});
    }

    testsupport::TempDeviceRoot root;
    HWND frame = nullptr;
    std::unique_ptr<MapControlCore> core;
    bool ok = false;
};

Town& town()
{
    static Town t;
    return t;
}

void repaint(benchmark::State& state, double metresPerPixel, int tilt)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the demo town does not open");
        return;
    }
    MapControlCore& core = *t.core;
    core.setViewKind(0);
    core.setScaleLimits(0.0, 1e9);
    core.centreOn(FloatPoint { 8.51500f, 49.51000f });
    core.setScale(metresPerPixel);
    core.setRotation(0.0);
    if (tilt > 0) {
        core.setViewKind(1);
        if (Projection* view = core.currentView())
            static_cast<void>(view->setTilt(tilt));
        core.releaseView(true);
    }
    pump();
    const HWND hwnd = core.getHwnd();
    RECT client {};
    GetClientRect(hwnd, &client);
    MapDataPtr engine = core.getEngine();
    std::unique_ptr<Projection> view;
    if (Projection* shown = core.currentView())
        view.reset(shown->clone());
    core.releaseView(false);
    if (!view || !engine) {
        state.SkipWithError("no view");
        return;
    }
    const float scale = float(view->getScale());
    CountingCallbacks callbacks;
    std::size_t labels = 0;
    for (auto _ : state) {
        callbacks.elements = 0;
        HDC dc = GetDC(hwnd);
        {
            mapdisplay::MapPaintPass pass(core.drawContext(), dc, nullptr, client, *view, nullptr, true);
            benchmark::DoNotOptimize(engine->paint(&pass, scale, &callbacks));
        }
        labels = static_cast<mapdisplay::MapDrawContext&>(*core.drawContext()).state().labels.labels().size();
        ReleaseDC(hwnd, dc);
    }
    state.counters["elements"] = double(callbacks.elements);
    state.counters["labels"] = double(labels);
    // 1 when the roads were drawn as perspective bands.
    state.counters["bands"]
        = static_cast<mapdisplay::MapDrawContext&>(*core.drawContext()).state().shapeDrawer.perspective()
        ? 1.0
        : 0.0;
    if (tilt > 0)
        core.setViewKind(0);
}

void BM_City(benchmark::State& state) { repaint(state, 2.0, 0); }
void BM_Region(benchmark::State& state) { repaint(state, 20.0, 0); }
void BM_Tilt30(benchmark::State& state) { repaint(state, 2.0, 30); }

} // namespace

BENCHMARK(BM_City)->Name("city")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Region)->Name("region")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tilt30)->Name("tilt30")->Unit(benchmark::kMillisecond);
