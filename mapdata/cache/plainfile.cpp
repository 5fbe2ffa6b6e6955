#include "mapdata/cache/plainfile.h"

#include "mapdata/cache/cachebox.h"
#include "mapdata/storage/sfslibrary.h"

namespace {

constexpr unsigned kRandomAccess = 2;

} // namespace

PlainFile::PlainFile(LruCache* lru, const WCHAR* path, unsigned creation, unsigned access, unsigned share,
    std::uint32_t pageSize)
    : PagedFile(lru, path, pageSize)
{
    if (pageSize == 0 || !m_handle.open(m_path.c_str(), access, share, creation, kRandomAccess))
        return;
    if (!startPaging(access != 0, m_handle.size()))
        static_cast<void>(m_handle.close());
}

PlainFile::~PlainFile() { close(); }

bool PlainFile::seekTo(std::uint32_t offset)
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    return sfs
        && sfs->setFilePointer(m_handle.value(), static_cast<LONG>(offset), nullptr, FILE_BEGIN)
        != INVALID_SET_FILE_POINTER;
}

std::uint32_t PlainFile::readAt(std::uint32_t offset, BYTE* buffer, std::uint32_t count)
{
    return seekTo(offset) ? m_handle.read(buffer, count) : 0;
}

bool PlainFile::writeAt(std::uint32_t offset, const BYTE* buffer, std::uint32_t count)
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    DWORD written = 0;
    return sfs && seekTo(offset) && sfs->writeFile(m_handle.value(), buffer, count, &written, nullptr)
        && written == count;
}

void PlainFile::closeHandle()
{
    if (!m_handle.close())
        CACHE_SOURCE_LINE_BOX();
}
