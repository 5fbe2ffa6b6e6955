// Costs of the block cache's hot paths: LRU lookups, page cursor walks, misses
// on mapped and read-through files, and three readers sharing one cache.
#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/modules/cesfs.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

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
// \maps\maps.sfs with c0.dat to c2.dat (64 pages each), mounted at \maps.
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
    benchmark::DoNotOptimize(lru.get(key));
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
    for (std::uint32_t p = 0; p < 64; ++p)
        benchmark::DoNotOptimize(lru.get(PageKey { &file, p }));
    std::uint32_t page = 0;
    for (auto _ : state) {
        PageHandle h = lru.get(PageKey { &file, page });
        benchmark::DoNotOptimize(h.get());
        page = (page + 1) & 63;
    }
}
BENCHMARK(BM_LruGetOlderOf64);

// All pages of a mapped file, one seek each; only the first touches the LRU.
void BM_SeekMappedWalk(benchmark::State& state)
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
    std::uint32_t page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = page + 1 == pages ? 0 : page + 1;
    }
}
BENCHMARK(BM_SeekMappedWalk);

// A budget for one view and two mapped files read alternately: every lookup
// maps one view and unmaps the other.
void BM_MappedMiss(benchmark::State& state)
{
    device();
    LruCache lru(12);
    MemMappedFile a(&lru, u"\\m0.dat", 1, kPage);
    MemMappedFile b(&lru, u"\\m1.dat", 1, kPage);
    MemMappedFile* files[] = { &a, &b };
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
    std::uint32_t page = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = (page + 1) & 63;
    }
}
BENCHMARK(BM_ContainerMiss);

// Three threads, each walking its own read-through file through one shared
// cache that holds all three.
void BM_ThreeReadersSharedCache(benchmark::State& state)
{
    device();
    static BlockCacheHandle cache = BlockCache::create(4096);
    static const char16_t* const paths[] = { u"\\maps\\c0.dat", u"\\maps\\c1.dat", u"\\maps\\c2.dat" };
    CachedFileHandle file;
    cache->openCached(file, 0, paths[state.thread_index() % 3], 2, 0, 1, kPage);
    if (!file) {
        state.SkipWithError("cannot open the file");
        return;
    }
    PageCursor cursor(file, 0);
    std::uint32_t page = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cursor.seek(page, false));
        page = (page + 1) & 63;
    }
}
BENCHMARK(BM_ThreeReadersSharedCache)->Threads(3);

} // namespace
