#include "mapdata/cache/lrucache.h"

#include "mapdata/cache/cachebox.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/wtext.h"

#include <thread>

namespace {

// Each thread reads through one reader slot, handed out in turn.
unsigned threadSlot()
{
    static std::atomic<unsigned> next { 0 };
    thread_local const unsigned slot = next.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

} // namespace

LruCache::Exclusive::Exclusive(LruCache& lru)
    : m_lru(lru)
{
    lru.m_lock.enter();
    if (lru.m_exclusiveDepth++ != 0)
        return;
    lru.m_exclusive.store(true, std::memory_order_seq_cst);
    for (ReaderSlot& slot : lru.m_slots) {
        // A reader holds its slot for a lookup and a count, never a lock.
        for (unsigned spins = 0; slot.readers.load(std::memory_order_seq_cst) != 0; ++spins)
            if (spins >= 64)
                std::this_thread::yield();
    }
    lru.applyRecentHits();
}

LruCache::Exclusive::~Exclusive()
{
    if (--m_lru.m_exclusiveDepth == 0)
        m_lru.m_exclusive.store(false, std::memory_order_release);
    m_lru.m_lock.leave();
}

LruCache::ReaderSlot& LruCache::slotOf(LruCache& lru) { return lru.m_slots[threadSlot() % kReaderSlots]; }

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
    Exclusive exclusive(*this);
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
    Exclusive exclusive(*this);
    m_capacity = bytes;
    shrink();
}

PageHandle LruCache::get(const PageKey& key)
{
    PageHandle result;
    if (!tryHit(key, result))
        result = getExclusive(key);
    return result;
}

bool LruCache::tryHit(const PageKey& key, PageHandle& result)
{
    ReaderSlot& slot = slotOf(*this);
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
    bool done = false;
    if (!m_exclusive.load(std::memory_order_seq_cst)) {
        // The block this slot noted last lives until the next exclusive
        // operation, which no reader overlaps: a reader that stays on one
        // block finds it there without the table, and notes it once.
        Entry* entry = slot.lastNoted.load(std::memory_order_relaxed);
        if (!entry || !(entry->key == key)) {
            auto found = m_entries.find(key);
            entry = found != m_entries.end() ? &found->second : nullptr;
            if (entry) {
                // Only this slot's readers count here; a count lost between
                // two of them loses a note, never a block.
                const std::uint32_t n = slot.recentCount.load(std::memory_order_relaxed);
                slot.recentCount.store(n + 1, std::memory_order_relaxed);
                slot.recent[n % kRecentHits].store(entry, std::memory_order_relaxed);
                slot.lastNoted.store(entry, std::memory_order_relaxed);
            }
        }
        if (entry) {
            result = entry->handle;
            done = true;
        }
    }
    slot.readers.fetch_sub(1, std::memory_order_release);
    return done;
}

PageHandle LruCache::getExclusive(const PageKey& key)
{
    Exclusive exclusive(*this);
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

void LruCache::applyRecentHits()
{
    for (ReaderSlot& slot : m_slots) {
        const std::uint32_t n = slot.recentCount.load(std::memory_order_relaxed);
        for (std::uint32_t i = n > kRecentHits ? n - kRecentHits : 0; i < n; ++i) {
            Entry& e = *slot.recent[i % kRecentHits].load(std::memory_order_relaxed);
            unlink(e);
            linkNewest(e);
        }
        slot.recentCount.store(0, std::memory_order_relaxed);
        slot.lastNoted.store(nullptr, std::memory_order_relaxed);
    }
}

void LruCache::clear()
{
    Exclusive exclusive(*this);
    evictAll();
}

bool LruCache::dropFile(const WCHAR* path)
{
    Exclusive exclusive(*this);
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
    Exclusive exclusive(*this);
    Link* link = m_newest.older;
    while (link != &m_oldest) {
        Entry& e = *static_cast<Entry*>(link);
        link = link->older;
        if (e.key.file == file)
            evict(e);
    }
}

bool LruCache::inUse(const Entry& e)
{
    // Only the LRU copies a handle out of its entry, on a hit or under the
    // lock, and exclusive operations keep hits out: a count of 1 cannot rise
    // while one runs.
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
