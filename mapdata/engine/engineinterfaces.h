// The query surface of the engine: one family of interfaces that the map
// database (one open map), the map list (the maps of one map set) and the
// engine facade (the map list plus named layers) all implement with the same
// slots, so a caller holds any of them through the same pointer.
//
//   IMapAccess, IMapSearch, IAreaQuery, IResultSets   the four roots
//   EngineBase : the four roots          IMapAccess slots 13 to 22
//   MapListBase : EngineBase             IMapAccess slots 23 to 30
//   RetrievalEngineBase : MapListBase    IMapAccess slots 31 to 33
//
// RetrievalEngineBase is IRetrievalEngine, the interface the route server and
// the navigation core hold. Virtual functions are declared in slot order, the
// destructor first. An out argument comes first: the function fills it and
// returns it. An object that is not open answers every query with its empty
// result (empty handle, empty list, false, -1, the zero box), never an error.
//
// Positions are float degrees at this surface. Areas are named by 32-bit
// cookies; 16-bit codes (country, state, type, category, language) travel in
// 32-bit arguments of which only the low 16 bits count. A name filter is a
// wide text or null for none.
//
// Events: every engine object has `opened` and `closed`, fired after a
// successful open and after every close, outside the object's gate and the
// map lock. Receivers connect from any thread, so the events are the
// interlocked form.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/enginehandles.h"
#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/searchfilter.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class MapDatabase;
// The iterators of the city searches and the city record they yield, made by
// the dataset tables.
class TableResultIterator;
class CityRecord;
// The map display's paint pass and the callbacks a paint reports through
// (mapdisplay.h).
class MapPaintPass;
class PaintCallbacks;

namespace RetrievalEngine {

using CitySearchHandle = EngineHandle<TableResultIterator>;
using CityRecordHandle = EngineHandle<CityRecord>;

// The group numbers of the street elements of an area, sorted; the layers of
// the engine facade add theirs to the same set.
using AreaStreetSet = std::set<std::uint16_t>;
using PoiSubcodeSet = std::set<std::int16_t>;

using EngineEvent = EventSource<void, zeb::MTModel>;

// A view object of the map display that owns a system handle; the engine only
// drops the handles it is given.
class EngineView {
public:
    virtual ~EngineView() = default;
};
using EngineViewHandle = EngineHandle<EngineView>;

class IMapAccess {
public:
    IMapAccess() = default;
    IMapAccess(const IMapAccess&) = delete;
    IMapAccess& operator=(const IMapAccess&) = delete;
    virtual ~IMapAccess() = default;

    // 1: an iterator over the records of the element-type table.
    virtual ElementTypeListPtr& listElementTypes(ElementTypeListPtr& out) = 0;
    // 2: the group numbers of the street elements within the area's box whose
    // area is the given one or one it contains.
    virtual AreaStreetSet& collectAreaStreets(AreaStreetSet& out, std::uint32_t cookie) = 0;
    // 3: the sub-codes the points of interest list for a category (0: every
    // category).
    virtual PoiSubcodeSet& poiSubcodes(PoiSubcodeSet& out, std::uint32_t category) = 0;
    // 4
    virtual bool hasCountryCookies() = 0;
    // 5: the countries of the map (codes 0 to 61), named in the language.
    virtual std::vector<CountryInfoPtr>& queryCountries(
        std::vector<CountryInfoPtr>& out, std::uint32_t language)
        = 0;
    // 6: the federal states of a country (codes state | country << 8, states
    // 1 to 54).
    virtual std::vector<FederalStateInfoPtr>& queryFederalStates(
        std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language)
        = 0;
    // 7: the postal codes from the key on.
    virtual PostalCodeCursorPtr& queryPostalCodes(
        PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value)
        = 0;
    // 8, 9: empty when the code is missing.
    virtual CountryInfoPtr& countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language)
        = 0;
    virtual FederalStateInfoPtr& federalStateByCode(
        FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language)
        = 0;
    // 10: the enclosing area of that level; 0xFFFFFFFF for none.
    virtual std::uint32_t parentArea(std::uint32_t cookie, std::uint32_t level) = 0;
    // 11: the zero box for none.
    virtual FloatBox& areaBox(FloatBox& out, std::uint32_t cookie) = 0;
    // 12: appends the cookies of the areas the area contains.
    virtual bool areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& cookies) = 0;
};

class IMapSearch {
public:
    IMapSearch() = default;
    IMapSearch(const IMapSearch&) = delete;
    IMapSearch& operator=(const IMapSearch&) = delete;
    virtual ~IMapSearch() = default;

    // 1, 2: empty for none.
    virtual std::u16string& areaName(std::u16string& out, std::uint32_t cookie) = 0;
    virtual std::u16string& typeName(std::u16string& out, std::uint32_t typeCode) = 0;
    // 3, 4: the filter the searches apply.
    virtual void setSearchFilter(const SearchFilter& filter) = 0;
    virtual const SearchFilter* searchFilter() = 0;
    // 5
    virtual bool isMapOpen() = 0;
    // 6, 7: a molecule by its id, or from an element and one of its names.
    virtual MoleculeHandle& moleculeById(MoleculeHandle& out, std::uint32_t id, std::uint32_t type) = 0;
    virtual MoleculeHandle& moleculeByKey(
        MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t language)
        = 0;
    // 8 to 13: molecule searches; empty when no search was made (nothing
    // open, an empty box, a radius below 1).
    // 8: around the shape of the iterated elements.
    virtual MoleculeSearchHandle& searchAlongElement(MoleculeSearchHandle& out,
        const AreaElementIteratorHandle& elements, std::int32_t radius, const char16_t* nameFilter)
        = 0;
    // 9: the box of a postal code; areaId 0xFFFFFFFF for none.
    virtual MoleculeSearchHandle& searchPostalArea(MoleculeSearchHandle& out, std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
        = 0;
    // 10
    virtual MoleculeSearchHandle& searchInArea(
        MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
        = 0;
    // 11: radius in metres.
    virtual MoleculeSearchHandle& searchAroundPoint(
        MoleculeSearchHandle& out, const FloatPoint& point, std::int32_t radius, const char16_t* nameFilter)
        = 0;
    // 12
    virtual MoleculeSearchHandle& searchInBox(
        MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter)
        = 0;
    // 13: points of interest by name within a category.
    virtual MoleculeSearchHandle& searchPois(
        MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category)
        = 0;
    // 14: the cities of an area.
    virtual CitySearchHandle& citiesOfArea(CitySearchHandle& out, std::uint32_t cookie) = 0;
    // 15: the cities whose name starts with the prefix (empty: every city), of
    // every country (country 0), of a country (state 0) or of a state.
    virtual CitySearchHandle& searchCities(
        CitySearchHandle& out, const std::u16string& namePrefix, std::uint32_t country, std::uint32_t state)
        = 0;
    // 16: empty without names.
    virtual CityRecordHandle& cityOfElement(CityRecordHandle& out, std::uint32_t id, std::uint32_t language)
        = 0;
};

class IAreaQuery {
public:
    IAreaQuery() = default;
    IAreaQuery(const IAreaQuery&) = delete;
    IAreaQuery& operator=(const IAreaQuery&) = delete;
    virtual ~IAreaQuery() = default;

    // 1, 2: the elements whose index entries meet the box; with from < to only
    // those whose group number lies in [from, to).
    virtual AreaRecordIteratorHandle& cursorInBox(
        AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
        = 0;
    virtual AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
        = 0;

    EngineEvent& opened() { return m_opened; }
    EngineEvent& closed() { return m_closed; }

private:
    EngineEvent m_opened;
    EngineEvent m_closed;
};

class IResultSets {
public:
    IResultSets() = default;
    IResultSets(const IResultSets&) = delete;
    IResultSets& operator=(const IResultSets&) = delete;
    virtual ~IResultSets() = default;

    // 1: empty for postal code 0.
    virtual NameGroupHandle& nameGroupInPostalArea(NameGroupHandle& out, const std::u16string& name,
        std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId)
        = 0;
    // 2: empty for cookie 0xFFFFFFFF.
    virtual NameGroupHandle& nameGroupInArea(
        NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie)
        = 0;
    // 3, 4: the name groups of searchPostalArea and searchInArea; empty when
    // the search found nothing.
    virtual ResultIteratorHandle& resultsInPostalArea(ResultIteratorHandle& out, std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
        = 0;
    virtual ResultIteratorHandle& resultsInArea(
        ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
        = 0;
};

class EngineBase : public IMapAccess, public IMapSearch, public IAreaQuery, public IResultSets {
public:
    // 13 to 15
    virtual bool hasDatasetTables() = 0;
    virtual bool hasNames() = 0;
    virtual bool hasHouseNumbers() = 0;
    // 16 to 18: a map's path, or a map set's ".lvl" list.
    [[nodiscard]] virtual bool open(const std::u16string& path) = 0;
    virtual bool isOpen() = 0;
    virtual void close() = 0;
    // 19: the zero box when nothing is open.
    virtual FloatBox& boundingBox(FloatBox& out) = 0;
    // 20: empty when not found.
    virtual MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) = 0;
    // 21: the cache the object reads through.
    virtual BlockCacheHandle& blockCache(BlockCacheHandle& out) = 0;
    // 22
    virtual void resetSearchState() = 0;
};

class MapListBase : public EngineBase {
public:
    // 23: paints the level the scale chooses; 0 when there is none.
    virtual std::int32_t paint(MapPaintPass* pass, float scale, PaintCallbacks* callbacks) = 0;
    // 24: the element a pick box hits at a scale.
    virtual MapElementHandle& elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale) = 0;
    // 25: the map of the level for a scale (0: the first level), its scale
    // limit into `limit` when given; null when nothing is open.
    virtual MapDatabase* databaseForScale(float scale, float* limit) = 0;
    // 26: empty when nothing is open.
    virtual std::u16string stylePathForScale(float scale, bool alternative) = 0;
    // 27: the result of reloading the level's styles.
    [[nodiscard]] virtual bool selectStyles(float scale, std::uint32_t alternative) = 0;
    // 28: draws the points as a line in a style through the draw context of
    // the last paint; 0 before the first paint.
    virtual std::int32_t drawContextQuery(const std::vector<FloatPoint>& points, std::int32_t styleIndex) = 0;
    // 29: only drops the handle.
    virtual void releaseView(EngineViewHandle view) = 0;
    // 30: passed on unchanged to the map display.
    virtual void viewHook(std::uintptr_t first, std::uintptr_t second) = 0;
};

class RetrievalEngineBase : public MapListBase {
public:
    // 31 to 33: the named layers; a layer is named by its ".lvl" path.
    [[nodiscard]] virtual bool addLayer(const std::u16string& path) = 0;
    virtual void removeLayer(const std::u16string& path) = 0;
    virtual void removeAllLayers() = 0;
};

using IRetrievalEngine = RetrievalEngineBase;

} // namespace RetrievalEngine
