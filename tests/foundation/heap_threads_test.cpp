/*
 * Runs the program heap from four threads at once, each with its own random mix of heapMalloc and
 * heapFree, and checks that blocks keep their contents. The threads count faults instead of
 * asserting, and the main thread judges the counts after the joins.
 */
#include "foundation/heap.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "testsupport/platform/messageboxcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kKB = 1024;

TEST(HeapThreads, FourThreadsAllocateAndFreeAtOnce)
{
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized later, so each thread writes only its own
    // element.
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            std::mt19937 rng(77 + t);
            std::vector<std::pair<unsigned char*, std::size_t>> live;
            for (int step = 0; step < 3000; ++step) {
                if (!live.empty() && rng() % 2) {
                    const std::size_t at = rng() % live.size();
                    auto [data, size] = live[at];
                    // The thread number shifts the pattern, so a byte written by another thread at
                    // the same offset differs: index 255 holds 1 in thread 2 and 2 in thread 3.
                    for (std::size_t i = 0; i < size; ++i)
                        faults[t] += data[i] != static_cast<unsigned char>(t + i);
                    heapFree(data);
                    live[at] = live.back();
                    live.pop_back();
                    continue;
                }
                const std::size_t size = rng() % 50 == 0 ? 256 * kKB + rng() % 4096 : rng() % 5000;
                auto* data = static_cast<unsigned char*>(heapMalloc(size));
                if (!data) {
                    ++faults[t];
                    continue;
                }
                for (std::size_t i = 0; i < size; ++i)
                    data[i] = static_cast<unsigned char>(t + i);
                live.emplace_back(data, size);
            }
            for (auto [data, size] : live)
                heapFree(data);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
}

} // namespace
