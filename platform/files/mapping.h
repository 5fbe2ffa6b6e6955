// Files mapped into memory.
#pragma once

#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;

inline constexpr DWORD FILE_MAP_COPY = 0x1;
inline constexpr DWORD FILE_MAP_WRITE = 0x2;
inline constexpr DWORD FILE_MAP_READ = 0x4;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

// The offset of a view must be a multiple of this.
inline constexpr DWORD kMapViewGranularity = 0x10000;

// Opens a file for mapping, with the arguments of CreateFileW. The mapping
// made from the handle owns it: closing the mapping handle closes it too.
HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
    HANDLE hTemplateFile);

// A mapping of an open file (PAGE_READONLY or PAGE_READWRITE). A size of 0
// takes the file's size; a mapping of an empty file fails with
// ERROR_FILE_INVALID. A read-write mapping larger than the file extends it; a
// read-only one fails with ERROR_NOT_ENOUGH_MEMORY. Named mappings and
// mappings without a file are not supported. Returns null on failure.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
    DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);

// Maps a view of bytes [offset, offset + count) of a mapping (count 0: to the
// end). The view keeps the mapping alive after its handle is closed.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
    DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);

// Unmaps a view by the address MapViewOfFile returned.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
