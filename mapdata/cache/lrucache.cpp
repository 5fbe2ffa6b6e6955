#include "mapdata/cache/lrucache.h"

#include "mapdata/cache/cachebox.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/wtext.h"

#include <bit>
#include <thread>

namespace {

// Each thread reads through one reader slot. A thread owns a slot of its own
// while one is free and hands it back when it ends, so that threads reading
// at once do not share a slot however many threads came and went before;
// threads beyond the free slots share them in turn.
constexpr unsigned kOwnedSlots = 16;
constexpr std::uint32_t kAllOwned = (std::uint32_t { 1 } << kOwnedSlots) - 1;
std::atomic<std::uint32_t> g_ownedSlots { 0 }; // one bit per owned slot
constexpr unsigned kNoSlot = ~0u;
thread_local unsigned t_slot = kNoSlot;

struct SlotOwner {
    unsigned slot = kNoSlot;
    ~SlotOwner()
    {
        if (slot != kNoSlot)
            g_ownedSlots.fetch_and(~(std::uint32_t { 1 } << slot), std::memory_order_release);
    }
};

[[gnu::noinline]] unsigned claimSlot()
{
    std::uint32_t owned = g_ownedSlots.load(std::memory_order_relaxed);
    while (owned != kAllOwned) {
        const unsigned slot = static_cast<unsigned>(std::countr_one(owned));
        if (g_ownedSlots.compare_exchange_weak(owned, owned | std::uint32_t { 1 } << slot,
                std::memory_order_acquire, std::memory_order_relaxed)) {
            thread_local SlotOwner owner;
            owner.slot = slot;
            return slot;
        }
    }
    static std::atomic<unsigned> next { 0 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

unsigned threadSlot()
{
    unsigned slot = t_slot;
    if (slot == kNoSlot) [[unlikely]]
        t_slot = slot = claimSlot();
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

LruCache::ReaderSlot& LruCache::slotOf(LruCache& lru)
{
    static_assert(kReaderSlots == kOwnedSlots);
    return lru.m_slots[threadSlot() % kReaderSlots];
}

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
            entry = find(key);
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
    Entry* entry = find(key);
    if (!entry) {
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
        entry = new (std::nothrow) Entry;
        if (!entry)
            return {}; // the block goes back to its file with `page`
        entry->key = key;
        entry->handle = page;
        page = PageHandle();
        insert(*entry);
        m_used += key.file->cacheCost();
        // The new entry is not linked yet, so it cannot be evicted here.
        if (m_used > m_capacity && !shrink())
            CACHE_SOURCE_LINE_BOX();
    } else {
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
    return m_entryCount == 0;
}

std::uint32_t LruCache::evict(Entry& e)
{
    std::uint32_t cost = e.key.file->cacheCost();
    unlink(e);
    erase(e.key);
    // Deleting drops the LRU's reference; when it was the last one the block
    // goes back to its file here.
    delete &e;
    m_used -= cost;
    return cost;
}

LruCache::Entry* LruCache::find(const PageKey& key) const
{
    if (m_places.empty())
        return nullptr;
    for (std::size_t i = PageKeyHash()(key) & m_placeMask;; i = (i + 1) & m_placeMask) {
        const Place& place = m_places[i];
        if (!place.entry)
            return nullptr;
        if (place.key == key)
            return place.entry;
    }
}

void LruCache::insert(Entry& e)
{
    if ((m_entryCount + 1) * 2 > m_places.size())
        grow();
    std::size_t i = PageKeyHash()(e.key) & m_placeMask;
    while (m_places[i].entry)
        i = (i + 1) & m_placeMask;
    m_places[i] = Place { e.key, &e };
    ++m_entryCount;
}

void LruCache::erase(const PageKey& key)
{
    std::size_t i = PageKeyHash()(key) & m_placeMask;
    while (!(m_places[i].key == key))
        i = (i + 1) & m_placeMask;
    // Moves back every later place of the run that the gap would cut off
    // from its home, so that no lookup stops early.
    for (std::size_t j = (i + 1) & m_placeMask; m_places[j].entry; j = (j + 1) & m_placeMask) {
        const std::size_t home = PageKeyHash()(m_places[j].key) & m_placeMask;
        if (((j - home) & m_placeMask) >= ((j - i) & m_placeMask)) {
            m_places[i] = m_places[j];
            i = j;
        }
    }
    m_places[i] = Place {};
    --m_entryCount;
}

void LruCache::grow()
{
    std::vector<Place> old(m_places.empty() ? 64 : m_places.size() * 2);
    old.swap(m_places);
    m_placeMask = m_places.size() - 1;
    for (const Place& place : old) {
        if (!place.entry)
            continue;
        std::size_t i = PageKeyHash()(place.key) & m_placeMask;
        while (m_places[i].entry)
            i = (i + 1) & m_placeMask;
        m_places[i] = place;
    }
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
