/*
 * Times the small building blocks of the program in isolation: firing an event at a number of
 * receivers, copying and releasing counted and interface pointers, taking an uncontended lock, and
 * geometry on a generated polyline. The event and counted-pointer runs are templates over the
 * threading model, so the ST and MT figures come from the same code. The global operator new is
 * replaced by a counting one, and the event run reads that counter before and after its loop to
 * report allocations. Inputs and results pass through DoNotOptimize, which keeps the compiler from
 * dropping or precomputing the measured calls.
 */
#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Every call of the global operator new in this program is counted, so that
// the emission runs can show that they allocate nothing.
namespace {
// Constant-initialised, so it is ready for allocations made while other statics are constructed.
// Relaxed order is enough because only the total matters; no other data is published through it.
std::atomic<long> newCalls { 0 };
}

// malloc may return null for a size of 0, while operator new must return a pointer, so at least
// one byte is requested. Running out of memory aborts here and does not throw std::bad_alloc.
void* operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    std::abort();
}
// Unlike the plain form this one returns null when memory runs out, as callers of the nothrow form
// expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// The memory comes from malloc, so the matching deletes must be replaced along with the news and
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Receiver : SignalReceiver {
    void onValue(int value) { sum += value; }
    long sum = 0;
};

template <class Model> void BM_Emit(benchmark::State& state)
{
    // Declared before the receivers, so it is destroyed after them.
    EventSource<int, Model> event;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < state.range(0); ++i) {
        // The event is given a raw pointer. Holding receivers by unique_ptr keeps their addresses
        // fixed when the vector grows.
        receivers.push_back(std::make_unique<Receiver>());
        event.connect(receivers.back().get(), &Receiver::onValue);
    }
    // Read after the receivers are connected, so that the allocations of the setup are left out.
    long before = newCalls.load(std::memory_order_relaxed);
    int value = 1;
    for (auto _ : state) {
        event.fire(value);
    }
    long allocations = newCalls.load(std::memory_order_relaxed) - before;
    // This is the total over the run, not an average: one allocation per emission would show as
    // the iteration count, and 0 means none at all.
    state.counters["allocs"] = static_cast<double>(allocations);
    // front() needs at least one receiver, so the registered arguments must not include 0.
    benchmark::DoNotOptimize(receivers.front()->sum);
}
BENCHMARK(BM_Emit<STModel>)->Name("Signal/emit/ST")->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_Emit<zeb::MTModel>)->Name("Signal/emit/MT")->Arg(1)->Arg(5)->Arg(20);

struct Object {
    virtual ~Object() = default;
    int value = 0;
};

template <class Model> void BM_RefCntPtrCopyRelease(benchmark::State& state)
{
    // Holds its own reference throughout, so the copy's release in the loop does not destroy the
    // object and no deletion is timed.
    zeb::RefCntPtr<Object, Model> original(new Object);
    for (auto _ : state) {
        zeb::RefCntPtr<Object, Model> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_RefCntPtrCopyRelease<STModel>)->Name("RefCntPtr/copy+release/ST");
BENCHMARK(BM_RefCntPtrCopyRelease<zeb::MTModel>)->Name("RefCntPtr/copy+release/MT");

void BM_CritSecEnterLeave(benchmark::State& state)
{
    // The lock is local and the benchmark runs on one thread, so this is the cost without
    // contention.
    CritSec lock;
    for (auto _ : state) {
        lock.enter();
        lock.leave();
    }
}
BENCHMARK(BM_CritSecEnterLeave)->Name("CritSec/enter+leave");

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
        // The latitude climbs in steps of 0.0004 for six points and then falls back by 0.0024,
        // which makes the line wind.
        float y = 52.5f + 0.0004f * static_cast<float>(i % 7);
        points.push_back({ x, y });
    }
    return points;
}

void BM_NearestSegmentIndex(benchmark::State& state)
{
    const auto line = windingPolyline(static_cast<int>(state.range(0)));
    // The probe lies slightly off the middle vertex, index 5 of 10 or 500 of 1000, so `line` must
    // not be empty.
    const FloatPoint p = line[line.size() / 2];
    FloatPoint probe { p.x + 0.0001f, p.y + 0.0002f };
    for (auto _ : state) {
        // The compiler must assume that the probe has changed, so it cannot compute the result
        // once and reuse it.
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
        // Hiding one coordinate of each point is enough to stop the call from being folded into a
        // constant.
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
    // The interface pointer is made from a counted pointer to the implementation, and the copies
    // in the loop are taken from this one.
    zeb::IntfPtr<IBenchInterface> original { zeb::RefCntPtr<BenchImpl, zeb::MTModel>(new BenchImpl) };
    for (auto _ : state) {
        zeb::IntfPtr<IBenchInterface> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_IntfPtrCopyDestroy)->Name("IntfPtr/copy+destroy/counted MT");

} // namespace
