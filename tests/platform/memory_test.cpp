/*
 * Checks the platform's virtual memory, memory status and heap calls. The virtual memory tests
 * follow an address range from reservation through committing and decommitting pages to its
 * release, and those that count bytes or calls compare with a snapshot taken at their start.
 * Injected failures and the memory status override outlast the call that sets them, so a test has
 * to use them up or clear them before it ends.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

TEST(VirtualMemory, CommitAtAnExactAddressInsideAReservation)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    ASSERT_EQ(info.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
    ASSERT_EQ(info.dwAllocationGranularity, 65536u);

    const SIZE_T reserved = 1024 * 1024;
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % info.dwAllocationGranularity, 0u);

    // Pages 3 and 4 of the reservation, away from its start, so that the answer must be the
    // address asked for and not merely the base.
    BYTE* at = base + 3 * info.dwPageSize;
    auto* chunk = static_cast<BYTE*>(VirtualAlloc(at, 2 * info.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(chunk, at);
    for (DWORD i = 0; i < 2 * info.dwPageSize; ++i)
        ASSERT_EQ(chunk[i], 0);
    // The fill makes the next check telling: only the first page is decommitted and reads 0 again,
    // while the second keeps 0xAB.
    std::memset(chunk, 0xAB, 2 * info.dwPageSize);

    // Decommit and commit again: the pages come back zero filled.
    EXPECT_TRUE(VirtualFree(chunk, info.dwPageSize, MEM_DECOMMIT));
    ASSERT_EQ(VirtualAlloc(chunk, info.dwPageSize, MEM_COMMIT, PAGE_READWRITE), chunk);
    EXPECT_EQ(chunk[0], 0);
    EXPECT_EQ(chunk[info.dwPageSize], 0xAB);

    // An unaligned address commits the whole page it lies in.
    EXPECT_EQ(VirtualAlloc(base + 10, 1, MEM_COMMIT, PAGE_READWRITE), base);

    // Outside the reservation nothing is committed.
    SetLastError(0);
    // The range starts on the last reserved page and runs one page past the end; the request is
    // refused as a whole.
    EXPECT_EQ(
        VirtualAlloc(base + reserved - info.dwPageSize, 2 * info.dwPageSize, MEM_COMMIT, PAGE_READWRITE),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    EXPECT_FALSE(VirtualFree(base, reserved, MEM_RELEASE)); // release takes size 0
    EXPECT_FALSE(VirtualFree(chunk, 0, MEM_RELEASE)); // and the base
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    // After the release the address belongs to no reservation, so a commit there fails.
    EXPECT_EQ(VirtualAlloc(chunk, 1, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(VirtualMemory, ReserveAndCommitTogetherAndBadRequests)
{
    // 100000 bytes is no whole number of pages, yet the last byte asked for, at 99999, must be
    // usable.
    auto* p = static_cast<BYTE*>(VirtualAlloc(nullptr, 100000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[99999] = 2;
    // Size 0 at the base address stands for the whole region.
    EXPECT_TRUE(VirtualFree(p, 0, MEM_DECOMMIT));
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));

    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, 0, PAGE_READWRITE), nullptr);
    // 0x3 is PAGE_NOACCESS and PAGE_READONLY together, while a protection has to be a single one.
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, 0x3), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Without an address there is no reservation to commit into, so this fails with an address
    // error, not a parameter error.
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(VirtualMemory, CountersCountEachPageOnce)
{
    const SIZE_T page = SIZE_T(sysconf(_SC_PAGESIZE));
    const auto start = platform::virtualMemoryCounters();
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, 16 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    auto now = [&] {
        const auto c = platform::virtualMemoryCounters();
        return std::pair(c.reservedBytes - start.reservedBytes, c.committedBytes - start.committedBytes);
    };
    EXPECT_EQ(now(), std::pair(16 * page, SIZE_T(0)));
    ASSERT_EQ(VirtualAlloc(base, 4 * page, MEM_COMMIT, PAGE_READWRITE), base);
    // Pages 0 to 3 are committed already and this asks for 2 to 5, which makes six different
    // pages, not eight.
    ASSERT_EQ(VirtualAlloc(base + 2 * page, 4 * page, MEM_COMMIT, PAGE_READWRITE), base + 2 * page);
    EXPECT_EQ(now().second, 6 * page); // the overlap counts once
    // Decommitting pages that were never committed lowers nothing.
    EXPECT_TRUE(VirtualFree(base + 4 * page, 8 * page, MEM_DECOMMIT));
    // The range covers pages 4 to 11, of which only 4 and 5 were committed, so six pages become
    // four.
    EXPECT_EQ(now().second, 4 * page);
    EXPECT_TRUE(VirtualFree(base + 10 * page, 2 * page, MEM_DECOMMIT));
    EXPECT_EQ(now().second, 4 * page);
    // A release takes its committed pages with it.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(now(), std::pair(SIZE_T(0), SIZE_T(0)));
}

TEST(VirtualMemory, TestsCanMakeReserveOrCommitFail)
{
    const auto start = platform::virtualMemoryCounters();
    platform::failVirtualAlloc(MEM_RESERVE, ERROR_NOT_ENOUGH_MEMORY, 2);
    EXPECT_EQ(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // A request that reserves and commits in one also matches MEM_RESERVE and uses up the second
    // failure; the next call goes through.
    EXPECT_EQ(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr);
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);

    platform::failVirtualAlloc(MEM_COMMIT, ERROR_OUTOFMEMORY);
    EXPECT_EQ(VirtualAlloc(base, 100, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
    EXPECT_EQ(platform::virtualMemoryCounters().committedBytes, start.committedBytes);
    // Set without a count, the failure applied to one call only.
    EXPECT_EQ(VirtualAlloc(base, 100, MEM_COMMIT, PAGE_READWRITE), base);

    platform::failVirtualAlloc(MEM_COMMIT, ERROR_OUTOFMEMORY, 5);
    platform::failVirtualAlloc(MEM_COMMIT, 0, 0); // cleared
    // base + 100 lies in the first page, so the answer is the start of that page.
    EXPECT_EQ(VirtualAlloc(base + 100, 100, MEM_COMMIT, PAGE_READWRITE), base);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    const auto end = platform::virtualMemoryCounters();
    // Failed calls and the release count too: six of VirtualAlloc and one of VirtualFree.
    EXPECT_EQ(end.calls - start.calls, 7u);
    EXPECT_EQ(end.reservedBytes, start.reservedBytes);
    EXPECT_EQ(end.committedBytes, start.committedBytes);
}

TEST(MemoryStatus, HostFiguresFitAndTestsCanOverride)
{
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);

    MEMORYSTATUS small = {};
    small.dwTotalPhys = 64u << 20;
    small.dwAvailPhys = 20u << 20;
    small.dwAvailVirtual = 30u << 20;
    platform::setMemoryStatusOverride(&small);
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwAvailPhys, 20u << 20);
    EXPECT_EQ(status.dwAvailVirtual, 30u << 20);
    // Null brings the host's figures back; otherwise the override would still answer later calls.
    platform::setMemoryStatusOverride(nullptr);
    GlobalMemoryStatus(&status);
    EXPECT_NE(status.dwTotalPhys, 64u << 20);
}

TEST(Heaps, ZeroedBlocksAndFailures)
{
    HANDLE heap = GetProcessHeap();
    ASSERT_TRUE(heap);
    auto* z = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(z[i], 0);
    EXPECT_TRUE(HeapFree(heap, 0, z));
    // A block of zero bytes still has an address of its own, and it has to be freed like the
    // others.
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    HeapFree(heap, 0, empty);
    EXPECT_TRUE(CloseHandle(heap)); // a pseudo handle stays usable
    EXPECT_EQ(HeapAlloc(HANDLE::fromId(12345), 0, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    auto* l = static_cast<BYTE*>(LocalAlloc(LPTR, 16));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[15], 0);
    EXPECT_EQ(LocalFree(l), nullptr);
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
