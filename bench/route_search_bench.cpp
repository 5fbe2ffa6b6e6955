// Costs of the route search's innermost steps: pricing every link of a
// crossing (fastest and mixed mode, with and without traffic bytes on the
// network), the open list (push, decrease and pop of 4000 nodes with random
// keys), and node-table lookups (in an allocated page, and the first lookup
// of a page). Each benchmark checks its result once before it times.
#include "routecalc/search/openlistheap.h"
#include "routecalc/search/routesearchengine.h"
#include "routecalc/search/searchnodetable.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/routecalc/linknetwork.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kLinks = 8;

// A crossing with eight roads of classes 0 to 7, 500 m to 1200 m long; with
// traffic, bytes on every other road away from the crossing.
struct Crossing {
    testsupport::TempDeviceRoot root;
    testsupport::WrittenLevel level;
    RoadNetworkPtr network;
    CrossingHandlePtr centre;

    explicit Crossing(bool traffic)
    {
        testsupport::RoadLevelWriter w;
        w.pageSize = 1024;
        w.addCrossing(8.0F, 49.0F);
        for (std::uint32_t i = 0; i < kLinks; ++i) {
            const double angle = double(i) * 0.7;
            const std::uint32_t b
                = w.addCrossing(8.0F + float(0.01 * std::cos(angle)), 49.0F + float(0.01 * std::sin(angle)));
            w.addRoad(0, b, 500 + 100 * i, i + 1, i, 2);
        }
        level = w.write();
        network = testsupport::openLinkNetwork(root.path(), level, false);
        if (!network)
            return;
        if (traffic) {
            for (std::uint32_t i = 0; i < kLinks; i += 2) {
                const std::uint8_t value = i % 4 == 0 ? 0x80 | 20 : 30;
                if (!network->attachTraffic(testsupport::trafficAt(level, 0, i + 1, value, 1)))
                    network = {};
            }
        }
        if (network)
            centre = network->crossingAt(testsupport::crossingKey(level, 0));
    }
};

// Args: mode (0 fastest, 2 mixed), traffic (0 or 1). Searching backwards in
// the mixed mode from a crossing entered by its link 0.
void BM_LinkCost(benchmark::State& state)
{
    const std::int32_t mode = std::int32_t(state.range(0));
    Crossing c(state.range(1) != 0);
    if (!c.centre) {
        state.SkipWithError("network");
        return;
    }
    RouteSearchEngine engine;
    engine.roadNetwork = c.network;
    engine.settings.routeMode = mode;
    NodeEntry entry;
    entry.setLinkIndex(0);
    engine.currentEntry = &entry;
    engine.destinationLinksB = c.network->makeLinkIterator(*c.centre, 0, 0);
    const std::uint32_t direction = mode == 2 ? 0 : 1;
    LinkIterator link;
    const auto sweep = [&] {
        float total = 0.0F;
        std::uint32_t links = 0;
        for (link.restart(*c.centre, 0, 0); link.isValid(); link.next()) {
            total += engine.linkCost(link, direction);
            ++links;
        }
        return std::make_pair(total, links);
    };
    const auto [total, links] = sweep();
    if (links != kLinks || !(total > 0.0F) || !std::isfinite(total)) {
        state.SkipWithError("link costs");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sweep());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLinks);
}
BENCHMARK(BM_LinkCost)->ArgsProduct({ { 1, 2 }, { 0, 1 } })->ArgNames({ "mode", "traffic" });

// 4000 pushes, 1000 decreases and 4000 pops per iteration; items are the
// 9000 operations.
void BM_OpenList(benchmark::State& state)
{
    constexpr std::uint32_t kNodes = 4000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> keys(0.0F, 10000.0F);
    std::vector<float> initial(kNodes);
    for (float& k : initial)
        k = keys(random);
    std::vector<std::uint32_t> lowered(kNodes / 4);
    for (std::uint32_t& i : lowered)
        i = std::uint32_t(random() % kNodes);
    std::vector<SearchNode> nodes(kNodes);
    OpenListHeap heap;
    const auto run = [&] {
        for (std::uint32_t i = 0; i < kNodes; ++i) {
            nodes[i].cost = initial[i];
            heap.push(&nodes[i]);
        }
        for (const std::uint32_t i : lowered) {
            nodes[i].cost *= 0.5F;
            heap.siftUp(nodes[i].heapPosition);
        }
        float last = -1.0F;
        bool ordered = true;
        while (!heap.isEmpty()) {
            const SearchNode* n = heap.pop();
            ordered = ordered && n->cost >= last;
            last = n->cost;
        }
        return ordered;
    };
    if (!run()) {
        state.SkipWithError("order");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * (2 * kNodes + kNodes / 4));
}
BENCHMARK(BM_OpenList);

// Arg 0: lookups of random ids within 16 allocated pages. Arg 1: the first
// lookup of each of 96 pages after a reset (the reset, which frees the 96
// pages again, is part of the time).
void BM_NodeTableEntry(benchmark::State& state)
{
    constexpr std::uint32_t kPage = SearchNodeTable::kPageEntries;
    SearchNodeTable table;
    table.reset(384, 1000 * kPage);
    if (state.range(0) == 0) {
        std::mt19937 random(11);
        std::vector<std::uint32_t> ids(4096);
        for (std::uint32_t& id : ids)
            id = std::uint32_t(random() % (16 * kPage));
        for (const std::uint32_t id : ids) {
            if (table.entry(id) == SearchNodeTable::fullEntry()) {
                state.SkipWithError("entry");
                return;
            }
        }
        for (auto _ : state) {
            for (const std::uint32_t id : ids)
                benchmark::DoNotOptimize(table.entry(id));
        }
        state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ids.size()));
        return;
    }
    const auto firstLookups = [&] {
        table.reset(384, 1000 * kPage);
        bool all = true;
        for (std::uint32_t page = 0; page < 96; ++page)
            all = all && table.entry(page * 7 * kPage % (1000 * kPage) + 3) != SearchNodeTable::fullEntry();
        return all;
    };
    if (!firstLookups() || table.pagesUsed() != 96) {
        state.SkipWithError("pages");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(firstLookups());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 96);
}
BENCHMARK(BM_NodeTableEntry)->Arg(0)->Arg(1)->ArgName("firstInPage");

} // namespace
