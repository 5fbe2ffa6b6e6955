// Road-network records: decoding every link of a page, the page cache on a
// hit and on a miss that reuses a page, and recordAt through each store kind
// on a page already held.
#include "roadnet/pagestore.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/failingfilestream.h"
#include "testsupport/roadnet/roadlevelwriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kPageSize = 4096;

// Builds a square grid of 60 × 60 crossings, each joined to its right and upper neighbour, which
// gives 7080 roads with segment ids from 1 up.
testsupport::WrittenLevel gridLevel()
{
    testsupport::RoadLevelWriter w;
    w.pageSize = kPageSize;
    constexpr int kSide = 60;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            w.addCrossing(10.0F + float(x) * 0.001F, 50.0F + float(y) * 0.001F);
    std::uint32_t segment = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Relies on the crossings having been added row by row: x = 5, y = 2 is crossing 125,
            // with 126 to its right and 185 above it.
            const std::uint32_t c = std::uint32_t(y * kSide + x);
            // Without this check the last crossing of a row would be joined to the first of the
            // next, 59 to 60.
            if (x + 1 < kSide)
                w.addRoad(c, c + 1, 120, segment++);
            if (y + 1 < kSide)
                w.addRoad(c, c + kSide, 80, segment++, 24);
        }
    return w.write();
}

// Built on first use and kept until the program ends, so pointers into its bytes stay valid across
// benchmarks.
const testsupport::WrittenLevel& level()
{
    static const testsupport::WrittenLevel written = gridLevel();
    return written;
}

void BM_DecodePageLinks(benchmark::State& state)
{
    const std::uint8_t* page = level().level.data();
    std::uint64_t links = 0;
    for (auto _ : state) {
        PagePosition at { 0, 0 };
        std::uint32_t sum = 0;
        // Walks the records of page 0 and stops once nextRecord leads to another page, since the
        // pointer base is that of page 0 only.
        while (at.page == 0) {
            // The record gets the bytes left in its page as its limit: at offset 100 that is 3996.
            const CrossingRecord r { page + at.offset, kPageSize - at.offset };
            for (std::uint32_t i = 0; i < linkCount(r); ++i) {
                const PagePosition t = linkTarget(r, i);
                sum += t.page + t.offset + linkLength(r, i) + roadType(r, i) + directionCode(r, i)
                    + reverseIndex(r, i) + segmentId(r, i);
                ++links;
            }
            at = nextRecord(r, at, kPageSize);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Rate and invert together give seconds per link: 1,000,000 links in 0.005 s come out as 5e-9,
    // or 5 ns.
    state.counters["ns/link"]
        = benchmark::Counter(double(links), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodePageLinks);

void BM_GetPageHit(benchmark::State& state)
{
    PageCache cache(kPageSize, false);
    cache.attach(new testsupport::FailingFileStream(level().level, 0));
    // Room for both pages, which are fetched before the timed loop, so switching between 0 and 1
    // there finds them held.
    cache.setCapacity(4);
    (void)cache.getPage(1);
    (void)cache.getPage(0);
    std::uint16_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getPage(n));
        n ^= 1;
    }
}
BENCHMARK(BM_GetPageHit);

void BM_GetPageMissReuse(benchmark::State& state)
{
    PageCache cache(kPageSize, false);
    cache.attach(new testsupport::FailingFileStream(level().level, 0));
    // With room for one page, alternating between 0 and 1 makes each request push out the page
    // that the next one needs.
    cache.setCapacity(1);
    std::uint16_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getPage(n));
        n ^= 1;
    }
}
BENCHMARK(BM_GetPageMissReuse);

template <class Store> void BM_RecordAt(benchmark::State& state)
{
    // Declared before the store so that it is destroyed after it, and the level file outlives the
    // store reading it.
    testsupport::TempDeviceRoot root;
    const testsupport::WrittenLevel& written = level();
    (void)root.writeFile(u"\\level.dat", std::string(written.level.begin(), written.level.end()));
    LevelOpenArgs args;
    args.levelFile = u"\\level.dat";
    // No index file is written here, so the benchmark needs a store that opens without one; a
    // failed open ends in a skip.
    args.indexFile = u"\\level.idx";
    args.crossingCount = written.crossings;
    args.endPosition = written.last;
    args.box = written.box;
    args.pageSize = kPageSize;
    Store store(EngineLinkPtr {});
    if (!store.open(args)) {
        state.SkipWithError("open failed");
        return;
    }
    store.setCacheSize(64);
    const PagePosition at = written.where[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(store.recordAt(at));
}
BENCHMARK(BM_RecordAt<LockedPageStore>);
BENCHMARK(BM_RecordAt<SepPageStore>);
BENCHMARK(BM_RecordAt<MappedPageStore>);

} // namespace
