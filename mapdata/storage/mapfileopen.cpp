/*
 * Opens map files for reading, either as pages of the block cache or as a file object of their
 * own, with the opener value choosing between container and plain file. Paged handles go back
 * through release, whereas a whole file closes with its owner.
 */
#include "mapdata/storage/mapfileopen.h"

#include "mapdata/cache/rawfile.h"
#include "mapdata/storage/sfsfile.h"

#include <new>

namespace mapfile {

namespace {
constexpr unsigned kAccess = 0, kShare = 1, kCreation = 2, kFlags = 2;
} // namespace

std::u16string joinPath(const WCHAR* folder, const WCHAR* name)
{
    // A null folder counts as empty, which leaves the separator in front of the name.
    std::u16string path = folder ? folder : u"";
    path += u'\\';
    path += name;
    return path;
}

CachedFileHandle openPaged(
    BlockCache& cache, const std::u16string& path, TableOpener opener, std::uint32_t pageSize)
{
    CachedFileHandle file;
    if (opener == TableOpener::Cached)
        cache.openCached(file, 0, path.c_str(), kCreation, kAccess, kShare, pageSize);
    else
        cache.openMapped(file, 0, path.c_str(), kCreation, kAccess, kShare, pageSize);
    // Callers work out page numbers from the size they asked for, so a handle with other pages is
    // given back.
    if (file && file->pageSize() != pageSize)
        release(cache, file);
    return file;
}

void release(BlockCache& cache, CachedFileHandle& file)
{
    if (!file)
        return;
    cache.closeFile(file);
    file = CachedFileHandle();
}

std::unique_ptr<IRandomFile> openWhole(const WCHAR* path, TableOpener opener)
{
    std::unique_ptr<IRandomFile> file;
    if (opener == TableOpener::Cached)
        file.reset(new (std::nothrow) SfsFile);
    else
        file.reset(new (std::nothrow) RawFile);
    // The order matters: a failed allocation or a null path ends the test before open is called.
    if (!file || !path || !file->open(path, kAccess, kShare, kCreation, kFlags))
        return nullptr;
    return file;
}

} // namespace mapfile
