#include "mapdata/cache/plainfile.h"

#include "mapdata/cache/cachebox.h"
#include "mapdata/cache/lrucache.h"
#include "mapdata/cache/pagebuffer.h"
#include "mapdata/storage/sfslibrary.h"

using namespace cache_detail;

namespace {

constexpr unsigned kRandomAccess = 2;

// Raises `size` to the end of `page` when the page starts at or beyond it.
void growTo(std::atomic<std::uint32_t>& size, std::uint32_t page, std::uint32_t pageSize)
{
    const std::uint64_t start = std::uint64_t { page } * pageSize;
    const std::uint32_t end = pageEnd(page, pageSize);
    std::uint32_t now = size.load(std::memory_order_relaxed);
    while (now <= start && now < end && !size.compare_exchange_weak(now, end, std::memory_order_relaxed)) { }
}

} // namespace

PlainFile::PlainFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
    std::uint32_t pageSize)
    : CachedFile(lru, path, pageSize)
{
    m_blockBytes = pageSize;
    if (pageSize == 0 || !m_handle.open(m_path.c_str(), access, share, creation, kRandomAccess))
        return;
    if (access != 0) {
        auto* marker = new (std::nothrow) DirtyMarker(pageSize);
        PageListenerPtr listener(marker);
        if (!listener) {
            delete marker;
            m_handle.close(); // a file written without its write-back would lose its changes
            return;
        }
        setListener(listener);
    }
    std::uint32_t size = m_handle.size();
    if (size < pageSize)
        size = pageSize;
    m_size.store(size, std::memory_order_relaxed);
    m_pageCount.store(size / pageSize, std::memory_order_relaxed);
    m_open.store(true, std::memory_order_release);
}

PlainFile::~PlainFile() { close(); }

BYTE* PlainFile::loadBlock(std::uint32_t page)
{
    BYTE* buffer = allocPage(m_pageSize);
    if (!buffer)
        return nullptr;
    // Whatever the read does not fill (the end of the entry, a failed read) is
    // zeros, never stale heap bytes.
    DWORD got = 0;
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    std::uint32_t offset;
    if (sfs && pageOffset(page, m_pageSize, offset)
        && sfs->setFilePointer(m_handle.value(), static_cast<LONG>(offset), nullptr, FILE_BEGIN)
            != INVALID_SET_FILE_POINTER)
        got = m_handle.read(buffer, m_pageSize);
    finishPage(buffer, m_pageSize, got < m_pageSize ? got : m_pageSize);
    notifyLoaded(buffer, page);
    return buffer;
}

void PlainFile::releaseBlock(BYTE* data, std::uint32_t page)
{
    notifyReleased(data, page);
    if (!data)
        return;
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    std::uint32_t offset;
    if (isDirty(data, m_pageSize) && sfs && pageOffset(page, m_pageSize, offset)
        && sfs->setFilePointer(m_handle.value(), static_cast<LONG>(offset), nullptr, FILE_BEGIN)
            != INVALID_SET_FILE_POINTER) {
        DWORD written = 0;
        sfs->writeFile(m_handle.value(), data, m_pageSize, &written, nullptr);
    }
    freePage(data);
}

void PlainFile::close()
{
    forgetBlocks(); // pages to write back go out before the handle closes
    ScopedLockGuard guard(m_lru->lock());
    m_open.store(false, std::memory_order_release);
    if (!m_handle.close())
        CACHE_SOURCE_LINE_BOX();
}

bool PlainFile::isOpen() const { return m_open.load(std::memory_order_acquire); }

PageHandle PlainFile::getPage(std::uint32_t page)
{
    growTo(m_size, page, m_pageSize);
    raisePageCount(page == 0xFFFFFFFFu ? page : page + 1);
    return lookup(page);
}
