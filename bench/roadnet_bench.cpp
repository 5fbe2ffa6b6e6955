// The route search's innermost work over a grid of 316 × 316 crossings (about
// 100,000, 100 m apart, with a second level over every fourth row and
// column): expanding crossings link by link through each page store, and
// snapping points to the nearest crossing with and without the spatial index.
//
// BM_ExpandLinks walks a crossing handle: at each crossing it reads every
// link (length, segment id, direction code, target) with the unfiltered
// iterator, then moves along one link chosen by a fixed pseudo-random
// sequence, and every 64 steps jumps to another crossing, as a search takes
// its next crossing from the queue. Items are links read. The three stores
// are opened directly on the same level files; the locked store gets the
// share of level 0 in the smallest budget (1536 KB / 4) and reports its
// page-cache hit rate.
//
// Every tenth crossing carries a forbidden turn and an attribute block with
// one item or entry in each list. BM_SearchExpansion walks the same way with
// search iterators in mode 1, forward and backward, entering each crossing
// by the link it came over and with a path behind it; items are links
// yielded. BM_TrafficItem looks up the traffic item of every link at 2048
// crossings (half of them where an item lies), with no item attached to the
// network (the lookup's fast path) and with 1,000 items; items are lookups.
#include "roadnet/cachebudget.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/fakeengine.h"
#include "testsupport/roadnet/gridnetwork.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr std::uint32_t kSide = 316;

struct Device {
    testsupport::TempDeviceRoot root;
    testsupport::GridNetwork grid;
    testsupport::GridNetwork::Written written;
    std::unique_ptr<LockedPageStore> stores[3];
    RoadNetworkPtr withIndex;
    RoadNetworkPtr withoutIndex;

    Device()
    {
        grid.rows = kSide;
        grid.columns = kSide;
        grid.upperStep = 4;
        grid.decoratedEvery = 10;
        if (!grid.write(root.path(), written)) {
            std::fprintf(stderr, "roadnet_bench: cannot write the grid\n");
            std::abort();
        }
        LevelOpenArgs args;
        args.levelFile = u"\\level0.net";
        args.indexFile = u"\\level0.idx";
        args.crossingCount = written.levels[0].crossings;
        args.endPosition = written.levels[0].last;
        args.box = written.levels[0].box;
        args.pageSize = grid.pageSize;
        args.separated = true;
        stores[0] = std::make_unique<LockedPageStore>(EngineLinkPtr {});
        stores[1] = std::make_unique<SepPageStore>(EngineLinkPtr {});
        stores[2] = std::make_unique<MappedPageStore>(EngineLinkPtr {});
        for (auto& store : stores) {
            if (!store->open(args)) {
                std::fprintf(stderr, "roadnet_bench: a store does not open\n");
                std::abort();
            }
        }
        stores[0]->setCacheSize(roadcache::kMinBudgetKb / 4);

        // The same network with an index file that does not exist.
        std::ifstream in(written.profile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string profile = text.str();
        const std::string key = "Index=level0.idx";
        profile.replace(profile.find(key), key.size(), "Index=none.idx");
        root.writeFile(u"\\noindex.rd", profile);
        withIndex = RoadNetwork::create(u"\\grid.rd", EngineIntfPtr());
        withoutIndex = RoadNetwork::create(u"\\noindex.rd", EngineIntfPtr());
        if (!withIndex || !withoutIndex) {
            std::fprintf(stderr, "roadnet_bench: the network does not open\n");
            std::abort();
        }
    }
};

Device& device()
{
    static Device d;
    return d;
}

void expandLinks(benchmark::State& state, int kind)
{
    Device& d = device();
    LockedPageStore& store = *d.stores[kind];
    const std::vector<PagePosition>& where = d.written.levels[0].where;
    CrossingHandle handle(nullptr, 0, new roadnet::RecordCursor(&store));
    LinkIterator link;
    std::uint32_t rng = 12345;
    handle.moveTo({ where[0].page, where[0].offset, -1, 0 });
    PageCache* cache = store.levelCache();
    const std::uint64_t requests = cache ? cache->requests() : 0;
    const std::uint64_t misses = cache ? cache->misses() : 0;
    std::uint64_t links = 0;
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int step = 0; step < 1024; ++step) {
            std::uint32_t n = 0;
            for (link.restart(handle, 0, 0); link.isValid(); link.next()) {
                const LinkRef target = link.targetRef();
                sum += link.length() + link.segmentId() + link.directionCode() + target.page + target.offset;
                ++n;
            }
            links += n;
            rng = rng * 1664525U + 1013904223U;
            if ((step & 63) == 63 || n == 0) {
                const PagePosition p = where[(rng >> 8) % where.size()];
                handle.moveTo({ p.page, p.offset, -1, 0 });
            } else {
                link.restart(handle, int((rng >> 16) % n), 0);
                handle.moveAlong(link);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(links));
    if (cache && cache->requests() > requests) {
        state.counters["hit_rate"]
            = 1.0 - double(cache->misses() - misses) / double(cache->requests() - requests);
    }
}
void BM_ExpandLinksLocked(benchmark::State& state) { expandLinks(state, 0); }
void BM_ExpandLinksSep(benchmark::State& state) { expandLinks(state, 1); }
void BM_ExpandLinksMapped(benchmark::State& state) { expandLinks(state, 2); }
BENCHMARK(BM_ExpandLinksLocked)->Name("BM_ExpandLinks/Locked");
BENCHMARK(BM_ExpandLinksSep)->Name("BM_ExpandLinks/Sep");
BENCHMARK(BM_ExpandLinksMapped)->Name("BM_ExpandLinks/Mapped");

// Points 0, 300 and 1490 m from the nearest crossing: a crossing in the
// middle of the grid, and points south of the grid's middle column (the last
// found by the second radius, 1500 m, of a snap within 2000 m).
void BM_SnapToCrossing(benchmark::State& state)
{
    Device& d = device();
    RoadNetwork& network = state.range(1) ? *d.withIndex : *d.withoutIndex;
    const testsupport::GridNetwork& g = d.grid;
    FloatPoint point = g.point(kSide / 2, kSide / 2);
    if (state.range(0) != 0) {
        const FloatPoint edge = g.point(0, kSide / 2);
        const FloatPoint north = g.point(1, kSide / 2);
        const double metresPerDegree = 100.0 / double(north.y - edge.y);
        point = { edge.x, float(double(edge.y) - double(state.range(0)) / metresPerDegree) };
    }
    std::uint64_t found = 0;
    for (auto _ : state) {
        CrossingState request;
        request.reset();
        request.point = point;
        request.radius = 2000.0F;
        found += network.snapToCrossing(request) ? 1 : 0;
    }
    if (found != std::uint64_t(state.iterations()))
        state.SkipWithError("a point found no crossing");
}
BENCHMARK(BM_SnapToCrossing)
    ->ArgNames({ "metres", "index" })
    ->Args({ 0, 1 })
    ->Args({ 300, 1 })
    ->Args({ 1490, 1 })
    ->Args({ 0, 0 })
    ->Args({ 300, 0 })
    ->Args({ 1490, 0 })
    ->Unit(benchmark::kMicrosecond);

void BM_SearchExpansion(benchmark::State& state)
{
    Device& d = device();
    RoadNetwork& network = *d.withIndex;
    const std::vector<PagePosition>& where = d.written.levels[0].where;
    CrossingHandlePtr handle = network.crossingAt({ where[0].page, where[0].offset, -1, 0 });
    LinkIterator forward;
    LinkIterator backward;
    LinkIterator step;
    testsupport::FakePathContext path({ 1, 0, 2, 3 });
    std::uint32_t rng = 12345;
    std::uint8_t entry = 31;
    std::uint64_t links = 0;
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int i = 0; i < 1024; ++i) {
            std::uint32_t n = 0;
            int last = -1;
            for (forward.restartSearch(*handle, true, entry, 1, &path); forward.isValid(); forward.next()) {
                sum += forward.length();
                last = forward.index();
                ++n;
            }
            for (backward.restartSearch(*handle, false, entry, 1, &path); backward.isValid();
                 backward.next()) {
                sum += backward.length();
                ++n;
            }
            links += n;
            rng = rng * 1664525U + 1013904223U;
            if ((i & 63) == 63 || last < 0) {
                const PagePosition p = where[(rng >> 8) % where.size()];
                handle->moveTo({ p.page, p.offset, -1, 0 });
                entry = 31;
            } else {
                step.restart(*handle, last, 0);
                entry = std::uint8_t(step.reverseIndex());
                handle->moveAlong(step);
            }
        }
        // The chains handed on backward would pile up over the run.
        path.visitedSet().clear();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(links));
}
BENCHMARK(BM_SearchExpansion);

void BM_TrafficItem(benchmark::State& state)
{
    Device& d = device();
    const std::int64_t items = state.range(0);
    // The network without an index file stands in for a second network; only
    // it carries items.
    RoadNetwork& network = items ? *d.withoutIndex : *d.withIndex;
    const testsupport::WrittenLevel& level = d.written.levels[0];
    const testsupport::GridNetwork& g = d.grid;
    std::uint32_t rng = 777;
    auto nextRandom = [&] {
        rng = rng * 1664525U + 1013904223U;
        return rng >> 8;
    };
    std::vector<std::uint32_t> itemCrossings;
    for (std::int64_t i = 0; i < 1000; ++i) {
        const std::uint32_t r = nextRandom() % (g.rows - 1);
        const std::uint32_t c = nextRandom() % (g.columns - 1);
        itemCrossings.push_back(g.crossing(r, c));
    }
    static bool attached = false;
    static std::vector<TrafficItemPtr> kept;
    if (items && !attached) {
        attached = true;
        for (std::uint32_t crossing : itemCrossings) {
            const std::uint32_t r = crossing / g.columns;
            const std::uint32_t c = crossing % g.columns;
            TrafficLocation location;
            TrafficPoint point;
            point.segmentId = g.horizontalSegment(r, c);
            const FloatPoint at = g.point(r, c);
            point.x = at.x;
            point.y = at.y;
            point.crossingKeys
                = { std::uint32_t(level.where[crossing].page) * 65536 + level.where[crossing].offset,
                      std::uint32_t(kNoLinkOnLevel), std::uint32_t(kNoLinkOnLevel) };
            location.points = { point };
            location.item = zeb::adopt<TrafficItemPtr>(new TrafficItem { std::uint8_t(nextRandom() & 0x7F) });
            location.direction = nextRandom() % 3;
            if (!network.attachTraffic(location)) {
                state.SkipWithError("an item was not attached");
                return;
            }
            kept.push_back(location.item);
        }
    }
    // Handles and an iterator per link made outside the timed part: half at
    // crossings with items, half anywhere.
    std::vector<CrossingHandlePtr> handles;
    std::vector<std::unique_ptr<LinkIterator>> iterators;
    for (std::uint32_t i = 0; i < 2048; ++i) {
        const std::uint32_t crossing = i % 2 ? itemCrossings[i / 2 % itemCrossings.size()]
                                             : std::uint32_t(nextRandom() % level.crossings);
        handles.push_back(
            network.crossingAt({ level.where[crossing].page, level.where[crossing].offset, -1, 0 }));
        for (std::uint32_t link = 0; link < handles.back()->linkCount(); ++link) {
            iterators.push_back(std::make_unique<LinkIterator>());
            iterators.back()->restart(*handles.back(), int(link), 0);
        }
    }
    std::uint64_t lookups = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        for (auto& it : iterators) {
            found += network.trafficItem(*it, 1) != nullptr;
            found += network.trafficItem(*it, 0) != nullptr;
        }
        lookups += 2 * iterators.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(std::int64_t(lookups));
    state.counters["found"] = double(found) / double(lookups ? lookups : 1);
}
BENCHMARK(BM_TrafficItem)->ArgNames({ "items" })->Arg(0)->Arg(1000);

} // namespace
