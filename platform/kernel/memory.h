// Memory: system information, reserved and committed address space, the
// process heap and local allocations, and the memory status.
#pragma once

#include "platform/kernel/handles.h"

#include <cstdint>

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// Host page size; reservations start on 64 KB boundaries.
void GetSystemInfo(LPSYSTEM_INFO info);

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_DECOMMIT = 0x4000;
inline constexpr DWORD MEM_RELEASE = 0x8000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr DWORD PAGE_GUARD = 0x100;
inline constexpr DWORD PAGE_NOCACHE = 0x200;

// MEM_RESERVE reserves whole pages of address space (no access); MEM_COMMIT
// makes pages inside a reservation usable with the given protection, zero
// filled, and returns the page-aligned address; both together do the two at
// once. Committing at an address outside every reservation fails with
// ERROR_INVALID_ADDRESS.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_DECOMMIT gives back the pages' memory (size 0 at a reservation's base:
// all of it); MEM_RELEASE with size 0 at the base frees the reservation.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// The host's figures, each capped to 32 bits, unless a test set its own.
void GlobalMemoryStatus(LPMEMORYSTATUS status);

namespace platform {

// Makes GlobalMemoryStatus report `status` (copied); null goes back to the host.
void setMemoryStatusOverride(const MEMORYSTATUS* status);

// Makes the next `count` VirtualAlloc calls of one kind fail with `error`:
// kind MEM_RESERVE for calls that reserve (MEM_RESERVE with or without
// MEM_COMMIT), MEM_COMMIT for calls that only commit. A count of 0 clears it.
// The failing calls change nothing and count as calls.
void failVirtualAlloc(DWORD kind, DWORD error, unsigned count = 1);

// What VirtualAlloc and VirtualFree have done in the whole process.
struct VirtualMemoryCounters {
    std::uint64_t calls; // VirtualAlloc and VirtualFree calls
    std::uint64_t reservedBytes; // address space reserved now
    std::uint64_t committedBytes; // pages committed now, each counted once
};
VirtualMemoryCounters virtualMemoryCounters();

} // namespace platform

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x01;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x08;

// The one heap of the process; a pseudo handle that closing leaves alone.
HANDLE GetProcessHeap();
// NULL with ERROR_NOT_ENOUGH_MEMORY when the memory is not there.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

using HLOCAL = void*;
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_MOVEABLE = 0x0002;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Fixed blocks only: LMEM_MOVEABLE fails with ERROR_INVALID_PARAMETER.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns NULL on success.
HLOCAL LocalFree(HLOCAL memory);
