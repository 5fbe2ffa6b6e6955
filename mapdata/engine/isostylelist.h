// The scale-banded style tables of a map set, named by the ".iso" lines of
// its level list. Each entry holds its scale and, when the table loaded, the
// table's file open in the block cache, and the raster that the map
// display's registered factory decoded from it when the list loaded.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/engine/mapdisplay.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class IsoStyleList {
public:
    // The first word of every style table.
    static constexpr std::uint32_t kMagic = 0x22112000u;

    struct Entry {
        float scale = 0.0f;
        BlockCacheHandle cache;
        std::u16string path; // folder of the list + the name in the line
        CachedFileHandle table; // empty when the table did not load
        // Empty without a registered factory or a loaded table.
        std::unique_ptr<IBackgroundRaster> raster;
    };

    explicit IsoStyleList(const BlockCacheHandle& cache);
    ~IsoStyleList();
    IsoStyleList(const IsoStyleList&) = delete;
    IsoStyleList& operator=(const IsoStyleList&) = delete;

    // Closes every entry's table and empties the list.
    void clear();
    // Reads the level list at `listPath` whole and appends an entry for each
    // ".iso" line before the first empty line, opening its table through the
    // containers or as a plain file. False only when the list cannot be read.
    [[nodiscard]] bool loadFromContainers(std::uint32_t flag, const std::u16string& listPath);
    [[nodiscard]] bool loadFromFiles(std::uint32_t flag, const std::u16string& listPath);

    const std::list<Entry>& entries() const { return m_entries; }
    // Drops the list's own copy of the cache (the entries keep theirs).
    void releaseCache() { m_cache = BlockCacheHandle(); }

private:
    [[nodiscard]] bool load(bool containers, const std::u16string& listPath);

    std::list<Entry> m_entries;
    BlockCacheHandle m_cache;
};
