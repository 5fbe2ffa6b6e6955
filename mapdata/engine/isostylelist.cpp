/*
 * Reads a level list line by line and keeps an entry for each iso line, with its table opened
 * through the block cache and a raster made from it. Both public loaders run load and differ in
 * the cache call that opens the table. A table that fails leaves its entry in the list without a
 * raster, and loading goes on. Loading appends; clear, which the destructor also runs, closes the
 * tables.
 */
#include "mapdata/engine/isostylelist.h"

#include "foundation/byteio.h"
#include "foundation/linereader.h"
#include "mapdata/storage/levellist.h"
#include "platform/kernel/diagnostics.h"

namespace {

constexpr unsigned kIsoCreation = 2;
constexpr unsigned kIsoAccess = 0;
constexpr unsigned kIsoShare = 1;
constexpr std::uint32_t kTablePageSize = 8192;

bool hasMagic(const CachedFileHandle& file)
{
    // The cursor ends with this function, so it is gone before load closes a file that fails the
    // test. A file with fewer than 4 valid bytes fails without being read.
    PageCursor page(file, 0);
    if (!page.data() || page.validBytes() < 4)
        return false;
    byteio::ByteReader reader(page.data(), page.validBytes());
    return reader.u32() == IsoStyleList::kMagic;
}

// One debug line for a raster the list holds as none.
void traceUnusable(const std::u16string& path, const char16_t* why)
{
    const std::u16string text = u"IsoStyleList: " + path + u" " + why + u"; no raster drawn\r\n";
    OutputDebugStringW(text.c_str());
}

} // namespace

IsoStyleList::IsoStyleList(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

IsoStyleList::~IsoStyleList() { clear(); }

void IsoStyleList::clear()
{
    for (Entry& entry : m_entries) {
        entry.raster.reset(); // holds the table
        // Uses the entry's own cache handle, because releaseCache may already have emptied the
        // list's copy.
        if (entry.table && entry.cache)
            static_cast<void>(entry.cache->closeFile(entry.table));
        entry.table = CachedFileHandle();
    }
    m_entries.clear();
}

bool IsoStyleList::loadFromContainers(std::uint32_t, const std::u16string& listPath)
{
    return load(true, listPath);
}

bool IsoStyleList::loadFromFiles(std::uint32_t, const std::u16string& listPath)
{
    return load(false, listPath);
}

bool IsoStyleList::load(bool containers, const std::u16string& listPath)
{
    LineReader reader(listPath.c_str());
    if (!reader.isOpen())
        return false;
    const std::u16string folder = levellist::folderOf(listPath);
    std::u16string line;
    for (;;) {
        reader.readLine(line, levellist::kLineCapacity);
        if (levellist::endsIsoLines(line))
            break;
        if (!levellist::isIsoLine(line))
            continue;
        // The entry is added before the line is parsed, so an unreadable line or an empty cache
        // handle still leaves an entry, without path, table or raster.
        Entry& entry = m_entries.emplace_back();
        entry.cache = m_cache;
        std::int32_t scale = 0;
        std::u16string name;
        const bool readable = levellist::parseIsoLine(line, scale, name);
        entry.scale = float(scale);
        if (!readable || !m_cache)
            continue;
        entry.path = folder + name;
        if (containers)
            m_cache->openCached(
                entry.table, 0, entry.path.c_str(), kIsoCreation, kIsoAccess, kIsoShare, kTablePageSize);
        else
            m_cache->openMapped(
                entry.table, 0, entry.path.c_str(), kIsoCreation, kIsoAccess, kIsoShare, kTablePageSize);
        if (entry.table && !hasMagic(entry.table)) {
            static_cast<void>(m_cache->closeFile(entry.table));
            // The emptied handle keeps the raster step below from using the closed file and clear
            // from closing it a second time.
            entry.table = CachedFileHandle();
            traceUnusable(entry.path, u"is no background raster");
        } else if (!entry.table) {
            traceUnusable(entry.path, u"cannot be opened");
        }
        IBackgroundRasterFactory* rasters = mapDisplayHooks().rasters;
        if (entry.table && rasters)
            entry.raster.reset(rasters->createRaster(entry.table));
    }
    return true;
}
