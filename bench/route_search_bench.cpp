// Costs of the route search's innermost steps: pricing every link of a
// crossing (fastest and mixed mode, with and without traffic bytes on the
// network), the open list (push, decrease and pop of 4000 nodes with random
// keys), and node-table lookups (in an allocated page, and the first lookup
// of a page). Each benchmark checks its result once before it times.
//
// Full searches on three-level grids of 316 x 316 crossings 300 m apart
// ("100k") and 1000 x 1000 crossings 100 m apart ("1M"), taken from the grid
// cache and opened once: BM_Search over fixed pairs per distance class (one
// search and its route elements per iteration, the pairs in turn), with the
// search's counters; BM_SearchReuse from starts 200 m apart along a long
// route towards its destination, with and without reuse; the 100k grid in a
// container read through the page cache; and BM_Reference, a plain
// shortest-path search on level 0 over the 1M grid's long pairs.
//
// The route mode and its distance weight are arguments of BM_Search and
// BM_SearchReuse: the names without a mode search the fastest way (mode 1);
// those ending in mode:2/weight:0.1 and mode:2/weight:0.8 the mixed way with
// the navigation program's two weights (its fast route types and its short
// one), on the same pairs.
//
// BM_Search/1M/long and BM_Reference run the same 16 pairs in the same order,
// one pair an iteration and 16 iterations, so that each runs every pair once;
// BM_Reference, registered after the search, reports as `search_ratio` the
// search's time over the reference's for those pairs (the median of the
// search's repetitions over this repetition of the reference, in thread CPU
// time, which a busy machine disturbs least), when the search ran before it
// in the same process.
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "routecalc/search/openlistheap.h"
#include "routecalc/search/routesearchengine.h"
#include "routecalc/search/searchnodetable.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/gridnetworkcache.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/routecalc/linknetwork.h"
#include "testsupport/routecalc/routecheck.h"
#include "testsupport/routecalc/searchfixtures.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLinks = 8;

// Milliseconds of CPU time of the calling thread.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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

// --- full searches -------------------------------------------------------------

enum class Size { k100, m1 };
enum class Class { Short, Medium, Long };

struct Pair {
    RoutePointCandidate start;
    RoutePointCandidate destination;
};

// A cached grid, its level-0 graph and the network opened from its folder.
struct SearchGrid {
    std::string folder;
    testsupport::RoadGraph graph;
    RoadNetworkPtr network;
};

testsupport::GridNetwork gridOf(Size size, bool container)
{
    testsupport::GridNetwork g;
    g.rows = g.columns = size == Size::m1 ? 1000 : 316;
    g.spacingMetres = size == Size::m1 ? 100.0 : 300.0;
    g.upperStep = 4;
    g.topStep = 4;
    g.tiers = true;
    g.jitterMetres = g.spacingMetres / 10.0;
    g.jitterSeed = 3;
    if (container) {
        g.sfs = 1;
        g.inContainer = true;
    }
    return g;
}

// The grids live for the whole run; the device root points at the folder of
// the grid a benchmark searches.
SearchGrid* searchGrid(Size size, bool container)
{
    static std::map<int, std::unique_ptr<SearchGrid>> grids;
    const int key = int(size) * 2 + (container ? 1 : 0);
    auto found = grids.find(key);
    if (found == grids.end()) {
        const testsupport::GridNetwork g = gridOf(size, container);
        if (container)
            platform::cesfs::registerModule(); // the container module, before anything binds it
        const std::string profile = testsupport::GridNetworkCache::get(g);
        if (profile.empty())
            return nullptr;
        auto grid = std::make_unique<SearchGrid>();
        grid->folder = std::filesystem::path(profile).parent_path().string();
        platform::setDeviceRoot(grid->folder);
        grid->network = RoadNetwork::createWithLink(u"\\grid.rd", {});
        if (!grid->network)
            return nullptr;
        grid->graph = g.graph();
        found = grids.emplace(key, std::move(grid)).first;
    }
    platform::setDeviceRoot(found->second->folder);
    return found->second.get();
}

// A fixed, seeded set of pairs on two-way links whose crossings lie
// [low, high) metres apart.
std::vector<Pair> pairsOf(const testsupport::RoadGraph& graph, Class c, std::size_t count)
{
    const double low = c == Class::Short ? 1000.0 : c == Class::Medium ? 5000.0 : 80000.0;
    const double high = c == Class::Short ? 5000.0 : c == Class::Medium ? 40000.0 : 200000.0;
    std::mt19937 random(17 + unsigned(c));
    std::vector<Pair> pairs;
    const auto pick = [&]() -> const testsupport::RoadGraphLink& {
        for (;;) {
            const testsupport::RoadGraphLink& l = graph.links[random() % graph.links.size()];
            if (!l.closed && l.directionCode == 2 && l.lengthMetres >= 20)
                return l;
        }
    };
    for (int tries = 0; tries < 1000000 && pairs.size() < count; ++tries) {
        const testsupport::RoadGraphLink& a = pick();
        const testsupport::RoadGraphLink& b = pick();
        const FloatPoint pa = graph.crossings[a.from].position;
        const FloatPoint pb = graph.crossings[b.from].position;
        const double d = geoDistance(pa, pb.x, pb.y);
        if (a.segmentId == b.segmentId || d < low || d >= high)
            continue;
        pairs.push_back({ testsupport::candidateOnLink(graph, a.segmentId, float(a.lengthMetres / 2), true),
            testsupport::candidateOnLink(graph, b.segmentId, float(b.lengthMetres / 2), true) });
    }
    return pairs;
}

// Per-search times and the search counters, averaged over the iterations.
struct SearchTally {
    std::vector<double> ms;
    double cpuMs = 0; // thread CPU time of all searches
    double settled[3] = { 0, 0, 0 };
    double relaxed = 0;
    double largestOpen = 0;
    double pages[3] = { 0, 0, 0 };
    double length = 0;
    double reused = 0;

    void add(const RouteSearchEngine& engine, double milliseconds, double cpuMilliseconds, float length)
    {
        ms.push_back(milliseconds);
        cpuMs += cpuMilliseconds;
        const RouteSearchStats& s = engine.stats();
        for (int l = 0; l < 3; ++l) {
            settled[l] += s.settled[l];
            relaxed += s.relaxed[l];
            largestOpen = std::max(largestOpen, double(s.largestOpenList[l]));
            pages[l] = std::max(pages[l], double(s.pagesUsed[l]));
        }
        this->length += length;
        reused += s.reused;
    }
    void report(benchmark::State& state)
    {
        if (ms.empty())
            return;
        const double n = double(ms.size());
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["worst_ms"] = ms.back();
        state.counters["settled0"] = settled[0] / n;
        state.counters["settled1"] = settled[1] / n;
        state.counters["settled2"] = settled[2] / n;
        state.counters["relaxed"] = relaxed / n;
        state.counters["open_max"] = largestOpen; // of 4000 slots
        state.counters["pages0_max"] = pages[0];
        state.counters["pages1_max"] = pages[1];
        state.counters["pages2_max"] = pages[2];
        state.counters["length_m"] = length / n;
        state.counters["reuse_rate"] = reused / n;
    }
};

// A route mode and its distance weight (used by mode 2 only).
struct Mode {
    std::int32_t mode = 1;
    float weight = 0.0F;
};

void setMode(RouteSearchEngine& engine, const Mode& m)
{
    engine.settings.routeMode = m.mode;
    engine.settings.setMixedWeight(m.weight);
}

// One search and its route elements; false when no route comes out.
bool searchOnce(RouteSearchEngine& engine, const Pair& p, std::uint8_t reuse, SearchTally* tally)
{
    RouteSearchRequest request;
    request.trafficEnabled = 1;
    request.reuseSearch = reuse;
    const double cpu0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t code = engine.search(p.start, p.destination, request);
    const RouteElementVector* elements = code == 6 ? engine.getRouteElements(-1, 1) : nullptr;
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = threadCpuMs();
    if (!elements || elements->empty())
        return false;
    if (tally)
        tally->add(engine, std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu1 - cpu0,
            engine.totalDistance());
    return true;
}

constexpr std::size_t kLongPairs = 16;

// The thread CPU milliseconds of every run of BM_Search/1M/long over its
// pairs, for BM_Reference's ratio.
std::vector<double>& longSearchTotals()
{
    static std::vector<double> totals;
    return totals;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void runSearches(benchmark::State& state, Size size, Class c, bool container, Mode mode)
{
    SearchGrid* grid = searchGrid(size, container);
    if (!grid) {
        state.SkipWithError("grid");
        return;
    }
    const std::vector<Pair> pairs = pairsOf(grid->graph, c, kLongPairs);
    const RouteSearchEnginePtr engine = RouteSearchEngine::create();
    if (pairs.empty() || !engine) {
        state.SkipWithError("pairs");
        return;
    }
    engine->setRoadNetwork(grid->network);
    setMode(*engine, mode);
    double minLength = 1e30;
    double maxLength = 0;
    for (const Pair& p : pairs) {
        if (!searchOnce(*engine, p, 0, nullptr)) {
            state.SkipWithError("no route");
            return;
        }
        minLength = std::min(minLength, double(engine->totalDistance()));
        maxLength = std::max(maxLength, double(engine->totalDistance()));
    }
    SearchTally tally;
    std::size_t next = 0;
    for (auto _ : state) {
        if (!searchOnce(*engine, pairs[next], 0, &tally)) {
            state.SkipWithError("no route");
            return;
        }
        next = (next + 1) % pairs.size();
    }
    // A run over every pair (the long 1M searches run exactly 16) is the
    // search's time for the reference's ratio.
    if (size == Size::m1 && c == Class::Long && !container && mode.mode == 1
        && tally.ms.size() == pairs.size())
        longSearchTotals().push_back(tally.cpuMs);
    tally.report(state);
    state.counters["pairs"] = double(pairs.size());
    state.counters["length_min_m"] = minLength;
    state.counters["length_max_m"] = maxLength;
}

void BM_Search(benchmark::State& state, Size size, Class c, bool container, Mode mode)
{
    runSearches(state, size, c, container, mode);
}

// The fastest way, and the mixed way with the navigation program's weights.
constexpr Mode kModes[] = { { 1, 0.0F }, { 2, 0.1F }, { 2, 0.8F } };

std::string modeSuffix(const Mode& m)
{
    if (m.mode == 1)
        return {};
    char text[48];
    std::snprintf(text, sizeof text, "/mode:%d/weight:%.1f", int(m.mode), double(m.weight));
    return text;
}

// name, size, class, in a container; every one in each mode of kModes
void registerSearches()
{
    struct Entry {
        const char* name;
        Size size;
        Class c;
        bool container;
    };
    static const Entry entries[] = {
        { "BM_Search/100k/short", Size::k100, Class::Short, false },
        { "BM_Search/100k/medium", Size::k100, Class::Medium, false },
        { "BM_Search/100k/long", Size::k100, Class::Long, false },
        { "BM_Search/100k/medium/pagecache", Size::k100, Class::Medium, true },
        { "BM_Search/1M/short", Size::m1, Class::Short, false },
        { "BM_Search/1M/medium", Size::m1, Class::Medium, false },
        { "BM_Search/1M/long", Size::m1, Class::Long, false },
    };
    for (const Mode& m : kModes) {
        for (const Entry& e : entries) {
            benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                (e.name + modeSuffix(m)).c_str(), BM_Search, e.size, e.c, e.container, m)
                                                    ->Unit(benchmark::kMillisecond);
            // Every pair once, as BM_Reference runs them.
            if (e.size == Size::m1 && e.c == Class::Long && !e.container)
                b->Iterations(kLongPairs);
        }
    }
}
[[maybe_unused]] const int searchesRegistered = (registerSearches(), 0);

// Starts 200 m apart along a long route, each searched towards its
// destination; arg: reuseSearch.
void BM_SearchReuse(benchmark::State& state, Mode mode)
{
    SearchGrid* grid = searchGrid(Size::m1, false);
    if (!grid) {
        state.SkipWithError("grid");
        return;
    }
    const std::vector<Pair> pairs = pairsOf(grid->graph, Class::Long, 1);
    const RouteSearchEnginePtr engine = RouteSearchEngine::create();
    if (pairs.empty() || !engine) {
        state.SkipWithError("pairs");
        return;
    }
    engine->setRoadNetwork(grid->network);
    setMode(*engine, mode);
    if (!searchOnce(*engine, pairs[0], 0, nullptr)) {
        state.SkipWithError("no route");
        return;
    }
    // Every second 100 m element of the first 20 km: the link's middle.
    std::map<std::uint32_t, std::size_t> linkOf;
    for (std::size_t i = 0; i < grid->graph.links.size(); ++i)
        linkOf.emplace(grid->graph.links[i].segmentId, i);
    std::vector<Pair> starts;
    double along = 0.0;
    double nextAt = 0.0;
    for (const RouteElement& e : *engine->getRouteElements(-1, 1)) {
        if (along >= nextAt && e.link >= 0 && linkOf.count(std::uint32_t(e.link)) != 0) {
            const testsupport::RoadGraphLink& l = grid->graph.links[linkOf[std::uint32_t(e.link)]];
            starts.push_back(
                { testsupport::candidateOnLink(grid->graph, l.segmentId, float(l.lengthMetres / 2), true),
                    pairs[0].destination });
            nextAt += 200.0;
        }
        along += e.length;
        if (along > 20000.0)
            break;
    }
    if (starts.size() < 10) {
        state.SkipWithError("starts");
        return;
    }
    const std::uint8_t reuse = std::uint8_t(state.range(0));
    for (const Pair& p : starts) {
        if (!searchOnce(*engine, p, reuse, nullptr)) {
            state.SkipWithError("no route");
            return;
        }
    }
    SearchTally tally;
    std::size_t next = 0;
    for (auto _ : state) {
        if (!searchOnce(*engine, starts[next], reuse, &tally)) {
            state.SkipWithError("no route");
            return;
        }
        next = (next + 1) % starts.size();
    }
    tally.report(state);
    state.counters["starts"] = double(starts.size());
}
void registerReuse()
{
    for (const Mode& m : kModes) {
        benchmark::RegisterBenchmark(("BM_SearchReuse/1M" + modeSuffix(m)).c_str(), BM_SearchReuse, m)
            ->Arg(0)
            ->Arg(1)
            ->ArgName("reuse")
            ->Unit(benchmark::kMillisecond);
    }
}
[[maybe_unused]] const int reuseRegistered = (registerReuse(), 0);

// Plain shortest paths on level 0 over the 1M grid's long pairs.
void BM_Reference(benchmark::State& state)
{
    SearchGrid* grid = searchGrid(Size::m1, false);
    if (!grid) {
        state.SkipWithError("grid");
        return;
    }
    const std::vector<Pair> pairs = pairsOf(grid->graph, Class::Long, kLongPairs);
    const testsupport::ReferenceRouter reference(grid->graph);
    std::vector<std::pair<testsupport::ReferenceRouter::Point, testsupport::ReferenceRouter::Point>> points;
    for (const Pair& p : pairs) {
        points.emplace_back(testsupport::referencePoint(grid->graph, p.start),
            testsupport::referencePoint(grid->graph, p.destination));
        if (!reference.between(points.back().first, points.back().second).found) {
            state.SkipWithError("no route");
            return;
        }
    }
    std::vector<double> ms;
    double total = 0.0; // thread CPU time
    std::size_t next = 0;
    for (auto _ : state) {
        const double cpu0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reference.between(points[next].first, points[next].second));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        total += threadCpuMs() - cpu0;
        next = (next + 1) % points.size();
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["worst_ms"] = ms.back();
        if (ms.size() == points.size() && !longSearchTotals().empty() && total > 0.0)
            state.counters["search_ratio"] = medianOf(longSearchTotals()) / total;
    }
}
BENCHMARK(BM_Reference)->Name("BM_Reference/1M/long")->Iterations(kLongPairs)->Unit(benchmark::kMillisecond);

} // namespace
