// The block cache: the one object through which map files are opened and
// paged. It holds the open cached files, one object per path (compared without
// regard to case), and the LRU that keeps the loaded blocks of all of them
// within one byte budget.
//
// Every opener of a path shares its file object, and each open counts: the
// closeFile of one opener gives up only that opener's claim, the last one
// closes the file.
//
// Lock order: the file lock before the LRU's lock; page lookups take only the
// LRU's lock. The block cache must outlive the files it opened while they are
// open; clear() (and the destructor) closes every file it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "mapdata/cache/lrucache.h"

class BlockCache;

// Shared by the engine's base list and every layer list, on several threads.
using BlockCacheHandle = zeb::RefCntPtr<BlockCache, zeb::MTModel>;

class BlockCache {
public:
    // A cache with a budget of `kilobytes` KB; empty when there is no memory.
    [[nodiscard]] static BlockCacheHandle create(std::uint32_t kilobytes);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // Opens `path` memory-mapped (only the share index is used) or read
    // through the mounted containers, into `result`, which is also returned.
    // A path open already gives that file, whatever its kind. Empty when the
    // file cannot be opened (or the page size is 0). The indices are those of
    // the container open modes; the map readers pass creation 2, access 0,
    // share 1 and page size 8192. `unused` is not read.
    CachedFileHandle& openMapped(CachedFileHandle& result, DWORD unused, const WCHAR* path, unsigned creation,
        unsigned access, unsigned share, std::uint32_t pageSize);
    CachedFileHandle& openCached(CachedFileHandle& result, DWORD unused, const WCHAR* path, unsigned creation,
        unsigned access, unsigned share, std::uint32_t pageSize);
    // Opens a plain file of the device for reading, page by page into private
    // heap buffers, for readers that change their pages after loading
    // (unscrambling). A path open already gives that file, whatever its kind.
    CachedFileHandle& openBuffered(
        CachedFileHandle& result, const WCHAR* path, unsigned share, std::uint32_t pageSize);

    // Maps a file the caller opened with RawFile::openForMapping (its header
    // read through it), taking the handle over: `opened` is left invalid, the
    // handle mapped or closed. A path open already gives that file, whatever
    // its kind, as openMapped does.
    CachedFileHandle& adoptMapped(
        CachedFileHandle& result, const WCHAR* path, HANDLE& opened, std::uint32_t pageSize);

    // Gives up one opener's claim on a file. While other openers remain, true.
    // The last claim drops the file's blocks from the LRU, closes the file
    // unless one of those blocks was still held, and removes it from the
    // cache; the result then tells whether none was held. False, with nothing
    // changed, for a file this cache does not hold. Callers release their own
    // reference afterwards.
    bool closeFile(const CachedFileHandle& file);

    // Evicts every block, closes every file and forgets them.
    void clear();

    void setCapacityKB(std::uint32_t kilobytes);

    LruCache& lru() { return m_lru; }

private:
    explicit BlockCache(std::uint32_t capacityBytes);

    enum class Kind { Mapped, Cached, Buffered, Adopted };
    CachedFileHandle& open(Kind kind, CachedFileHandle& result, const WCHAR* path, unsigned creation,
        unsigned access, unsigned share, std::uint32_t pageSize, HANDLE opened = INVALID_HANDLE_VALUE);

    struct OpenFile {
        CachedFileHandle file;
        std::uint32_t opens;
    };

    std::vector<OpenFile> m_files; // guarded by m_fileLock
    LruCache m_lru;
    CritSec m_fileLock;
};
