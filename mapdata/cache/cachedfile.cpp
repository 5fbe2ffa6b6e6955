#include "mapdata/cache/cachedfile.h"

#include <algorithm>
#include <new>

#include "mapdata/cache/lrucache.h"

void PageListener::blockLoaded(BYTE*, CachedFile*, std::uint32_t) { }
void PageListener::blockReleased(BYTE*, CachedFile*, std::uint32_t) { }

void DirtyMarker::blockReleased(BYTE* data, CachedFile*, std::uint32_t)
{
    if (data)
        data[m_pageSize] = 1;
}

CachedPage::~CachedPage()
{
    if (!data)
        return;
    // A holder may let go of an evicted block on any thread; the file's page
    // I/O and its listener are guarded by the LRU's lock.
    ScopedLockGuard guard(file->lru()->lock());
    file->releaseBlock(data, page);
}

CachedFile::CachedFile(LruCache* lru, const WCHAR* path, std::uint32_t pageSize)
    : m_lru(lru)
    , m_pageSize(pageSize)
    , m_path(path ? path : u"")
{
}

CachedFile::~CachedFile() = default;

std::uint32_t CachedFile::blockBytes() const { return m_blockBytes; }

std::uint32_t CachedFile::pageSize() const { return m_pageSize; }

const std::u16string& CachedFile::path() const { return m_path; }

std::uint32_t CachedFile::pageCount() const { return m_pageCount.load(std::memory_order_relaxed); }

void CachedFile::setPageCount(std::uint32_t count) { m_pageCount.store(count, std::memory_order_relaxed); }

void CachedFile::setListener(const PageListenerPtr& listener)
{
    ScopedLockGuard guard(m_lru->lock());
    if (m_listener.getRep() != listener.getRep())
        m_listener = listener;
}

std::uint32_t CachedFile::cacheCost() const { return blockBytes(); }

PageHandle CachedFile::lookup(std::uint32_t page)
{
    if (!m_open.load(std::memory_order_acquire))
        return {};
    return m_lru->get(PageKey { this, page });
}

void CachedFile::raisePageCount(std::uint32_t count)
{
    std::uint32_t now = m_pageCount.load(std::memory_order_relaxed);
    while (now < count && !m_pageCount.compare_exchange_weak(now, count, std::memory_order_relaxed)) { }
}

void CachedFile::forgetBlocks() { m_lru->forgetFile(this); }

void CachedFile::notifyLoaded(BYTE* data, std::uint32_t page)
{
    if (m_listener)
        m_listener->blockLoaded(data, this, page);
}

void CachedFile::notifyReleased(BYTE* data, std::uint32_t page)
{
    if (m_listener)
        m_listener->blockReleased(data, this, page);
}

PageCursor::PageCursor(const CachedFileHandle& file, std::uint32_t page)
    : m_file(file)
    , m_page(page)
{
    start();
}

void PageCursor::reopen(const CachedFileHandle& file, std::uint32_t page)
{
    reset(); // the old page goes before the old file, which it may be the last to hold
    m_file = file;
    m_page = page;
    m_pagesPerBlock = 1;
    m_pageBytes = 0;
    m_blockBytes = 0;
    start();
}

void PageCursor::start()
{
    if (!m_file)
        return;
    m_pageBytes = m_file->pageSize();
    m_blockBytes = m_file->blockBytes();
    if (m_pageBytes == 0)
        return;
    m_pagesPerBlock = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((std::uint64_t { m_blockBytes } + m_pageBytes - 1) / m_pageBytes));
    holdPage();
    setPointer();
}

PageCursor::~PageCursor() { reset(); }

PageCursor& PageCursor::operator=(const PageCursor& other)
{
    if (this == &other)
        return *this;
    // The old page goes before the old file, which it may be the last to hold.
    const CachedFileHandle file = other.m_file;
    const PageHandle handle = other.m_handle;
    m_handle = handle;
    m_file = file;
    m_page = other.m_page;
    m_data = other.m_data;
    m_pagesPerBlock = other.m_pagesPerBlock;
    m_pageBytes = other.m_pageBytes;
    m_blockBytes = other.m_blockBytes;
    m_validBytes = other.m_validBytes;
    return *this;
}

void PageCursor::reset()
{
    m_handle = PageHandle();
    m_data = nullptr;
    m_validBytes = 0;
}

bool PageCursor::seek(std::uint32_t page, bool grow)
{
    if (m_data && page == m_page)
        return true;
    if (!m_file || m_pageBytes == 0) {
        reset();
        return false;
    }
    const bool newBlock = m_page / m_pagesPerBlock != page / m_pagesPerBlock || !m_handle;
    m_page = page;
    if (m_page < m_file->pageCount()) {
        if (newBlock)
            takeBlock();
        setPointer();
    } else if (!grow) {
        reset();
        return false;
    } else if (!newBlock) {
        m_file->setPageCount(m_page + 1);
        setPointer();
    } else {
        takeBlock(); // a read-through file grows itself here
        setPointer();
    }
    return m_data != nullptr;
}

void PageCursor::takeBlock()
{
    m_handle = PageHandle();
    holdPage();
}

void PageCursor::holdPage()
{
    // The handle is made in place from the one the file returns: assigning
    // it would count it up and down once more, and every seek to another
    // block comes here. m_handle is empty, so ending it releases nothing.
    m_handle.~PageHandle();
    new (&m_handle) PageHandle(m_file->getPage(m_page));
}

void PageCursor::setPointer()
{
    m_data = nullptr;
    m_validBytes = 0;
    const CachedPage* block = m_handle.get();
    if (!block || !block->data || m_page < block->page)
        return;
    // The page's place inside its block; a page that starts at or beyond the
    // block's end (the end of a mapped file) has no bytes.
    const std::uint64_t offset = std::uint64_t { m_page - block->page } * m_pageBytes;
    if (offset >= m_blockBytes)
        return;
    m_data = block->data + offset;
    m_validBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_pageBytes, m_blockBytes - offset));
}
