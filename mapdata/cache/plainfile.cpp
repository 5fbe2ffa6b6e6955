/*
 * Gives PagedFile its read, write and close operations over a container file. Reads and writes
 * first seek on the one shared file position, so a seek and its transfer must not be interleaved
 * with another's; the LRU's lock ensures that.
 */
#include "mapdata/cache/plainfile.h"

#include "mapdata/cache/cachebox.h"

namespace {

constexpr unsigned kRandomAccess = 2;

} // namespace

PlainFile::PlainFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
    std::uint32_t pageSize)
    : PagedFile(lru, path, pageSize)
    , m_file(newContainerFile())
{
    if (pageSize == 0 || !m_file || !m_file->open(m_path.c_str(), access, share, creation, kRandomAccess))
        return;
    if (!startPaging(access != 0, m_file->size()))
        static_cast<void>(m_file->close());
}

PlainFile::~PlainFile() { close(); }

bool PlainFile::seekTo(std::uint32_t offset)
{
    // Offsets come from pageOffset, at most 0x7FFFFFFF, so the cast never turns negative.
    return m_file && m_file->seek(static_cast<LONG>(offset), 0) != INVALID_SET_FILE_POINTER;
}

std::uint32_t PlainFile::readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count)
{
    return seekTo(offset) ? m_file->read(buffer, count) : 0;
}

bool PlainFile::writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count)
{
    // A short write counts as a failure.
    return seekTo(offset) && m_file->write(buffer, count) == count;
}

void PlainFile::closeHandle()
{
    if (m_file && !m_file->close())
        CACHE_SOURCE_LINE_BOX();
}
