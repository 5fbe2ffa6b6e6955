/*
 * Translates the small indices of the file interface into platform flags and wraps one handle.
 * Both open methods close the old handle, check the indices and store whatever the platform
 * returns; isOpen judges that value, so a failed open needs no cleanup. Reads and writes continue
 * from the handle's current position, which seek and truncate move.
 */
#include "mapdata/cache/rawfile.h"

#include "platform/files/files.h"
#include "platform/files/mapping.h"
#include "platform/kernel/lasterror.h"

namespace {

constexpr DWORD kRawAccess[] = { GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE };
constexpr DWORD kRawShare[]
    = { 0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE };
constexpr DWORD kRawCreation[] = { CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS };
constexpr DWORD kRawFlags[] = { 0, FILE_FLAG_SEQUENTIAL_SCAN, FILE_FLAG_RANDOM_ACCESS };

template <typename T, std::size_t N> constexpr std::size_t countOf(const T (&)[N]) { return N; }

} // namespace

// The handle is gone whether or not the close succeeded; nothing is left to
// report it to.
RawFile::~RawFile() { static_cast<void>(close()); }

bool RawFile::open(LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags)
{
    static_cast<void>(close()); // the old handle is gone either way
    if (!path || access >= countOf(kRawAccess) || share >= countOf(kRawShare)
        || creation >= countOf(kRawCreation) || flags >= countOf(kRawFlags)) {
        // A rejected index leaves an error code, as a failed CreateFileW does, so callers can
        // query both failures alike. The old handle is closed even then.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    m_handle = CreateFileW(path, kRawAccess[access], kRawShare[share], nullptr, kRawCreation[creation],
        kRawFlags[flags], nullptr);
    return isOpen();
}

bool RawFile::openForMapping(LPCWSTR path, unsigned share)
{
    static_cast<void>(close());
    if (!path || share >= countOf(kRawShare)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    m_handle = CreateFileForMappingW(
        path, GENERIC_READ, kRawShare[share], nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    return isOpen();
}

HANDLE RawFile::release()
{
    if (!isOpen())
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = m_handle;
    // Forgetting the handle keeps the destructor from closing what the caller now owns.
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
}

bool RawFile::isOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

bool RawFile::close()
{
    if (!isOpen())
        return true;
    const BOOL ok = CloseHandle(m_handle);
    // Cleared even when CloseHandle fails, so a later close returns true instead of closing the
    // same value twice.
    m_handle = INVALID_HANDLE_VALUE;
    return ok != FALSE;
}

DWORD RawFile::seek(LONG offset, unsigned origin)
{
    // An origin other than 1 or 2 counts from the start of the file.
    const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    return SetFilePointer(m_handle, offset, nullptr, method);
}

DWORD RawFile::read(void* buffer, DWORD count)
{
    // A failed call yields 0, so the count alone does not tell a failed read from the end of the
    // file.
    DWORD done = 0;
    return ReadFile(m_handle, buffer, count, &done, nullptr) ? done : 0;
}

DWORD RawFile::write(const void* buffer, DWORD count)
{
    DWORD done = 0;
    return WriteFile(m_handle, buffer, count, &done, nullptr) ? done : 0;
}

DWORD RawFile::size() { return GetFileSize(m_handle, nullptr); }

bool RawFile::truncate(DWORD length)
{
    // SetEndOfFile cuts or extends at the current position, so the position moves first and stays
    // at length afterwards.
    if (SetFilePointer(m_handle, LONG(length), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER
        && length != INVALID_SET_FILE_POINTER)
        return false;
    return SetEndOfFile(m_handle) != FALSE;
}
