/*
 * Exercises the heap arena from outside: chunk rounding, separate regions for big blocks,
 * trimming, and what happens when the platform refuses memory. The tests look at the chunk size
 * behind a block, the arena's stats and the platform's virtual memory counters. The counters come
 * from the platform and not from one arena, so a test takes a snapshot before a step and compares
 * differences. Forced failures are platform state as well and must be disarmed before other code
 * allocates.
 */
#include "foundation/heap.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "testsupport/platform/messageboxcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kKB = 1024;

std::size_t pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Unit in which a mapping's reservation is rounded up: the allocation granularity plus 2 MB. With
// a granularity of 64 KB that is 65536 + 2097152 = 2162688 bytes.
std::size_t regionSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity + 0x200000;
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Builds the exact box text, since the tests compare whole strings. failureText(4879,
// ERROR_NOT_ENOUGH_MEMORY) ends in "Line: 4879", a line break and "Error: 8".
std::u16string failureText(int line, DWORD error)
{
    return u"Memory allocation failed!\nLine: " + widen(std::to_string(line)) + u"\nError: "
        + widen(std::to_string(error));
}

std::vector<std::u16string> texts(const testsupport::MessageBoxCapture& boxes)
{
    std::vector<std::u16string> out;
    for (const auto& call : boxes.calls())
        out.push_back(call.text);
    return out;
}

// Disarms the platform's forced failures however a test ends.
struct ForcedFailures {
    ~ForcedFailures()
    {
        platform::failVirtualAlloc(MEM_RESERVE, 0, 0);
        platform::failVirtualAlloc(MEM_COMMIT, 0, 0);
    }
};

// A chunk is the request plus 8 bytes, rounded up to 16, and at least 32. So 24 gives 32, 25 gives
// 33 and then 48, and 1000 gives exactly 1008.
TEST(HeapArena, RequestsBecomeAlignedChunks)
{
    struct Case {
        std::size_t request;
        std::size_t chunk;
    };
    const Case cases[] = {
        { 0, 32 },
        { 1, 32 },
        { 8, 32 },
        { 9, 32 },
        { 24, 32 },
        { 25, 48 },
        { 64, 80 },
        { 65, 80 },
        { 73, 96 },
        { 1000, 1008 },
        { 100000, 100016 },
    };
    HeapArena arena;
    for (const Case& c : cases) {
        void* a = arena.allocate(c.request);
        void* b = arena.allocate(c.request);
        ASSERT_NE(a, nullptr) << c.request;
        ASSERT_NE(b, nullptr) << c.request;
        EXPECT_NE(a, b) << c.request;
        EXPECT_EQ(HeapArena::chunkSize(a), c.chunk) << c.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u) << c.request;
        arena.release(a);
        arena.release(b);
    }
    // Releasing null must return quietly; the platform failure test releases whatever allocate
    // gave, null included.
    arena.release(nullptr);
#if !defined(TREKKO_ADDRESS_SANITIZER)
    // The program heap is such an arena outside AddressSanitizer builds.
    void* block = heapMalloc(0);
    EXPECT_EQ(HeapArena::chunkSize(block), 32u);
    heapFree(block);
#endif
}

// Sizes this large must be refused before any rounding: adding 23 to the largest size_t wraps to
// 22, which would round down to a 16-byte chunk. kMaxRequest itself is already too large, and the
// unchanged call counter shows that the platform was not asked.
TEST(HeapArena, RequestTooLargeFailsWithoutPlatformCall)
{
    HeapArena arena;
    const auto before = platform::virtualMemoryCounters();
    EXPECT_EQ(arena.allocate(HeapArena::kMaxRequest), nullptr);
    EXPECT_EQ(arena.allocate(~std::size_t(0)), nullptr);
    EXPECT_EQ(heapMalloc(4294967264u), nullptr);
    EXPECT_EQ(platform::virtualMemoryCounters().calls, before.calls);
}

TEST(HeapArena, BlocksOfQuarterMegabyteGetTheirOwnRegion)
{
    struct Case {
        std::size_t request;
        bool ownMapping;
    };
    // A chunk of 256 KB or more is mapped; one 16 bytes smaller comes from
    // the core.
    const Case cases[]
        = { { 256 * kKB, true }, { 256 * kKB - 23, true }, { 256 * kKB - 24, false }, { 5000 * kKB, true } };
    for (const Case& c : cases) {
        HeapArena arena;
        const auto before = platform::virtualMemoryCounters();
        void* block = arena.allocate(c.request);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, c.request);
        const auto during = platform::virtualMemoryCounters();
        EXPECT_EQ(arena.stats().mappings, c.ownMapping ? 1u : 0u) << c.request;
        arena.release(block);
        const auto after = platform::virtualMemoryCounters();
        if (c.ownMapping) {
            // For 256 KB the chunk is 262144 + 23 rounded down to 16, or 262160. Another 23 bytes
            // and the round-up to pages of 4096 give 65 pages, 266240 bytes.
            const std::size_t chunk = (c.request + 23) & ~std::size_t(15);
            const std::size_t committed = (chunk + 23 + pageSize() - 1) / pageSize() * pageSize();
            EXPECT_EQ(during.committedBytes - before.committedBytes, committed);
            // The committed size is rounded up to whole region units: with the 2162688-byte unit,
            // 5000 KB commits 5124096 bytes and reserves three units.
            EXPECT_EQ(during.reservedBytes - before.reservedBytes,
                (committed + regionSize() - 1) / regionSize() * regionSize());
            EXPECT_EQ(after.reservedBytes, before.reservedBytes) << c.request;
            EXPECT_EQ(after.committedBytes, before.committedBytes) << c.request;
            EXPECT_EQ(arena.stats().mappings, 0u);
            EXPECT_EQ(arena.stats().mappedBytes, 0u);
        } else {
            EXPECT_EQ(arena.stats().mappedBytes, 0u);
        }
    }
}

// Releasing the block that borders the top merges it into the top, which is then cut back if it
// has grown large. The 200 KB release triggers this; the 40 KB release leaves the memory
// committed.
TEST(HeapArena, LargeTopGivesWholePagesBack)
{
    struct Case {
        std::size_t request;
        bool trimmed;
    };
    // 40 KB freed into the top leaves it below 64 KB: nothing goes back.
    const Case cases[] = { { 200 * kKB, true }, { 40 * kKB, false } };
    for (const Case& c : cases) {
        HeapArena arena;
        void* low = arena.allocate(100);
        void* block = arena.allocate(c.request);
        ASSERT_NE(block, nullptr);
        const auto before = platform::virtualMemoryCounters();
        const std::size_t coreBefore = arena.stats().coreBytes;
        arena.release(block);
        const auto after = platform::virtualMemoryCounters();
        const std::size_t top = arena.stats().topSize;
        if (c.trimmed) {
            EXPECT_GT(top, 32u);
            // Only whole pages can be given back, so up to a page is left over the 32 bytes, and
            // the amount returned may fall short of the request by up to a page.
            EXPECT_LE(top, 32 + pageSize());
            EXPECT_EQ(before.committedBytes - after.committedBytes, coreBefore - arena.stats().coreBytes);
            EXPECT_GE(before.committedBytes - after.committedBytes, c.request - pageSize());
            EXPECT_EQ((before.committedBytes - after.committedBytes) % pageSize(), 0u);
        } else {
            EXPECT_GE(top, c.request);
            EXPECT_EQ(after.committedBytes, before.committedBytes);
        }
        arena.release(low);
    }
}

// Runs 6000 random steps from a fixed seed, so a failure can be repeated. Each block is filled
// with a pattern from its own seed byte and checked just before release; a neighbour that wrote
// over it, or an overlapping block, shows up as a changed byte.
TEST(HeapArena, RandomMixKeepsEveryBlock)
{
    struct Block {
        unsigned char* data;
        std::size_t size;
        unsigned char seed;
    };
    std::mt19937 rng(20061);
    std::uniform_int_distribution<int> kind(0, 99);
    HeapArena arena;
    std::vector<Block> live;
    // The cast wraps the sum to a byte just as the fill does: seed 250 at index 2 gives 264,
    // stored as 8. A block of 0 bytes passes without a read.
    auto check = [](const Block& b) {
        for (std::size_t i = 0; i < b.size; ++i)
            if (b.data[i] != static_cast<unsigned char>(b.seed + i * 7))
                return false;
        return true;
    };
    auto drop = [&](std::size_t at) {
        ASSERT_TRUE(check(live[at])) << "block of " << live[at].size << " bytes changed";
        arena.release(live[at].data);
        live[at] = live.back();
        live.pop_back();
    };
    for (int step = 0; step < 6000; ++step) {
        if (!live.empty() && kind(rng) < 45) {
            drop(std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng));
            continue;
        }
        const int k = kind(rng);
        // Of 100 requests about 40 are at most 80 bytes, 40 stay under 4 KB, 17 under 120 KB and 3
        // are 256 KB or more, which get their own mapping.
        const std::size_t size = k < 40 ? rng() % 81
            : k < 80                    ? rng() % 4096
            : k < 97                    ? rng() % (120 * kKB)
                                        : 256 * kKB + rng() % (256 * kKB);
        auto* data = static_cast<unsigned char*>(arena.allocate(size));
        ASSERT_NE(data, nullptr) << size;
        const auto seed = static_cast<unsigned char>(rng());
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char>(seed + i * 7);
        live.push_back({ data, size, seed });
    }
    std::shuffle(live.begin(), live.end(), rng);
    while (!live.empty())
        drop(live.size() - 1);
    EXPECT_EQ(arena.stats().mappings, 0u);
    // Everything free: the last large free trimmed the top to under a page.
    void* big = arena.allocate(200 * kKB);
    arena.release(big);
    EXPECT_LE(arena.stats().topSize, 32 + pageSize());
}

// Each case arms a number of failures for one kind of platform call, makes one request and
// compares the boxes in order. A later request on the same arena shows that it still works
// afterwards.
TEST(HeapArena, PlatformFailuresShowTheBoxAndFallBack)
{
    struct Case {
        const char* name;
        DWORD kind;
        unsigned count;
        std::size_t request;
        std::vector<std::u16string> boxes;
        bool served;
        bool contiguous;
    };
    const Case cases[] = {
        // The core's commit fails: the extension gives up and a 1 MB
        // mapping becomes the core.
        { "core commit", MEM_COMMIT, 1, 1000,
            { failureText(4879, ERROR_NOT_ENOUGH_MEMORY), failureText(4886, ERROR_NOT_ENOUGH_MEMORY) }, true,
            false },
        // One failed reservation only makes the unit a page smaller.
        { "one reservation", MEM_RESERVE, 1, 1000, {}, true, true },
        // No reservation at all: neither the core nor a mapping.
        { "every reservation", MEM_RESERVE, 1000000, 1000,
            { failureText(4807, ERROR_NOT_ENOUGH_MEMORY), failureText(5029, ERROR_NOT_ENOUGH_MEMORY),
                failureText(5044, ERROR_INVALID_ADDRESS) },
            false, true },
        // An own mapping that cannot be reserved or committed: the core
        // serves the block.
        { "mapping reservation", MEM_RESERVE, 1, 300 * kKB,
            { failureText(5029, ERROR_NOT_ENOUGH_MEMORY), failureText(5044, ERROR_INVALID_ADDRESS) }, true,
            true },
        { "mapping commit", MEM_COMMIT, 1, 300 * kKB, { failureText(5044, ERROR_NOT_ENOUGH_MEMORY) }, true,
            true },
        // Both fail for a large block: the mapping, the core and its
        // fallback mapping.
        { "large, every commit", MEM_COMMIT, 1000000, 300 * kKB,
            { failureText(5044, ERROR_NOT_ENOUGH_MEMORY), failureText(4879, ERROR_NOT_ENOUGH_MEMORY),
                failureText(4886, ERROR_NOT_ENOUGH_MEMORY), failureText(5044, ERROR_NOT_ENOUGH_MEMORY) },
            false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageBoxCapture boxes;
        // Declared after the capture and before the arena, so that on leaving the scope the arena
        // goes first, then the failures are cleared, then the capture ends.
        ForcedFailures disarm;
        HeapArena arena;
        const auto before = platform::virtualMemoryCounters();
        platform::failVirtualAlloc(c.kind, ERROR_NOT_ENOUGH_MEMORY, c.count);
        void* block = arena.allocate(c.request);
        platform::failVirtualAlloc(c.kind, 0, 0);
        EXPECT_EQ(texts(boxes), c.boxes);
        for (const auto& call : boxes.calls()) {
            EXPECT_EQ(call.caption, u"EXCEPTION");
            EXPECT_EQ(call.type, MB_TOPMOST);
            EXPECT_EQ(call.owner, HWND {});
        }
        EXPECT_EQ(block != nullptr, c.served);
        EXPECT_EQ(arena.stats().contiguous, c.contiguous);
        if (block) {
            std::memset(block, 0x5A, c.request);
            // In the served cases the block came from the core, even at 300 KB, so no separate
            // mapping may be counted.
            EXPECT_EQ(arena.stats().mappings, 0u);
        } else {
            // A reservation of the core may stay for later; nothing stays
            // committed.
            EXPECT_EQ(platform::virtualMemoryCounters().committedBytes, before.committedBytes);
        }
        arena.release(block);
        // With the platform well again the same arena serves requests.
        boxes.clear();
        void* again = arena.allocate(c.request);
        EXPECT_NE(again, nullptr);
        arena.release(again);
        EXPECT_TRUE(boxes.calls().empty());
    }
}

// A text that does not fit shows no box at all rather than a shortened one. An empty text does fit
// and shows an empty box.
TEST(HeapArena, ErrorBoxNeedsTheWholeText)
{
    struct Case {
        std::size_t length;
        bool shown;
    };
    // 1024 characters hold 1023 and the terminator.
    const Case cases[] = { { 0, true }, { 1023, true }, { 1024, false }, { 5000, false } };
    for (const Case& c : cases) {
        testsupport::MessageBoxCapture boxes;
        const std::u16string text(c.length, u'x');
        showErrorBox(u"%s", text.c_str());
        const auto calls = boxes.calls();
        ASSERT_EQ(calls.size(), c.shown ? 1u : 0u) << c.length;
        if (c.shown) {
            EXPECT_EQ(calls[0].text, text);
            EXPECT_EQ(calls[0].caption, u"EXCEPTION");
            EXPECT_EQ(calls[0].type, MB_TOPMOST);
        }
    }
}

} // namespace
