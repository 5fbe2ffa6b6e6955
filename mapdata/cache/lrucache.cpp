#include "mapdata/cache/lrucache.h"

#include "mapdata/cache/cachebox.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/wtext.h"

LruCache::LruCache(std::uint32_t capacityBytes)
    : m_capacity(capacityBytes)
{
    m_newest.newer = nullptr;
    m_newest.older = &m_oldest;
    m_oldest.newer = &m_newest;
    m_oldest.older = nullptr;
}

LruCache::~LruCache()
{
    ScopedLockGuard guard(m_lock);
    while (m_oldest.newer != &m_newest)
        evict(*static_cast<Entry*>(m_oldest.newer));
}

std::uint32_t LruCache::capacity() const
{
    ScopedLockGuard guard(m_lock);
    return m_capacity;
}

std::uint32_t LruCache::usedBytes() const
{
    ScopedLockGuard guard(m_lock);
    return m_used;
}

void LruCache::setCapacity(std::uint32_t bytes)
{
    ScopedLockGuard guard(m_lock);
    m_capacity = bytes;
    shrink();
}

PageHandle LruCache::get(const PageKey& key)
{
    ScopedLockGuard guard(m_lock);
    // A cursor that stays on one block hits the newest entry.
    if (m_newest.older != &m_oldest) {
        Entry& newest = *static_cast<Entry*>(m_newest.older);
        if (newest.key == key)
            return newest.handle;
    }

    Entry* entry;
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        PageHandle page = loadPage(key);
        for (int pass = 1; !page || !page->data; ++pass) {
            OutputDebugStringW(u"NO_MEMORY_IN_CACHE");
            // A block that cannot be loaded after the others made room will
            // not load now: the reader sees no data and stops.
            if (pass == kMaxLoadPasses)
                return {};
            evictAll();
            page = PageHandle();
            page = loadPage(key);
        }
        entry = &m_entries.try_emplace(key).first->second;
        entry->key = key;
        entry->handle = page;
        page = PageHandle();
        m_used += key.file->cacheCost();
        // The new entry is not linked yet, so it cannot be evicted here.
        if (m_used > m_capacity && !shrink())
            CACHE_SOURCE_LINE_BOX();
    } else {
        entry = &found->second;
        unlink(*entry);
    }
    linkNewest(*entry);
    return entry->handle;
}

void LruCache::clear()
{
    ScopedLockGuard guard(m_lock);
    evictAll();
}

bool LruCache::dropFile(const WCHAR* path)
{
    ScopedLockGuard guard(m_lock);
    bool noneHeld = true;
    Link* link = m_newest.older;
    while (link != &m_oldest) {
        Entry& e = *static_cast<Entry*>(link);
        link = link->older;
        if (_wcsicmp(e.key.file->path().c_str(), path) == 0) {
            if (inUse(e))
                noneHeld = false;
            evict(e);
        }
    }
    return noneHeld;
}

void LruCache::forgetFile(CachedFile* file)
{
    ScopedLockGuard guard(m_lock);
    auto it = m_entries.lower_bound(PageKey { file, 0 });
    while (it != m_entries.end() && it->first.file == file) {
        Entry& e = it->second;
        ++it;
        evict(e);
    }
}

bool LruCache::inUse(const Entry& e)
{
    // Only the LRU copies a handle out of its entry, and only under the lock,
    // so a count of 1 cannot rise while the lock is held.
    return std::atomic_ref<std::int32_t>(e.handle.getRep()->count).load(std::memory_order_relaxed) >= 2;
}

void LruCache::unlink(Entry& e)
{
    e.newer->older = e.older;
    e.older->newer = e.newer;
}

void LruCache::linkNewest(Entry& e)
{
    e.newer = &m_newest;
    e.older = m_newest.older;
    m_newest.older->newer = &e;
    m_newest.older = &e;
}

bool LruCache::shrink()
{
    Link* link = m_oldest.newer;
    while (m_used > m_capacity) {
        while (link != &m_newest && inUse(*static_cast<Entry*>(link)))
            link = link->newer;
        if (link == &m_newest)
            return false;
        Entry& e = *static_cast<Entry*>(link);
        link = link->newer;
        evict(e);
    }
    return true;
}

bool LruCache::evictAll()
{
    std::uint32_t kept = m_capacity;
    m_capacity = 0;
    shrink();
    m_capacity = kept;
    return m_entries.empty();
}

std::uint32_t LruCache::evict(Entry& e)
{
    std::uint32_t cost = e.key.file->cacheCost();
    unlink(e);
    // Erasing drops the LRU's reference; when it was the last one the block
    // goes back to its file here.
    PageKey key = e.key;
    m_entries.erase(key);
    m_used -= cost;
    return cost;
}

PageHandle LruCache::loadPage(const PageKey& key)
{
    BYTE* data = key.file->loadBlock(key.page);
    CachedPage* page = new (std::nothrow) CachedPage { data, key.file, key.page };
    if (!page) {
        if (data)
            key.file->releaseBlock(data, key.page);
        return {};
    }
    return zeb::adopt<PageHandle>(page); // without a count block the page is deleted and gives the block back
}
