// The route line of every paint during guidance: calculateRoute over a route
// of 2,000 element pieces that snakes across a 240 x 320 map window at
// 10 m per pixel, each element about 4 px long with a bend in its middle.
// FirstCall builds the route before each call (outside the timing), so the
// call fetches every element's shape; SecondCall repeats the call on the
// expanded route. Counter `points`: the polyline's points.
#include "mapdisplay/mapwindow.h"
#include "mapdisplay/routedrawer.h"
#include "platform/ui/winuser.h"
#include "testsupport/mapdata/shapefakeengine.h"
#include "testsupport/routecalc/routefixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 50;
constexpr int kElements = 2000;
constexpr float kStepX = 0.0005F; // about 3.8 px at 47.5 degrees north
constexpr float kStepY = 0.0006F; // about 6.7 px
constexpr FloatPoint kCentre { 8.5F, 47.5F };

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

// The k-th point of the snake: rows of kColumns steps, every other row run
// backwards, so consecutive points are one step apart.
FloatPoint snake(int k)
{
    const int row = k / kColumns;
    const int column = row % 2 == 0 ? k % kColumns : kColumns - 1 - k % kColumns;
    const int rows = (kElements + 2) / kColumns + 1;
    return FloatPoint { kCentre.x + (float(column) - float(kColumns) / 2.0F) * kStepX,
        kCentre.y + (float(row) - float(rows) / 2.0F) * kStepY };
}

// Element i runs from snake(i) to snake(i + 1) with a bend in its middle.
std::vector<FloatPoint> shapeOf(int i)
{
    const FloatPoint a = snake(i);
    const FloatPoint b = snake(i + 1);
    const FloatPoint bend { (a.x + b.x) / 2.0F + kStepX * 0.1F, (a.y + b.y) / 2.0F + kStepY * 0.1F };
    return { a, bend, b };
}

struct Scene {
    Scene()
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = u"RouteBenchFrame";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, u"RouteBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
            nullptr, nullptr, nullptr);
        if (!frame)
            return;
        map = std::make_unique<MapWindow>();
        if (!map->create(frame, nullptr, WS_CHILD | WS_VISIBLE, false))
            return;
        map->initView(FloatBox { 8.0F, 47.0F, 9.0F, 48.0F });
        map->setScaleLimits(0.0, 1e9);
        map->centreOn(kCentre);
        map->setScale(10.0);
        pump();

        // Record 0 starts the route, records 1 to kElements are the element
        // pieces, the last record ends it; start and end carry their shapes.
        RouteElementVector records(kElements + 2);
        for (int i = 0; i < kElements + 2; ++i) {
            RouteElement& r = records[std::size_t(i)];
            r.x = snake(i).x;
            r.y = snake(i).y;
            r.link = 1000 + i;
            if (i == 0 || i == kElements + 1)
                r.shape = shapeOf(i);
            else
                engine.m_shapes[std::uint32_t(r.link)] = shapeOf(i);
        }
        leg = RouteCalcResult::ok(0, 0, testsupport::RouteFixture::fromElements(std::move(records)),
            RouteCalcResult::kRouteFound, RoutePointPtr(), RoutePointPtr());
        drawer.setMapWindow(map.get());
        drawer.setEngine(RouteDrawer::EnginePtr(static_cast<RetrievalEngine::EngineBase*>(&engine)));
        ok = true;
    }
    ~Scene()
    {
        drawer.setMapWindow(nullptr);
        map.reset();
        if (frame)
            DestroyWindow(frame);
    }

    HWND frame = nullptr;
    std::unique_ptr<MapWindow> map;
    testsupport::ShapeFakeEngine engine;
    RouteCalcResult leg { RouteCalcResult::kRouteFound };
    RouteDrawer drawer;
    bool ok = false;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void FirstCall(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no map window");
        return;
    }
    std::size_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.drawer.SetRoute({ s.leg });
        pump();
        state.ResumeTiming();
        points = s.drawer.calculateRoute(false).size();
    }
    state.counters["points"] = double(points);
}
BENCHMARK(FirstCall)->Unit(benchmark::kMicrosecond);

void SecondCall(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no map window");
        return;
    }
    s.drawer.SetRoute({ s.leg });
    pump();
    static_cast<void>(s.drawer.calculateRoute(false));
    std::size_t points = 0;
    for (auto _ : state)
        points = s.drawer.calculateRoute(false).size();
    state.counters["points"] = double(points);
}
BENCHMARK(SecondCall)->Unit(benchmark::kMicrosecond);

} // namespace
