// A plain file of the device, memory-mapped read-only. The whole file is one
// block: the first request maps a view of the entire file, every page is an
// address inside it, and the LRU charges the view 12 bytes whatever its size.
#pragma once

#include "mapdata/cache/cachedfile.h"
#include "platform/kernel/handles.h"

class MemMappedFile final : public CachedFile {
public:
    // Opens and maps `path` for reading, shared by the share table's entry
    // `share` (that of the container open modes). The file stays closed when it
    // cannot be opened or mapped (an empty file cannot).
    MemMappedFile(LruCache* lru, const WCHAR* path, unsigned share, std::uint32_t pageSize);
    // Maps `opened`, a handle of `path` from CreateFileForMappingW with read
    // access, which the file takes over (and closes when it cannot be mapped).
    MemMappedFile(LruCache* lru, const WCHAR* path, HANDLE opened, std::uint32_t pageSize);
    ~MemMappedFile() override;

    [[nodiscard]] BYTE* loadBlock(std::uint32_t page) override;
    void releaseBlock(BYTE* data, std::uint32_t page) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] PageHandle getPage(std::uint32_t page) override;
    std::uint32_t cacheCost() const override;

    std::uint32_t fileSize() const { return m_fileSize; }

private:
    void mapOpened();

    // Guarded by the LRU's lock once the file is constructed.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_mapping = nullptr;
    std::uint32_t m_fileSize = 0;
};
