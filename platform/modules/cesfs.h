// The container module "ceSfs.dll": read-only access to the files inside SFS
// containers, which are ZIP archives of stored entries.
//
// Mounting a container at a folder makes each entry reachable by the path
// folder + "\" + entry name. Paths compare as device paths do: "\" and "/"
// alike, relative paths taken from "\", no regard to case. Among the
// containers of one folder, the one mounted first wins.
//
// Handles are ids of their own kind in the platform's handle table, so a stale
// or foreign handle fails with ERROR_INVALID_HANDLE. A handle keeps its
// container open after an unmount until it is closed.
//
// The entry points have the signatures the program binds them with through
// GetProcAddressW; the typedefs below are those function types.
#pragma once

#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

// Opens an entry for reading. Write access and the creating dispositions fail
// with ERROR_ACCESS_DENIED; an entry that is compressed or encrypted fails with
// ERROR_NOT_SUPPORTED, one of 4 GiB or more with ERROR_FILE_TOO_LARGE.
HANDLE SFS_CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
    HANDLE hTemplateFile);
// A read at or past the end succeeds with a short or zero count.
BOOL SFS_ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
    LPOVERLAPPED lpOverlapped);
// Containers are read-only: always FALSE with ERROR_ACCESS_DENIED.
BOOL SFS_WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
    LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// As SetFilePointer: a move before the start fails with ERROR_NEGATIVE_SEEK and
// leaves the position; a non-null high part receives 0.
DWORD SFS_SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SFS_CloseHandle(HANDLE hObject);
// Mounts the container (a device path) at the folder. Returns 1, or 0 for a
// missing file, a file that is not a readable ZIP archive, or a container
// already mounted at that folder. The last three arguments are not used.
DWORD SFS_Mount(LPCWSTR lpContainer, LPCWSTR lpFolder, DWORD dwAccess, DWORD dwReserved1, DWORD dwReserved2);
// Removes every container mounted at the folder; non-zero when one was removed.
BOOL SFS_UnMount(LPCWSTR lpFolder);
// The calling thread's last error of the module.
DWORD SFS_GetLastError();

using SFS_CreateFile_t = decltype(&SFS_CreateFile);
using SFS_ReadFile_t = decltype(&SFS_ReadFile);
using SFS_WriteFile_t = decltype(&SFS_WriteFile);
using SFS_SetFilePointer_t = decltype(&SFS_SetFilePointer);
using SFS_CloseHandle_t = decltype(&SFS_CloseHandle);
using SFS_Mount_t = decltype(&SFS_Mount);
using SFS_UnMount_t = decltype(&SFS_UnMount);
using SFS_GetLastError_t = decltype(&SFS_GetLastError);

namespace platform::cesfs {

// Enters "ceSfs.dll" with its eight entry points in the module table (again,
// when a test replaced it). The program does so at start, before anything binds it.
void registerModule();

// Unmounts every container (open handles keep theirs until closed). For tests.
void resetForTests();

// Number of containers mounted; for tests.
std::size_t mountCount();

} // namespace platform::cesfs
