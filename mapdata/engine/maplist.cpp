/*
 * Manages an ordered list of levels, each with its own map, display styles and scale limit, loaded
 * from a ".lvl" text file. Painting, picking and style selection choose a level by the requested
 * scale, while most other queries go to the map of the first level. Opening and closing enter the
 * gate on the openClose side and queries enter it on the query side, so new methods that touch the
 * levels should follow the same pattern. The maps and the iso styles share one block cache, and
 * painting and picking go through the display hooks.
 */
#include "mapdata/engine/maplist.h"

#include "foundation/byteio.h"
#include "foundation/linereader.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/storage/levellist.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/text/wtext.h"

#include <new>

namespace {

// Byte of an index record that holds the element's pick priority.
constexpr std::size_t kMapPriorityByte = 10;

} // namespace

// ---------------------------------------------------------------- lifetime

MapListPtr MapList::create(std::uint32_t kilobytes)
{
    // The cache is sized in kilobytes and shared by the maps this list opens later. Without a
    // cache no list is made, and the caller gets an empty pointer.
    const BlockCacheHandle cache = BlockCache::create(kilobytes);
    if (!cache)
        return {};
    return createShared(cache);
}

MapListPtr MapList::createShared(const BlockCacheHandle& cache)
{
    // The non-throwing new yields null when memory runs out, so callers must test the returned
    // pointer.
    return zeb::adopt<MapListPtr>(new (std::nothrow) MapList(cache));
}

MapList::MapList(const BlockCacheHandle& cache)
    : m_blockCache(cache)
    , m_levels(std::make_unique<MapLevelList>())
    , m_isoStyles(cache)
{
}

MapList::~MapList()
{
    // The qualified name fixes the call to this class. Levels and iso styles go first and the
    // list's own cache reference last, so the cache is still there while its users are torn down.
    // The closed event fires here too, even if no list was open.
    MapList::close();
    m_levels.reset();
    m_isoStyles.clear();
    m_isoStyles.releaseCache();
    m_sfs = SfsRegistryPtr();
    m_defaultSearchFilter.types.clear();
    m_blockCache = BlockCacheHandle();
}

// ---------------------------------------------------------------- levels

MapDatabase* MapList::firstMap() const
{
    // `m_current` equal to kEnd marks a closed list. Callers enter the gate first, as the pointer
    // belongs to a level that close() destroys.
    if (m_levels->m_current == MapLevelList::kEnd || m_levels->m_levels.empty())
        return nullptr;
    return m_levels->m_levels.front()->m_database.get();
}

// Returns the first level whose limit is not below the scale, so the file must list its levels by
// rising limit. With limits 10, 50 and 200, scale 50 gives the second level, 60 the third, and 500
// also the third, because the last level serves everything beyond its limit. Null only when no
// level is loaded.
MapLevel* MapList::levelForScale(float scale) const
{
    if (m_levels->m_current == MapLevelList::kEnd || m_levels->m_levels.empty())
        return nullptr;
    for (const std::unique_ptr<MapLevel>& level : m_levels->m_levels) {
        if (!(level->m_scaleLimit < scale))
            return level.get();
    }
    return m_levels->m_levels.back().get();
}

void MapList::releaseLevels()
{
    // Destroys the levels together with their styles and their hold on the maps. The path is kept,
    // so dataRoot() can still answer from it after a close.
    m_levels->m_levels.clear();
    m_levels->m_current = MapLevelList::kEnd;
}

// ---------------------------------------------------------------- open and close

bool MapList::open(const std::u16string& path)
{
    {
        // The inner block ends this gate entry before opened() fires, so handlers of that event do
        // not run inside it. The close() below enters the same gate again, so the gate has to
        // allow nested entry.
        GateEntry gate(m_gate.openClose, m_gate.query);
        // Opening the path that is already open succeeds without reloading and without firing
        // opened().
        if (m_levels->m_current != MapLevelList::kEnd && path == m_levels->m_path)
            return true;
        // The former list is gone before the new path is checked, so a wrong extension or an
        // unreadable file leaves the list closed.
        close();
        m_levels->m_path = path;

        // The text from the last dot on must equal ".lvl" in any letter case, so "eu.LVL" passes.
        // A path whose only dot is in a folder name fails.
        const std::size_t dot = path.find_last_of(u'.');
        if (dot == std::u16string::npos || _wcsicmp(path.c_str() + dot, u".lvl") != 0)
            return false;
        // Map and style names in the file are relative to the folder of the list itself.
        const std::u16string folder = levellist::folderOf(path);
        LineReader reader(path.c_str());
        if (!reader.isOpen())
            return false;

        std::u16string line;
        for (;;) {
            // Two things end this loop: a line that endsMapLines() accepts, or a map line that
            // fails to load.
            reader.readLine(line, levellist::kLineCapacity);
            if (levellist::endsMapLines(line))
                break;
            levellist::MapLine fields;
            // Each later step runs only if the ones before it succeeded, so a single `ok` carries
            // the result down to one shared failure branch.
            bool ok = levellist::parseMapLine(line, fields);
            std::unique_ptr<MapLevel> level;
            if (ok) {
                level.reset(new (std::nothrow) MapLevel);
                ok = level != nullptr;
            }
            if (ok) {
                // Each map gets the same cache, so the size given to create() is a budget for the
                // whole list and not for one level.
                level->m_database = MapDatabase::create(m_blockCache);
                ok = level->m_database && level->m_database->open(folder + fields.map);
            }
            if (ok) {
                level->m_styles.reset(createMapStyle());
                level->m_stylePath = folder + fields.style;
                ok = level->m_styles && level->m_styles->load(level->m_stylePath);
            }
            if (!ok) {
                // One bad line drops the levels loaded before it, so a list is never left half
                // open. Calling releaseLevels() instead of close() fires no further closed event.
                releaseLevels();
                return false;
            }
            // Without an alternative style the standard one stands in, so switching styles always
            // has a path to load.
            level->m_altStylePath = folder + (fields.altStyle.empty() ? fields.style : fields.altStyle);
            level->m_scaleLimit = float(fields.scaleLimit);
            // 0 records that the standard style, loaded above, is the active one;
            // PaintLevel::styles() compares against it.
            level->m_altStyleSelected = 0;
            m_levels->m_levels.push_back(std::move(level));
            // Ends as the index of the last level. This code only compares it with kEnd, so its
            // main use is to mark the list as open from the first loaded level on.
            m_levels->m_current = m_levels->m_levels.size() - 1;
        }

        m_sfs = sfsRegistry();
        // Iso styles come from containers if the registry reports them as available, else from
        // plain files. The results are ignored on purpose: a list without these styles still
        // opens.
        if (m_sfs && SfsLibrary::isAvailable(*m_sfs, u""))
            static_cast<void>(m_isoStyles.loadFromContainers(1, path));
        else
            static_cast<void>(m_isoStyles.loadFromFiles(1, path));
        reader.close();
    }
    opened().fire();
    return true;
}

void MapList::closeBody()
{
    // Expects the caller to be inside the gate already, and fires no event.
    m_isoStyles.clear();
    releaseLevels();
}

void MapList::close()
{
    {
        // The gate is left at the end of the block, so closed() fires outside this entry. The
        // event also fires when nothing was open.
        GateEntry gate(m_gate.openClose, m_gate.query);
        closeBody();
    }
    closed().fire();
}

bool MapList::isOpen()
{
    // The two gate sides are swapped compared with open() and close(), which marks this as a
    // query. The same order is used by the queries below.
    GateEntry gate(m_gate.query, m_gate.openClose);
    return m_levels->m_current != MapLevelList::kEnd;
}

BlockCacheHandle& MapList::blockCache(BlockCacheHandle& out)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = m_blockCache;
    return out;
}

std::u16string MapList::dataRoot()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    const std::u16string& path = m_levels->m_path;
    // Cuts the path before the first "maps" and its separator: "d:\data\maps\eu.lvl" has it at
    // position 8 and gives "d:\data". The search respects letter case, and a path without a match
    // is returned whole.
    const std::size_t maps = path.find(u"maps");
    if (maps == std::u16string::npos || maps == 0)
        return path;
    return path.substr(0, maps - 1);
}

// ---------------------------------------------------------------- painting and levels

namespace {

// The level a paint draws; lives on the stack of MapList::paint.
class PaintLevel final : public MapPaintLevel {
public:
    PaintLevel(MapLevel& level, MapLevel& base, const IsoStyleList& rasters, std::uint32_t variant,
        bool (*reload)(MapLevel&, std::uint32_t))
        : m_level(level)
        , m_base(base)
        , m_rasters(rasters)
        , m_variant(variant)
        , m_reload(reload)
    {
    }
    MapDatabase& map() override { return *m_level.m_database; }
    MapDatabase& baseMap() override { return *m_base.m_database; }
    const IsoStyleList& rasters() override { return m_rasters; }
    std::uint32_t variant() override { return m_variant; }
    IMapStyle& styles() override
    {
        // Styles are switched only when a painter asks for them and the level has another variant
        // loaded. If the reload fails, the recorded variant stays as it was, so the next call
        // tries again. The level still holds a style object in that case, so the reference below
        // is valid.
        if (m_level.m_altStyleSelected != m_variant)
            static_cast<void>(m_reload(m_level, m_variant));
        return *m_level.m_styles;
    }

private:
    MapLevel& m_level;
    MapLevel& m_base;
    const IsoStyleList& m_rasters;
    std::uint32_t m_variant;
    bool (*m_reload)(MapLevel&, std::uint32_t);
};

} // namespace

std::int32_t MapList::paint(MapPaintPass* pass, float scale, PaintCallbacks* callbacks)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLevel* level = levelForScale(scale);
    if (!level || !pass)
        return 0;
    // Kept for drawContextQuery(), and set even when no painter is installed.
    m_lastDrawContext = pass;
    IMapPainter* painter = mapDisplayHooks().painter;
    if (!painter)
        return 0;
    // The front level exists, because levelForScale() has just found one. `m_altStyles` is the
    // last choice made through selectStyles(), and passing it here carries that choice to levels
    // that were not loaded with it yet.
    PaintLevel paintLevel(
        *level, *m_levels->m_levels.front(), m_isoStyles, m_levels->m_altStyles, &MapList::loadStyles);
    return painter->paint(paintLevel, *pass, scale, callbacks);
}

MapList::MapElementHandle& MapList::elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // Emptied first, so each early return below hands back an empty handle and not the caller's
    // old one.
    out = {};
    MapLevel* level = levelForScale(scale);
    IVisibleCursorFactory* cursors = mapDisplayHooks().cursors;
    if (!level || !cursors)
        return out;
    const IntBox box = toIntBox(pickBox);
    MapDatabase& map = *level->m_database;

    // Taken after the gate and held to the end, as the cursor, its records and the final element
    // lookup all work on map data.
    MapLockGuard lock;
    std::unique_ptr<IVisibleCursor> cursor(cursors->openCursor(map, box, scale, *level->m_styles));
    if (!cursor || !cursor->isValid())
        return out;
    bool hit = false;
    std::uint8_t bestPriority = 0;
    std::uint32_t position = 0;
    std::uint32_t firstWord = 0;
    for (; cursor->isValid(); cursor->next()) {
        const GeoElementHandle& element = cursor->element();
        const std::uint8_t* record = cursor->record();
        // The cursor yields candidates for the box; the hit test on the geometry decides whether
        // the element is really touched.
        if (!element || !record || !element->hitTest(box))
            continue;
        const std::uint8_t priority = record[kMapPriorityByte];
        // Only a lower priority is skipped, so among equals the later element wins: with 5, 7, 7,
        // 6 the third is picked.
        if (hit && priority < bestPriority)
            continue;
        hit = true;
        bestPriority = priority;
        // Position and first word are copied out now, because the record is read through the
        // cursor, which moves on and is released after the loop.
        position = cursor->position();
        firstWord = byteio::ByteReader(record, 4).u32();
    }
    cursor.reset();
    if (!hit || position == 0)
        return out;

    MapDatabase* target = &map;
    std::uint32_t id = position;
    // A map with dataset tables resolves the hit by its position. Otherwise the level for scale 0
    // answers: by the record's first word if that map has the tables, else by the position. A hit
    // at position 120 with first word 4711 thus becomes id 4711 or 120 of the base map.
    if (!map.doHasDatasetTables()) {
        MapLevel* base = levelForScale(0.0f);
        target = base->m_database.get();
        id = target->doHasDatasetTables() ? firstWord : position;
    }
    // Id 0 stands for no element, which can come from the record's first word.
    if (id != 0)
        out = target->doElementById(id);
    return out;
}

MapDatabase* MapList::databaseForScale(float scale, float* limit)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLevel* level = levelForScale(scale);
    if (!level)
        return nullptr;
    // `limit` is optional, and it is not written when no level is found. The returned pointer is a
    // plain one: the list gives up its own hold on the map at the next close().
    if (limit)
        *limit = level->m_scaleLimit;
    return level->m_database.get();
}

std::u16string MapList::stylePathForScale(float scale, bool alternative)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLevel* level = levelForScale(scale);
    if (!level)
        return {};
    return alternative ? level->m_altStylePath : level->m_stylePath;
}

bool MapList::selectStyles(float scale, std::uint32_t alternative)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLevel* level = levelForScale(scale);
    if (!level)
        return false;
    // The choice is stored for the whole list, but only this level loads at once; the others
    // follow when they are painted. It stays stored even if the load fails, while a closed list
    // stores nothing.
    m_levels->m_altStyles = alternative;
    return loadStyles(*level, alternative);
}

bool MapList::loadStyles(MapLevel& level, std::uint32_t alternative)
{
    std::unique_ptr<IMapStyle> styles(createMapStyle());
    if (!styles)
        return false;
    // The new object replaces the old styles before it is loaded. After a failed load the level
    // therefore has an object without loaded styles, and `m_altStyleSelected` still names the
    // earlier variant.
    level.m_styles = std::move(styles);
    // Only the low byte decides: 0x100 selects the standard path, although it is recorded as a
    // variant different from 0.
    const std::u16string& path = (alternative & 0xFFu) != 0 ? level.m_altStylePath : level.m_stylePath;
    if (!level.m_styles->load(path))
        return false;
    level.m_altStyleSelected = alternative;
    return true;
}

std::int32_t MapList::drawContextQuery(const std::vector<FloatPoint>& points, std::int32_t styleIndex)
{
    // Draws onto the pass of the latest paint() that had a level, so a result of 0 can also mean
    // that nothing was painted yet.
    if (!m_lastDrawContext)
        return 0;
    IMapPainter* painter = mapDisplayHooks().painter;
    if (!painter)
        return 0;
    return painter->drawLine(*m_lastDrawContext, points, styleIndex);
}

void MapList::releaseView(RetrievalEngine::EngineViewHandle) { }

void MapList::viewHook(std::uintptr_t, std::uintptr_t) { }

// ---------------------------------------------------------------- forwarded to the first level's map

ElementTypeListPtr& MapList::listElementTypes(ElementTypeListPtr& out)
{
    // Pattern of the forwarding methods below: the gate is held for the whole call into the map,
    // and without an open map `out` is emptied so that no old content looks like an answer.
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->listElementTypes(out);
    out = {};
    return out;
}

RetrievalEngine::AreaStreetSet& MapList::collectAreaStreets(
    RetrievalEngine::AreaStreetSet& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->doCollectAreaStreets(out, cookie);
    out.clear();
    return out;
}

RetrievalEngine::PoiSubcodeSet& MapList::poiSubcodes(
    RetrievalEngine::PoiSubcodeSet& out, std::uint32_t category)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->poiSubcodes(out, category);
    out.clear();
    return out;
}

bool MapList::hasCountryCookies()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    return map && map->hasCountryCookies();
}

std::vector<CountryInfoPtr>& MapList::queryCountries(std::vector<CountryInfoPtr>& out, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->queryCountries(out, language);
    out.clear();
    return out;
}

std::vector<FederalStateInfoPtr>& MapList::queryFederalStates(
    std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->queryFederalStates(out, country, language);
    out.clear();
    return out;
}

PostalCodeCursorPtr& MapList::queryPostalCodes(
    PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->queryPostalCodes(out, key, value);
    out = {};
    return out;
}

CountryInfoPtr& MapList::countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->countryByCode(out, code, language);
    out = {};
    return out;
}

FederalStateInfoPtr& MapList::federalStateByCode(
    FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->federalStateByCode(out, code, language);
    out = {};
    return out;
}

std::uint32_t MapList::parentArea(std::uint32_t cookie, std::uint32_t level)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->doParentArea(cookie, level);
    // The answer without a map has the same bits as -1, the value that
    // MapElement::federalStateCode() takes as no cookie.
    return 0xFFFFFFFFu;
}

FloatBox& MapList::areaBox(FloatBox& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return static_cast<RetrievalEngine::IMapAccess*>(map)->areaBox(out, cookie);
    // The cast makes name lookup start in the interface, so its areaBox() is the one called and
    // not a member that MapDatabase declares under the same name.
    out = {};
    return out;
}

bool MapList::areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& cookies)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    // Unlike the methods that return `out`, this one leaves `cookies` untouched when no map is
    // open; only the false result tells.
    return map && map->doAreaElementIds(cookie, cookies);
}

std::u16string& MapList::areaName(std::u16string& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->areaName(out, cookie);
    out.clear();
    return out;
}

std::u16string& MapList::typeName(std::u16string& out, std::uint32_t typeCode)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->typeName(out, typeCode);
    out.clear();
    return out;
}

void MapList::setSearchFilter(const SearchFilter& filter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // Without an open map the filter is dropped. It is not stored in `m_defaultSearchFilter`, so
    // it has to be set again after open().
    if (MapDatabase* map = firstMap())
        map->setSearchFilter(filter);
}

const SearchFilter* MapList::searchFilter()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchFilter();
    // Points into the list itself, so callers get a usable filter while closed, valid as long as
    // the list lives.
    return &m_defaultSearchFilter;
}

bool MapList::isMapOpen()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    if (!map)
        return false;
    // isOpen() looks only at the list, whereas this asks the map itself. The order is gate first,
    // then map lock, as in elementAt(); taking them the other way round elsewhere could deadlock.
    MapLockGuard lock;
    return map->doIsOpen();
}

RetrievalEngine::MoleculeHandle& MapList::moleculeById(
    RetrievalEngine::MoleculeHandle& out, std::uint32_t id, std::uint32_t type)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->moleculeById(out, id, type);
    out = {};
    return out;
}

RetrievalEngine::MoleculeHandle& MapList::moleculeByKey(RetrievalEngine::MoleculeHandle& out,
    std::uint32_t key, const std::u16string& name, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->moleculeByKey(out, key, name, language);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchAlongElement(RetrievalEngine::MoleculeSearchHandle& out,
    const RetrievalEngine::AreaElementIteratorHandle& elements, std::int32_t radius,
    const char16_t* nameFilter)
{
    // The gate covers only the making of the search. Stepping through the returned handle happens
    // after this entry has ended, and the same holds for the other searches and iterators below.
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchAlongElement(out, elements, radius, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchPostalArea(RetrievalEngine::MoleculeSearchHandle& out,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchPostalArea(out, postalCode, selector, areaId, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchInArea(
    RetrievalEngine::MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchInArea(out, cookie, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchAroundPoint(RetrievalEngine::MoleculeSearchHandle& out,
    const FloatPoint& point, std::int32_t radius, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchAroundPoint(out, point, radius, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchInBox(
    RetrievalEngine::MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchInBox(out, box, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapList::searchPois(
    RetrievalEngine::MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchPois(out, name, category);
    out = {};
    return out;
}

RetrievalEngine::CitySearchHandle& MapList::citiesOfArea(
    RetrievalEngine::CitySearchHandle& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->citiesOfArea(out, cookie);
    out = {};
    return out;
}

RetrievalEngine::CitySearchHandle& MapList::searchCities(RetrievalEngine::CitySearchHandle& out,
    const std::u16string& namePrefix, std::uint32_t country, std::uint32_t state)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->searchCities(out, namePrefix, country, state);
    out = {};
    return out;
}

RetrievalEngine::CityRecordHandle& MapList::cityOfElement(
    RetrievalEngine::CityRecordHandle& out, std::uint32_t id, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->cityOfElement(out, id, language);
    out = {};
    return out;
}

RetrievalEngine::AreaRecordIteratorHandle& MapList::cursorInBox(
    RetrievalEngine::AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->cursorInBox(out, box, from, to);
    out = {};
    return out;
}

RetrievalEngine::AreaElementIteratorHandle& MapList::elementsInBox(
    RetrievalEngine::AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from,
    std::uint32_t to)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->elementsInBox(out, box, from, to);
    out = {};
    return out;
}

RetrievalEngine::NameGroupHandle& MapList::nameGroupInPostalArea(RetrievalEngine::NameGroupHandle& out,
    const std::u16string& name, std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->nameGroupInPostalArea(out, name, postalCode, selector, areaId);
    out = {};
    return out;
}

RetrievalEngine::NameGroupHandle& MapList::nameGroupInArea(
    RetrievalEngine::NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->nameGroupInArea(out, name, cookie);
    out = {};
    return out;
}

RetrievalEngine::ResultIteratorHandle& MapList::resultsInPostalArea(
    RetrievalEngine::ResultIteratorHandle& out, std::uint32_t postalCode, std::uint32_t selector,
    std::uint32_t areaId, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->resultsInPostalArea(out, postalCode, selector, areaId, nameFilter);
    out = {};
    return out;
}

RetrievalEngine::ResultIteratorHandle& MapList::resultsInArea(
    RetrievalEngine::ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    if (MapDatabase* map = firstMap())
        return map->resultsInArea(out, cookie, nameFilter);
    out = {};
    return out;
}

bool MapList::hasDatasetTables()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    if (!map)
        return false;
    // Describes the first level only. elementAt() asks the map of the level it picked from, which
    // may answer differently.
    MapLockGuard lock;
    return map->doHasDatasetTables();
}

bool MapList::hasNames()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    if (!map)
        return false;
    MapLockGuard lock;
    return map->doHasNames();
}

bool MapList::hasHouseNumbers()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    return map && map->doHasHouseNumbers();
}

FloatBox& MapList::boundingBox(FloatBox& out)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    // A closed list gives a default box, which callers should tell from a real one with isOpen().
    out = map ? map->doBoundingBox() : FloatBox {};
    return out;
}

MapList::MapElementHandle& MapList::elementById(MapElementHandle& out, std::uint32_t id)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapDatabase* map = firstMap();
    // The id is looked up in the first level's map. elementAt() may return an element from the map
    // of another level, so its id need not name the same element here.
    out = map ? map->doElementById(id) : MapElementHandle();
    return out;
}

void MapList::resetSearchState()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // The cast selects the EngineBase version of the call, in the same way as in areaBox(). With
    // no map open there is no state to reset.
    if (MapDatabase* map = firstMap())
        static_cast<RetrievalEngine::EngineBase*>(map)->resetSearchState();
}
