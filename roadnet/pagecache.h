// The page cache of a road-network level file (or its positions file): a
// fixed number of page buffers, found by page number through 256 hash chains
// and reused in least-recently-used order, so a full cache allocates nothing.
// Read-only: pages are never written back. A packed level's pages are
// expanded after reading. No lock of its own; its store serialises it.
#pragma once

#include "foundation/filestream.h"

#include <atomic>
#include <cstdint>

class CachePage {
public:
    explicit CachePage(std::uint32_t size);
    ~CachePage();
    CachePage(const CachePage&) = delete;
    CachePage& operator=(const CachePage&) = delete;

    bool hasData() const { return m_data != nullptr; }
    std::uint8_t* dataAt(std::uint16_t offset) { return m_data + offset; }

    std::uint16_t m_number = 0xFFFF; // 65535: holds no file page
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    CachePage* m_hashNext = nullptr;
    CachePage* m_hashPrevious = nullptr;
    CachePage* m_lessRecent = nullptr;
    CachePage* m_moreRecent = nullptr;
};

class PageCache {
public:
    PageCache(std::uint32_t pageSize, bool packed);

    // Puts the page at the head of its bucket (page number & 255).
    virtual void hashInsert(CachePage* page);
    // Takes ownership of the file; its size is the position of its end.
    virtual void attach(IFileStream* file);
    // The page holding file page `number`, loaded; null when it cannot be had
    // (beyond the file, unreadable, or no memory for a first page).
    virtual CachePage* getPage(std::uint16_t number);
    // Reads file page `number` into the page; false when it lies beyond the
    // file or every read failed.
    [[nodiscard]] virtual bool load(CachePage* page, std::uint16_t number);
    // Deletes every page.
    virtual void clear();
    virtual ~PageCache();
    // Pages already made stay.
    virtual void setCapacity(std::uint16_t pages);
    // Takes the page out of its hash chain; the object stays.
    virtual void evict(CachePage* page);

    // Sets the capacity and deletes pages from the least recent end until the
    // count fits.
    void shrinkTo(std::uint16_t pages);
    // Closes and deletes the file.
    void close();

    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t fileSize() const { return m_fileSize; }
    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint16_t capacity() const { return m_capacity; }
    bool readOnly() const { return m_readOnly; }
    // Pages asked for and pages that had to be read, since construction (the
    // hit rate of a benchmark).
    std::uint64_t requests() const { return m_requests; }
    std::uint64_t misses() const { return m_misses; }
    // Counts the times page memory was given to another file page or freed:
    // a record pointer taken while it had another value may point at
    // memory that now holds something else.
    std::uint64_t reuses() const { return m_reuses.load(std::memory_order_acquire); }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Page numbers in use order, most recent first (for tests).
    template <class F> void forEachPage(F f) const
    {
        for (const CachePage* p = m_mostRecent; p; p = p->m_lessRecent)
            f(*p);
    }

    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

private:
    struct Bucket {
        CachePage* head = nullptr;
        CachePage* tail = nullptr;
    };

    void unlinkUse(CachePage* page);
    void pushMostRecent(CachePage* page);
    // The page at the least recent end, evicted and taken out of the use list.
    void retire(CachePage* page);

    std::uint32_t m_pageSize;
    std::uint32_t m_fileSize = 0;
    std::uint32_t m_pageCount = 0;
    std::uint16_t m_capacity = 0;
    Bucket m_buckets[256];
    CachePage* m_mostRecent = nullptr;
    CachePage* m_leastRecent = nullptr;
    IFileStream* m_file = nullptr;
    bool m_packed;
    bool m_readOnly = false;
    std::uint64_t m_requests = 0;
    std::uint64_t m_misses = 0;
    std::atomic<std::uint64_t> m_reuses { 0 };
};
