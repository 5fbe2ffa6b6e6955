/*
 * Keeps GDI objects by key in a map for lookup and in a linked list ordered by use for eviction.
 * get answers from the newest entry, then from the map, and otherwise has make create the object,
 * evicting unheld entries when the count passes the capacity. Each entry owns one holder, so a
 * reference count of 1 means that only the cache uses the object. Outside a running get, the map,
 * the list and m_count describe the same entries.
 */
#include "mapdisplay/gdiobjectcache.h"

#include "platform/kernel/diagnostics.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/ui/winuser.h"

#include <new>

GdiObject::~GdiObject()
{
    // GDI does not delete a pen or brush that is still selected into a device context, so a caller
    // must deselect it before dropping the last holder.
    if (m_handle) {
        DeleteObject(m_handle);
    }
}

GdiObjectHolder holdGdiObject(HGDIOBJ handle)
{
    if (!handle) {
        return GdiObjectHolder();
    }
    auto* object = new (std::nothrow) GdiObject(handle);
    if (!object) {
        DeleteObject(handle);
        return GdiObjectHolder();
    }
    return zeb::adopt<GdiObjectHolder>(object);
}

bool operator<(const FontKey& a, const FontKey& b)
{
    // Both fields take part, so that keys the map treats as equivalent are also equal under ==,
    // which get uses for its shortcut.
    if (a.angle != b.angle) {
        return a.angle < b.angle;
    }
    return a.id < b.id;
}

template <class Key>
GdiObjectCache<Key>::GdiObjectCache(std::uint32_t capacity, Creator create)
    : m_newest(&m_oldest)
    , m_capacity(capacity)
    , m_create(create)
{
    // With the two sentinels linked to each other, unlink and pushNewest need no null checks.
    // m_newest pointing at m_oldest marks an empty list.
    m_oldest.next = &m_newestEnd;
    m_newestEnd.prev = &m_oldest;
}

template <class Key> GdiObjectCache<Key>::~GdiObjectCache() { clear(); }

template <class Key> void GdiObjectCache<Key>::clear()
{
    while (m_oldest.next != &m_newestEnd) {
        remove(m_oldest.next);
    }
}

template <class Key> void GdiObjectCache<Key>::unlink(Entry* entry)
{
    // m_newest is left alone here; remove and get set it right afterwards.
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->prev = entry->next = nullptr;
}

template <class Key> void GdiObjectCache<Key>::pushNewest(Entry* entry)
{
    entry->prev = m_newestEnd.prev;
    entry->next = &m_newestEnd;
    m_newestEnd.prev->next = entry;
    m_newestEnd.prev = entry;
    m_newest = entry;
}

template <class Key> void GdiObjectCache<Key>::remove(Entry* entry)
{
    // The map reads the key inside the entry, so the entry is deleted last.
    m_map.erase(entry->key);
    unlink(entry);
    if (m_newest == entry) {
        m_newest = m_newestEnd.prev;
    }
    --m_count;
    delete entry;
}

template <class Key> typename GdiObjectCache<Key>::Entry* GdiObjectCache<Key>::make(const Key& key)
{
    std::uint32_t failures = 0;
    std::uint32_t pauses = 0;
    for (;;) {
        auto* entry = new (std::nothrow) Entry;
        if (entry) {
            entry->key = key;
            entry->holder = holdGdiObject(m_create(key));
            if (entry->holder) {
                return entry;
            }
            delete entry;
        }
        OutputDebugStringW(u"NO_MEMORY_IN_CACHE");
        // The default policy gives up at the 300th failure, after three pauses of one second each.
        if (++failures >= m_policy.failuresPerPause) {
            failures = 0;
            // Nothing signals this event, so the wait lasts the full pause.
            HANDLE pause = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (pause) {
                WaitForSingleObject(pause, m_policy.pauseMs);
                CloseHandle(pause);
            }
            if (++pauses >= m_policy.maxPauses) {
                return nullptr;
            }
        }
        flushUnused();
    }
}

template <class Key> GdiObjectHolder GdiObjectCache<Key>::get(const Key& key)
{
    // The sentinel test matters because its key is a default value: black, colour 0, would match
    // it and get an empty holder.
    if (m_newest != &m_oldest && m_newest->key == key) {
        return m_newest->holder;
    }
    Entry* entry = nullptr;
    auto found = m_map.find(key);
    if (found != m_map.end()) {
        entry = found->second;
        unlink(entry);
    } else {
        entry = make(key);
        if (!entry) {
            return GdiObjectHolder();
        }
        m_map.emplace(key, entry);
        ++m_count;
        if (m_count > m_capacity) {
            // The new entry is not in the list yet, so it cannot be evicted.
            shrink();
        }
    }
    pushNewest(entry);
    return entry->holder;
}

template <class Key> bool GdiObjectCache<Key>::shrink()
{
    while (m_count > m_capacity) {
        Entry* victim = m_oldest.next;
        // A count of 2 or more means that somebody besides the cache holds the object.
        while (victim != &m_newestEnd && victim->holder.getRep()->count >= 2) {
            victim = victim->next;
        }
        if (victim == &m_newestEnd) {
            return false;
        }
        remove(victim);
    }
    return true;
}

template <class Key> bool GdiObjectCache<Key>::flushUnused()
{
    const std::uint32_t capacity = m_capacity;
    // A capacity of 0 for the moment makes shrink evict every unheld entry.
    m_capacity = 0;
    shrink();
    m_capacity = capacity;
    return m_count == 0;
}

// The template bodies are in this source file, so a new key type needs its own instantiation here.
template class GdiObjectCache<COLORREF>;
template class GdiObjectCache<FontKey>;

namespace {

HGDIOBJ createBrush(const COLORREF& colour) { return CreateSolidBrush(colour); }

} // namespace

GdiObjectCache<COLORREF>& BrushCache::instance()
{
    // Both statics are set up on the first call, so the hook is added once.
    static platform::NeverDestroyed<GdiObjectCache<COLORREF>> cache(6u, &createBrush);
    // The window system's reset for tests empties the cache as well.
    static const bool hooked = (platform::ui::addResetHook(&BrushCache::resetForTests), true);
    (void)hooked;
    return *cache;
}

void BrushCache::resetForTests()
{
    instance().clear();
    // clear leaves the retry policy as it is, so the defaults are put back separately.
    instance().setRetryPolicy(GdiRetryPolicy {});
}
