/*
 * Opens one map from a path or a level list and answers questions about its elements, names, areas
 * and searches until it is closed. Gated entry points enter the query side of the gate, then take
 * the map lock; helpers such as the "do" variants leave the gate to their caller. The index
 * decides whether the map counts as open, while the dataset tables wait for their first use. A
 * search turns its input into a SearchArea with a copy of the search filter, and createSearch
 * picks the iterator by the map's search level. Methods nest the map lock, so one thread must be
 * able to take it repeatedly.
 */
#include "mapdata/engine/mapdatabase.h"

#include "foundation/byteio.h"
#include "foundation/linereader.h"
#include "mapdata/engine/elementiterators.h"
#include "mapdata/engine/geomoleculeimpl.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/moleculesearch.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/engine/resultsets.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/levellist.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

namespace {

constexpr unsigned kCreationData = 2;
constexpr unsigned kAccessData = 0;
constexpr unsigned kShareData = 1;
constexpr std::uint32_t kDataPageSize = 8192;
// The index's dataset flag must equal this value exactly for the map to count as having tables; it
// is compared as a number, not tested as a bit.
constexpr std::uint32_t kDatasetTablesFlag = 2;

// One word for the whole process, not one per map: each successful open overwrites it and a close
// leaves it alone, so with several maps open it holds the mode of the one opened last.
std::atomic<std::uint32_t>& coordinateModeWord()
{
    // A local static is set up on first use, so code that runs during start-up can call this
    // whatever the order in which source files are initialised.
    static std::atomic<std::uint32_t> word { 0 };
    return word;
}

std::atomic<std::uint32_t>& regionFlagWord()
{
    // Relaxed access is enough for this word and the one above, because each is a single value
    // read by itself and announces no other data.
    static std::atomic<std::uint32_t> word { 0 };
    return word;
}

// 1 when the whole box lies west of Greenwich and north of the equator; a
// box that touches either line (or no box at all) gives 0.
std::uint32_t regionOf(const IntBox& box) { return box.upperX < 0 && box.lowerY > 0 ? 1 : 0; }

// Both 0 and 0xFFFFFFFF mean "no element". Area cookies follow a different rule: there 0xFFFFFFFE
// and 0xFFFFFFFF are the values without an area, and 0 is not refused.
bool noElement(std::uint32_t id) { return id == 0 || id == 0xFFFFFFFFu; }

// A group number bound of a box query: the group numbers are 16-bit, so a
// bound above them takes every one up to 0xFFFF.
std::uint16_t groupBound(std::uint32_t bound)
{
    // The clamp comes before the cast, since a bare cast would wrap: 70000 becomes 65535 here, not
    // 4464.
    return std::uint16_t(std::min<std::uint32_t>(bound, 0xFFFFu));
}

// Accepts both kinds of slash and gives npos for a bare file name, which doOpen turns into an
// empty folder.
std::size_t lastSeparator(const std::u16string& path) { return path.find_last_of(u"\\/"); }

bool isLevelList(const std::u16string& path)
{
    // The length test keeps the pointer arithmetic below inside the string, and it also refuses a
    // path that is nothing but the extension.
    if (path.size() <= 4)
        return false;
    // The comparison ignores case, so "TOWN.LVL" is a level list too.
    return _wcsicmp(path.c_str() + path.size() - 4, u".lvl") == 0;
}

// The map named by a level list: the first line that is not empty, does not
// begin with CR or LF and does not name a style table (".iso"), its first
// field taken relative to the list's folder. False when the list cannot be
// read or has no such line.
bool mapPathOfLevelList(const std::u16string& listPath, std::u16string& mapPath)
{
    const std::u16string prefix = levellist::folderOf(listPath);
    LineReader reader(listPath.c_str());
    if (!reader.isOpen())
        return false;
    std::u16string line;
    for (;;) {
        // An empty string ends the scan without a map. A blank line that still carries its CR or
        // LF is not empty, so the next test skips it and the scan goes on.
        reader.readLine(line, levellist::kLineCapacity);
        if (line.empty())
            return false;
        if (line[0] == u'\r' || line[0] == u'\n' || levellist::isIsoLine(line))
            continue;
        break;
    }
    // A line holds at most 254 characters, and so does every field of it.
    levellist::MapLine fields;
    // The first line that gets this far decides the outcome: when it cannot be parsed or its map
    // field is empty, no later line is tried.
    if (!levellist::parseMapLine(line, fields, levellist::kLineCapacity) || fields.map.empty())
        return false;
    // The two parts are joined without adding a separator, so the prefix has to bring its own.
    mapPath = prefix + fields.map;
    return true;
}

// Releases an opened file of the block cache.
void releaseFile(const BlockCacheHandle& cache, CachedFileHandle& file)
{
    if (file && cache)
        static_cast<void>(cache->closeFile(file));
    // The handle is emptied whether or not the cache could close the file, so a second call finds
    // nothing left to release.
    file = CachedFileHandle();
}

} // namespace

std::uint32_t programCoordinateMode() { return coordinateModeWord().load(std::memory_order_relaxed); }

void resetProgramCoordinateModeForTests() { coordinateModeWord().store(0, std::memory_order_relaxed); }

std::uint32_t MapDatabase::mapRegionFlag() { return regionFlagWord().load(std::memory_order_relaxed); }

void MapDatabase::resetMapRegionFlagForTests() { regionFlagWord().store(0, std::memory_order_relaxed); }

// ---------------------------------------------------------------- lifetime

MapDatabasePtr MapDatabase::create(const BlockCacheHandle& cache)
{
    // The constructor cannot report a failed allocation, so the parts it allocates are checked
    // here before anyone receives the object.
    MapDatabase* database = new (std::nothrow) MapDatabase(cache);
    if (!database)
        return {};
    if (!database->m_names || !database->m_tables || !database->m_searchState) {
        // Deleting a half-built object works because the destructor's doClose returns as soon as
        // it sees that the index is not open, before it would touch a null m_searchState or
        // m_names.
        delete database;
        return {};
    }
    return zeb::adopt<MapDatabasePtr>(database);
}

MapDatabase::MapDatabase(const BlockCacheHandle& cache)
    : m_blockCache(cache)
    , m_index(cache)
    , m_names(new (std::nothrow) NamesFile(cache))
    , m_tables(new (std::nothrow) DatasetTables(cache))
    , m_searchState(new (std::nothrow) SearchState)
{
}

MapDatabase::~MapDatabase()
{
    // Runs first because it still needs m_claims to unmount the folder; the claims library itself
    // is closed after that. No gate is entered here and no closed event is fired.
    doClose();
    SfsLibrary::close(m_claims);
}

// ---------------------------------------------------------------- open and close

bool MapDatabase::open(const std::u16string& path)
{
    bool ok = false;
    {
        // Open and close name the two sides of the gate in the opposite order to the queries,
        // which sets them apart from each other.
        GateEntry gate(m_gate.openClose, m_gate.query);
        ok = doOpen(path, true);
    }
    // The event is fired after the inner block has left the gate, so a handler that calls a gated
    // query does not do so from inside the open. A failed open fires nothing.
    if (ok)
        opened().fire();
    return ok;
}

// Fires the closed event after leaving the gate, as open does, and fires it even when no map was
// open.
void MapDatabase::close()
{
    {
        GateEntry gate(m_gate.openClose, m_gate.query);
        doClose();
    }
    closed().fire();
}

// Replaces whatever map was open: the old one is closed first, so after a failed open no map is
// open at all. The steps run from mounting the folder through the data file and the index to the
// names, and from the mount onwards each failure leaves through fail(), which undoes the steps
// already taken.
bool MapDatabase::doOpen(const std::u16string& path, bool allowFallback)
{
    MapLockGuard lock;
    doClose();
    // Preset for the return just below, which does not go through fail(). The other failures
    // replace it with their own reason, and success sets it to null.
    m_openFault = "out of memory";
    if (!m_blockCache || !m_names || !m_tables)
        return false;
    m_sfs = sfsRegistry();

    // The containers beside the path: the registry lets the names file and
    // the tables fall back to them, and this map's own claim keeps them
    // mounted while it is open.
    const std::size_t cut = lastSeparator(path);
    // For "maps\town.lvl" this is "maps". The folder comes from the path as given, so a level list
    // that names a map in a subfolder still has its own folder mounted. The text is kept because
    // doClose must unmount the same folder again.
    m_mountFolder = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
    if (m_sfs)
        static_cast<void>(mountFolderContainers(*m_sfs, m_mountFolder.c_str()));
    static_cast<void>(mountFolderContainers(m_claims, m_mountFolder.c_str()));
    // Undoes the open by hand instead of calling doClose, which returns at once while the index is
    // closed and would leave the data file open and the folder mounted. The folder name is cleared
    // last because both unmount calls need it.
    auto fail = [&](const char* why) {
        m_openFault = why;
        releaseFile(m_blockCache, m_dataFile);
        m_index.close();
        m_baseName.clear();
        if (m_sfs)
            static_cast<void>(SfsLibrary::unmountFolder(*m_sfs, m_mountFolder.c_str()));
        static_cast<void>(SfsLibrary::unmountFolder(m_claims, m_mountFolder.c_str()));
        m_mountFolder.clear();
        return false;
    };

    // Stays the given path unless that is a level list, in which case the list's first usable line
    // replaces it.
    std::u16string mapPath = path;
    if (isLevelList(path) && !mapPathOfLevelList(path, mapPath))
        return fail("the level list names no map");

    // The extension is dropped because the parts of a map share one base name: "maps\town.rid" and
    // "maps\town.dat" both give "maps\town", from which the data file, index, names and tables are
    // opened.
    const std::size_t dot = mapPath.find_last_of(u'.');
    m_baseName = dot == std::u16string::npos ? mapPath : mapPath.substr(0, dot);
    // Decides whether the second attempts below, for the data file and for the index, are made at
    // all.
    const bool available = m_sfs && SfsLibrary::isAvailable(*m_sfs, u"");

    const std::u16string dataPath = m_baseName + u".dat";
    // Success is judged by the handle, not by a return value: if mapping the file leaves it empty,
    // the cached way is tried with the same arguments.
    m_blockCache->openMapped(
        m_dataFile, 0, dataPath.c_str(), kCreationData, kAccessData, kShareData, kDataPageSize);
    if (!m_dataFile && available)
        m_blockCache->openCached(
            m_dataFile, 0, dataPath.c_str(), kCreationData, kAccessData, kShareData, kDataPageSize);
    if (!m_dataFile)
        return fail("the element data (.dat) cannot be opened");

    // The second way of opening the index needs both the caller's consent and an available
    // registry; without either one, the first refusal is final.
    if (!m_index.open(m_baseName, allowFallback)) {
        if (!allowFallback || !available || !m_index.openCached(m_baseName, true))
            return fail("the index (.rid) is missing or refused");
    }
    // A data file cut short would read as a map without elements.
    if (!dataFileHoldsIndex(m_index, m_dataFile))
        return fail("the element data (.dat) ends before the elements its index points to");

    // An index without a bounding box still opens. The bounds are then zero, for which regionOf
    // gives 0.
    if (!m_index.boundingBox(m_bounds))
        m_bounds = {};
    // A map without names still opens.
    static_cast<void>(m_names->open(m_baseName));
    // The tables are not opened here. The pending flag leaves that to the first call of tables(),
    // so a map that is never asked about its tables does not pay for opening them.
    m_hasTables = m_index.datasetFlag() == kDatasetTablesFlag;
    m_tablesPending.store(m_hasTables, std::memory_order_release);
    m_searchLevel = m_index.searchLevel();
    m_coordinateMode = m_index.coordinateMode();
    m_openFault = nullptr;
    // The two process-wide words are written after the last step that can refuse the map, so a
    // failed open leaves the values of the map opened before it.
    coordinateModeWord().store(m_coordinateMode, std::memory_order_relaxed);
    regionFlagWord().store(regionOf(m_bounds), std::memory_order_relaxed);
    return true;
}

// Can be called repeatedly: an open index stands for an open map, and without one there is nothing
// to do. A failed open has already cleaned up after itself in fail().
void MapDatabase::doClose()
{
    MapLockGuard lock;
    if (!m_index.isOpen())
        return;
    {
        // The search state has a lock of its own, taken inside the map lock here and in
        // resetSearchState. Keep that order in new code, or two threads could block each other.
        ScopedLockGuard state(m_searchState->lock);
        m_searchState->clear();
    }
    m_names->close();
    // Cleared before the tables are closed and the base name is emptied; otherwise a later call of
    // tables() on the closed map would try to open them under an empty name.
    m_tablesPending.store(false, std::memory_order_release);
    m_tables->close();
    m_index.close();
    releaseFile(m_blockCache, m_dataFile);
    // Give up this map's claims: the registry's first, so that the folder is
    // unmounted once no other map (or client) holds one.
    if (m_sfs)
        static_cast<void>(SfsLibrary::unmountFolder(*m_sfs, m_mountFolder.c_str()));
    static_cast<void>(SfsLibrary::unmountFolder(m_claims, m_mountFolder.c_str()));
    m_mountFolder.clear();
    m_baseName.clear();
    m_bounds = {};
    m_hasTables = false;
    m_searchLevel = 0;
    m_coordinateMode = 0;
}

// Hands out the tables and opens them on the first call after an open. For a map without the
// dataset flag nothing is pending, so callers get the tables object in its unopened state; several
// methods therefore test m_hasTables first.
DatasetTables& MapDatabase::tables()
{
    // The acquire pairs with the release store below: a thread that reads false here also sees
    // everything the opening thread wrote into the tables.
    if (m_tablesPending.load(std::memory_order_acquire)) {
        // Under the map lock, as the map's open would have opened them; the
        // first of several threads opens, the others wait for it.
        MapLockGuard lock;
        // Tested again under the lock, because another thread may have opened the tables while
        // this one waited.
        if (m_tablesPending.load(std::memory_order_relaxed)) {
            m_tables->open(m_baseName, true);
            // Cleared after the open has returned, never before, or another thread could use
            // half-opened tables. The outcome of the open is not looked at, so it is not tried
            // again until the map itself is opened anew.
            m_tablesPending.store(false, std::memory_order_release);
        }
    }
    return *m_tables;
}

// Takes neither gate nor lock; the caller holds the map lock.
bool MapDatabase::doIsOpen() const { return m_index.isOpen(); }

bool MapDatabase::isOpen()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    return doIsOpen();
}

bool MapDatabase::isMapOpen() { return isOpen(); }

// ---------------------------------------------------------------- simple slots

ElementTypeListPtr& MapDatabase::listElementTypes(ElementTypeListPtr& out)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().listElementTypes();
    return out;
}

RetrievalEngine::PoiSubcodeSet& MapDatabase::poiSubcodes(
    RetrievalEngine::PoiSubcodeSet& out, std::uint32_t category)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    // Emptied here because the result of the table call is dropped, so values from an earlier call
    // cannot pass for an answer.
    out.clear();
    static_cast<void>(tables().poiSubcodes(std::int16_t(category), out));
    return out;
}

bool MapDatabase::hasCountryCookies()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    return tables().hasCountryCookies();
}

// The tables work with 16-bit codes, so here and in the methods below the upper half of a
// language, country or state argument is cut off: 0x10007 is treated as 7.
std::vector<CountryInfoPtr>& MapDatabase::queryCountries(
    std::vector<CountryInfoPtr>& out, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().queryCountries(this, std::uint16_t(language));
    return out;
}

std::vector<FederalStateInfoPtr>& MapDatabase::queryFederalStates(
    std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().queryFederalStates(this, std::uint16_t(country), std::uint16_t(language));
    return out;
}

PostalCodeCursorPtr& MapDatabase::queryPostalCodes(
    PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().postalCodeCursor(key, std::uint16_t(value));
    return out;
}

CountryInfoPtr& MapDatabase::countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().countryByCode(this, std::uint16_t(code), std::uint16_t(language));
    return out;
}

FederalStateInfoPtr& MapDatabase::federalStateByCode(
    FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().federalStateByCode(this, std::uint16_t(code), std::uint16_t(language));
    return out;
}

// The ungated form. The two highest cookie values mean "no area" (-1 and -2 when read as signed),
// and they give 0xFFFFFFFF, as does a map without tables.
std::uint32_t MapDatabase::doParentArea(std::uint32_t cookie, std::uint32_t level)
{
    MapLockGuard lock;
    if (!m_hasTables || cookie >= 0xFFFFFFFEu)
        return 0xFFFFFFFFu;
    return std::uint32_t(tables().parentArea(cookie, level));
}

std::uint32_t MapDatabase::parentArea(std::uint32_t cookie, std::uint32_t level)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return doParentArea(cookie, level);
}

// Takes the map lock but not the gate, unlike areaElementIds. Callers recognise an area without a
// box by isEmpty() on the result.
FloatBox& MapDatabase::areaBox(FloatBox& out, std::uint32_t cookie)
{
    MapLockGuard lock;
    out = tables().areaBox(cookie);
    return out;
}

// On success the ids are sorted and free of duplicates: 7, 3, 7 from the tables comes out as 3, 7.
// Callers must not count on the order in which the tables store them.
bool MapDatabase::doAreaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids)
{
    MapLockGuard lock;
    if (cookie >= 0xFFFFFFFEu)
        return false;
    if (!tables().areaElementIds(cookie, ids))
        return false;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

bool MapDatabase::areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return doAreaElementIds(cookie, ids);
}

bool MapDatabase::doHasDatasetTables() const { return m_hasTables; }

bool MapDatabase::hasDatasetTables()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    return doHasDatasetTables();
}

bool MapDatabase::doHasNames() const { return m_names && m_names->isOpen(); }

bool MapDatabase::hasNames()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    return doHasNames();
}

bool MapDatabase::doHasHouseNumbers()
{
    MapLockGuard lock;
    return tables().houseNumberSource() != 0;
}

bool MapDatabase::hasHouseNumbers()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return doHasHouseNumbers();
}

// A closed map gives a default box; an open one has its stored integer bounds converted.
FloatBox MapDatabase::doBoundingBox() const
{
    MapLockGuard lock;
    if (!m_index.isOpen())
        return FloatBox {};
    return toFloatBox(m_bounds);
}

FloatBox& MapDatabase::boundingBox(FloatBox& out)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = doBoundingBox();
    return out;
}

BlockCacheHandle& MapDatabase::blockCache(BlockCacheHandle& out)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = m_blockCache;
    return out;
}

// Drops the remembered search state and leaves the map open. The locks are taken in the same order
// as in doClose.
void MapDatabase::resetSearchState()
{
    MapLockGuard lock;
    ScopedLockGuard state(m_searchState->lock);
    m_searchState->clear();
}

std::u16string& MapDatabase::areaName(std::u16string& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().areaName(cookie);
    return out;
}

std::u16string& MapDatabase::typeName(std::u16string& out, std::uint32_t code)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = tables().typeName(std::uint16_t(code));
    return out;
}

void MapDatabase::setSearchFilter(const SearchFilter& filter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    m_searchFilter = filter;
}

// Points at the member itself, so the caller sees later changes through it and must not keep it
// longer than the map object. A search takes searchFilterCopy() instead.
const SearchFilter* MapDatabase::searchFilter()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return &m_searchFilter;
}

// The copy is made under the lock that the filter's writers hold, so it is never half of an old
// filter and half of a new one.
SearchFilter MapDatabase::searchFilterCopy()
{
    MapLockGuard lock;
    return m_searchFilter;
}

// ---------------------------------------------------------------- elements

ElementData MapDatabase::elementDataAt(std::uint32_t id)
{
    // An id without an element and a closed map both give empty data, whose null element the
    // callers test for.
    MapLockGuard lock;
    if (noElement(id) || !m_index.isOpen())
        return {};
    // The leading "::" is needed: inside the class the plain name finds this method, which does
    // not take these arguments.
    return ::elementDataAt(m_index, m_dataFile, id);
}

MapDatabase::MapElementHandle MapDatabase::doElementById(std::uint32_t id)
{
    if (noElement(id))
        return {};
    MapLockGuard lock;
    ElementData data = elementDataAt(id);
    // A record whose data does not lie inside the data file gives no element.
    if (!data.element)
        return {};
    // The data moves to the heap so that the element can hold it through a handle. If memory runs
    // out here or for the element itself, the caller gets an empty handle, as for an unknown id.
    ElementDataHandle holder = zeb::adopt<ElementDataHandle>(new (std::nothrow) ElementData(std::move(data)));
    if (!holder)
        return {};
    return zeb::adopt<MapElementHandle>(new (std::nothrow) MapElement(this, holder, id));
}

MapDatabase::MapElementHandle& MapDatabase::elementById(MapElementHandle& out, std::uint32_t id)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = doElementById(id);
    return out;
}

// The lock covers the making of the cursor, not its use: a caller that walks it holds the map lock
// for the whole walk, as addLayerAreaStreets does. A closed map gives an empty cursor.
AreaCursor MapDatabase::areaCursor(const IntBox& box, std::uint16_t from, std::uint16_t to)
{
    MapLockGuard lock;
    if (!m_index.isOpen())
        return {};
    return AreaCursor::create(m_index, m_dataFile, box, from, to);
}

bool MapDatabase::getShapePoints(std::uint32_t id, std::vector<FloatPoint>& out)
{
    // This exit comes before the clear, so an id without an element leaves `out` as it was; the
    // failures after it leave `out` empty.
    if (noElement(id))
        return false;
    MapLockGuard lock;
    out.clear();
    const ElementData data = elementDataAt(id);
    if (!data.element)
        return false;
    std::vector<IntPoint> points;
    data.element->points(points);
    // The stored points are integers in the map's own units, while callers get degrees.
    for (const IntPoint& p : points)
        out.push_back(toDegrees(p));
    return true;
}

// ---------------------------------------------------------------- names

bool MapDatabase::namesQuery(std::uint32_t offset, std::u16string& out)
{
    // Takes the offset of a name, not an element id; callers first read the element's index record
    // to learn it.
    MapLockGuard lock;
    out.clear();
    if (!doHasNames())
        return false;
    return m_names->readFull(offset, out);
}

bool MapDatabase::readName(std::uint32_t id, std::vector<NameAlternative>& out)
{
    MapLockGuard lock;
    out.clear();
    if (noElement(id) || !m_index.isOpen())
        return false;
    return readElementName(m_index, m_names.get(), id, out);
}

bool MapDatabase::nameAlternatives(std::uint32_t id, std::vector<std::u16string>& out)
{
    MapLockGuard lock;
    out.clear();
    RidRecord record;
    std::u16string name;
    // The order of the tests matters: record.nameOffset has no meaning until m_index.record() has
    // filled the record, and the && chain guarantees that it has.
    if (noElement(id) || !m_index.record(id, record) || !namesQuery(record.nameOffset, name))
        return false;
    return mapelement::splitAlternatives(name, out);
}

bool MapDatabase::secondaryName(std::uint32_t id, std::uint32_t index, std::u16string& out)
{
    MapLockGuard lock;
    out.clear();
    RidRecord record;
    // Asks doHasNames() itself because it reads m_names directly; nameAlternatives and
    // namePrefixes get the same test through namesQuery.
    if (noElement(id) || !doHasNames() || !m_index.record(id, record))
        return false;
    return m_names->readSecondary(record.nameOffset, index, out);
}

bool MapDatabase::namePrefixes(std::uint32_t id, std::vector<std::u16string>& out)
{
    MapLockGuard lock;
    out.clear();
    RidRecord record;
    std::u16string name;
    if (noElement(id) || !m_index.record(id, record) || !namesQuery(record.nameOffset, name))
        return false;
    return mapelement::splitPrefixes(name, out);
}

// ---------------------------------------------------------------- dataset lookups

std::int32_t MapDatabase::lookupAttributeOf(std::uint32_t id, std::uint32_t storedWord)
{
    MapLockGuard lock;
    if (!m_hasTables)
        return -1;
    return tables().areaCookieOf(id, storedWord);
}

// Reads the stored word from the index and passes it on. Callers that cast the result to unsigned
// see -1 as 0xFFFFFFFF, which is how addLayerAreaStreets recognises an element without an area.
std::int32_t MapDatabase::lookupAttribute(std::uint32_t id)
{
    MapLockGuard lock;
    RidRecord record;
    if (!m_hasTables || !m_index.record(id, record))
        return -1;
    return lookupAttributeOf(id, record.attributes);
}

bool MapDatabase::lookupShortTextOf(std::uint32_t id, std::uint32_t storedWord, std::u16string& out)
{
    MapLockGuard lock;
    if (!m_hasTables)
        return false;
    return tables().postalCodeOf(id, storedWord, out);
}

bool MapDatabase::lookupShortText(std::uint32_t id, std::u16string& out)
{
    MapLockGuard lock;
    RidRecord record;
    if (!m_hasTables || !m_index.record(id, record))
        return false;
    return lookupShortTextOf(id, record.attributes, out);
}

bool MapDatabase::attributeWord(std::uint32_t id, std::uint32_t& out)
{
    MapLockGuard lock;
    RidRecord record;
    if (!m_hasTables || noElement(id) || !m_index.record(id, record))
        return false;
    // The index stores the attributes packed and callers get them unpacked, so the 0x4000 test in
    // isStreetRecord, made on the stored word, must not be applied to this value.
    out = mapelement::unpackAttributes(record.attributes);
    return true;
}

std::uint32_t MapDatabase::maxAreaCookie()
{
    MapLockGuard lock;
    return tables().maxAreaCookie();
}

// Returns the country code that the tables give for the element, not a number of results.
std::uint16_t MapDatabase::resultCount(std::uint32_t id)
{
    MapLockGuard lock;
    return tables().countryCodeOf(id);
}

std::uint16_t MapDatabase::federalStateCode(std::uint32_t id)
{
    MapLockGuard lock;
    // Works in two steps, from the element to its area and from the area to its state. Both
    // negative answers mean that there is no area, and give 0.
    const std::int32_t cookie = lookupAttribute(id);
    if (cookie == -1 || cookie == -2)
        return 0;
    return tables().federalStateCodeOf(std::uint32_t(cookie));
}

// This lookup and those after it go to the tables without testing m_hasTables, so for a map
// without tables the answer is whatever the unopened tables object gives.
RetrievalEngine::DriverAssistHandle MapDatabase::adasOf(std::uint32_t id)
{
    MapLockGuard lock;
    return tables().adasOf(id);
}

bool MapDatabase::signpostsOf(std::uint32_t id, std::vector<SignpostEntry>& out)
{
    MapLockGuard lock;
    return tables().signpostsOf(id, out);
}

bool MapDatabase::entryPointsOf(std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out)
{
    MapLockGuard lock;
    return tables().entryPointsOf(id, out);
}

bool MapDatabase::queryDatasetTables(std::uint32_t id, HouseNumberInfo& out)
{
    MapLockGuard lock;
    return tables().houseNumbersOf(id, out);
}

bool MapDatabase::hasAreaCookies()
{
    MapLockGuard lock;
    return tables().hasAreaCookies();
}

bool MapDatabase::hasPlzCookies()
{
    MapLockGuard lock;
    return tables().hasPlzCookies();
}

bool MapDatabase::hasEntryPoints()
{
    MapLockGuard lock;
    return tables().hasEntryPoints();
}

// ---------------------------------------------------------------- area streets

bool MapDatabase::isStreetRecord(const std::uint8_t* record)
{
    // Reads the raw index record: the stored attribute word at byte 0, the type letter at byte 11
    // and the name word at byte 12.
    const std::uint32_t stored = byteio::loadU32(record);
    const std::uint8_t letter = record[11];
    // Comes first, so a record of this kind is refused even when its 0x4000 bit is set.
    if (elementKind(letter) == 2)
        return false;
    // Without the bit, a "t" counts when it has a name: a name word of 0x1200 passes, while
    // 0xFFFFFFFE and 0xFFFFFFFF do not.
    return (stored & 0x4000u) != 0 || (letter == 't' && byteio::loadU32(record + 12) < 0xFFFFFFFEu);
}

// Walks the records in the area's box and keeps the streets whose own area is the wanted one or
// one it contains, since a box also covers ground of its neighbours. The result is a set of group
// numbers, so a street made of many records appears once.
RetrievalEngine::AreaStreetSet& MapDatabase::doCollectAreaStreets(
    RetrievalEngine::AreaStreetSet& out, std::uint32_t cookie)
{
    MapLockGuard lock;
    out.clear();
    if (!m_index.isOpen())
        return out;
    const FloatBox area = tables().areaBox(cookie);
    if (area.isEmpty())
        return out;
    std::vector<std::uint32_t> cookies;
    static_cast<void>(tables().areaElementIds(cookie, cookies));
    // The area itself joins the areas it contains, so the set is never empty even when the tables
    // list none. It is sorted because the loop uses a binary search.
    cookies.push_back(cookie);
    std::sort(cookies.begin(), cookies.end());
    cookies.erase(std::unique(cookies.begin(), cookies.end()), cookies.end());

    std::int32_t lastFound = -1;
    // Needed beside lastFound, whose starting value -1 is also the answer for an element without
    // an area; without this flag such elements would be accepted before the first match.
    bool haveLast = false;
    for (RecordCursor c = RecordCursor::firstInBox(m_index, toIntBox(area)); c.isValid(); c.next()) {
        const std::uint8_t* record = c.record();
        if (!isStreetRecord(record))
            continue;
        const std::int32_t own = tables().areaCookieOf(c.position(), byteio::loadU32(record));
        // A run of elements of one area is looked up once.
        if (!haveLast || own != lastFound) {
            // With cookies 5 and 8 and elements of areas 5, 5, 9, 5, the first 5 is searched and
            // remembered and the second passes without a search. The 9 is searched and refused but
            // does not replace the 5, so the last one passes without a search again.
            if (!std::binary_search(cookies.begin(), cookies.end(), std::uint32_t(own)))
                continue;
            lastFound = own;
            haveLast = true;
        }
        out.insert(c.group());
    }
    return out;
}

RetrievalEngine::AreaStreetSet& MapDatabase::collectAreaStreets(
    RetrievalEngine::AreaStreetSet& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return doCollectAreaStreets(out, cookie);
}

// ---------------------------------------------------------------- molecules

RetrievalEngine::MoleculeHandle& MapDatabase::moleculeById(
    RetrievalEngine::MoleculeHandle& out, std::uint32_t id, std::uint32_t type)
{
    // Refuses just the two values that mean "no element". Whether the index has a record for the
    // id is not checked at this point.
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    if (noElement(id))
        return out;
    out = zeb::adopt<RetrievalEngine::MoleculeHandle>(new (std::nothrow) GeoMoleculeImpl(this, id, type));
    return out;
}

RetrievalEngine::MoleculeHandle& MapDatabase::moleculeByKey(RetrievalEngine::MoleculeHandle& out,
    std::uint32_t key, const std::u16string& name, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    if (noElement(key))
        return out;
    out = zeb::adopt<RetrievalEngine::MoleculeHandle>(
        new (std::nothrow) GeoMoleculeImpl(this, key, name, language));
    return out;
}

// ---------------------------------------------------------------- molecule searches

SearchArea MapDatabase::makeArea(const IntBox& box, const char16_t* nameFilter)
{
    // The area gets its own copy of the filter, so a setSearchFilter made after this point does
    // not change a search already being built. A null name filter leaves the area's default in
    // place.
    SearchArea area(box, searchFilterCopy());
    if (nameFilter)
        area.nameFilter = nameFilter;
    return area;
}

// Takes no lock itself; its callers hold the map lock while the search is made.
RetrievalEngine::MoleculeSearchHandle MapDatabase::createSearch(const SearchArea& area, bool noCrawl)
{
    RetrievalEngine::IMoleculeSearch* search = nullptr;
    // Search levels up to 14 use the area search, which has no use for noCrawl; from 15 on the
    // table search takes over and is told about it.
    if (m_searchLevel < 15)
        search = new (std::nothrow) AreaMoleculeSearch(this, area);
    else
        search = new (std::nothrow) TableMoleculeSearch(this, area, noCrawl);
    return zeb::adopt<RetrievalEngine::MoleculeSearchHandle>(search);
}

// Does the same as setSearchFilter but leaves the gate to the caller.
void MapDatabase::storeSearchFilter(const SearchFilter& filter)
{
    MapLockGuard lock;
    m_searchFilter = filter;
}

// The area's cookie with those of the areas it contains, sorted and unique.
static std::vector<std::uint32_t> areaCookies(DatasetTables& tables, std::uint32_t cookie)
{
    std::vector<std::uint32_t> cookies;
    // The result can be ignored: if the tables list nothing, the area's own cookie is still added.
    // For cookie 12 and listed areas 30, 12, 7 the outcome is 7, 12, 30.
    static_cast<void>(tables.areaElementIds(cookie, cookies));
    cookies.push_back(cookie);
    std::sort(cookies.begin(), cookies.end());
    cookies.erase(std::unique(cookies.begin(), cookies.end()), cookies.end());
    return cookies;
}

RetrievalEngine::MoleculeSearchHandle MapDatabase::doSearchInArea(
    std::uint32_t cookie, const char16_t* nameFilter, bool noCrawl)
{
    MapLockGuard lock;
    // Areas exist only in the dataset tables, so without them there is nothing to search, even
    // though the index is open.
    if (!m_index.isOpen() || !m_hasTables)
        return {};
    const FloatBox box = tables().areaBox(cookie);
    if (box.isEmpty())
        return {};
    SearchArea area = makeArea(toIntBox(box), nameFilter);
    // The box is a rough limit that neighbouring areas reach into; these cookies tell the search
    // which areas are really meant.
    area.areaIds = areaCookies(tables(), cookie);
    // Kind 1 marks an area search and 2, in doSearchPostalArea, a postal one. A nonzero
    // keepSearchKind gives 0 instead, the value that the point and corridor searches set.
    setSearchKind(area.filter.keepSearchKind == 0 ? 1 : 0);
    return createSearch(area, noCrawl);
}

RetrievalEngine::MoleculeSearchHandle MapDatabase::doSearchPostalArea(std::uint32_t postalCode,
    std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter, bool noCrawl)
{
    MapLockGuard lock;
    if (!m_index.isOpen() || !m_hasTables)
        return {};
    // The postal code is looked up as its decimal text.
    std::u16string text;
    // The digits are plain ASCII, so widening them one by one is enough. No leading zeros are
    // added: 1067 is looked up as "1067".
    for (const char c : std::to_string(postalCode))
        text.push_back(char16_t(c));
    const FloatBox box = tables().postalAreaBox(text, 0, selector);
    if (box.isEmpty())
        return {};
    SearchArea area = makeArea(toIntBox(box), nameFilter);
    // 0xFFFFFFFF means no further limit by area. Any other id narrows the hits to that area and
    // those inside it, while the box remains that of the postal code.
    if (areaId != 0xFFFFFFFF)
        area.areaIds = areaCookies(tables(), areaId);
    setSearchKind(area.filter.keepSearchKind == 0 ? 2 : 0);
    return createSearch(area, noCrawl);
}

// Joins the shapes of the given elements into one corridor and searches within `radius` of it. The
// iterator is used up from where it stands and is not rewound, so a caller that needs the elements
// again must keep them.
RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchAlongElement(
    RetrievalEngine::MoleculeSearchHandle& out, const RetrievalEngine::AreaElementIteratorHandle& elements,
    std::int32_t radius, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    if (!m_index.isOpen() || !elements || radius < 1)
        return out;
    setSearchKind(0);
    std::vector<FloatPoint> corridor;
    std::vector<FloatPoint> points;
    RetrievalEngine::MapElementHandle element;
    for (bool first = true; elements->isValid(); elements->next()) {
        // An element that is missing or has no shape is passed over, and `first` stays true until
        // a shape has really been added, so the corridor starts correctly even if the first
        // elements are skipped.
        if (!elements->current(element) || !element->shapePoints(points))
            continue;
        appendToCorridor(corridor, points, first);
        first = false;
    }
    // With no usable element there is no corridor to draw a box around, so the result stays empty.
    if (corridor.empty())
        return out;
    SearchArea area = makeArea(toIntBox(corridorBox(corridor, radius)), nameFilter);
    area.radius = radius;
    // The corridor is moved away here, so the box above has to be computed before this line.
    area.shapePoints = std::move(corridor);
    out = createSearch(area, false);
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchPostalArea(
    RetrievalEngine::MoleculeSearchHandle& out, std::uint32_t postalCode, std::uint32_t selector,
    std::uint32_t areaId, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // Calls the ungated form because the gate is already entered; resultsInPostalArea shares it
    // and differs in passing true for noCrawl.
    out = doSearchPostalArea(postalCode, selector, areaId, nameFilter, false);
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchInArea(
    RetrievalEngine::MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = doSearchInArea(cookie, nameFilter, false);
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchAroundPoint(
    RetrievalEngine::MoleculeSearchHandle& out, const FloatPoint& point, std::int32_t radius,
    const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    // A radius below 1 gives an empty result instead of a search in a box without extent.
    if (!m_index.isOpen() || radius < 1)
        return out;
    setSearchKind(0);
    SearchArea area = makeArea(toIntBox(::searchBox(point, radius)), nameFilter);
    // The box alone cannot tell a circle from a rectangle, so the flag and the radius travel with
    // the area.
    area.pointSearch = 1;
    area.radius = radius;
    out = createSearch(area, false);
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchInBox(
    RetrievalEngine::MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    if (!m_index.isOpen())
        return out;
    // Neither a radius nor the point flag is set, so the box itself is the limit.
    out = createSearch(makeArea(toIntBox(box), nameFilter), false);
    return out;
}

RetrievalEngine::MoleculeSearchHandle& MapDatabase::searchPois(
    RetrievalEngine::MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    const std::uint16_t code = std::uint16_t(category);
    std::set<std::int16_t> values;
    // Also loads the subcodes of the category into `values`, which the test for a single value
    // needs further down.
    if (!m_index.isOpen() || !m_hasTables || !tables().poiSubcodes(std::int16_t(code), values))
        return out;
    // The search goes by category and name, not by place, hence the empty box.
    SearchArea area = makeArea(IntBox {}, name.c_str());
    const SearchFilter& filter = area.filter;
    std::int32_t value = 0;
    bool oneValue = false;
    // Looks for a filter that allows exactly one type, given either as a set of one or as a range
    // one wide with its upper end left out: typeLow 40 and typeHigh 41 give the value 40.
    if (filter.types.size() == 1) {
        value = *filter.types.begin();
        oneValue = true;
    } else if (filter.types.empty() && filter.typeHigh - filter.typeLow == 1) {
        value = filter.typeLow;
        oneValue = true;
    }
    RetrievalEngine::IMoleculeSearch* search = nullptr;
    // A single value in a real category, with no initial set in the filter, can go straight to a
    // cursor for that value. Everything else takes the general search, which gets the whole area
    // with its filter.
    if (filter.initial == 0 && code != 0 && oneValue) {
        // A type that the category does not have cannot match anything, so the result stays empty
        // and no search is made.
        if (values.count(std::int16_t(value)) == 0)
            return out;
        search = new (std::nothrow) PoiCursorSearch(this, code, std::uint16_t(value), name);
    } else {
        search = new (std::nothrow) PoiMoleculeSearch(this, area, code);
    }
    out = zeb::adopt<RetrievalEngine::MoleculeSearchHandle>(search);
    return out;
}

RetrievalEngine::CitySearchHandle& MapDatabase::citiesOfArea(
    RetrievalEngine::CitySearchHandle& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    // The handle is assigned in both cases, so a map without tables clears what the caller passed
    // in.
    out = m_hasTables ? tables().citiesOfArea(this, cookie) : RetrievalEngine::CitySearchHandle();
    return out;
}

// Reads m_searchFilter directly instead of copying it, because the map lock is held here and the
// filter's writers take the same lock.
RetrievalEngine::CitySearchHandle& MapDatabase::searchCities(RetrievalEngine::CitySearchHandle& out,
    const std::u16string& namePrefix, std::uint32_t country, std::uint32_t state)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    // The first search option chooses whether alternative spellings and
    // names that only contain the prefix come too.
    const bool alternatives = m_searchFilter.laterMatches != 0;
    out = m_hasTables
        ? tables().searchCities(this, namePrefix, std::uint16_t(country), std::uint16_t(state), alternatives)
        : RetrievalEngine::CitySearchHandle();
    return out;
}

RetrievalEngine::CityRecordHandle& MapDatabase::cityOfElement(
    RetrievalEngine::CityRecordHandle& out, std::uint32_t id, std::uint32_t language)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    // Needs the names only; the area box comes from the tables when open.
    out = tables().cityOfElement(this, id, std::uint16_t(language));
    return out;
}

RetrievalEngine::AreaRecordIteratorHandle& MapDatabase::cursorInBox(
    RetrievalEngine::AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    if (!m_index.isOpen())
        return out;
    RetrievalEngine::AreaRecordIterator* iterator = nullptr;
    // A range counts only when `from` lies below `to`: 10 and 20 limit the groups, while 0 and 0,
    // or any pair not in rising order, take all groups in the box.
    if (from < to)
        iterator = new (std::nothrow)
            GroupRecordIterator(areaCursor(toIntBox(box), groupBound(from), groupBound(to)));
    else
        iterator = new (std::nothrow) BoxRecordIterator(areaCursor(toIntBox(box)));
    out = zeb::adopt<RetrievalEngine::AreaRecordIteratorHandle>(iterator);
    return out;
}

RetrievalEngine::AreaElementIteratorHandle& MapDatabase::elementsInBox(
    RetrievalEngine::AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from,
    std::uint32_t to)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapLockGuard lock;
    out = {};
    if (!m_index.isOpen())
        return out;
    RetrievalEngine::AreaElementIterator* iterator = nullptr;
    // Makes the same choice as cursorInBox, but these iterators also get the map, which they need
    // to turn a record into an element.
    if (from < to)
        iterator = new (std::nothrow)
            GroupElementIterator(this, areaCursor(toIntBox(box), groupBound(from), groupBound(to)));
    else
        iterator = new (std::nothrow) BoxElementIterator(this, areaCursor(toIntBox(box)));
    out = zeb::adopt<RetrievalEngine::AreaElementIteratorHandle>(iterator);
    return out;
}

RetrievalEngine::NameGroupHandle& MapDatabase::nameGroupInPostalArea(RetrievalEngine::NameGroupHandle& out,
    const std::u16string& name, std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    // The group receives just the low 16 bits, so these are what is tested: 65536 is refused like
    // 0.
    if (std::uint16_t(postalCode) == 0)
        return out;
    out = zeb::adopt<RetrievalEngine::NameGroupHandle>(
        new (std::nothrow) NameGroup(this, name, std::uint16_t(postalCode), selector, areaId));
    return out;
}

RetrievalEngine::NameGroupHandle& MapDatabase::nameGroupInArea(
    RetrievalEngine::NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    // Unlike doParentArea, this refuses the single value 0xFFFFFFFF and lets 0xFFFFFFFE through to
    // the group.
    if (cookie == 0xFFFFFFFF)
        return out;
    out = zeb::adopt<RetrievalEngine::NameGroupHandle>(new (std::nothrow) NameGroup(this, name, cookie));
    return out;
}

RetrievalEngine::ResultIteratorHandle& MapDatabase::resultsInPostalArea(
    RetrievalEngine::ResultIteratorHandle& out, std::uint32_t postalCode, std::uint32_t selector,
    std::uint32_t areaId, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    const RetrievalEngine::MoleculeSearchHandle search
        = doSearchPostalArea(postalCode, selector, areaId, nameFilter, true);
    // An iterator is made only when the search already stands on a hit, so callers can take an
    // empty handle as "nothing found" without trying to step.
    if (search && search->isValid())
        out = zeb::adopt<RetrievalEngine::ResultIteratorHandle>(
            new (std::nothrow) ResultIterator(this, search));
    return out;
}

RetrievalEngine::ResultIteratorHandle& MapDatabase::resultsInArea(
    RetrievalEngine::ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = {};
    // Goes through the ungated form, since the gate was entered above, and passes true for noCrawl
    // where searchInArea passes false.
    const RetrievalEngine::MoleculeSearchHandle search = doSearchInArea(cookie, nameFilter, true);
    if (search && search->isValid())
        out = zeb::adopt<RetrievalEngine::ResultIteratorHandle>(
            new (std::nothrow) ResultIterator(this, search));
    return out;
}
