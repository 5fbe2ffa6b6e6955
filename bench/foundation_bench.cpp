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
std::atomic<long> newCalls { 0 };
}

void* operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    std::abort();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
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
    EventSource<int, Model> event;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < state.range(0); ++i) {
        receivers.push_back(std::make_unique<Receiver>());
        event.connect(receivers.back().get(), &Receiver::onValue);
    }
    long before = newCalls.load(std::memory_order_relaxed);
    int value = 1;
    for (auto _ : state) {
        event.fire(value);
    }
    long allocations = newCalls.load(std::memory_order_relaxed) - before;
    state.counters["allocs"] = static_cast<double>(allocations);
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
    CritSec lock;
    for (auto _ : state) {
        lock.enter();
        lock.leave();
    }
}
BENCHMARK(BM_CritSecEnterLeave)->Name("CritSec/enter+leave");

} // namespace
