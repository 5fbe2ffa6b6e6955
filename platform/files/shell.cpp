/*
 * Maps the one known folder id to a constant path; a refused call leaves path untouched.
 */
#include "platform/files/shell.h"

#include "platform/files/fileapi.h"

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int csidl, BOOL create)
{
    if (csidl != CSIDL_PERSONAL || !path)
        return FALSE;
    static constexpr char16_t kDocuments[] = u"\\My Documents";
    // The bound includes the terminating null.
    for (std::size_t i = 0; i < sizeof kDocuments / sizeof kDocuments[0]; ++i)
        path[i] = kDocuments[i];
    if (create && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(path, nullptr);
    return TRUE;
}
