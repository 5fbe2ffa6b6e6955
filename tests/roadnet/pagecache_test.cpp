// The page cache: reuse order, hash chains, reads past the end, read retries
// on the virtual clock, and allocation failures.
#include "roadnet/pagecache.h"

#include "tests/foundation/allocfail.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/roadnet/failingfilestream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using testsupport::FailingFileStream;

// Drives PageCache over a stream that counts its reads and can be told to fail the next ones.
// Pages are filled with their own number, so a byte of a returned page shows which page was really
// loaded, while the read count tells a hit from a load. A test attaches the stream, sets a
// capacity and then asks for pages. Where reads are to fail, a second thread does the asking,
// because the cache waits between tries until the test moves the clock.
constexpr std::uint32_t kPageSize = 64;

// A file of `pages` pages whose bytes all hold their page number (low byte).
std::vector<std::uint8_t> pagedBytes(std::uint32_t pages, std::uint32_t extra = 0)
{
    std::vector<std::uint8_t> bytes(pages * kPageSize + extra);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i / kPageSize);
    return bytes;
}

std::vector<std::uint16_t> cachedPages(const PageCache& cache)
{
    // forEachPage goes from the most recently used page to the oldest, so the last number is the
    // page that would give way next.
    std::vector<std::uint16_t> numbers;
    cache.forEachPage([&](const CachePage& p) { numbers.push_back(p.m_number); });
    return numbers;
}

struct LruCase {
    const char* name;
    std::uint16_t capacity;
    std::vector<std::uint16_t> requests;
    std::vector<std::uint16_t> kept; // most recent first
    int reads;
};

TEST(PageCache, ReuseOrder)
{
    // In the first case the second request for 1 is a hit that moves page 1 to the front, so page
    // 4 displaces page 2 and four reads serve five requests. In the second, 261 is 256 + 5: both
    // pages hold the byte 5, and only m_number tells them apart.
    const LruCase cases[] = {
        { "least recent page goes", 3, { 1, 2, 3, 1, 4 }, { 4, 1, 3 }, 4 },
        { "one bucket, two pages", 3, { 5, 261, 5, 261 }, { 261, 5 }, 2 },
        { "capacity 0 keeps one page", 0, { 1, 2, 3 }, { 3 }, 3 },
        { "most recent asked again", 2, { 7, 7, 7 }, { 7 }, 1 },
    };
    for (const LruCase& c : cases) {
        // 300 pages, so that page 261 exists. The plain pointer is kept for the read counter; the
        // test never deletes the stream and uses it only while the cache lives.
        auto* file = new FailingFileStream(pagedBytes(300), 0);
        PageCache cache(kPageSize, false);
        cache.setReadOnly(true);
        cache.attach(file);
        cache.setCapacity(c.capacity);
        for (std::uint16_t n : c.requests) {
            CachePage* page = cache.getPage(n);
            ASSERT_NE(page, nullptr) << c.name;
            EXPECT_EQ(page->m_number, n);
            EXPECT_EQ(*page->dataAt(10), std::uint8_t(n)) << c.name;
        }
        EXPECT_EQ(cachedPages(cache), c.kept) << c.name;
        EXPECT_EQ(file->reads(), c.reads) << c.name;
    }
}

TEST(PageCache, PageBeyondTheFileIsNotRead)
{
    auto* file = new FailingFileStream(pagedBytes(4), 0);
    PageCache cache(kPageSize, false);
    cache.attach(file);
    cache.setCapacity(1);
    // Pages 0 to 3 fill the 256 bytes. Page 4 would start exactly at the end, so it is refused
    // before any read.
    EXPECT_EQ(cache.getPage(4), nullptr);
    EXPECT_EQ(cache.getPage(9), nullptr);
    EXPECT_EQ(file->reads(), 0);
    EXPECT_EQ(cache.fileSize(), 4 * kPageSize);
    ASSERT_NE(cache.getPage(3), nullptr);
    EXPECT_EQ(cache.pageCount(), 1U); // the page left without a number was reused
}

TEST(PageCache, ShortLastPageIsFilledWithZeros)
{
    testsupport::MessageBoxCapture boxes;
    PageCache cache(kPageSize, false);
    // 2 × 64 + 20 = 148 bytes: page 2 starts at byte 128 and has real data only in its bytes 0 to
    // 19.
    cache.attach(new FailingFileStream(pagedBytes(2, 20), 0));
    cache.setCapacity(2);
    CachePage* page = cache.getPage(2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(*page->dataAt(19), 2);
    EXPECT_EQ(*page->dataAt(20), 0);
    EXPECT_EQ(*page->dataAt(63), 0);
    EXPECT_TRUE(boxes.calls().empty());
}

// Runs getPage on a thread of its own while the virtual clock is advanced.
// Each pause follows a read, so the clock moves only once the reader has read
// again and waits.
CachePage* getPageOnClock(PageCache& cache, std::uint16_t n, testsupport::VirtualClock& clock,
    const FailingFileStream& file, int waits)
{
    CachePage* result = nullptr;
    // Taken before the thread starts; otherwise its first read could already be in the count, and
    // the loop would wait for one read too many.
    const int readsBefore = file.reads();
    std::thread reader([&] { result = cache.getPage(n); });
    for (int i = 0; i < waits; ++i) {
        // With one read made earlier, the rounds wait for counts 2, 3 and 4. Without this check a
        // waiter left from the previous pause could let the clock move too early.
        testsupport::waitUntil([&] { return file.reads() >= readsBefore + i + 1; });
        EXPECT_TRUE(clock.waitForTimedWaiters(1));
        clock.advance(1000);
    }
    // Only after the join may result be read, since the other thread writes it.
    reader.join();
    return result;
}

TEST(PageCache, ReadRetries)
{
    testsupport::VirtualClock clock;
    testsupport::MessageBoxCapture boxes;
    auto* file = new FailingFileStream(pagedBytes(3), 2);
    PageCache cache(kPageSize, false);
    cache.attach(file);
    cache.setCapacity(2);
    // The first two reads fail, each followed by a pause of 1000 ms, and the third succeeds: three
    // reads, 2000 ms and no message box.
    CachePage* page = getPageOnClock(cache, 1, clock, *file, 2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(*page->dataAt(0), 1);
    EXPECT_EQ(clock.nowMs(), 2000U);
    EXPECT_EQ(file->reads(), 3);
    EXPECT_TRUE(boxes.calls().empty());
}

TEST(PageCache, ThreeFailedReadsGiveNoPage)
{
    testsupport::VirtualClock clock;
    testsupport::MessageBoxCapture boxes;
    auto* file = new FailingFileStream(pagedBytes(3), 0);
    PageCache cache(kPageSize, false);
    cache.attach(file);
    // With room for a single page, the request for page 2 has to take the buffer of page 0.
    cache.setCapacity(1);
    ASSERT_NE(cache.getPage(0), nullptr);
    file->setFailingReads(3);
    // The third failure is followed by a pause too, hence three waits and 3000 ms before the null
    // comes back.
    EXPECT_EQ(getPageOnClock(cache, 2, clock, *file, 3), nullptr);
    EXPECT_EQ(clock.nowMs(), 3000U);
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].text, u"ERROR: Reading data failed");
    EXPECT_EQ(calls[0].caption, u"Routing");
    EXPECT_EQ(calls[0].type, MB_ICONHAND | MB_SETFOREGROUND);
    // The buffer that held page 0 holds no page now: page 0 is read again,
    // and page 2 is not served from the failed reads.
    EXPECT_EQ(cachedPages(cache), std::vector<std::uint16_t> { 0xFFFF });
    CachePage* again = cache.getPage(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again->dataAt(0), 0);
    // One read for page 0, three failed ones for page 2, and one more for page 0.
    EXPECT_EQ(file->reads(), 5);
}

TEST(PageCache, FailedAllocationsAreNotCounted)
{
    testsupport::MessageBoxCapture boxes;
    PageCache cache(kPageSize, false);
    cache.attach(new FailingFileStream(pagedBytes(8), 0));
    cache.setCapacity(4);
    // The cache is still empty, so there is no older page to fall back on: the caller gets null
    // and the user a message.
    allocfail::failNextNothrowNew();
    EXPECT_EQ(cache.getPage(0), nullptr);
    ASSERT_EQ(boxes.calls().size(), 1U);
    EXPECT_EQ(boxes.calls()[0].text, u"No Memory");
    EXPECT_EQ(boxes.calls()[0].caption, u"Error");
    EXPECT_EQ(cache.pageCount(), 0U);

    ASSERT_NE(cache.getPage(1), nullptr);
    // This time page 1 is there to be reused, so the request succeeds and the count stays at 1
    // although the capacity is 4.
    allocfail::failNextNothrowNew();
    ASSERT_NE(cache.getPage(2), nullptr); // the least recent page is reused
    EXPECT_EQ(cache.pageCount(), 1U);
    ASSERT_NE(cache.getPage(3), nullptr);
    EXPECT_EQ(cache.pageCount(), 2U);
    // Pages 3 and 2 are held at this point; shrinking drops the older one.
    cache.shrinkTo(1);
    EXPECT_EQ(cache.pageCount(), 1U);
    EXPECT_EQ(cachedPages(cache), std::vector<std::uint16_t> { 3 });
}

} // namespace
