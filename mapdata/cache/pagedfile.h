// The common part of the files read page by page into heap buffers: a file
// inside a container (PlainFile) and a plain file of the device
// (BufferedFile). Each page is a buffer of its own; a file opened for writing
// marks every page it gives up dirty and writes it back. The logical size is
// at least one page and grows as pages beyond it are asked for.
//
// A kind supplies four small operations on its handle; they run under the
// LRU's lock once the file is open.
#pragma once

#include <atomic>

#include "mapdata/cache/cachedfile.h"

class PagedFile : public CachedFile {
public:
    [[nodiscard]] BYTE* loadBlock(std::uint32_t page) final;
    // A dirty page that cannot be written back is reported in the source-line
    // box; the buffer is freed either way.
    void releaseBlock(BYTE* data, std::uint32_t page) final;
    void close() final;
    [[nodiscard]] bool isOpen() const final;
    // Grows the size (and, for a kind that has one, the file) to reach `page`
    // first.
    [[nodiscard]] PageHandle getPage(std::uint32_t page) final;

    // The logical size: at least one page, grown by getPage.
    std::uint32_t size() const { return m_size.load(std::memory_order_relaxed); }

protected:
    PagedFile(LruCache* lru, const WCHAR* path, std::uint32_t pageSize);
    // Kinds close in their own destructor, while their handle operations
    // still exist.
    ~PagedFile() override;

    // Called by a kind's constructor once its handle is open, with the file's
    // size. A written file gets the write-back. False when there is no memory
    // for it; the file then stays closed and the kind closes its handle (a
    // file written without its write-back would lose its changes).
    [[nodiscard]] bool startPaging(bool written, std::uint32_t fileSize);

    // Bytes read from `offset`, 0 when the read failed.
    [[nodiscard]] virtual std::uint32_t readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count) = 0;
    // True when all of `count` bytes were written at `offset`.
    [[nodiscard]] virtual bool writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count) = 0;
    // The logical size grew to `size`.
    virtual void grown(std::uint32_t size) = 0;
    virtual void closeHandle() = 0;

private:
    std::atomic<std::uint32_t> m_size { 0 };
};
