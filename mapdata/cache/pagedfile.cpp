#include "mapdata/cache/pagedfile.h"

#include <new>

#include "mapdata/cache/cachebox.h"
#include "mapdata/cache/lrucache.h"
#include "mapdata/cache/pagebuffer.h"

using namespace cache_detail;

PagedFile::PagedFile(LruCache* lru, const WCHAR* path, std::uint32_t pageSize)
    : CachedFile(lru, path, pageSize)
{
    m_blockBytes = pageSize;
}

PagedFile::~PagedFile() = default;

bool PagedFile::startPaging(bool written, std::uint32_t fileSize)
{
    if (written) {
        PageListenerPtr listener = zeb::adopt<PageListenerPtr>(new (std::nothrow) DirtyMarker(m_pageSize));
        if (!listener)
            return false;
        setListener(listener);
    }
    const std::uint32_t size = fileSize < m_pageSize ? m_pageSize : fileSize;
    if (size != fileSize)
        grown(size);
    m_size.store(size, std::memory_order_relaxed);
    // A file that ends inside a page counts that page; its loads fill the
    // bytes beyond the end with zeros.
    m_pageCount.store(static_cast<std::uint32_t>((std::uint64_t { size } + m_pageSize - 1) / m_pageSize),
        std::memory_order_relaxed);
    m_open.store(true, std::memory_order_release);
    return true;
}

BYTE* PagedFile::loadBlock(std::uint32_t page)
{
    BYTE* buffer = allocPage(m_pageSize);
    if (!buffer)
        return nullptr;
    // Whatever the read does not fill (the end of the file, a failed read) is
    // zeros, never stale heap bytes.
    std::uint32_t got = 0;
    std::uint32_t offset;
    if (pageOffset(page, m_pageSize, offset))
        got = readAt(offset, buffer, m_pageSize);
    finishPage(buffer, m_pageSize, got < m_pageSize ? got : m_pageSize);
    notifyLoaded(buffer, page);
    return buffer;
}

void PagedFile::releaseBlock(BYTE* data, std::uint32_t page)
{
    notifyReleased(data, page);
    if (!data)
        return;
    if (isDirty(data, m_pageSize)) {
        std::uint32_t offset;
        if (!pageOffset(page, m_pageSize, offset) || !writeAt(offset, data, m_pageSize))
            CACHE_SOURCE_LINE_BOX(); // the page's changes are lost
    }
    freePage(data);
}

void PagedFile::close()
{
    forgetBlocks(); // pages to write back go out before the handle closes
    ScopedLockGuard guard(m_lru->lock());
    m_open.store(false, std::memory_order_release);
    closeHandle();
}

bool PagedFile::isOpen() const { return m_open.load(std::memory_order_acquire); }

PageHandle PagedFile::getPage(std::uint32_t page)
{
    if (size() <= std::uint64_t { page } * m_pageSize) {
        // A kind's growth may move the file's position, which the page loads
        // share; they run under the LRU's lock.
        ScopedLockGuard guard(m_lru->lock());
        if (m_open.load(std::memory_order_relaxed) && size() <= std::uint64_t { page } * m_pageSize) {
            const std::uint32_t end = pageEnd(page, m_pageSize);
            m_size.store(end, std::memory_order_relaxed);
            grown(end);
        }
    }
    raisePageCount(page == 0xFFFFFFFFu ? page : page + 1);
    return lookup(page);
}
