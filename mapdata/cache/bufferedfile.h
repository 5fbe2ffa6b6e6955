// A plain file of the device, read and written page by page through heap
// buffers and grown on demand. Its owner constructs it and writes into its
// pages; opened for writing (access index not 0), it writes back every page
// it releases. Opened for reading, it serves readers that change their
// private page buffers (the block cache's openBuffered).
#pragma once

#include <atomic>

#include "mapdata/cache/cachedfile.h"
#include "platform/kernel/handles.h"

class BufferedFile final : public CachedFile {
public:
    // The access and creation indices are those of the container open modes;
    // share: 0 none, 1 read, 2 and 3 read and write. A file shorter than a
    // page is extended to one page. The file stays closed when it cannot be
    // opened.
    BufferedFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
        std::uint32_t pageSize);
    ~BufferedFile() override;

    BYTE* loadBlock(std::uint32_t page) override;
    void releaseBlock(BYTE* data, std::uint32_t page) override;
    void close() override;
    bool isOpen() const override;
    // Extends the file to reach `page` first.
    PageHandle getPage(std::uint32_t page) override;

    std::uint32_t size() const { return m_size.load(std::memory_order_relaxed); }

private:
    void extendTo(std::uint32_t size);

    HANDLE m_handle = INVALID_HANDLE_VALUE; // guarded by the LRU's lock once constructed
    std::atomic<std::uint32_t> m_size { 0 };
};
