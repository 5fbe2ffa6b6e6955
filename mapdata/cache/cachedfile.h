// Cached files: map files read by pages through the block cache's LRU.
//
// A CachedFile hands out its content as counted page handles. The LRU keeps
// one reference to every loaded block and charges cacheCost() for it; a
// reader that holds a handle keeps the block loaded, even past its eviction.
// When the last reference goes, the page object gives the block back to its
// file (releaseBlock), under the LRU's lock.
//
// Lifetimes: the LruCache must outlive every open file that belongs to it (a
// closed file never touches it again), and a page handle must not outlive the
// file it came from. PageCursor holds the file for as long as its page.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "foundation/refcntptr.h"
#include "platform/wintypes.h"

class LruCache;
class CachedFile;

// Told about every block a file loads and releases. The default does nothing.
// Called under the LRU's lock.
class PageListener {
public:
    virtual ~PageListener() = default;
    virtual void blockLoaded(BYTE* data, CachedFile* file, std::uint32_t page);
    virtual void blockReleased(BYTE* data, CachedFile* file, std::uint32_t page);
};

using PageListenerPtr = zeb::RefCntPtr<PageListener, zeb::MTModel>;

// Marks every released page dirty, so that a file opened for writing writes
// back each page it gives up. A page buffer holds pageSize bytes and the dirty
// mark after them.
class DirtyMarker final : public PageListener {
public:
    explicit DirtyMarker(std::uint32_t pageSize)
        : m_pageSize(pageSize)
    {
    }
    void blockReleased(BYTE* data, CachedFile* file, std::uint32_t page) override;

private:
    std::uint32_t m_pageSize;
};

// One loaded block: its bytes, its file and the number of its first page. The
// last reference gives the block back to the file.
struct CachedPage {
    BYTE* data;
    CachedFile* file;
    std::uint32_t page;

    ~CachedPage();
};

// The count block of a page alone on its cache line: readers on several
// threads count the handles of different pages, and counts that shared a line
// would make every hit wait for the other threads' hits.
template <> struct TFactory<CachedPage, zeb::MTModel> {
    using Rep = zeb::RefCntRep<CachedPage, zeb::MTModel>;
    struct alignas(64) PaddedRep {
        Rep rep;
    };
    static Rep* AllocRep(CachedPage* object)
    {
        PaddedRep* padded = new (std::nothrow) PaddedRep { { 1, object } };
        return padded ? &padded->rep : nullptr;
    }
    // Out of line for the reason the general factory gives.
    [[gnu::noinline]] static void DeallocRep(Rep* rep)
    {
        delete rep->ptr;
        delete reinterpret_cast<PaddedRep*>(rep);
    }
};

using PageHandle = zeb::RefCntPtr<CachedPage, zeb::MTModel>;

class CachedFile {
public:
    // The virtual operations in their slot order.
    virtual ~CachedFile();
    // Bytes of one loaded block.
    virtual std::uint32_t blockBytes() const;
    // The nominal page size given at opening.
    virtual std::uint32_t pageSize() const;
    // The path the file was opened with.
    virtual const std::u16string& path() const;
    // Loads the block that holds `page`; null when it cannot.
    [[nodiscard]] virtual BYTE* loadBlock(std::uint32_t page) = 0;
    virtual void releaseBlock(BYTE* data, std::uint32_t page) = 0;
    // Gives up the file's blocks that nobody holds and closes it. A closed
    // file hands out no pages.
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    virtual std::uint32_t pageCount() const;
    virtual void setPageCount(std::uint32_t count);
    // The block holding `page`, with one reference for the caller; empty when
    // the file is closed or the block cannot be loaded.
    [[nodiscard]] virtual PageHandle getPage(std::uint32_t page) = 0;
    // Replaces the listener unless it is the one held already.
    virtual void setListener(const PageListenerPtr& listener);
    // Bytes charged to the LRU for one loaded block.
    virtual std::uint32_t cacheCost() const;

    CachedFile(const CachedFile&) = delete;
    CachedFile& operator=(const CachedFile&) = delete;

    LruCache* lru() const { return m_lru; }

protected:
    CachedFile(LruCache* lru, const WCHAR* path, std::uint32_t pageSize);

    // The LRU lookup of {this, page}; empty once the file is closed.
    [[nodiscard]] PageHandle lookup(std::uint32_t page);
    // Raises the page count to at least `count`.
    void raisePageCount(std::uint32_t count);
    // Drops every LRU entry of this file, in use or not. Each kind calls it
    // when it closes, so that no entry outlives the file.
    void forgetBlocks();
    // The listener's calls; the caller holds the LRU's lock.
    void notifyLoaded(BYTE* data, std::uint32_t page);
    void notifyReleased(BYTE* data, std::uint32_t page);

    LruCache* const m_lru;
    std::uint32_t m_blockBytes = 0; // set while the file is constructed
    const std::uint32_t m_pageSize;
    const std::u16string m_path;
    std::atomic<std::uint32_t> m_pageCount { 0 };
    std::atomic<bool> m_open { false };

private:
    PageListenerPtr m_listener; // empty: the default listener; guarded by the LRU's lock
};

using CachedFileHandle = zeb::RefCntPtr<CachedFile, zeb::MTModel>;

// Turns a page number into a pointer to the page's bytes. Belongs to one
// thread; copies may go to other threads.
class PageCursor {
public:
    PageCursor() = default;
    // Positions on `page` (without growing the file).
    PageCursor(const CachedFileHandle& file, std::uint32_t page);
    ~PageCursor();
    // A copy holds the same page (one more reference) and the same file.
    PageCursor(const PageCursor&) = default;
    PageCursor& operator=(const PageCursor& other);

    // Positions on `page` of `file` as a new cursor would, letting go of the
    // page and file held so far.
    void reopen(const CachedFileHandle& file, std::uint32_t page);
    // Moves to `page`. A page at or beyond the file's page count ends the
    // cursor unless `grow` is set; with grow the file's page count is raised
    // to reach it. True when the cursor has data afterwards; false means the
    // cursor ended (its embedding cursor ends too).
    [[nodiscard]] bool seek(std::uint32_t page, bool grow);
    // Lets go of the page; data() becomes null.
    void reset();

    // The first byte of the current page; null when there is none, also for a
    // page that starts at or beyond the end of a mapped file.
    BYTE* data() const { return m_data; }
    // Bytes of the current page that lie inside the file (less than the page
    // size for a short last page of a mapped file); 0 without data.
    std::uint32_t validBytes() const { return m_validBytes; }
    std::uint32_t page() const { return m_page; }
    std::uint32_t pageBytes() const { return m_pageBytes; }
    const CachedFileHandle& file() const { return m_file; }

private:
    void start();
    void setPointer();
    void takeBlock();
    // Takes the handle of the current page's block into the empty m_handle.
    void holdPage();

    CachedFileHandle m_file;
    PageHandle m_handle;
    std::uint32_t m_page = 0;
    BYTE* m_data = nullptr;
    std::uint32_t m_pagesPerBlock = 1;
    std::uint32_t m_pageBytes = 0;
    std::uint32_t m_blockBytes = 0;
    std::uint32_t m_validBytes = 0;
};
