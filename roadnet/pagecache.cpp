/*
 * Keeps pages of a file in memory and gives them out by number. Held pages form a list ordered by
 * use, and those with contents are also in one of 256 hash chains, which getPage() searches. At
 * capacity the least recent page is loaded anew in place, so a returned pointer keeps its contents
 * only until a later call reuses or deletes the page; m_reuses goes up when contents are given up.
 * The cache owns its pages and the attached stream.
 */
#include "roadnet/pagecache.h"

#include "foundation/heap.h"
#include "foundation/threads.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "roadnet/crossingrecord.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kRetryWaitMs = 1000;

// A fresh event that nobody sets: waiting on it is a pause on the clock.
class PauseEvent {
public:
    PauseEvent()
        : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~PauseEvent()
    {
        if (m_event)
            CloseHandle(m_event);
    }
    PauseEvent(const PauseEvent&) = delete;
    PauseEvent& operator=(const PauseEvent&) = delete;
    HANDLE handle() const { return m_event; }

private:
    HANDLE m_event;
};

void pauseBeforeRetry()
{
    PauseEvent event;
    // If the event could not be made, the retry follows without a pause.
    if (event.handle())
        (void)waitForHandle(event, kRetryWaitMs);
}

} // namespace

CachePage::CachePage(std::uint32_t size)
    : m_data(static_cast<std::uint8_t*>(heapMalloc(size)))
    , m_size(size)
{
}

CachePage::~CachePage() { heapFree(m_data); }

PageCache::PageCache(std::uint32_t pageSize, bool packed)
    : m_pageSize(pageSize)
    , m_packed(packed)
{
}

PageCache::~PageCache()
{
    clear();
    delete m_file;
}

void PageCache::hashInsert(CachePage* page)
{
    // The low byte picks the chain, so 0x0105 and 0x0205 share one; the number must be set before
    // the call.
    Bucket& bucket = m_buckets[page->m_number & 0xFF];
    page->m_hashPrevious = nullptr;
    page->m_hashNext = bucket.head;
    if (bucket.head)
        bucket.head->m_hashPrevious = page;
    else
        bucket.tail = page;
    bucket.head = page;
}

void PageCache::attach(IFileStream* file)
{
    delete m_file;
    m_file = file;
    m_fileSize = file ? std::uint32_t(file->seek(0, FILE_END)) : 0;
}

void PageCache::evict(CachePage* page)
{
    Bucket& bucket = m_buckets[page->m_number & 0xFF];
    // A page with no predecessor is in a chain only as its head. The bucket comes from the number,
    // so a page has to be evicted before its number changes.
    if (bucket.head != page && !page->m_hashPrevious)
        return; // not in a chain
    if (page->m_hashPrevious)
        page->m_hashPrevious->m_hashNext = page->m_hashNext;
    else
        bucket.head = page->m_hashNext;
    if (page->m_hashNext)
        page->m_hashNext->m_hashPrevious = page->m_hashPrevious;
    else
        bucket.tail = page->m_hashPrevious;
    page->m_hashNext = nullptr;
    page->m_hashPrevious = nullptr;
}

void PageCache::unlinkUse(CachePage* page)
{
    // A page in no list, such as one just made, has no neighbours and is neither end, so nothing
    // changes.
    if (page->m_lessRecent)
        page->m_lessRecent->m_moreRecent = page->m_moreRecent;
    else if (m_leastRecent == page)
        m_leastRecent = page->m_moreRecent;
    if (page->m_moreRecent)
        page->m_moreRecent->m_lessRecent = page->m_lessRecent;
    else if (m_mostRecent == page)
        m_mostRecent = page->m_lessRecent;
    page->m_lessRecent = nullptr;
    page->m_moreRecent = nullptr;
}

void PageCache::pushMostRecent(CachePage* page)
{
    page->m_lessRecent = m_mostRecent;
    page->m_moreRecent = nullptr;
    if (m_mostRecent)
        m_mostRecent->m_moreRecent = page;
    else
        m_leastRecent = page;
    m_mostRecent = page;
}

void PageCache::retire(CachePage* page)
{
    evict(page);
    unlinkUse(page);
}

CachePage* PageCache::getPage(std::uint16_t number)
{
    ++m_requests;
    CachePage* page = m_buckets[number & 0xFF].head;
    while (page && page->m_number != number)
        page = page->m_hashNext;
    if (page && page == m_mostRecent)
        return page;

    if (!page) {
        // The first page is made even at capacity 0. If memory runs out, the least recent page is
        // taken instead, and only with no page at all does the call fail here.
        if (m_pageCount < m_capacity || !m_leastRecent) {
            CachePage* made = new (std::nothrow) CachePage(m_pageSize);
            if (made && !made->hasData()) {
                delete made;
                made = nullptr;
            }
            if (made) {
                page = made;
                ++m_pageCount;
            }
        }
        if (!page) {
            page = m_leastRecent;
            if (!page) {
                MessageBoxW(nullptr, u"No Memory", u"Error", MB_ICONHAND | MB_SETFOREGROUND);
                return nullptr;
            }
            evict(page);
        }
    }
    unlinkUse(page);
    pushMostRecent(page);
    if (page->m_number == number)
        return page;

    // 0xFFFF marks a page without contents, which has nothing to give up. The count rises before
    // load() overwrites the data.
    if (page->m_number != 0xFFFF)
        m_reuses.fetch_add(1, std::memory_order_release);
    page->m_number = number;
    hashInsert(page);
    ++m_misses;
    if (!load(page, number)) {
        // The page holds nothing usable: no number, reused first.
        evict(page);
        page->m_number = 0xFFFF;
        unlinkUse(page);
        page->m_moreRecent = m_leastRecent;
        if (m_leastRecent)
            m_leastRecent->m_lessRecent = page;
        else
            m_mostRecent = page;
        m_leastRecent = page;
        return nullptr;
    }
    return page;
}

bool PageCache::load(CachePage* page, std::uint16_t number)
{
    const std::uint64_t at = std::uint64_t(number) * m_pageSize;
    if (!m_file || at >= m_fileSize || at > 0x7FFFFFFF)
        return false;
    // A file that ends inside its last page gives the bytes it has.
    const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(m_pageSize, m_fileSize - at));
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (attempt > 0)
            pauseBeforeRetry();
        // Each attempt seeks again, since a failed read may have moved the file position.
        m_file->seek(LONG(at), FILE_BEGIN);
        ok = m_file->read(page->m_data, count);
    }
    if (!ok) {
        pauseBeforeRetry();
        MessageBoxW(nullptr, u"ERROR: Reading data failed", u"Routing", MB_ICONHAND | MB_SETFOREGROUND);
        return false;
    }
    // With pages of 4096 bytes and a file of 14000, page 3 starts at 12288 and gets 1712 bytes;
    // the other 2384 are zeroed so that nothing of an earlier page stays behind.
    if (count < m_pageSize)
        std::memset(page->m_data + count, 0, m_pageSize - count);
    if (m_packed && !expandPage(page->m_data, number, m_pageSize))
        return false;
    return true;
}

void PageCache::clear()
{
    // One step stands for all the pages dropped here, and there is none if the cache was empty.
    if (m_leastRecent)
        m_reuses.fetch_add(1, std::memory_order_release);
    while (CachePage* page = m_leastRecent) {
        retire(page);
        delete page;
    }
    m_pageCount = 0;
}

// Frees nothing: pages beyond a lower limit stay until shrinkTo() or clear(), and getPage() merely
// stops adding.
void PageCache::setCapacity(std::uint16_t pages) { m_capacity = pages; }

void PageCache::shrinkTo(std::uint16_t pages)
{
    setCapacity(pages);
    // Pages go from the least recent end: from 5 to 3, two are deleted and m_reuses rises by 2.
    while (m_pageCount > m_capacity && m_leastRecent) {
        CachePage* page = m_leastRecent;
        retire(page);
        delete page;
        --m_pageCount;
        m_reuses.fetch_add(1, std::memory_order_release);
    }
}

void PageCache::close()
{
    // Pages already held can still be given out afterwards; for others load() fails on the null
    // stream.
    if (m_file && m_file->isOpen()) {
        (void)m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}
