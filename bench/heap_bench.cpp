// heapMalloc + heapFree against malloc + free: a mix of 129 to 4096 bytes with
// a window of live blocks, blocks of 256 KB and more, and both with 4 threads.
// Each iteration frees one block and allocates another: one pair.
#include "foundation/heap.h"
#include "platform/kernel/memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Runs two allocators through one replacement workload. The allocator is a template argument, so
// the same loop calls either pair of static functions directly. Block sizes are drawn before
// timing starts, and each thread keeps its own window of live blocks, which it releases after the
// loop.
struct ProgramHeap {
    static void* allocate(std::size_t n) { return heapMalloc(n); }
    static void release(void* p) { heapFree(p); }
};

struct CLibrary {
    static void* allocate(std::size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
};

std::vector<std::size_t> sizes(std::size_t low, std::size_t high, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(low, high);
    std::vector<std::size_t> out(4096);
    for (auto& s : out)
        s = pick(rng);
    return out;
}

template <class Alloc>
void run(benchmark::State& state, std::size_t low, std::size_t high, std::size_t window)
{
    // The thread index shifts the fixed seed: threads draw different sizes, yet both allocators
    // get the same ones.
    const auto mix = sizes(low, high, 1106u + static_cast<unsigned>(state.thread_index()));
    std::vector<void*> live(window, nullptr);
    std::size_t i = 0;
    const auto callsBefore = platform::virtualMemoryCounters().calls;
    for (auto _ : state) {
        // Slots are reused in turn, so a block lives for window iterations: with 512 slots, the
        // block made at i = 3 is released at i = 515. On the first lap the slots are still null.
        void*& slot = live[i % window];
        Alloc::release(slot);
        slot = Alloc::allocate(mix[i % mix.size()]);
        // The volatile write cannot be dropped, so the block's first byte is really touched.
        if (slot)
            *static_cast<volatile char*>(slot) = 1;
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    // The committed figure is read with the window still allocated.
    if (state.thread_index() == 0) {
        const auto counters = platform::virtualMemoryCounters();
        state.counters["committed_KB"] = static_cast<double>(counters.committedBytes) / 1024.0;
        // i counts only this thread's pairs, hence the factor: 1000 iterations on 4 threads divide
        // by 4000. The 1 avoids dividing by zero.
        state.counters["platform_calls_per_pair"] = static_cast<double>(counters.calls - callsBefore)
            / static_cast<double>(i ? i * state.threads() : 1);
    }
    for (void* p : live)
        Alloc::release(p);
}

template <class Alloc> void mixed(benchmark::State& state) { run<Alloc>(state, 129, 4096, 512); }
template <class Alloc> void large(benchmark::State& state) { run<Alloc>(state, 256 * 1024, 1024 * 1024, 4); }

} // namespace

BENCHMARK(mixed<ProgramHeap>);
BENCHMARK(mixed<CLibrary>);
BENCHMARK(large<ProgramHeap>);
BENCHMARK(large<CLibrary>);
BENCHMARK(mixed<ProgramHeap>)->Threads(4)->UseRealTime();
BENCHMARK(mixed<CLibrary>)->Threads(4)->UseRealTime();
BENCHMARK(large<ProgramHeap>)->Threads(4)->UseRealTime();
BENCHMARK(large<CLibrary>)->Threads(4)->UseRealTime();
