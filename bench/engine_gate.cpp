// The data-access gate and the map lock on the paths every map query takes.
#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/maplock.h"

#include <benchmark/benchmark.h>

namespace {

DataAccessGate::Sides sharedSides;

void BM_GateQueryPair(benchmark::State& state)
{
    DataAccessGate::Sides& sides = sharedSides;
    for (auto _ : state) {
        DataAccessGate::enter(sides.query, sides.openClose);
        DataAccessGate::leave(sides.query);
    }
}
BENCHMARK(BM_GateQueryPair);
// Four threads querying the same object.
BENCHMARK(BM_GateQueryPair)->Threads(4)->UseRealTime();

void BM_MapLockPair(benchmark::State& state)
{
    for (auto _ : state) {
        MapLockGuard guard;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MapLockPair);

} // namespace
