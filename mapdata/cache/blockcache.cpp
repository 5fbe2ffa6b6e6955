/*
 * Keeps one shared file object per path, whichever way it is opened, and lets these files share
 * one block store with a byte limit. The open variants all end in one function that either counts
 * another opening of a listed file or creates and lists a new one; closeFile undoes one opening
 * and releases the file with the last. The file lock guards the list and its counts throughout.
 */
#include "mapdata/cache/blockcache.h"

#include <new>

#include "mapdata/cache/bufferedfile.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/plainfile.h"
#include "platform/text/wtext.h"

namespace {

// Saturates where the shift would overflow: 4,194,303 KB becomes 4,294,966,272 bytes, while
// 4,194,304 KB gives 0xFFFFFFFF and does not wrap to 0.
std::uint32_t kilobytesToBytes(std::uint32_t kilobytes)
{
    return kilobytes > (0xFFFFFFFFu >> 10) ? 0xFFFFFFFFu : kilobytes << 10;
}

} // namespace

BlockCacheHandle BlockCache::create(std::uint32_t kilobytes)
{
    return zeb::adopt<BlockCacheHandle>(new (std::nothrow) BlockCache(kilobytesToBytes(kilobytes)));
}

BlockCache::BlockCache(std::uint32_t capacityBytes)
    : m_lru(capacityBytes)
{
}

BlockCache::~BlockCache() { clear(); }

CachedFileHandle& BlockCache::openMapped(CachedFileHandle& result, DWORD, const WCHAR* path,
    unsigned creation, unsigned access, unsigned share, std::uint32_t pageSize)
{
    return open(Kind::Mapped, result, path, creation, access, share, pageSize);
}

CachedFileHandle& BlockCache::openCached(CachedFileHandle& result, DWORD, const WCHAR* path,
    unsigned creation, unsigned access, unsigned share, std::uint32_t pageSize)
{
    return open(Kind::Cached, result, path, creation, access, share, pageSize);
}

CachedFileHandle& BlockCache::openBuffered(
    CachedFileHandle& result, const WCHAR* path, unsigned share, std::uint32_t pageSize)
{
    return open(Kind::Buffered, result, path, 2, 0, share, pageSize);
}

CachedFileHandle& BlockCache::adoptMapped(
    CachedFileHandle& result, const WCHAR* path, HANDLE& opened, std::uint32_t pageSize)
{
    // The caller's variable is invalidated at once, so the handle has one owner whatever the
    // outcome.
    const HANDLE handle = opened;
    opened = INVALID_HANDLE_VALUE;
    return open(Kind::Adopted, result, path, 2, 0, 1, pageSize, handle);
}

CachedFileHandle& BlockCache::open(Kind kind, CachedFileHandle& result, const WCHAR* path, unsigned creation,
    unsigned access, unsigned share, std::uint32_t pageSize, HANDLE opened)
{
    // An adopted handle is this call's to map or to close.
    const auto closeOpened = [&] {
        if (opened != INVALID_HANDLE_VALUE && opened != nullptr)
            CloseHandle(opened);
    };
    result = CachedFileHandle();
    if (!path) {
        closeOpened();
        return result;
    }
    // Held through the search and the creation, so two threads opening the same path cannot both
    // create a file.
    ScopedLockGuard guard(m_fileLock);
    for (OpenFile& open : m_files) {
        // The comparison ignores case, and a match is returned with the kind, access and page size
        // of its first opening; those asked for now have no effect.
        if (_wcsicmp(open.file->path().c_str(), path) == 0) {
            closeOpened();
            ++open.opens;
            result = open.file;
            return result;
        }
    }
    CachedFile* file;
    if (kind == Kind::Adopted) {
        file = new (std::nothrow) MemMappedFile(&m_lru, path, opened, pageSize);
        if (!file)
            closeOpened();
    } else if (kind == Kind::Mapped)
        file = new (std::nothrow) MemMappedFile(&m_lru, path, share, pageSize);
    else if (kind == Kind::Cached)
        file = new (std::nothrow) PlainFile(&m_lru, path, creation, access, share, pageSize);
    else
        file = new (std::nothrow) BufferedFile(&m_lru, path, creation, access, share, pageSize);
    CachedFileHandle handle = zeb::adopt<CachedFileHandle>(file);
    // A file that did not open is never listed; the result stays empty.
    if (handle && handle->isOpen()) {
        m_files.push_back(OpenFile { handle, 1 });
        result = handle;
    }
    return result;
}

bool BlockCache::closeFile(const CachedFileHandle& file)
{
    ScopedLockGuard guard(m_fileLock);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        // Matched by object, not by path, so an empty handle finds nothing and answers false.
        if (it->file.getRep() != file.getRep())
            continue;
        if (it->opens > 1) {
            --it->opens;
            return true;
        }
        // Only the last opening gets here: after two opens, the first close merely lowers the
        // count to 1. The file is closed only when dropFile answers true, but its entry goes
        // either way.
        const bool noneHeld = m_lru.dropFile(file->path().c_str());
        if (noneHeld)
            file->close();
        m_files.erase(it);
        return noneHeld;
    }
    return false;
}

void BlockCache::clear()
{
    ScopedLockGuard guard(m_fileLock);
    // Blocks go before their files are closed. Opening counts are ignored, so handles still held
    // outside then refer to closed files.
    m_lru.clear();
    for (OpenFile& open : m_files)
        open.file->close();
    m_files.clear();
}

void BlockCache::setCapacityKB(std::uint32_t kilobytes)
{
    ScopedLockGuard guard(m_fileLock);
    m_lru.setCapacity(kilobytesToBytes(kilobytes));
}
