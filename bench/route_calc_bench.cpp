// The route calculation on the grid town (generated once, outside the timed
// part): opening its map set and road network as the route tool does, whole
// calculations with one walk of the route loading every shape, recalculations
// along a long route reusing the first phase, and route points between roads.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "routecalc/calc/routecalculation.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/gridmapset.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using testsupport::GridMapSet;

// The shared fixture. The constructor returns at the first step that fails, so `ok` is true only
// once the map set and the road network are both open, and each benchmark checks it before using
// `engine` or `calc`. `handle` holds the engine; `engine` is a plain pointer into it and must not
// be used after `handle` goes.
struct Town {
    Town()
    {
        // The display gets the address of `styles`, a member, so the fixture has to stay alive
        // while maps are opened.
        registerMapDisplay({ &styles, nullptr, nullptr });
        const GridMapSet& grid = GridMapSet::grid();
        if (!grid.ok() || !grid.copyInto(root, GridMapSet::Form::Plain))
            return;
        platform::cesfs::registerModule();
        handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        // A cast of a null handle stays null, so the test below covers both a failed creation and
        // a failed open.
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine || !engine->open(GridMapSet::kLevelList))
            return;
        calc = RouteCalculation::create(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(engine)));
        ok = calc && calc->openRouteData(GridMapSet::kProfile);
    }

    // Turns grid steps into degrees; fractions are allowed. The sum is made in double in units of
    // 1e-5 degrees and narrowed to float last. at(1, 0.5) lies one row from the origin and halfway
    // between columns 0 and 1.
    static FloatPoint at(double row, double column)
    {
        const mapgen::GridShape shape = GridMapSet::shape();
        return { float((shape.originX + column * shape.dlon) / 1e5),
            float((shape.originY + row * shape.dlat) / 1e5) };
    }

    static PositionRecord position(FloatPoint p)
    {
        PositionRecord record;
        record.Longitude = p.x;
        record.Latitude = p.y;
        record.PositionTolerance = 0;
        record.matchedPoint = p;
        return record;
    }

    testsupport::FakeStyleLoader styles;
    testsupport::TempDeviceRoot root;
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
    RouteCalculationPtr calc;
    bool ok = false;
};

Town& town()
{
    // Built on the first call and never deleted, so no engine is torn down at exit. Each benchmark
    // calls this before its loop, which keeps the construction untimed.
    static Town* t = new Town;
    return *t;
}

// Walks the route once; every first arrival loads the element's shape.
std::size_t walk(const RouteCalcResult& result)
{
    std::size_t points = 0;
    if (!result.route())
        return 0;
    // A clone, so that advancing it leaves the route's own cursor where it was.
    const RouteCursorPtr cursor = result.route()->clone();
    for (; cursor->isValid(); cursor->next())
        points += cursor->current()->shape.size();
    return points;
}

// The open a route waits for: an engine with its own cache opens the level
// list (the map, its dataset tables and styles), and a route calculation the
// road network over it. Timed up to the open road network; the close that
// follows is not.
void BM_OpenMapSet(benchmark::State& state)
{
    // Needed although the loop opens its own engine: the fixture has set up the display, the files
    // and the module that those opens use.
    if (!town().ok) {
        state.SkipWithError("the grid town does not open");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RetrievalEngine::RetrievalEngineHandle handle
            = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        auto* engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine || !engine->open(GridMapSet::kLevelList)) {
            state.SkipWithError("the map set does not open");
            break;
        }
        RouteCalculationPtr calc
            = RouteCalculation::create(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(engine)));
        if (!calc || !calc->openRouteData(GridMapSet::kProfile)) {
            state.SkipWithError("the road network does not open");
            break;
        }
        // Taken before the two lines below, which keeps the teardown out of the result.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The calculation works over the engine, so it is released before the engine closes.
        calc = RouteCalculationPtr();
        engine->close();
    }
}
BENCHMARK(BM_OpenMapSet)->UseManualTime()->Unit(benchmark::kMicrosecond);

// `rows` and `columns` are offsets from the start at (1, 0.5). With 55 and 55 the target is (56,
// 55.5), the same pair that the two benchmarks below use.
void BM_Calculate(benchmark::State& state, double rows, double columns)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the grid town does not open");
        return;
    }
    const FloatPoint from = Town::at(1, 0.5);
    const FloatPoint to = Town::at(1 + rows, 0.5 + columns);
    for (auto _ : state) {
        // Made inside the loop, so finding the target point is part of the measured time.
        const RoutePointPtr target = t.calc->createRoutePointFromCoordinates(to, -1);
        const RouteCalcResult result = t.calc->calculate(Town::position(from), target, 0, nullptr, -1);
        if (result.status() != 8)
            state.SkipWithError("no route");
        benchmark::DoNotOptimize(walk(result));
    }
}
BENCHMARK_CAPTURE(BM_Calculate, short, 2.0, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Calculate, medium, 12.0, 12.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Calculate, long, 55.0, 55.0)->Unit(benchmark::kMillisecond);

// The same route without the walk, for the share of shape loading.
void BM_CalculateNoWalk(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the grid town does not open");
        return;
    }
    for (auto _ : state) {
        const RoutePointPtr target = t.calc->createRoutePointFromCoordinates(Town::at(56, 55.5), -1);
        benchmark::DoNotOptimize(
            t.calc->calculate(Town::position(Town::at(1, 0.5)), target, 0, nullptr, -1).status());
    }
}
BENCHMARK(BM_CalculateNoWalk)->Unit(benchmark::kMillisecond);

void BM_Recalculate(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the grid town does not open");
        return;
    }
    // One target serves the first calculation and all recalculations, which ask for reuse by
    // passing 1 where the first passes 0.
    const RoutePointPtr target = t.calc->createRoutePointFromCoordinates(Town::at(56, 55.5), -1);
    const RouteCalcResult first = t.calc->calculate(Town::position(Town::at(1, 0.5)), target, 0, nullptr, -1);
    // Starts every 200 m along the route.
    std::vector<FloatPoint> starts;
    if (first.route()) {
        const RouteCursorPtr cursor = first.route()->clone();
        // Metres covered since the last multiple of 200, carried from element to element.
        std::int32_t run = 0;
        // The limit of 50 is tested between elements, so one long element can take the list past
        // it.
        for (; cursor->isValid() && starts.size() < 50; cursor->next()) {
            const RouteElement& e = *cursor->current();
            // With elements of 300 m and 250 m: the first gives m = 200 and leaves run = 100; the
            // second gives m = 100, which is 400 m along the route, and leaves run = 150, so the
            // next start comes 50 m into the third. An element with fewer than two shape points
            // gives no start but still counts towards `run`.
            for (std::int32_t m = 200 - run; m < e.length && e.shape.size() >= 2; m += 200) {
                // m is below the length here, so the division is never by zero and f stays under
                // 1. The start lies on the straight line between the element's end points; shape
                // points between them are ignored.
                const float f = float(m) / float(e.length);
                const FloatPoint a = e.shape.front();
                const FloatPoint b = e.shape.back();
                starts.push_back({ a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f });
            }
            run = (run + e.length) % 200;
        }
    }
    // Also reached when the first calculation gave no route; it protects the modulo below from an
    // empty list.
    if (starts.empty()) {
        state.SkipWithError("no route");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const RouteCalcResult result
            = t.calc->calculate(Town::position(starts[i++ % starts.size()]), target, 1, nullptr, -1);
        benchmark::DoNotOptimize(result.status());
    }
}
BENCHMARK(BM_Recalculate)->Unit(benchmark::kMillisecond);

void BM_RoutePoint(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the grid town does not open");
        return;
    }
    // Both coordinates are fractional, so the point lies inside a grid cell and not on a row or
    // column line.
    const FloatPoint between = Town::at(10.4, 10.3);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.calc->createRoutePointFromCoordinates(between, -1)->size());
}
BENCHMARK(BM_RoutePoint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
