#include "foundation/heap.h"

#include "foundation/critsec.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/wprintf.h"

#include <bit>
#include <cstdarg>
#include <cstdlib>

// Chunks are boundary-tagged. A chunk starts with the size of the chunk below
// it (valid only while that one is free) and its own size, whose low bits say
// that the chunk below is in use (1) and that the chunk has a mapping of its
// own (2). The block handed out starts after these two words; a free chunk
// keeps its list links there and repeats its size in the first word of the
// chunk above it.
//
// Bins for 16-byte chunks: 4 fast bins for chunk sizes 32 to 80 (requests up
// to 64 bytes), kept in use and never coalesced until consolidation; 32 small
// bins of 16-byte spacing, each holding one size from 32 to 496 (indices 2 to
// 31); 64 large bins above them with 4 bins per power of two from 512 (index
// 32), kept sorted largest first, sizes of 28 MB and more all in bin 95; one
// unsorted bin that freed and split chunks pass through; and the top chunk,
// the free end of the core, which is never in a bin. A bit map of 3 words marks
// the bins that may be non-empty.

namespace {

constexpr std::size_t kWord = sizeof(std::size_t);
constexpr std::size_t kAlign = 2 * kWord;
constexpr std::size_t kAlignMask = kAlign - 1;
constexpr std::size_t kMinSize = 4 * kWord;
constexpr std::size_t kPrevInUse = 1;
constexpr std::size_t kMapped = 2;
constexpr std::size_t kSizeBits = kPrevInUse | kMapped;

constexpr std::size_t requestToSize(std::size_t n)
{
    return n + kWord + kAlignMask < kMinSize ? kMinSize : (n + kWord + kAlignMask) & ~kAlignMask;
}

constexpr std::size_t kMaxFast = requestToSize(64);
constexpr std::size_t kMinLarge = 512;
constexpr std::size_t kConsolidateThreshold = 32768;
constexpr std::size_t kMapAsCore = 1048576;
constexpr std::size_t kRegionExtra = 0x200000;
constexpr std::size_t kReserveExtra = 0x3200000;

constexpr int fastIndex(std::size_t size) { return static_cast<int>(size >> 4) - 2; }
constexpr bool inSmallRange(std::size_t size) { return size < kMinLarge; }
constexpr int smallIndex(std::size_t size) { return static_cast<int>(size >> 4); }
constexpr int largeIndex(std::size_t size)
{
    const int log = std::bit_width(size) - 1;
    const int index = 32 + (log - 9) * 4 + static_cast<int>((size >> (log - 2)) & 3);
    return index < 95 ? index : 95;
}
constexpr int binIndex(std::size_t size) { return inSmallRange(size) ? smallIndex(size) : largeIndex(size); }

static_assert(fastIndex(kMaxFast) == 3);
static_assert(largeIndex(512) == 32 && largeIndex(1023) == 35 && largeIndex(1024) == 36);
static_assert(largeIndex(std::size_t(1) << 25) == 95);
static_assert(largeIndex(0x1C00000) == 95 && largeIndex(0x1C00000 - 16) == 94);

std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }
char* roundUp(char* p, std::size_t unit)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return p + (roundUp(a, unit) - a);
}

// Shows the failure of one step of the platform layer; the line numbers name
// the steps.
void reportFailure(int line)
{
    const DWORD error = GetLastError();
    showErrorBox(u"Memory allocation failed!\nLine: %d\nError: %d", line, static_cast<int>(error));
}

enum FailureLine : int {
    kFirstRecord = 4660,
    kCommitRest = 4705,
    kCommitRestMoved = 4712,
    kReserve = 4807,
    kNewRecord = 4852,
    kCommit = 4879,
    kCommitMoved = 4886,
    kReleaseRegion = 4922,
    kFreeRecord = 4934,
    kDecommit = 4960,
    kReserveMapping = 5029,
    kCommitMapping = 5044,
    kReleaseMapping = 5085,
};

template <class T> T* newRecord()
{
    return static_cast<T*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T)));
}

} // namespace

void showErrorBox(const WCHAR* format, ...)
{
    WCHAR text[1024];
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(text, 1024, format, args);
    va_end(args);
    if (n < 0)
        return;
    MessageBoxW(nullptr, text, u"EXCEPTION", MB_TOPMOST);
}

// Chunk arithmetic.
namespace {

template <class C> C* chunkAt(C* p, std::size_t offset)
{
    return reinterpret_cast<C*>(reinterpret_cast<char*>(p) + offset);
}
template <class C> C* chunkBelow(C* p, std::size_t offset)
{
    return reinterpret_cast<C*>(reinterpret_cast<char*>(p) - offset);
}

} // namespace

#define HEAP_SIZE(p) ((p)->head & ~kSizeBits)
#define HEAP_MEM(p) (reinterpret_cast<char*>(p) + kAlign)
#define HEAP_CHUNK(m) reinterpret_cast<Chunk*>(reinterpret_cast<char*>(m) - kAlign)

HeapArena::HeapArena()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    m_pageSize = info.dwPageSize;
    m_regionSize = info.dwAllocationGranularity + kRegionExtra;
    m_reserveUnit = m_regionSize + kReserveExtra;
    m_unsorted.fd = m_unsorted.bk = &m_unsorted;
    for (Chunk& b : m_bins)
        b.fd = b.bk = &b;
}

HeapArena::~HeapArena()
{
    while (Region* r = m_region) {
        if (r->reservedSize)
            VirtualFree(r->reservedEnd - r->reservedSize, 0, MEM_RELEASE);
        m_region = r->previous;
        HeapFree(GetProcessHeap(), 0, r);
    }
    while (CoreMapping* m = m_coreMappings) {
        VirtualFree(m->base, 0, MEM_RELEASE);
        m_coreMappings = m->previous;
        HeapFree(GetProcessHeap(), 0, m);
    }
}

std::size_t HeapArena::chunkSize(const void* block)
{
    return HEAP_SIZE(reinterpret_cast<const Chunk*>(static_cast<const char*>(block) - kAlign));
}

HeapArena::Stats HeapArena::stats() const
{
    return { m_mappings, m_mappedBytes, m_coreBytes, HEAP_SIZE(m_top), m_contiguous };
}

void HeapArena::unlink(Chunk* p)
{
    Chunk* fd = p->fd;
    Chunk* bk = p->bk;
    fd->bk = bk;
    bk->fd = fd;
}

void HeapArena::toUnsorted(Chunk* p)
{
    Chunk* first = m_unsorted.fd;
    p->bk = &m_unsorted;
    p->fd = first;
    m_unsorted.fd = p;
    first->bk = p;
}

void* HeapArena::allocate(std::size_t size)
{
    if (size >= kMaxRequest)
        return nullptr;
    return allocateChunk(requestToSize(size));
}

void* HeapArena::allocateChunk(std::size_t nb)
{
    if (nb <= kMaxFast) {
        Chunk*& head = m_fast[fastIndex(nb)];
        if (Chunk* victim = head) {
            head = victim->fd;
            return HEAP_MEM(victim);
        }
    }

    int index;
    if (inSmallRange(nb)) {
        index = smallIndex(nb);
        Chunk* b = bin(index);
        Chunk* victim = b->bk;
        if (victim != b) {
            Chunk* bck = victim->bk;
            chunkAt(victim, nb)->head |= kPrevInUse;
            b->bk = bck;
            bck->fd = b;
            return HEAP_MEM(victim);
        }
    } else {
        // Large requests first turn the fast chunks into bigger free ones.
        index = largeIndex(nb);
        if (m_haveFastChunks)
            consolidate();
    }

    // Splits `victim` (already out of its bin): the rest becomes the only
    // unsorted chunk, or stays with the block when it is too small.
    auto take = [&](Chunk* victim, bool remember) -> void* {
        const std::size_t size = HEAP_SIZE(victim);
        const std::size_t rest = size - nb;
        if (rest < kMinSize) {
            chunkAt(victim, size)->head |= kPrevInUse;
            return HEAP_MEM(victim);
        }
        Chunk* remainder = chunkAt(victim, nb);
        m_unsorted.fd = m_unsorted.bk = remainder;
        remainder->fd = remainder->bk = &m_unsorted;
        if (remember)
            m_lastRemainder = remainder;
        victim->head = nb | kPrevInUse;
        remainder->head = rest | kPrevInUse;
        chunkAt(remainder, rest)->prevSize = rest;
        return HEAP_MEM(victim);
    };

    for (;;) {
        // Sort the unsorted chunks into their bins, taking an exact fit, or
        // a piece of the last remainder for a small request when that is the
        // only chunk left.
        Chunk* victim;
        while ((victim = m_unsorted.bk) != &m_unsorted) {
            Chunk* bck = victim->bk;
            const std::size_t size = HEAP_SIZE(victim);
            if (inSmallRange(nb) && bck == &m_unsorted && victim == m_lastRemainder && size > nb + kMinSize) {
                m_unsorted.fd = m_unsorted.bk = &m_unsorted;
                return take(victim, true);
            }
            m_unsorted.bk = bck;
            bck->fd = &m_unsorted;
            if (size == nb) {
                chunkAt(victim, size)->head |= kPrevInUse;
                return HEAP_MEM(victim);
            }
            const int victimIndex = binIndex(size);
            bck = bin(victimIndex);
            Chunk* fwd = bck->fd;
            if (!inSmallRange(size) && fwd != bck) {
                if (size < HEAP_SIZE(bck->bk)) {
                    fwd = bck;
                    bck = bck->bk;
                } else {
                    while (size < HEAP_SIZE(fwd))
                        fwd = fwd->fd;
                    bck = fwd->bk;
                }
            }
            markBin(victimIndex);
            victim->bk = bck;
            victim->fd = fwd;
            fwd->bk = victim;
            bck->fd = victim;
        }

        // Best fit in the request's own large bin, smallest first.
        if (!inSmallRange(nb)) {
            Chunk* b = bin(index);
            for (victim = b->bk; victim != b; victim = victim->bk) {
                if (HEAP_SIZE(victim) >= nb) {
                    unlink(victim);
                    return take(victim, false);
                }
            }
        }

        // The smallest chunk of the next non-empty bin above, found by the
        // bit map; marks of bins found empty are cleared on the way.
        for (int i = index + 1; i < kBins;) {
            const int word = i >> 5;
            const std::uint32_t pending = m_binMap[word] & (~std::uint32_t(0) << (i & 31));
            if (!pending) {
                i = (word + 1) << 5;
                continue;
            }
            i = (word << 5) + std::countr_zero(pending);
            Chunk* b = bin(i);
            victim = b->bk;
            if (victim == b) {
                m_binMap[word] &= ~(std::uint32_t(1) << (i & 31));
                ++i;
                continue;
            }
            unlink(victim);
            return take(victim, inSmallRange(nb));
        }

        if (HEAP_SIZE(m_top) >= nb + kMinSize)
            return splitTop(nb);
        if (m_haveFastChunks) {
            consolidate();
            continue;
        }
        return grow(nb);
    }
}

void* HeapArena::splitTop(std::size_t nb)
{
    Chunk* victim = m_top;
    const std::size_t size = HEAP_SIZE(victim);
    m_top = chunkAt(victim, nb);
    m_top->head = (size - nb) | kPrevInUse;
    victim->head = nb | kPrevInUse;
    return HEAP_MEM(victim);
}

void HeapArena::release(void* block)
{
    if (!block)
        return;
    Chunk* p = HEAP_CHUNK(block);
    std::size_t size = HEAP_SIZE(p);

    if (size <= kMaxFast && chunkAt(p, size) != m_top) {
        Chunk*& head = m_fast[fastIndex(size)];
        p->fd = head;
        head = p;
        m_haveFastChunks = true;
        return;
    }
    if (p->head & kMapped) {
        const std::size_t offset = p->prevSize;
        --m_mappings;
        m_mappedBytes -= size + offset;
        unmap(chunkBelow(p, offset));
        return;
    }
    freeChunk(p);
}

void HeapArena::freeChunk(Chunk* p)
{
    std::size_t size = HEAP_SIZE(p);
    Chunk* next = chunkAt(p, size);
    const std::size_t nextSize = HEAP_SIZE(next);
    if (!(p->head & kPrevInUse)) {
        const std::size_t prevSize = p->prevSize;
        size += prevSize;
        p = chunkBelow(p, prevSize);
        unlink(p);
    }
    if (next != m_top) {
        const bool nextInUse = chunkAt(next, nextSize)->head & kPrevInUse;
        if (!nextInUse) {
            unlink(next);
            size += nextSize;
        } else {
            next->head &= ~kPrevInUse;
        }
        toUnsorted(p);
        p->head = size | kPrevInUse;
        chunkAt(p, size)->prevSize = size;
    } else {
        size += nextSize;
        p->head = size | kPrevInUse;
        m_top = p;
    }

    // A large free gives the fast chunks back to the bins and tests the top.
    if (size >= kConsolidateThreshold) {
        if (m_haveFastChunks)
            consolidate();
        if (HEAP_SIZE(m_top) >= m_trimThreshold)
            (void)trim();
    }
}

void HeapArena::consolidate()
{
    m_haveFastChunks = false;
    for (Chunk*& head : m_fast) {
        Chunk* p = head;
        head = nullptr;
        while (p) {
            Chunk* following = p->fd;
            std::size_t size = HEAP_SIZE(p);
            Chunk* next = chunkAt(p, size);
            const std::size_t nextSize = HEAP_SIZE(next);
            if (!(p->head & kPrevInUse)) {
                const std::size_t prevSize = p->prevSize;
                size += prevSize;
                p = chunkBelow(p, prevSize);
                unlink(p);
            }
            if (next != m_top) {
                if (!(chunkAt(next, nextSize)->head & kPrevInUse)) {
                    unlink(next);
                    size += nextSize;
                } else {
                    next->head &= ~kPrevInUse;
                }
                toUnsorted(p);
                p->head = size | kPrevInUse;
                chunkAt(p, size)->prevSize = size;
            } else {
                p->head = (size + nextSize) | kPrevInUse;
                m_top = p;
            }
            p = following;
        }
    }
}

void* HeapArena::grow(std::size_t nb)
{
    if (m_haveFastChunks) {
        consolidate();
        return allocateChunk(nb);
    }

    if (nb >= m_mapThreshold && m_mappings < m_maxMappings) {
        const std::size_t size = roundUp(nb + kWord + kAlignMask, m_pageSize);
        if (char* base = static_cast<char*>(map(size))) {
            // Reservations start on the allocation granularity, so the block
            // after the header is aligned.
            auto* p = reinterpret_cast<Chunk*>(base);
            p->prevSize = 0;
            p->head = size | kMapped;
            ++m_mappings;
            m_mappedBytes += size;
            return HEAP_MEM(p);
        }
    }

    Chunk* oldTop = m_top;
    std::size_t oldSize = HEAP_SIZE(oldTop);
    char* oldEnd = reinterpret_cast<char*>(oldTop) + oldSize;

    std::size_t size = nb + m_topPad + kMinSize;
    if (m_contiguous)
        size -= oldSize;
    size = roundUp(size, m_pageSize);
    char* brk = extendCore(size);
    char* secondBrk = nullptr;
    if (!brk) {
        // The old top cannot be joined to a mapping: it counts again.
        if (m_contiguous)
            size = roundUp(size + oldSize, m_pageSize);
        if (size < kMapAsCore)
            size = kMapAsCore;
        if (size > nb) {
            brk = static_cast<char*>(map(size));
            if (brk) {
                secondBrk = brk + size;
                m_contiguous = false;
                if (CoreMapping* record = newRecord<CoreMapping>()) {
                    record->base = brk;
                    record->previous = m_coreMappings;
                    m_coreMappings = record;
                }
            }
        }
    }
    if (!brk)
        return nullptr;
    m_coreBytes += size;

    if (brk == oldEnd && !secondBrk) {
        oldTop->head = (size + oldSize) | kPrevInUse;
    } else {
        // A new top. In a contiguous core the old top's bytes are asked for
        // once more, so that the new top is as large as wanted.
        char* alignedBrk = brk;
        const std::size_t misalign = reinterpret_cast<std::uintptr_t>(HEAP_MEM(brk)) & kAlignMask;
        if (misalign)
            alignedBrk += kAlign - misalign;
        std::size_t correction = 0;
        if (m_contiguous) {
            correction = static_cast<std::size_t>(alignedBrk - brk) + oldSize;
            char* end = brk + size + correction;
            correction += static_cast<std::size_t>(roundUp(end, m_pageSize) - end);
            char* more = correction ? extendCore(correction) : nullptr;
            if (more != brk + size)
                correction = 0; // none, or not adjacent: left unused
            else
                m_coreBytes += correction;
        }
        secondBrk = brk + size;
        m_top = reinterpret_cast<Chunk*>(alignedBrk);
        m_top->head = static_cast<std::size_t>(secondBrk - alignedBrk + correction) | kPrevInUse;

        if (oldSize != 0) {
            // Two fence posts end the old top so that it is never joined with
            // what lies above; the rest of it is freed without trimming.
            oldSize = (oldSize - 4 * kWord) & ~kAlignMask;
            oldTop->head = oldSize | (oldTop->head & kPrevInUse);
            chunkAt(oldTop, oldSize)->head = (2 * kWord) | kPrevInUse;
            chunkAt(oldTop, oldSize + 2 * kWord)->head = (2 * kWord) | kPrevInUse;
            if (oldSize >= kMinSize) {
                const std::size_t threshold = m_trimThreshold;
                m_trimThreshold = ~std::size_t(0);
                release(HEAP_MEM(oldTop));
                m_trimThreshold = threshold;
            }
        }
    }

    if (HEAP_SIZE(m_top) >= nb + kMinSize)
        return splitTop(nb);
    return nullptr;
}

bool HeapArena::trim()
{
    const std::size_t topSize = HEAP_SIZE(m_top);
    const std::size_t keep = m_topPad + kMinSize;
    if (topSize <= keep)
        return false;
    const std::size_t pages = (topSize - keep + m_pageSize - 1) / m_pageSize;
    if (pages < 2)
        return false;
    const std::size_t extra = (pages - 1) * m_pageSize;
    char* end = coreEnd();
    if (end != reinterpret_cast<char*>(m_top) + topSize)
        return false;
    (void)shrinkCore(extra);
    const auto released = static_cast<std::size_t>(end - coreEnd());
    if (released == 0)
        return false;
    m_coreBytes -= released;
    m_top->head = (topSize - released) | kPrevInUse;
    return true;
}

char* HeapArena::coreEnd() const { return m_region ? m_region->allocatedEnd : nullptr; }

char* HeapArena::extendCore(std::size_t n)
{
    if (!m_region) {
        m_region = newRecord<Region>();
        if (!m_region) {
            reportFailure(kFirstRecord);
            return nullptr;
        }
    }
    Region* r = m_region;
    char* start = r->allocatedEnd;
    if (n > static_cast<std::size_t>(r->committedEnd - start)) {
        if (n > static_cast<std::size_t>(r->reservedEnd - start)) {
            // The reservation is too small: commit all of it, then reserve a
            // new block.
            if (const auto rest = static_cast<std::size_t>(r->reservedEnd - r->committedEnd)) {
                void* got = VirtualAlloc(r->committedEnd, rest, MEM_COMMIT, PAGE_READWRITE);
                if (!got)
                    reportFailure(kCommitRest);
                if (got != r->committedEnd) {
                    reportFailure(kCommitRestMoved);
                    return nullptr;
                }
                r->committedEnd = r->reservedEnd;
            }
            std::size_t unit = m_reserveUnit;
            std::size_t size;
            char* base;
            for (;;) {
                size = roundUp(n, unit);
                base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
                if (base)
                    break;
                if (unit - m_pageSize < m_pageSize) {
                    reportFailure(kReserve);
                    return nullptr;
                }
                unit -= m_pageSize;
            }
            m_reserveUnit = unit;
            auto* fresh = newRecord<Region>();
            if (!fresh) {
                reportFailure(kNewRecord);
                VirtualFree(base, 0, MEM_RELEASE);
                return nullptr;
            }
            fresh->allocatedEnd = base;
            fresh->committedEnd = base;
            fresh->reservedEnd = base + size;
            fresh->reservedSize = size;
            fresh->previous = r;
            m_region = fresh;
            if (base != r->reservedEnd)
                start = base;
            r = fresh;
        }
        const std::size_t commitSize
            = roundUp(static_cast<std::size_t>(start + n - r->committedEnd), m_pageSize);
        void* got = VirtualAlloc(r->committedEnd, commitSize, MEM_COMMIT, PAGE_READWRITE);
        if (!got)
            reportFailure(kCommit);
        if (got != r->committedEnd) {
            reportFailure(kCommitMoved);
            return nullptr;
        }
        r->committedEnd += commitSize;
    }
    if (r->previous && start < r->reservedEnd - r->reservedSize)
        r->previous->allocatedEnd = r->previous->reservedEnd; // the core runs on into r
    r->allocatedEnd = start + n;
    return start;
}

bool HeapArena::shrinkCore(std::size_t n)
{
    char* newEnd = m_region->allocatedEnd - n;
    while (m_region->reservedSize && m_region->reservedEnd - m_region->reservedSize >= newEnd) {
        Region* r = m_region;
        if (!VirtualFree(r->reservedEnd - r->reservedSize, 0, MEM_RELEASE)) {
            reportFailure(kReleaseRegion);
            return false;
        }
        m_region = r->previous;
        if (!HeapFree(GetProcessHeap(), 0, r)) {
            reportFailure(kFreeRecord);
            return false;
        }
    }
    Region* r = m_region;
    char* from = roundUp(newEnd, m_pageSize);
    if (from < r->committedEnd) {
        if (!VirtualFree(from, static_cast<std::size_t>(r->committedEnd - from), MEM_DECOMMIT)) {
            reportFailure(kDecommit);
            return false;
        }
        r->committedEnd = from;
    }
    r->allocatedEnd = newEnd;
    return true;
}

void* HeapArena::map(std::size_t size)
{
    void* base = VirtualAlloc(nullptr, roundUp(size, m_regionSize), MEM_RESERVE, PAGE_NOACCESS);
    if (!base)
        reportFailure(kReserveMapping);
    void* got = VirtualAlloc(base, size, MEM_COMMIT, PAGE_READWRITE);
    if (!got) {
        reportFailure(kCommitMapping);
        if (base)
            VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    return got;
}

void HeapArena::unmap(void* base)
{
    if (!VirtualFree(base, 0, MEM_RELEASE))
        reportFailure(kReleaseMapping);
}

namespace {

thread_local int t_failingMallocs = 0;

// True when a test asked this call to fail.
bool takeInjectedFailure()
{
    if (t_failingMallocs <= 0)
        return false;
    --t_failingMallocs;
    return true;
}

} // namespace

void failNextHeapMallocs(int count) { t_failingMallocs = count > 0 ? count : 0; }

#if defined(TREKKO_ADDRESS_SANITIZER)

// The sanitizer keeps its eye on the callers' buffers only in its own
// allocator.
void* heapMalloc(std::size_t size)
{
    if (takeInjectedFailure())
        return nullptr;
    if (size >= HeapArena::kMaxRequest)
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void heapFree(void* block) { std::free(block); }

#else

namespace {

// Both are made by the language exactly once, also when two threads arrive
// together, and never destroyed: blocks freed by objects torn down at program
// end still find them.
CritSec& heapLock()
{
    static platform::NeverDestroyed<CritSec> lock;
    return *lock;
}

HeapArena& programArena()
{
    static platform::NeverDestroyed<HeapArena> arena;
    return *arena;
}

} // namespace

void* heapMalloc(std::size_t size)
{
    if (takeInjectedFailure())
        return nullptr;
    ScopedLockGuard guard(heapLock());
    return programArena().allocate(size);
}

void heapFree(void* block)
{
    if (!block)
        return;
    ScopedLockGuard guard(heapLock());
    programArena().release(block);
}

#endif

#undef HEAP_SIZE
#undef HEAP_MEM
#undef HEAP_CHUNK
