// The projections' conversions, run for every point of every paint: plan view
// unrotated and rotated, perspective at tilt 30, over a spread of points
// around the window.
#include "mapdisplay/tiltedprojection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times one conversion per iteration on a projection built from the benchmark's two arguments,
// with the projection and a table of points made before the loop. makeProjection sets up a plan
// view, rotation included; tilt 0 returns it as it is, another tilt hands it to a perspective
// projection that is returned instead.
std::unique_ptr<Projection> makeProjection(double rotation, int tilt)
{
    auto* plan = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
    plan->setCentre(IntPoint { 1000000, 5000000 });
    plan->setSize(240, 320);
    plan->setScale(10.0);
    plan->setRotation(rotation);
    if (tilt == 0) {
        return std::unique_ptr<Projection>(plan);
    }
    auto view = std::make_unique<PerspectiveProjection>(plan);
    view->setTilt(tilt);
    return view;
}

std::vector<IntPoint> worldPoints()
{
    std::vector<IntPoint> points;
    for (int i = 0; i < 1024; ++i) {
        // Both coordinates spread over 4,000 units around the view's centre: point 200 is
        // (1001400, 5000600).
        points.push_back(IntPoint { 998000 + (i * 37) % 4000, 4998000 + (i * 53) % 4000 });
    }
    return points;
}

std::vector<POINT> screenPoints()
{
    std::vector<POINT> points;
    for (int i = 0; i < 1024; ++i) {
        // x covers the full width, y only rows 60 to 319: point 10 is (130, 70).
        points.push_back(POINT { (i * 37) % 240, 60 + (i * 53) % 260 });
    }
    return points;
}

// Arguments: rotation in degrees, tilt in degrees.
void BM_WorldToScreen(benchmark::State& state)
{
    const auto projection
        = makeProjection(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<IntPoint> points = worldPoints();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, 1024 back to 0. It works because the table's size is a power
        // of two, so the two must change together.
        benchmark::DoNotOptimize(projection->worldToScreen(points[i++ & 1023]));
    }
}

void BM_ScreenToWorld(benchmark::State& state)
{
    const auto projection
        = makeProjection(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<POINT> points = screenPoints();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(projection->screenToWorld(points[i++ & 1023]));
    }
}

void BM_ProjectSegment(benchmark::State& state)
{
    const auto projection
        = makeProjection(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<IntPoint> points = worldPoints();
    std::size_t i = 0;
    POINT a {};
    POINT b {};
    for (auto _ : state) {
        // Each index is masked on its own, so the segment from point 1023 ends at point 0.
        benchmark::DoNotOptimize(projection->projectSegment(points[i & 1023], points[(i + 1) & 1023], a, b));
        benchmark::DoNotOptimize(a);
        ++i;
    }
}

// The order in Args must match range(0), the rotation, and range(1), the tilt.
#define VIEWS ArgNames({ "rotation", "tilt" })->Args({ 0, 0 })->Args({ 30, 0 })->Args({ 0, 30 })
BENCHMARK(BM_WorldToScreen)->VIEWS;
BENCHMARK(BM_ScreenToWorld)->VIEWS;
BENCHMARK(BM_ProjectSegment)->VIEWS;

} // namespace
