/*
 * Does a paged file's raw reads, writes and growth through one Win32 handle. The constructor opens
 * the handle and gives the file's size to startPaging; if that fails, the handle is closed again.
 * Each transfer first moves the handle's single file position, so two transfers must not overlap;
 * the LRU's lock keeps them apart.
 */
#include "mapdata/cache/bufferedfile.h"

#include <iterator>

#include "mapdata/cache/containerfile.h"
#include "platform/files/fileapi.h"

namespace {

// Unlike the container modes, the widest sharing adds no delete sharing here.
constexpr DWORD kBufferedShare[]
    = { 0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE };

} // namespace

BufferedFile::BufferedFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access,
    unsigned share, std::uint32_t pageSize)
    : PagedFile(lru, path, pageSize)
{
    if (pageSize == 0 || creation >= std::size(kSfsCreation) || access >= std::size(kSfsAccess)
        || share >= std::size(kBufferedShare))
        return;
    m_handle = CreateFileW(m_path.c_str(), kSfsAccess[access], kBufferedShare[share], nullptr,
        kSfsCreation[creation], FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    DWORD size = GetFileSize(m_handle, nullptr);
    if (!startPaging(access != 0, size == INVALID_FILE_SIZE ? 0 : size))
        closeHandle();
}

// Closes here because the base destructor could no longer reach this class's overrides.
BufferedFile::~BufferedFile() { close(); }

bool BufferedFile::seekTo(std::uint32_t offset)
{
    return SetFilePointer(m_handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN)
        != INVALID_SET_FILE_POINTER;
}

std::uint32_t BufferedFile::readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count)
{
    DWORD got = 0;
    // A read that meets the end of the file returns the shorter count; a failed seek or read
    // returns 0.
    return seekTo(offset) && ReadFile(m_handle, buffer, count, &got, nullptr) ? got : 0;
}

bool BufferedFile::writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count)
{
    DWORD written = 0;
    // A partial write counts as a failure.
    return seekTo(offset) && WriteFile(m_handle, buffer, count, &written, nullptr) && written == count;
}

void BufferedFile::grown(std::uint32_t size)
{
    // A file opened for reading keeps its length: its pages beyond the end
    // read as zeros all the same.
    LONG high = 0;
    // With a high part passed, the low 32 bits count as unsigned: 0x80000000 means 2 GB, not a
    // negative distance.
    if (SetFilePointer(m_handle, static_cast<LONG>(size), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        SetEndOfFile(m_handle);
}

void BufferedFile::closeHandle()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}
