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
