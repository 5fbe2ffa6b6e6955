// Opening the paged map files that are not tables (the area trees and the
// house-number index) and the whole-file loaders: memory-mapped or through the
// mounted containers, always for reading by others too.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/irandomfile.h"
#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mapfile {

// folder + "\" + name.
std::u16string joinPath(const WCHAR* folder, const WCHAR* name);

// The file through the block cache with pages of `pageSize` bytes; empty when
// it cannot be opened or another opener holds it with another page size.
[[nodiscard]] CachedFileHandle openPaged(
    BlockCache& cache, const std::u16string& path, TableOpener opener, std::uint32_t pageSize);

// Gives up one claim on a file of the cache and empties the handle.
void release(BlockCache& cache, CachedFileHandle& file);

// A file object of the opener's kind (a plain file, or one inside a mounted
// container), opened for reading; null when it cannot be opened.
[[nodiscard]] std::unique_ptr<IRandomFile> openWhole(const WCHAR* path, TableOpener opener);

} // namespace mapfile
