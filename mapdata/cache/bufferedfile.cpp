#include "mapdata/cache/bufferedfile.h"

#include <iterator>

#include "mapdata/cache/lrucache.h"
#include "mapdata/cache/pagebuffer.h"
#include "mapdata/storage/sfsfile.h"
#include "platform/files/fileapi.h"

using namespace cache_detail;

namespace {

// Unlike the container modes, the widest sharing adds no delete sharing here.
constexpr DWORD kShare[]
    = { 0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE };

} // namespace

BufferedFile::BufferedFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access,
    unsigned share, std::uint32_t pageSize)
    : CachedFile(lru, path, pageSize)
{
    m_blockBytes = pageSize;
    if (pageSize == 0 || creation >= std::size(kSfsCreation) || access >= std::size(kSfsAccess)
        || share >= std::size(kShare))
        return;
    m_handle = CreateFileW(m_path.c_str(), kSfsAccess[access], kShare[share], nullptr, kSfsCreation[creation],
        FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    if (access != 0) {
        auto* marker = new (std::nothrow) DirtyMarker(pageSize);
        PageListenerPtr listener(marker);
        if (!listener) {
            delete marker;
            CloseHandle(m_handle); // a file written without its write-back would lose its changes
            m_handle = INVALID_HANDLE_VALUE;
            return;
        }
        setListener(listener);
    }
    DWORD size = GetFileSize(m_handle, nullptr);
    if (size == INVALID_FILE_SIZE)
        size = 0;
    if (size < pageSize) {
        size = pageSize;
        extendTo(size);
    }
    m_size.store(size, std::memory_order_relaxed);
    m_pageCount.store(size / pageSize, std::memory_order_relaxed);
    m_open.store(true, std::memory_order_release);
}

BufferedFile::~BufferedFile() { close(); }

void BufferedFile::extendTo(std::uint32_t size)
{
    LONG high = 0;
    if (SetFilePointer(m_handle, static_cast<LONG>(size), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        SetEndOfFile(m_handle);
}

BYTE* BufferedFile::loadBlock(std::uint32_t page)
{
    BYTE* buffer = allocPage(m_pageSize);
    if (!buffer)
        return nullptr;
    DWORD got = 0;
    std::uint32_t offset;
    if (pageOffset(page, m_pageSize, offset)
        && SetFilePointer(m_handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN)
            != INVALID_SET_FILE_POINTER
        && !ReadFile(m_handle, buffer, m_pageSize, &got, nullptr))
        got = 0;
    finishPage(buffer, m_pageSize, got < m_pageSize ? got : m_pageSize);
    notifyLoaded(buffer, page);
    return buffer;
}

void BufferedFile::releaseBlock(BYTE* data, std::uint32_t page)
{
    notifyReleased(data, page);
    if (!data)
        return;
    std::uint32_t offset;
    if (isDirty(data, m_pageSize) && pageOffset(page, m_pageSize, offset)
        && SetFilePointer(m_handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN)
            != INVALID_SET_FILE_POINTER) {
        DWORD written = 0;
        WriteFile(m_handle, data, m_pageSize, &written, nullptr);
    }
    freePage(data);
}

void BufferedFile::close()
{
    forgetBlocks(); // pages to write back go out before the handle closes
    ScopedLockGuard guard(m_lru->lock());
    m_open.store(false, std::memory_order_release);
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

bool BufferedFile::isOpen() const { return m_open.load(std::memory_order_acquire); }

PageHandle BufferedFile::getPage(std::uint32_t page)
{
    if (size() <= std::uint64_t { page } * m_pageSize) {
        // The file's position is shared with the page loads, which run under
        // the LRU's lock.
        ScopedLockGuard guard(m_lru->lock());
        if (m_open.load(std::memory_order_relaxed) && size() <= std::uint64_t { page } * m_pageSize) {
            const std::uint32_t end = pageEnd(page, m_pageSize);
            m_size.store(end, std::memory_order_relaxed);
            extendTo(end);
        }
    }
    raisePageCount(page == 0xFFFFFFFFu ? page : page + 1);
    return lookup(page);
}
