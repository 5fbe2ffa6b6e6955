// Costs of table lookups: find of random existing keys, warm and cold, over a
// memory-mapped file and through a container, the same lookups with
// std::lower_bound over the records sorted in memory (the floor a table
// lookup is held against), and a walk over every record.
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/tables/fsrtable.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

// Every call of the global operator new in this program is counted, so that
// the warm lookups can show that they allocate nothing.
namespace {
std::atomic<long> newCalls { 0 };
}

void* operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    std::abort();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr std::uint32_t kRecords = 100000;
constexpr std::uint32_t kKeys = 4096;

// The device root: \t.fsr (100,000 records of a Text64 name and a UInt32, in
// 8192-byte pages) as a plain file, and the same table in \maps\maps.sfs,
// mounted at \maps. Keys: random existing names, laid out like records.
// Records: the table's records in memory, in table order.
struct Device {
    testsupport::TempDeviceRoot root;
    SfsMountTable mounts;
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<std::uint8_t> records;
    std::uint32_t recordSize = 0;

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

        recordSize = w.columns().recordBytes();
        const FieldComparator& cmp = collation::exactComparator(gentable::kFsrCollation, FieldType::Text64);
        std::vector<std::vector<std::uint8_t>> sorted(kRecords);
        for (std::uint32_t i = 0; i < kRecords; ++i)
            testsupport::encodeRecord(w.columns(), { nameOf(i), std::int64_t(i) }, recordSize, sorted[i]);
        std::stable_sort(sorted.begin(), sorted.end(), [&cmp](const auto& a, const auto& b) {
            return cmp.compare({ a.data(), 64 }, { b.data(), 64 }) < 0;
        });
        for (const std::vector<std::uint8_t>& r : sorted)
            records.insert(records.end(), r.begin(), r.end());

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

// True when `hit` stands on a record whose name is the key's.
bool foundKey(const FsrCursorHolder& hit, const std::vector<std::uint8_t>& key)
{
    return hit.valid() && std::memcmp(hit.current(), key.data(), 64) == 0;
}

// Warm lookups time each find with the clock of the benchmark; cold ones
// empty the cache before each find and time the find alone. Allocations are
// counted per find.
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
    for (const std::vector<std::uint8_t>& key : d.keys) {
        if (!foundKey(table.find({ key.data(), std::uint32_t(key.size()) }, false), key)) {
            state.SkipWithError("a key was not found");
            return;
        }
    }
    std::uint32_t k = 0;
    std::int64_t misses = 0;
    const long before = newCalls.load(std::memory_order_relaxed);
    for (auto _ : state) {
        const std::vector<std::uint8_t>& key = d.keys[k];
        if (cold) {
            cache->lru().clear();
            const auto start = std::chrono::steady_clock::now();
            const FsrCursorHolder hit = table.find({ key.data(), std::uint32_t(key.size()) }, false);
            const auto stop = std::chrono::steady_clock::now();
            misses += !hit.valid();
            benchmark::DoNotOptimize(hit.current());
            state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        } else {
            const FsrCursorHolder hit = table.find({ key.data(), std::uint32_t(key.size()) }, false);
            misses += !hit.valid();
            benchmark::DoNotOptimize(hit.current());
        }
        k = (k + 1) % kKeys;
    }
    const long allocations = newCalls.load(std::memory_order_relaxed) - before;
    if (!cold)
        state.counters["allocs_per_find"] = double(allocations) / double(state.iterations());
    if (misses)
        state.SkipWithError("a key was not found");
}

void BM_FindWarmMapped(benchmark::State& state) { runFind(state, true, false); }
void BM_FindColdMapped(benchmark::State& state) { runFind(state, true, true); }
void BM_FindWarmContainer(benchmark::State& state) { runFind(state, false, false); }
void BM_FindColdContainer(benchmark::State& state) { runFind(state, false, true); }
BENCHMARK(BM_FindWarmMapped);
BENCHMARK(BM_FindColdMapped)->UseManualTime();
BENCHMARK(BM_FindWarmContainer);
BENCHMARK(BM_FindColdContainer)->UseManualTime();

// std::lower_bound over the records in memory with the tables' comparator of
// the name column, and with a plain byte comparison.
template <bool Collation> void BM_LowerBoundInMemory(benchmark::State& state)
{
    Device& d = device();
    const FieldComparator& cmp = collation::exactComparator(gentable::kFsrCollation, FieldType::Text64);
    const std::uint32_t size = d.recordSize;
    std::vector<std::uint32_t> order(kRecords);
    for (std::uint32_t i = 0; i < kRecords; ++i)
        order[i] = i;
    auto less = [&](std::uint32_t record, const std::vector<std::uint8_t>* key) {
        const std::uint8_t* r = d.records.data() + std::size_t(record) * size;
        if constexpr (Collation)
            return cmp.compare({ key->data(), 64 }, { r, 64 }) > 0;
        else
            return std::memcmp(r, key->data(), 64) < 0;
    };
    auto lookup = [&](const std::vector<std::uint8_t>& key) -> const std::uint8_t* {
        const auto it = std::lower_bound(order.begin(), order.end(), &key, less);
        return it == order.end() ? nullptr : d.records.data() + std::size_t(*it) * size;
    };
    for (const std::vector<std::uint8_t>& key : d.keys) {
        const std::uint8_t* r = lookup(key);
        if (!r || std::memcmp(r, key.data(), 64) != 0) {
            state.SkipWithError("a key was not found");
            return;
        }
    }
    std::uint32_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(d.keys[k]));
        k = (k + 1) % kKeys;
    }
}
BENCHMARK(BM_LowerBoundInMemory<true>)->Name("BM_LowerBoundInMemory/collation");
BENCHMARK(BM_LowerBoundInMemory<false>)->Name("BM_LowerBoundInMemory/bytes");

// recordAt(0) and next over the whole table; items are records.
void BM_ScanMapped(benchmark::State& state)
{
    device();
    FsrTable table(BlockCache::create(4096));
    if (!table.openMapped(u"\\t.fsr")) {
        state.SkipWithError("cannot open the table");
        return;
    }
    std::uint32_t records = 0;
    for (FsrCursor c = table.recordAt(0); c.valid(); c.next())
        ++records;
    if (records != kRecords) {
        state.SkipWithError("the walk did not reach every record");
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
