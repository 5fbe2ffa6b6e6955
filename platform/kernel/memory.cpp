/*
 * Builds the Win32 memory calls on mmap, mprotect and malloc. VirtualAlloc() reserves address
 * space as inaccessible mappings and commits pages by giving them access rights; VirtualFree()
 * takes either step back. Both work under one lock on a shared record of the reservations, which
 * also holds the byte counters, the failures armed by tests and the memory status override. The
 * heap and local calls bypass that record and go straight to the C allocator.
 */
#include "platform/kernel/memory.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <bit>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace {

// Must be a power of two: the rounding below masks with kGranularity - 1.
constexpr std::uintptr_t kGranularity = 64 * 1024;
// Lies in the reserved id range, so the handle table never gives it to an object.
constexpr std::uint32_t kProcessHeapId = 0xFFFFFFF0u;

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// One reservation: its size and which of its pages are committed.
struct MemoryRegion {
    std::size_t size = 0;
    std::vector<std::uint64_t> committed; // one bit per page

    // Marks pages [first, last) committed or not; returns how many changed.
    std::size_t mark(std::size_t first, std::size_t last, bool commit)
    {
        // Counting only the pages that change lets callers keep committedBytes exact when ranges
        // overlap: mark(0, 4, true) with page 1 already committed returns 3.
        std::size_t changed = 0;
        for (std::size_t i = first; i < last; ++i) {
            // Page 70, for example, is bit 6 of word 1. The caller must have checked that the
            // range lies inside the region, as nothing is checked here.
            std::uint64_t& word = committed[i / 64];
            const std::uint64_t bit = std::uint64_t(1) << (i % 64);
            if (((word & bit) != 0) != commit) {
                word ^= bit;
                ++changed;
            }
        }
        return changed;
    }
    std::size_t committedPages() const
    {
        std::size_t n = 0;
        for (std::uint64_t word : committed)
            n += static_cast<std::size_t>(std::popcount(word));
        return n;
    }
};

// A failure armed by a test for the next calls of one kind.
struct ArmedFailure {
    unsigned count = 0;
    DWORD error = 0;

    // Uses up one armed failure and sets its error, so the caller only has to return null.
    bool fire()
    {
        if (count == 0)
            return false;
        --count;
        SetLastError(error);
        return true;
    }
};

// The lock guards every field. reservedBytes is the sum of the region sizes, and committedBytes is
// the page size times the bits set in all regions, so each change to a region must adjust them
// too.
struct Reservations {
    std::mutex lock;
    std::map<std::uintptr_t, MemoryRegion> regions; // base -> region
    bool overridden = false;
    MEMORYSTATUS status = {};
    ArmedFailure reserveFailure;
    ArmedFailure commitFailure;
    std::uint64_t calls = 0;
    std::uint64_t reservedBytes = 0;
    std::uint64_t committedBytes = 0;
};

Reservations& reservations()
{
    static platform::NeverDestroyed<Reservations> r;
    return *r;
}

bool protectionOf(DWORD protect, int& prot)
{
    // PAGE_GUARD and PAGE_NOCACHE are accepted but have no effect on the mapping. The rest must be
    // exactly one known value; two access values combined are refused.
    switch (protect & ~(PAGE_GUARD | PAGE_NOCACHE)) {
    case PAGE_NOACCESS:
        prot = PROT_NONE;
        return true;
    case PAGE_READONLY:
        prot = PROT_READ;
        return true;
    case PAGE_READWRITE:
    // The mappings are private to the process already, so copy-on-write needs nothing beyond read
    // and write.
    case PAGE_WRITECOPY:
        prot = PROT_READ | PROT_WRITE;
        return true;
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
        prot = PROT_READ | PROT_EXEC;
        return true;
    case PAGE_EXECUTE_READWRITE:
        prot = PROT_READ | PROT_WRITE | PROT_EXEC;
        return true;
    }
    return false;
}

// Under the lock: the reservation holding [start, end), or regions.end().
std::map<std::uintptr_t, MemoryRegion>::iterator containing(
    Reservations& r, std::uintptr_t start, std::uintptr_t end)
{
    // upper_bound() gives the first region that starts after `start`, so the one before it is the
    // only candidate. A range that runs from one reservation into an adjacent one is refused.
    auto it = r.regions.upper_bound(start);
    if (it == r.regions.begin())
        return r.regions.end();
    --it;
    if (start < it->first || end > it->first + it->second.size)
        return r.regions.end();
    return it;
}

// Reserves `size` bytes on a 64 KB boundary, at `wanted` when given.
void* reserve(std::uintptr_t wanted, std::size_t size)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (wanted) {
        // MAP_FIXED_NOREPLACE fails when something is mapped there; plain MAP_FIXED would silently
        // replace it.
        void* p = mmap(reinterpret_cast<void*>(wanted), size, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (reinterpret_cast<std::uintptr_t>(p) != wanted) { // an old kernel took it as a hint
            munmap(p, size);
            return nullptr;
        }
        return p;
    }
    // mmap aligns only to pages, so 64 KB more is mapped and the excess cut off at both ends. With
    // size 0x20000 and raw ending in 0x11000, base ends in 0x20000: 0xF000 bytes go at the front
    // and 0x1000 at the back.
    const std::size_t span = size + kGranularity;
    void* p = mmap(nullptr, span, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto raw = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t base = (raw + kGranularity - 1) & ~(kGranularity - 1);
    if (base > raw)
        munmap(p, base - raw);
    const std::uintptr_t tail = raw + span - (base + size);
    if (tail)
        munmap(reinterpret_cast<void*>(base + size), tail);
    return reinterpret_cast<void*>(base);
}

// Saturates instead of truncating; 8 GB cut to 32 bits would read as 0.
DWORD cap(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (!info)
        return;
    *info = SYSTEM_INFO {};
    info->dwPageSize = static_cast<DWORD>(pageSize());
    info->dwAllocationGranularity = static_cast<DWORD>(kGranularity);
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kGranularity);
    info->lpMaximumApplicationAddress
        = reinterpret_cast<LPVOID>(~std::uintptr_t(0) >> 17); // 47-bit user space
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. Four processors give
    // 0xF.
    info->dwActiveProcessorMask
        = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
}

// With both flags set, the new reservation falls through to the commit step. A plain reserve
// returns the 64 KB base, while any commit returns the start of the first committed page.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    const bool wantReserve = (allocationType & MEM_RESERVE) != 0;
    const bool wantCommit = (allocationType & MEM_COMMIT) != 0;
    int prot = PROT_NONE;
    // protectionOf() also fills prot here, so the protection must be valid even for a plain
    // reserve. The size limit of 2^46 bytes keeps the sums in reserve() from wrapping.
    if (size == 0 || (!wantReserve && !wantCommit) || (allocationType & ~(MEM_RESERVE | MEM_COMMIT))
        || !protectionOf(protect, prot) || size > (SIZE_T(1) << 46)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uintptr_t page = pageSize();
    auto wanted = reinterpret_cast<std::uintptr_t>(address);
    Reservations& r = reservations();
    std::lock_guard lk(r.lock);
    ++r.calls;
    // A call that both reserves and commits uses up only an armed reserve failure, never a commit
    // one.
    if (wantReserve ? r.reserveFailure.fire() : r.commitFailure.fire())
        return nullptr;

    if (wantReserve) {
        // A reservation starts on the allocation granularity and covers
        // every page the range touches.
        const std::uintptr_t base = wanted & ~(kGranularity - 1);
        // With 4 KB pages, address 0x50012800 and size 0x1000 give base 0x50010000 and length
        // 0x4000, as the range ends inside the page at 0x50013000.
        const std::size_t length = ((wanted + size + page - 1) & ~(page - 1)) - base;
        void* p = reserve(base, length);
        if (!p) {
            SetLastError(wanted ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The commit step below needs the address the system chose.
        if (!wanted)
            wanted = reinterpret_cast<std::uintptr_t>(p);
        MemoryRegion& region = r.regions[reinterpret_cast<std::uintptr_t>(p)];
        region.size = length;
        // Rounds up to whole words, so 65 pages take two; a new region has no page committed.
        region.committed.assign((length / page + 63) / 64, 0);
        r.reservedBytes += length;
        if (!wantCommit)
            return p;
    }

    const std::uintptr_t start = wanted & ~(page - 1);
    const std::uintptr_t end = (wanted + size + page - 1) & ~(page - 1);
    // An end below start means the sum wrapped around. A commit without an address fails here
    // unless this call made the reservation.
    const auto region = wanted && end >= start ? containing(r, start, end) : r.regions.end();
    if (region == r.regions.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // Committing pages again is allowed: it changes their protection and keeps their contents, and
    // mark() then counts nothing for them.
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    r.committedBytes
        += page * region->second.mark((start - region->first) / page, (end - region->first) / page, true);
    return reinterpret_cast<LPVOID>(start);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    Reservations& r = reservations();
    std::lock_guard lk(r.lock);
    ++r.calls;
    const std::uintptr_t page = pageSize();
    if (freeType == MEM_RELEASE) {
        // Release takes only the exact base of a reservation with size 0; parts of one cannot be
        // released.
        auto it = r.regions.find(at);
        if (size != 0 || it == r.regions.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, it->second.size);
        r.reservedBytes -= it->second.size;
        // Pages still committed leave the counter along with the region, so this must come before
        // the erase.
        r.committedBytes -= page * it->second.committedPages();
        r.regions.erase(it);
        return TRUE;
    }
    if (freeType != MEM_DECOMMIT || !at) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::uintptr_t start = at & ~(page - 1);
    std::uintptr_t end = (at + size + page - 1) & ~(page - 1);
    // Size 0 means the whole reservation and is accepted only at its base.
    if (size == 0) {
        auto it = r.regions.find(at);
        if (it == r.regions.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        end = start + it->second.size;
    }
    const auto region = end >= start ? containing(r, start, end) : r.regions.end();
    if (region == r.regions.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Pages that were not committed may lie in the range; they change nothing and are not
    // subtracted.
    r.committedBytes
        -= page * region->second.mark((start - region->first) / page, (end - region->first) / page, false);
    // Private anonymous pages read as zero after MADV_DONTNEED.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    // The range stays reserved but faults on access until it is committed again.
    mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status)
{
    if (!status)
        return;
    {
        Reservations& r = reservations();
        std::lock_guard lk(r.lock);
        if (r.overridden) {
            *status = r.status;
            // Set here whatever length the override carries.
            status->dwLength = sizeof(MEMORYSTATUS);
            return;
        }
    }
    *status = MEMORYSTATUS {};
    status->dwLength = sizeof(MEMORYSTATUS);
    struct sysinfo si;
    // On failure the caller gets zeros in all fields but dwLength.
    if (sysinfo(&si) != 0)
        return;
    const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
    const unsigned long long total = si.totalram * unit;
    const unsigned long long avail = (si.freeram + si.bufferram) * unit;
    status->dwTotalPhys = cap(total);
    status->dwAvailPhys = cap(avail);
    status->dwTotalPageFile = cap(si.totalswap * unit);
    status->dwAvailPageFile = cap(si.freeswap * unit);
    status->dwTotalVirtual = 0xFFFFFFFFu;
    status->dwAvailVirtual = 0xFFFFFFFFu;
    // Worked out from the uncapped values: 8 GB in total with 2 GB available gives 100 - 25 = 75.
    // A total of 0 must not reach the division.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
}

namespace platform {

void setMemoryStatusOverride(const MEMORYSTATUS* status)
{
    Reservations& r = reservations();
    std::lock_guard lk(r.lock);
    // Null ends the override and brings back the system's own figures.
    r.overridden = status != nullptr;
    if (status)
        r.status = *status;
}

void failVirtualAlloc(DWORD kind, DWORD error, unsigned count)
{
    Reservations& r = reservations();
    std::lock_guard lk(r.lock);
    // Any kind other than MEM_RESERVE arms the commit failure. A new call replaces what was armed
    // before, and a count of 0 disarms it.
    ArmedFailure& failure = kind == MEM_RESERVE ? r.reserveFailure : r.commitFailure;
    failure.count = count;
    failure.error = error;
}

VirtualMemoryCounters virtualMemoryCounters()
{
    Reservations& r = reservations();
    // One lock for all three values, so they belong to the same moment.
    std::lock_guard lk(r.lock);
    return { r.calls, r.reservedBytes, r.committedBytes };
}

} // namespace platform

HANDLE GetProcessHeap() { return HANDLE::fromId(kProcessHeapId); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (heap.id() != kProcessHeapId) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A zero-byte block is still a distinct, freeable pointer.
    void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory)
{
    if (heap.id() != kProcessHeapId) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Null is accepted, as free() ignores it, and still returns TRUE.
    std::free(memory);
    return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    if (flags & ~LMEM_ZEROINIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The block comes from the C allocator by way of HeapAlloc(), which is why LocalFree() can
    // pass it straight to free().
    return HeapAlloc(GetProcessHeap(), (flags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, bytes);
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
