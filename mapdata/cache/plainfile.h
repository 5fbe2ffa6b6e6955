// A file inside a mounted container, read page by page through the container
// module into heap buffers. A file opened for writing (access index not 0)
// writes back every page it releases.
#pragma once

#include <memory>

#include "mapdata/cache/containerfile.h"
#include "mapdata/cache/pagedfile.h"

class PlainFile final : public PagedFile {
public:
    // The indices are those of the container open modes; the flags are fixed
    // at random access. The file stays closed when the module cannot open it.
    PlainFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
        std::uint32_t pageSize);
    ~PlainFile() override;

private:
    std::uint32_t readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count) override;
    bool writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count) override;
    // The container's file does not grow; only the logical size does.
    void grown(std::uint32_t) override { }
    // A failure shows the source-line box.
    void closeHandle() override;
    bool seekTo(std::uint32_t offset);

    // Null when no container binding is installed. Guarded by the LRU's lock
    // once constructed.
    std::unique_ptr<IRandomFile> m_file;
};
