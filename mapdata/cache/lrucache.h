// The LRU of the block cache: keeps the loaded blocks of all files of one
// block cache within a byte budget. Blocks leave from the least recently used
// end, never while a reader still holds them (a page handle whose count is 2
// or more). Every public operation holds the LRU's lock for its whole run,
// block loading and releasing included.
#pragma once

#include <cstdint>
#include <map>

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

    // The lock of all the above; files take it around their own page I/O.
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

    static bool inUse(const Entry& e);
    void unlink(Entry& e);
    void linkNewest(Entry& e);
    bool shrink();
    bool evictAll();
    std::uint32_t evict(Entry& e);
    PageHandle loadPage(const PageKey& key);

    std::map<PageKey, Entry> m_entries;
    Link m_newest; // sentinel: m_newest.older is the newest entry
    Link m_oldest; // sentinel: m_oldest.newer is the oldest entry
    std::uint32_t m_capacity;
    std::uint32_t m_used = 0;
    mutable CritSec m_lock;
};
