// A file inside a mounted container, read page by page through the container
// module into heap buffers. A file opened for writing (access index not 0)
// writes back every page it releases.
#pragma once

#include <atomic>

#include "mapdata/cache/cachedfile.h"
#include "mapdata/storage/sfsfile.h"

class PlainFile final : public CachedFile {
public:
    // The indices are those of the container open modes; the flags are fixed
    // at random access. The file stays closed when the module cannot open it.
    PlainFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
        std::uint32_t pageSize);
    ~PlainFile() override;

    BYTE* loadBlock(std::uint32_t page) override;
    void releaseBlock(BYTE* data, std::uint32_t page) override;
    void close() override;
    bool isOpen() const override;
    // Grows the file's size and page count to reach `page` first.
    PageHandle getPage(std::uint32_t page) override;

    // The logical size: at least one page, grown by getPage.
    std::uint32_t size() const { return m_size.load(std::memory_order_relaxed); }

private:
    SfsHandle m_handle; // guarded by the LRU's lock once constructed
    std::atomic<std::uint32_t> m_size { 0 };
};
