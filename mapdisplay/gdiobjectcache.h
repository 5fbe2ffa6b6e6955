// Caches of GDI objects for the map labels: solid brushes by colour (the
// program-wide BrushCache, 6 entries) and rotated fonts by {font id, angle}
// (one per label layer's FontSet, 90 entries; labelfonts.h).
//
// A cache keeps at most `capacity` objects, evicting the least recently used
// one that nobody else holds; while every cached object is held by a caller
// it grows instead. Objects are handed out as counted holders (GdiObject
// below): an object stays valid while a holder exists, even after its entry
// was evicted, and is deleted with the last holder.
//
// When GDI refuses to create an object, `get` writes "NO_MEMORY_IN_CACHE" to
// the debug output, frees what nobody holds and tries again, pausing after
// every 100 failures. It gives up after a bounded number of pauses and hands
// back an empty holder, so that an object the platform never makes (a font
// id that is not registered, an absurd height) cannot hang the
// user-interface thread; the caller then does without the object.
//
// Threads: the caches are used on the user-interface thread only and take no
// lock.
#pragma once

#include "foundation/refcntptr.h"
#include "platform/ui/gdi.h"

#include <cstdint>
#include <map>

// One GDI object, deleted with DeleteObject when its last holder goes.
class GdiObject {
public:
    explicit GdiObject(HGDIOBJ handle)
        : m_handle(handle)
    {
    }
    ~GdiObject();
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    HGDIOBJ handle() const { return m_handle; }

private:
    HGDIOBJ m_handle;
};
using GdiObjectHolder = zeb::RefCntPtr<GdiObject, STModel>;

// Wraps a new object in a holder; an empty holder when the handle is 0 or
// the holder cannot be allocated (the object is then deleted).
GdiObjectHolder holdGdiObject(HGDIOBJ handle);

// The key of a rotated font: ordered by angle first, then by id.
struct FontKey {
    std::uint32_t id;
    // Tenths of a degree.
    std::int32_t angle;

    bool operator==(const FontKey&) const = default;
};
bool operator<(const FontKey& a, const FontKey& b);

// How long `get` keeps trying when an object cannot be made.
struct GdiRetryPolicy {
    // Failures between two pauses.
    std::uint32_t failuresPerPause = 100;
    std::uint32_t pauseMs = 1000;
    // Pauses after which `get` gives up.
    std::uint32_t maxPauses = 3;
};

template <class Key> class GdiObjectCache {
public:
    // Makes the object for a key; 0 when it cannot.
    using Creator = HGDIOBJ (*)(const Key& key);

    GdiObjectCache(std::uint32_t capacity, Creator create);
    ~GdiObjectCache();
    GdiObjectCache(const GdiObjectCache&) = delete;
    GdiObjectCache& operator=(const GdiObjectCache&) = delete;

    // The holder of the key's object, made when needed; empty when it could
    // not be made within the retry policy.
    GdiObjectHolder get(const Key& key);
    // Evicts unheld entries, oldest first, until the count is within the
    // capacity; false when only held entries are left above it.
    bool shrink();
    // Evicts every unheld entry; true when the cache is empty afterwards.
    bool flushUnused();
    // Drops every entry (held objects live on in their holders).
    void clear();

    std::uint32_t count() const { return m_count; }
    std::uint32_t capacity() const { return m_capacity; }
    bool contains(const Key& key) const { return m_map.count(key) != 0; }
    void setRetryPolicy(const GdiRetryPolicy& policy) { m_policy = policy; }

private:
    struct Entry {
        Key key {};
        GdiObjectHolder holder;
        Entry* prev = nullptr;
        Entry* next = nullptr;
    };

    void unlink(Entry* entry);
    void pushNewest(Entry* entry);
    // Removes an entry from the map and the list and frees it.
    void remove(Entry* entry);
    // A new entry with the key's object, or null after the retries.
    Entry* make(const Key& key);

    std::map<Key, Entry*> m_map;
    // Sentinels: m_oldest.next is the least recently used entry,
    // m_newestEnd.prev the most recently used.
    Entry m_oldest;
    Entry m_newestEnd;
    Entry* m_newest;
    std::uint32_t m_capacity;
    std::uint32_t m_count = 0;
    Creator m_create;
    GdiRetryPolicy m_policy;
};

extern template class GdiObjectCache<COLORREF>;
extern template class GdiObjectCache<FontKey>;

// Solid brushes by colour for the boxed labels, program-wide, 6 entries.
class BrushCache {
public:
    static GdiObjectCache<COLORREF>& instance();
    // Drops every cached brush; also run by platform::ui::resetForTests.
    static void resetForTests();
};
