#include "foundation/refcntptr.h"

#include <benchmark/benchmark.h>

namespace {

struct Object {
    virtual ~Object() = default;
    int value = 0;
};

template <class Model> void BM_RefCntPtrCopyRelease(benchmark::State& state)
{
    zeb::RefCntPtr<Object, Model> original(new Object);
    for (auto _ : state) {
        zeb::RefCntPtr<Object, Model> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_RefCntPtrCopyRelease<zeb::MTModel>)->Name("RefCntPtr/copy+release/MT");
BENCHMARK(BM_RefCntPtrCopyRelease<STModel>)->Name("RefCntPtr/copy+release/ST");

} // namespace

// Polyline geometry, the great-circle distance and interface pointers.
#include "foundation/geometry.h"
#include "foundation/intfptr.h"

#include <vector>

namespace {

// A gently winding polyline of n points, about 100 m apart, near 52.5 N.
std::vector<FloatPoint> windingPolyline(int n)
{
    std::vector<FloatPoint> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float x = 13.4f + 0.0015f * static_cast<float>(i);
        float y = 52.5f + 0.0004f * static_cast<float>(i % 7);
        points.push_back({ x, y });
    }
    return points;
}

void BM_NearestSegmentIndex(benchmark::State& state)
{
    const auto line = windingPolyline(static_cast<int>(state.range(0)));
    const FloatPoint p = line[line.size() / 2];
    FloatPoint probe { p.x + 0.0001f, p.y + 0.0002f };
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe);
        benchmark::DoNotOptimize(nearestSegmentIndex(probe, line));
    }
}
BENCHMARK(BM_NearestSegmentIndex)->Name("Geometry/nearestSegmentIndex")->Arg(10)->Arg(1000);

void BM_RemainingPolylineDistance(benchmark::State& state)
{
    const auto line = windingPolyline(static_cast<int>(state.range(0)));
    const FloatPoint p = line[line.size() / 2];
    FloatPoint probe { p.x + 0.0001f, p.y + 0.0002f };
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe);
        benchmark::DoNotOptimize(remainingPolylineDistance(probe, line));
    }
}
BENCHMARK(BM_RemainingPolylineDistance)->Name("Geometry/remainingPolylineDistance")->Arg(10)->Arg(1000);

void BM_GreatCircleDistance(benchmark::State& state)
{
    double lon1 = 13.4, lat1 = 52.5, lon2 = 2.35, lat2 = 48.85;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lon1);
        benchmark::DoNotOptimize(lat2);
        benchmark::DoNotOptimize(greatCircleDistance(lon1, lat1, lon2, lat2));
    }
}
BENCHMARK(BM_GreatCircleDistance)->Name("Geometry/greatCircleDistance");

struct IBenchInterface {
    virtual ~IBenchInterface() = default;
    virtual int value() const = 0;
};
struct BenchImpl : IBenchInterface {
    int value() const override { return 7; }
};

void BM_IntfPtrCopyDestroy(benchmark::State& state)
{
    zeb::IntfPtr<IBenchInterface> original { zeb::RefCntPtr<BenchImpl, zeb::MTModel>(new BenchImpl) };
    for (auto _ : state) {
        zeb::IntfPtr<IBenchInterface> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_IntfPtrCopyDestroy)->Name("IntfPtr/copy+destroy/counted MT");

} // namespace
