// The LRU of the block cache: keeps the loaded blocks of all files of one
// block cache within a byte budget. Blocks leave from the least recently used
// end, never while a reader still holds them (a page handle whose count is 2
// or more).
//
// A hit takes no lock: the reader announces itself in a reader slot of its
// own cache line, finds the entry, copies its handle and notes the entry in
// its slot's ring of recent hits. Every operation that changes the entries
// (a miss, an eviction, a change of budget, a file's close) is exclusive: it
// holds the LRU's lock for its whole run, block loading and releasing
// included, bars new readers and waits for the announced ones to leave; it
// first moves the noted hits, slot by slot, to the newest end, so evictions
// follow the order of use (between threads, the order of their slots; a
// thread's hits beyond the newest kRecentHits since the last exclusive
// operation are not noted).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/critsec.h"
#include "mapdata/cache/cachedfile.h"

// A block's key: its file and its first page (0 for a mapped file, whose one
// block is the whole file).
struct PageKey {
    CachedFile* file;
    std::uint32_t page;

    friend bool operator==(const PageKey&, const PageKey&) = default;
    friend bool operator<(const PageKey& a, const PageKey& b)
    {
        if (a.file != b.file)
            return reinterpret_cast<std::uintptr_t>(a.file) < reinterpret_cast<std::uintptr_t>(b.file);
        return a.page < b.page;
    }
};

struct PageKeyHash {
    std::size_t operator()(const PageKey& k) const
    {
        const std::uint64_t f = reinterpret_cast<std::uintptr_t>(k.file);
        return std::size_t(
            ((f >> 4) ^ (std::uint64_t { k.page } << 20) ^ k.page) * 0x9E3779B97F4A7C15ull >> 16);
    }
};

class LruCache {
public:
    // How many times get() loads a block that fails before it gives up: the
    // first load, and each later one after evicting every block not in use.
    static constexpr int kMaxLoadPasses = 3;

    explicit LruCache(std::uint32_t capacityBytes);
    // Evicts every block; blocks still held are released by their holders.
    ~LruCache();
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    std::uint32_t capacity() const;
    std::uint32_t usedBytes() const;
    // Stores the budget, then evicts down to it.
    void setCapacity(std::uint32_t bytes);

    // The block of `key` with one more reference for the caller, loaded when
    // missing and made the newest. Empty when the block cannot be loaded.
    [[nodiscard]] PageHandle get(const PageKey& key);

    void clear();

    // Evicts every block whose file's path equals `path` without regard to
    // case, held or not. True when none of them was held.
    [[nodiscard]] bool dropFile(const WCHAR* path);

    // Evicts every block of one file, held or not.
    void forgetFile(CachedFile* file);

    // The lock of the exclusive operations; files take it around their own
    // page I/O.
    CritSec& lock() const { return m_lock; }

private:
    struct Link {
        Link* newer;
        Link* older;
    };
    struct Entry : Link {
        PageKey key;
        PageHandle handle;
    };
    // A place of the table: the key beside its entry, so that a lookup reads
    // no other entry than the one it finds (entries are made by the thread
    // that missed them, beside that thread's page counts). Empty without an
    // entry.
    struct Place {
        PageKey key;
        Entry* entry;
    };

    // The latest hits of the readers of one slot since the last exclusive
    // operation, in a ring that keeps the newest kRecentHits. Written while
    // the slot counts its reader, applied by an exclusive operation once no
    // reader is left. Threads that share a slot may overwrite each other's
    // notes; a lost note only leaves a block where its last exclusive
    // operation put it.
    static constexpr unsigned kReaderSlots = 16;
    static constexpr unsigned kRecentHits = 128;
    struct alignas(64) ReaderSlot {
        std::atomic<std::uint32_t> readers { 0 };
        std::atomic<std::uint32_t> recentCount { 0 };
        std::atomic<Entry*> lastNoted { nullptr };
        std::atomic<Entry*> recent[kRecentHits];
    };
    // Holds the lock and keeps readers out for its scope; nests.
    class Exclusive {
    public:
        explicit Exclusive(LruCache& lru);
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        LruCache& m_lru;
    };

    static ReaderSlot& slotOf(LruCache& lru);
    // The hit path; false on a miss or while an exclusive operation runs.
    bool tryHit(const PageKey& key, PageHandle& result);
    PageHandle getExclusive(const PageKey& key);
    void applyRecentHits();
    static bool inUse(const Entry& e);
    void unlink(Entry& e);
    void linkNewest(Entry& e);
    bool shrink();
    bool evictAll();
    std::uint32_t evict(Entry& e);
    PageHandle loadPage(const PageKey& key);
    // The table: open addressing with linear probing over a power of two of
    // places, at most half of them used. Readers only read it; exclusive
    // operations change it.
    Entry* find(const PageKey& key) const;
    void insert(Entry& e);
    void erase(const PageKey& key);
    void grow();

    ReaderSlot m_slots[kReaderSlots];
    std::atomic<bool> m_exclusive { false };
    int m_exclusiveDepth = 0; // guarded by m_lock
    std::vector<Place> m_places;
    std::size_t m_placeMask = 0; // m_places.size() - 1
    std::size_t m_entryCount = 0;
    Link m_newest; // sentinel: m_newest.older is the newest entry
    Link m_oldest; // sentinel: m_oldest.newer is the oldest entry
    std::uint32_t m_capacity;
    std::uint32_t m_used = 0;
    mutable CritSec m_lock;
};
