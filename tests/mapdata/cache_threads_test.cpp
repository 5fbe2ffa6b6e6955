/*
 * Several threads share one LRU of page blocks here, and each read is checked against the bytes
 * its own file should hold. The first test goes through a BlockCache, with two files in an SFS
 * container and one mapped file; the second drives FakeFile directly, whose counters must balance.
 * Budgets are smaller than the data, so loads keep pushing blocks out. The threads report through
 * atomics, and the expectations follow the joins.
 */
#include "mapdata/cache/blockcache.h"
#include "tests/mapdata/cachefixture.h"

#include "mapdata/cache/bufferedfile.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/plainfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/files/fileapi.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CacheThreads, ThreeReadersShareOneBlockCache)
{
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    platform::cesfs::registerModule();
    SfsMountTable mounts;
    constexpr std::uint32_t kPages = 12;
    std::string container[2];
    testsupport::SfsWriter w;
    // The seeds give c0.dat the bytes 'a' to 'l' and c1.dat 'k' to 'v'. The same page number
    // always differs by 10 between them, so a page taken from the wrong file shows up.
    for (char seed : { 'a', 'k' }) {
        std::string s;
        for (std::uint32_t p = 0; p < kPages; ++p)
            s += pageBytes(p, seed);
        w.add(seed == 'a' ? "c0.dat" : "c1.dat", s);
    }
    std::string data;
    ASSERT_TRUE(w.build(data));
    ASSERT_TRUE(root.writeFile(u"\\maps\\maps.sfs", data));
    ASSERT_TRUE(SfsLibrary::open(mounts, u"\\maps\\maps.sfs"));
    {
        std::string s;
        for (std::uint32_t p = 0; p < kPages; ++p)
            s += pageBytes(p, 'K');
        ASSERT_TRUE(root.writeFile(u"\\maps\\m.dat", s));
    }

    // A budget of four read-through pages keeps the readers evicting each other.
    BlockCacheHandle cache = BlockCache::create(32);
    struct Reader {
        const char16_t* path;
        bool mapped;
        char seed;
    };
    const Reader readers[] = { { u"\\maps\\c0.dat", false, 'a' }, { u"\\maps\\c1.dat", false, 'k' },
        { u"\\maps\\m.dat", true, 'K' } };
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (const Reader& r : readers) {
        // Each thread copies its reader; cache and mismatches are captured by reference and must
        // outlive the joins.
        threads.emplace_back([&, r] {
            for (int round = 0; round < 20; ++round) {
                CachedFileHandle file;
                if (r.mapped)
                    cache->openMapped(file, 0, r.path, 2, 0, 1, kPage);
                else
                    cache->openCached(file, 0, r.path, 2, 0, 1, kPage);
                if (!file) {
                    ++mismatches;
                    return;
                }
                PageCursor cursor(file, 0);
                for (std::uint32_t i = 0; i < kPages; ++i) {
                    // 5 and 12 have no common factor, so twelve steps visit each page once: round
                    // 0 reads 0, 5, 10, 3, 8, 1 and so on. The round shifts the start.
                    const std::uint32_t page = (i * 5 + static_cast<std::uint32_t>(round)) % kPages;
                    if (!cursor.seek(page, false) || cursor.data()[0] != static_cast<BYTE>(r.seed + page)
                        || cursor.data()[kPage - 1] != static_cast<BYTE>(r.seed + page))
                        ++mismatches;
                }
                // The cursor is reset while its file is still open, then the file is closed.
                cursor.reset();
                cache->closeFile(file);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(cache->lru().usedBytes(), 32u * 1024);
    EXPECT_TRUE(boxes.calls().empty());
    cache->clear();
    SfsLibrary::close(mounts);
    SfsLibrary::resetForTests();
    platform::cesfs::resetForTests();
}

// Hits run without the LRU's lock while another thread's loads evict: every
// reader sees its own page's bytes, no block is given back while a reader
// holds it, and every loaded block is given back once.
TEST(CacheThreads, ReadersHitWhileAnotherThreadEvicts)
{
    // Four readers with two pages each can fill 8 of the 12 pages, which leaves 4 for the 64 pages
    // of churn.
    LruCache lru(12 * kPage);
    constexpr std::uint32_t kReaderPages = 2;
    // Declared after lru, so the files are destroyed first: their destructors still call
    // forgetBlocks.
    std::vector<std::unique_ptr<FakeFile>> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(std::make_unique<FakeFile>(&lru, u"reader", kReaderPages));
    FakeFile churn(&lru, u"churn", 64);
    std::atomic<int> mismatches { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (auto& f : files) {
        FakeFile* file = f.get();
        threads.emplace_back([&, file] {
            for (int round = 0; round < 4000; ++round) {
                const std::uint32_t page = std::uint32_t(round) % kReaderPages;
                PageHandle h = file->getPage(page);
                if (!h || !h->data || h->data[0] != page || h->data[kPage - 1] != page)
                    ++mismatches;
            }
        });
    }
    threads.emplace_back([&] {
        // At least 200 loads run even if the readers finish early, so each of the 64 pages comes
        // round three times or more.
        for (std::uint32_t i = 0; !stop.load() || i < 200; ++i) {
            PageHandle h = churn.getPage(i % 64);
            if (!h || h->data[0] != (i % 64))
                ++mismatches;
        }
    });
    // Only the readers are joined here. The churn thread, last in the vector, ends only after stop
    // is set, so joining it in this loop would hang.
    for (std::size_t t = 0; t < 4; ++t)
        threads[t].join();
    stop = true;
    threads.back().join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(lru.usedBytes(), 12 * kPage);
    // Blocks still cached count as loaded but not released; they must go before the counters are
    // compared.
    lru.clear();
    EXPECT_EQ(churn.loads, churn.releases);
    for (auto& f : files)
        EXPECT_EQ(f->loads, f->releases);
}

} // namespace
