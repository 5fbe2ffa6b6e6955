// The map database over a generated map of about 50,000 named polylines:
// elementById + name + shapePoints for random ids, with the map files
// memory-mapped and read through a container; and the cost of one gated,
// locked query that reads nothing (hasNames), on one thread and on three.
#include "mapdata/engine/mapdatabase.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Stores one set of generated elements twice, as plain files and inside a container, and times
// reads through a database opened on each. The first call of maps() creates the shared Maps
// object, whose constructor writes the files, opens both databases on one block cache and keeps
// the ids. readElements draws from those ids with a fixed seed, so both databases are asked for
// the same sequence of elements.
constexpr std::size_t kElements = 50000;

struct Maps {
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache;
    MapDatabasePtr mapped;
    MapDatabasePtr container;
    std::vector<std::uint32_t> ids;

    Maps()
    {
        platform::cesfs::registerModule();
        testsupport::MapFilesBuilder b;
        std::mt19937 random(7);
        for (std::size_t i = 0; i < kElements; ++i) {
            // The elements lie on a grid of 224 columns, 300 units apart both ways: element 225
            // starts at (1000300, 5000300). Each is 250 units wide, which leaves 50 to its
            // neighbour.
            const std::int32_t x = 1000000 + std::int32_t(i % 224) * 300;
            const std::int32_t y = 5000000 + std::int32_t(i / 224) * 300;
            testsupport::MapElementSpec e;
            e.points = { { x, y }, { x + 100, y + 40 }, { x + 180, y - 30 }, { x + 250, y + 10 } };
            e.name = { { "street " + std::to_string(random() % 5000), 1 } };
            b.add(e);
            ids.push_back(b.idOf(i));
        }
        const bool ok = root.makeDir(u"\\plain") && root.makeDir(u"\\packed")
            && b.write(root.hostPath(u"\\plain"), "map")
            && b.writeContainer(root.path() + "/staging", root.hostPath(u"\\packed") + "/map.sfs", "map");
        cache = BlockCache::create(8192);
        mapped = MapDatabase::create(cache);
        container = MapDatabase::create(cache);
        if (!ok || !mapped || !container || !mapped->open(u"\\plain\\map")
            || !container->open(u"\\packed\\map"))
            std::abort();
    }
    ~Maps()
    {
        // The databases go before the cache they were created with. root is the first member and
        // so is destroyed last, after the handles are dropped.
        mapped = MapDatabasePtr();
        container = MapDatabasePtr();
        cache = BlockCacheHandle();
    }
};

Maps& maps()
{
    // The first caller builds the maps, and C++ makes other threads wait until that is done, which
    // the three-thread run relies on.
    static Maps m;
    return m;
}

void readElements(benchmark::State& state, MapDatabase& db)
{
    const std::vector<std::uint32_t>& ids = maps().ids;
    std::mt19937 random(11);
    std::vector<FloatPoint> points;
    for (auto _ : state) {
        RetrievalEngine::MapElementHandle e;
        if (!db.elementById(e, ids[random() % ids.size()]))
            state.SkipWithError("no element");
        benchmark::DoNotOptimize(e->name().size());
        benchmark::DoNotOptimize(e->shapePoints(points));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ElementMapped(benchmark::State& state) { readElements(state, *maps().mapped); }
BENCHMARK(BM_ElementMapped);

void BM_ElementContainer(benchmark::State& state) { readElements(state, *maps().container); }
BENCHMARK(BM_ElementContainer);

void BM_HasNames(benchmark::State& state)
{
    MapDatabase& db = *maps().mapped;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.hasNames());
}
BENCHMARK(BM_HasNames);
// Wall-clock time includes the time a thread spends blocked, which CPU time would leave out.
BENCHMARK(BM_HasNames)->Threads(3)->UseRealTime();

} // namespace
