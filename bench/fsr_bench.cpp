// Costs of table lookups: find of random existing keys, warm and cold, over a
// memory-mapped file and through a container, and a walk over every record.
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/tables/fsrtable.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRecords = 100000;
constexpr std::uint32_t kKeys = 4096;

// The device root: \t.fsr (100,000 records of a Text64 name and a UInt32, in
// 8192-byte pages) as a plain file, and the same table in \maps\maps.sfs,
// mounted at \maps. Keys: random existing names, laid out like records.
struct Device {
    testsupport::TempDeviceRoot root;
    SfsMountTable mounts;
    std::vector<std::vector<std::uint8_t>> keys;

    Device()
    {
        platform::cesfs::registerModule();
        testsupport::FsrWriter w({ FieldType::Text64, FieldType::UInt32 }, 1);
        w.setPageSize(8192);
        for (std::uint32_t i = 0; i < kRecords; ++i)
            w.add({ nameOf(i), std::int64_t(i) });
        const std::vector<std::uint8_t> bytes = w.bytes();
        const std::string image(bytes.begin(), bytes.end());
        root.writeFile(u"\\t.fsr", image);
        testsupport::SfsWriter container;
        container.add("t.fsr", image);
        root.makeDir(u"\\maps");
        container.write(root.hostPath(u"\\maps\\maps.sfs"));
        if (!SfsLibrary::open(mounts, u"\\maps\\maps.sfs")) {
            std::fprintf(stderr, "cannot mount \\maps\\maps.sfs\n");
            std::abort();
        }

        std::mt19937 random(20261214);
        std::uniform_int_distribution<std::uint32_t> pick(0, kRecords - 1);
        for (std::uint32_t k = 0; k < kKeys; ++k) {
            std::vector<std::uint8_t> key;
            testsupport::encodeRecord(w.columns(), { nameOf(pick(random)) }, 64, key);
            keys.push_back(std::move(key));
        }
    }

    static std::string nameOf(std::uint32_t i)
    {
        char name[40];
        std::snprintf(name, sizeof name, "STRASSE %u NR %05u", (i * 7919u) % 1000u, i);
        return name;
    }
};

Device& device()
{
    static Device d;
    return d;
}

void runFind(benchmark::State& state, bool mapped, bool cold)
{
    Device& d = device();
    // Room for every page of the table (6.8 MB), so that warm lookups hit.
    BlockCacheHandle cache = BlockCache::create(16384);
    FsrTable table(cache);
    if (!(mapped ? table.openMapped(u"\\t.fsr") : table.openCached(u"\\maps\\t.fsr"))) {
        state.SkipWithError("cannot open the table");
        return;
    }
    std::uint32_t k = 0;
    std::int64_t misses = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            cache->lru().clear();
            state.ResumeTiming();
        }
        const std::vector<std::uint8_t>& key = d.keys[k];
        const FsrCursorHolder hit = table.find({ key.data(), std::uint32_t(key.size()) }, false);
        misses += !hit.valid();
        benchmark::DoNotOptimize(hit.current());
        k = (k + 1) % kKeys;
    }
    if (misses)
        state.SkipWithError("a key was not found");
}

void BM_FindWarmMapped(benchmark::State& state) { runFind(state, true, false); }
void BM_FindColdMapped(benchmark::State& state) { runFind(state, true, true); }
void BM_FindWarmContainer(benchmark::State& state) { runFind(state, false, false); }
void BM_FindColdContainer(benchmark::State& state) { runFind(state, false, true); }
BENCHMARK(BM_FindWarmMapped);
BENCHMARK(BM_FindColdMapped);
BENCHMARK(BM_FindWarmContainer);
BENCHMARK(BM_FindColdContainer);

// recordAt(0) and next over the whole table; items are records.
void BM_ScanMapped(benchmark::State& state)
{
    device();
    FsrTable table(BlockCache::create(4096));
    if (!table.openMapped(u"\\t.fsr")) {
        state.SkipWithError("cannot open the table");
        return;
    }
    for (auto _ : state) {
        std::uint32_t n = 0;
        for (FsrCursor c = table.recordAt(0); c.valid(); c.next())
            n += c.current()[64];
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_ScanMapped)->Unit(benchmark::kMillisecond);

} // namespace
