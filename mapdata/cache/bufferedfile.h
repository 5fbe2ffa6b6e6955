// A plain file of the device, read and written page by page through heap
// buffers and grown on demand. Its owner constructs it and writes into its
// pages; opened for writing (access index not 0), it writes back every page
// it releases. Opened for reading, it serves readers that change their
// private page buffers (the block cache's openBuffered).
#pragma once

#include "mapdata/cache/pagedfile.h"
#include "platform/kernel/handles.h"

class BufferedFile final : public PagedFile {
public:
    // The access and creation indices are those of the container open modes;
    // share: 0 none, 1 read, 2 and 3 read and write. A file shorter than a
    // page is extended to one page. The file stays closed when it cannot be
    // opened.
    BufferedFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
        std::uint32_t pageSize);
    ~BufferedFile() override;

private:
    std::uint32_t readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count) override;
    bool writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count) override;
    // Extends the file to the new size.
    void grown(std::uint32_t size) override;
    void closeHandle() override;
    bool seekTo(std::uint32_t offset);

    HANDLE m_handle = INVALID_HANDLE_VALUE; // guarded by the LRU's lock once constructed
};
