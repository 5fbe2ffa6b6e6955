// Costs of the kernel calls on hot paths: uncontended locks, waits on
// signalled objects, event round trips and the tick count.
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

namespace {

// Times kernel calls from a single thread, so no lock is contended and no wait blocks. Where an
// object is needed, it is created before the timed loop and destroyed after it. The loops
// therefore measure only the calls themselves.
void criticalSection(benchmark::State& state)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    for (auto _ : state) {
        EnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);
    }
    DeleteCriticalSection(&cs);
}
BENCHMARK(criticalSection);

void waitSignalledEvent(benchmark::State& state)
{
    // Manual reset and initially signalled: a wait leaves it set, so even INFINITE returns at
    // once.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(WaitForSingleObject(event, INFINITE));
    CloseHandle(event);
}
BENCHMARK(waitSignalledEvent);

void setAndTakeAutoEvent(benchmark::State& state)
{
    // Auto reset: a successful wait consumes the signal, so each iteration sets it again.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        SetEvent(event);
        benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
    }
    CloseHandle(event);
}
BENCHMARK(setAndTakeAutoEvent);

void recursiveMutex(benchmark::State& state)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    for (auto _ : state) {
        // The mutex starts unowned and each wait is paired with a release, so ownership never
        // nests.
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
}
BENCHMARK(recursiveMutex);

void tickCount(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(tickCount);

} // namespace
