/*
 * Maps a whole file once and hands it out as a single block. Both constructors obtain a file
 * handle and finish in mapOpened, which creates the mapping and only then marks the file open.
 * getPage asks for block 0 whatever the page; loadBlock maps the view behind it and releaseBlock
 * unmaps it. close gives up the blocks before it closes the mapping.
 */
#include "mapdata/cache/memmappedfile.h"

#include <iterator>

#include "mapdata/cache/cachebox.h"
#include "mapdata/cache/containerfile.h"
#include "mapdata/cache/lrucache.h"
#include "platform/files/mapping.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "platform/text/wprintf.h"

namespace {

// What the LRU charges for a mapped view.
constexpr std::uint32_t kViewCost = 12;

} // namespace

MemMappedFile::MemMappedFile(LruCache* lru, const WCHAR* path, unsigned share, std::uint32_t pageSize)
    : CachedFile(lru, path, pageSize)
{
    // mapOpened divides by the page size and share indexes kSfsShare, so both are checked before
    // the file is opened.
    if (pageSize == 0 || share >= std::size(kSfsShare))
        return;
    m_file = CreateFileForMappingW(m_path.c_str(), GENERIC_READ, kSfsShare[share], nullptr, OPEN_EXISTING,
        FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        GetLastError(); // a missing file is the usual case: the reader falls back
        return;
    }
    mapOpened();
}

MemMappedFile::MemMappedFile(LruCache* lru, const WCHAR* path, HANDLE opened, std::uint32_t pageSize)
    : CachedFile(lru, path, pageSize)
{
    if (opened == INVALID_HANDLE_VALUE || opened == nullptr)
        return;
    m_file = opened;
    // The handle is already taken over here, so a zero page size has to close it: close() closes
    // only m_mapping, which is still null.
    if (pageSize == 0) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        return;
    }
    mapOpened();
}

// Needs an open m_file and a nonzero page size. The page count rounds up: 10000 bytes in pages of
// 4096 give (10000 + 4095) / 4096 = 3. The sum is 64-bit so that a size near 4 GB cannot wrap.
void MemMappedFile::mapOpened()
{
    m_fileSize = GetFileSize(m_file, nullptr);
    // The last page is as long as the file: a file that ends inside a page
    // still counts that page.
    m_pageCount.store(
        static_cast<std::uint32_t>((std::uint64_t { m_fileSize } + m_pageSize - 1) / m_pageSize),
        std::memory_order_relaxed);
    m_mapping = CreateFileMappingW(m_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!m_mapping) {
        std::u16string text = platform::formatW(u"Error code %ld File name: %s, file size: %d bytes",
            GetLastError(), m_path.c_str(), static_cast<int>(m_fileSize));
        MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        m_fileSize = 0;
        CACHE_SOURCE_LINE_BOX();
        return;
    }
    m_blockBytes = m_fileSize;
    // Stored last, with release order: a thread that sees true in isOpen also sees the size, page
    // count and mapping set before it.
    m_open.store(true, std::memory_order_release);
}

MemMappedFile::~MemMappedFile() { close(); }

BYTE* MemMappedFile::loadBlock(std::uint32_t page)
{
    // Offset 0 with length 0 maps from the start to the end of the file; page only goes to the
    // listener.
    void* view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        showSystemErrorBox(GetLastError());
        CACHE_SOURCE_LINE_BOX();
        return nullptr;
    }
    BYTE* data = static_cast<BYTE*>(view);
    notifyLoaded(data, page);
    return data;
}

void MemMappedFile::releaseBlock(BYTE* data, std::uint32_t page)
{
    // The listener runs first, while the bytes are still mapped.
    notifyReleased(data, page);
    UnmapViewOfFile(data);
}

void MemMappedFile::close()
{
    forgetBlocks();
    ScopedLockGuard guard(m_lru->lock());
    m_open.store(false, std::memory_order_release);
    // The mapping owns the file handle: closing it closes both.
    if (m_mapping && !CloseHandle(m_mapping))
        CACHE_SOURCE_LINE_BOX();
    m_mapping = nullptr;
    m_file = INVALID_HANDLE_VALUE;
}

bool MemMappedFile::isOpen() const { return m_open.load(std::memory_order_acquire); }

PageHandle MemMappedFile::getPage(std::uint32_t) { return lookup(0); }

std::uint32_t MemMappedFile::cacheCost() const { return kViewCost; }
