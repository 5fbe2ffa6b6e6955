// The program heap: the blocks of the file readers, the page buffers of the
// block cache and the other explicit heapMalloc callers come from here. The
// standard containers keep the default allocator.
//
// The heap is one arena of boundary-tagged chunks (HeapArena below) under one
// program-wide lock. It takes its memory from the platform by reserving
// address space in large units and committing it page by page, and shows
// every platform failure in an "EXCEPTION" box. In AddressSanitizer builds
// heapMalloc and heapFree pass through to malloc and free, so that the
// sanitizer still sees over-reads in the callers' buffers; HeapArena itself
// is the same in every build.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>

// Defined in AddressSanitizer builds: GCC says so with __SANITIZE_ADDRESS__,
// clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TREKKO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREKKO_ADDRESS_SANITIZER 1
#endif
#endif

// A block of at least `size` bytes, aligned for any type, or null when no
// memory is left. A request of 0 bytes gives a valid block of its own.
[[nodiscard]] void* heapMalloc(std::size_t size);

// Gives a block back to the heap; null does nothing.
void heapFree(void* block);

// For tests: the next `count` heapMalloc calls on the calling thread answer
// null without allocating. A count of 0 cancels.
void failNextHeapMallocs(int count = 1);

// Formats into 1024 characters and shows the text in a box captioned
// "EXCEPTION" (MB_TOPMOST, no owner). A text that does not fit with its
// terminator shows nothing.
void showErrorBox(const WCHAR* format, ...);

// One arena. The program heap is a single instance that is never destroyed;
// tests make their own. Not thread-safe: the caller serialises.
class HeapArena {
public:
    // Requests of this many bytes or more fail at once.
    static constexpr std::size_t kMaxRequest = 4294967264u;

    HeapArena();
    // Gives back every reservation of the core. Blocks with mappings of their
    // own that are still allocated are left to the platform.
    ~HeapArena();
    HeapArena(const HeapArena&) = delete;
    HeapArena& operator=(const HeapArena&) = delete;

    [[nodiscard]] void* allocate(std::size_t size);
    void release(void* block);

    // The size of the chunk that holds `block`, header included.
    static std::size_t chunkSize(const void* block);

    struct Stats {
        std::size_t mappings; // blocks with a mapping of their own
        std::size_t mappedBytes; // committed for them
        std::size_t coreBytes; // obtained for the core
        std::size_t topSize; // the top chunk
        bool contiguous; // the core has always grown in place
    };
    Stats stats() const;

private:
    struct Chunk {
        std::size_t prevSize;
        std::size_t head;
        Chunk* fd;
        Chunk* bk;
    };
    // A reservation of the core, newest first.
    struct Region {
        char* allocatedEnd;
        char* committedEnd;
        char* reservedEnd;
        std::size_t reservedSize;
        Region* previous;
    };
    // A mapping that serves as core when the core cannot grow in place.
    struct CoreMapping {
        void* base;
        CoreMapping* previous;
    };

    static constexpr int kFastBins = 4;
    static constexpr int kBins = 96;
    static constexpr int kMapWords = 3;

    Chunk* bin(int index) { return &m_bins[index]; }
    void markBin(int index) { m_binMap[index >> 5] |= 1u << (index & 31); }
    void unlink(Chunk* p);
    void toUnsorted(Chunk* p);
    void consolidate();
    void freeChunk(Chunk* p);
    void* allocateChunk(std::size_t nb);
    void* grow(std::size_t nb);
    void* splitTop(std::size_t nb);
    [[nodiscard]] bool trim();

    char* coreEnd() const;
    char* extendCore(std::size_t n);
    [[nodiscard]] bool shrinkCore(std::size_t n);
    void* map(std::size_t size);
    void unmap(void* base);

    Chunk* m_fast[kFastBins] = {};
    bool m_haveFastChunks = false;
    Chunk m_initialTop = {};
    Chunk* m_top = &m_initialTop;
    Chunk* m_lastRemainder = nullptr;
    Chunk m_unsorted = {};
    Chunk m_bins[kBins] = {};
    std::uint32_t m_binMap[kMapWords] = {};

    std::size_t m_pageSize;
    std::size_t m_regionSize;
    std::size_t m_reserveUnit;
    std::size_t m_trimThreshold = 65536;
    std::size_t m_topPad = 0;
    std::size_t m_mapThreshold = 262144;
    std::size_t m_maxMappings = 65536;
    bool m_contiguous = true;

    std::size_t m_mappings = 0;
    std::size_t m_mappedBytes = 0;
    std::size_t m_coreBytes = 0;
    Region* m_region = nullptr;
    CoreMapping* m_coreMappings = nullptr;
};
