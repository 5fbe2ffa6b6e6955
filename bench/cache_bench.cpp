// Costs of the block cache's hot paths: LRU lookups, page cursor walks inside
// a mapped block and over resident pages, misses on mapped and read-through
// files, and one to four readers sharing one cache.
#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/modules/cesfs.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 8192;

// A file whose blocks are slices of one buffer, so that only the LRU is timed.
class BufferFile final : public CachedFile {
public:
    BufferFile(LruCache* lru, std::uint32_t pages)
        : CachedFile(lru, u"buffer", kPage)
        , m_bytes(std::size_t { pages } * kPage)
    {
        m_blockBytes = kPage;
        m_pageCount = pages;
        m_open = true;
    }
    ~BufferFile() override { close(); }
    BYTE* loadBlock(std::uint32_t page) override { return m_bytes.data() + std::size_t { page } * kPage; }
    void releaseBlock(BYTE*, std::uint32_t) override { }
    void close() override
    {
        forgetBlocks();
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    PageHandle getPage(std::uint32_t page) override { return lookup(page); }

private:
    std::vector<BYTE> m_bytes;
};

// The device root: \m0.dat and \m1.dat (64 pages each) as plain files, and
// \maps\maps.sfs with c0.dat to c3.dat (64 pages each), mounted at \maps.
struct Device {
    testsupport::TempDeviceRoot root;
    SfsMountTable mounts;
    Device()
    {
        platform::cesfs::registerModule();
        const std::string pages(64 * kPage, 'm');
        root.writeFile(u"\\m0.dat", pages);
        root.writeFile(u"\\m1.dat", pages);
        testsupport::SfsWriter w;
        w.add("c0.dat", pages);
        w.add("c1.dat", pages);
        w.add("c2.dat", pages);
        w.add("c3.dat", pages);
        root.makeDir(u"\\maps");
        w.write(root.hostPath(u"\\maps\\maps.sfs"));
        if (!SfsLibrary::open(mounts, u"\\maps\\maps.sfs")) {
            std::fprintf(stderr, "cannot mount \\maps\\maps.sfs\n");
            std::abort();
        }
    }
};

Device& device()
{
    static Device d;
    return d;
}

void BM_LruGetNewest(benchmark::State& state)
{
    LruCache lru(64 * kPage);
    BufferFile file(&lru, 64);
    const PageKey key { &file, 7 };
    if (lru.get(key)->data != file.loadBlock(7)) {
        state.SkipWithError("the lookup gave another block");
        return;
    }
    for (auto _ : state) {
        PageHandle h = lru.get(key);
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(BM_LruGetNewest);

// Cycling through 64 resident pages: every lookup finds an older entry and
// moves it to the front.
void BM_LruGetOlderOf64(benchmark::State& state)
{
    LruCache lru(64 * kPage);
    BufferFile file(&lru, 64);
    for (std::uint32_t p = 0; p < 64; ++p) {
        if (lru.get(PageKey { &file, p })->data != file.loadBlock(p)) {
            state.SkipWithError("a lookup gave another block");
            return;
        }
    }
    std::uint32_t page = 0;
    for (auto _ : state) {
        PageHandle h = lru.get(PageKey { &file, page });
        benchmark::DoNotOptimize(h.get());
        page = (page + 1) & 63;
    }
}
BENCHMARK(BM_LruGetOlderOf64);

// All pages of a mapped file, one seek each: the whole file is one block, so
// after the first seek the cursor only moves its pointer inside that block
// and never reaches the LRU.
void BM_SeekWithinMappedBlock(benchmark::State& state)
{
    device();
    BlockCacheHandle cache = BlockCache::create(4096);
    CachedFileHandle file;
    cache->openMapped(file, 0, u"\\m0.dat", 2, 0, 1, kPage);
    if (!file) {
        state.SkipWithError("cannot open the file");
        return;
    }
    PageCursor cursor(file, 0);
    const std::uint32_t pages = file->pageCount();
    if (pages != 64 || !cursor.seek(pages - 1, false) || cursor.data()[0] != 'm') {
        state.SkipWithError("the walk does not reach the last page");
        return;
    }
    std::uint32_t page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = page + 1 == pages ? 0 : page + 1;
    }
}
BENCHMARK(BM_SeekWithinMappedBlock);

// A read-through file whose 64 pages are all resident, one seek per page: each
// seek is a hit in the LRU.
void BM_SeekCachedHit(benchmark::State& state)
{
    device();
    BlockCacheHandle cache = BlockCache::create(4096);
    CachedFileHandle file;
    cache->openCached(file, 0, u"\\maps\\c0.dat", 2, 0, 1, kPage);
    if (!file) {
        state.SkipWithError("cannot open the file");
        return;
    }
    PageCursor cursor(file, 0);
    for (std::uint32_t p = 0; p < 64; ++p) {
        if (!cursor.seek(p, false) || cursor.data()[0] != 'm') {
            state.SkipWithError("cannot read a page");
            return;
        }
    }
    const std::uint32_t used = cache->lru().usedBytes();
    std::uint32_t page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = (page + 1) & 63;
    }
    if (cache->lru().usedBytes() != used)
        state.SkipWithError("a seek loaded a page");
}
BENCHMARK(BM_SeekCachedHit);

// A budget for one view and two mapped files read alternately: every lookup
// maps one view and unmaps the other.
void BM_MappedMiss(benchmark::State& state)
{
    device();
    LruCache lru(12);
    MemMappedFile a(&lru, u"\\m0.dat", 1, kPage);
    MemMappedFile b(&lru, u"\\m1.dat", 1, kPage);
    MemMappedFile* files[] = { &a, &b };
    for (MemMappedFile* f : files) {
        if (!f->getPage(0)) { // one view at a time: the handle goes before the next file maps
            state.SkipWithError("cannot map the files");
            return;
        }
    }
    unsigned i = 0;
    for (auto _ : state) {
        PageHandle h = files[i]->getPage(0);
        benchmark::DoNotOptimize(h.get());
        i ^= 1;
    }
}
BENCHMARK(BM_MappedMiss);

// 8192-byte pages read through a container, walked in a cycle larger than the
// budget: every seek loads a page and evicts the oldest.
void BM_ContainerMiss(benchmark::State& state)
{
    device();
    BlockCacheHandle cache = BlockCache::create(256); // 32 of the 64 pages
    CachedFileHandle file;
    cache->openCached(file, 0, u"\\maps\\c0.dat", 2, 0, 1, kPage);
    if (!file) {
        state.SkipWithError("cannot open the file");
        return;
    }
    PageCursor cursor(file, 0);
    if (cursor.data() == nullptr || cursor.data()[0] != 'm') {
        state.SkipWithError("cannot read a page");
        return;
    }
    std::uint32_t page = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = (page + 1) & 63;
    }
}
BENCHMARK(BM_ContainerMiss);

// One to four threads, each walking the 64 resident pages of its own
// read-through file through one shared cache that holds all four: every seek
// is a hit. Each thread warms its pages first and times its own walk; the
// counters give the mean latency of a hit per thread and the hits per second
// of all threads together (Google Benchmark's own time per iteration divides
// by the iterations of every thread and says neither). On a busy machine a
// thread also waits for its core: the processor time of a hit per thread
// shows what the threads cost each other without that.
void BM_SharedCacheHits(benchmark::State& state)
{
    device();
    static BlockCacheHandle cache = BlockCache::create(4096);
    static const char16_t* const paths[]
        = { u"\\maps\\c0.dat", u"\\maps\\c1.dat", u"\\maps\\c2.dat", u"\\maps\\c3.dat" };
    CachedFileHandle file;
    cache->openCached(file, 0, paths[state.thread_index() % 4], 2, 0, 1, kPage);
    if (!file) {
        state.SkipWithError("cannot open the file");
        return;
    }
    PageCursor cursor(file, 0);
    for (std::uint32_t p = 0; p < 64; ++p) {
        if (!cursor.seek(p, false) || cursor.data()[0] != 'm') {
            state.SkipWithError("cannot read a page");
            return;
        }
    }
    std::uint32_t page = 0;
    std::chrono::steady_clock::time_point start;
    timespec cpuStart {};
    bool started = false;
    for (auto _ : state) {
        if (!started) {
            start = std::chrono::steady_clock::now();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
            started = true;
        }
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = (page + 1) & 63;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec cpuStop {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStop);
    const double cpuSeconds
        = double(cpuStop.tv_sec - cpuStart.tv_sec) + double(cpuStop.tv_nsec - cpuStart.tv_nsec) * 1e-9;
    const double hits = double(state.iterations());
    state.counters["cpu_ns_per_hit"]
        = benchmark::Counter(cpuSeconds * 1e9 / hits, benchmark::Counter::kAvgThreads);
    state.counters["ns_per_hit"] = benchmark::Counter(seconds * 1e9 / hits, benchmark::Counter::kAvgThreads);
    state.counters["hits_per_s"] = benchmark::Counter(hits / seconds); // summed over the threads
    cursor.reset();
    cache->closeFile(file);
}
BENCHMARK(BM_SharedCacheHits)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace
