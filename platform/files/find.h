// Searching folders for names that match a pattern with "*" and "?".
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Starts a search for "folder\pattern". The pattern's "*" and "?" match
// without regard to case, and a pattern without them names one entry (a file
// or a folder). "." and ".." are never reported. Matches come in the order of
// their names compared without case, so the first match is the same on every
// machine. Fails with INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND when
// nothing matches, ERROR_PATH_NOT_FOUND when the folder does not exist.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);

// The next match; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);

BOOL FindClose(HANDLE hFindFile);
