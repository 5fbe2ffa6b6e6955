// The engine object of a map set: a level list (".lvl") names one map per
// display level, each with its style library and the largest display scale
// it serves, followed by the scale-banded style tables (levellist.h).
//
// Painting, picking and the style operations choose the level by the display
// scale: the first level whose limit is not below the scale, else the last.
// Every other query is answered by the first level's map under the list's
// own gate: through the map's unguarded bodies where it has them, else
// through its slots (whose query side the thread enters again at once);
// areaBox and resetSearchState always go through the map's interface. While
// no map set is open each query answers its empty value, and searchFilter the
// list's default filter.
//
// Open and close enter the open/close side of the list's gate, everything
// else the query side. `opened` follows every open that read a list, `closed`
// every close (the one inside open and the destructor's too); both are fired
// after the gate has been left.
#pragma once

#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/isostylelist.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/storage/sfsregistry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MapLevel {
    MapDatabasePtr m_database;
    std::unique_ptr<IMapStyle> m_styles;
    std::u16string m_stylePath;
    std::u16string m_altStylePath;
    float m_scaleLimit = 0.0f;
    std::uint32_t m_altStyleSelected = 0;
};

struct MapLevelList {
    static constexpr std::size_t kEnd = std::size_t(-1);

    std::vector<std::unique_ptr<MapLevel>> m_levels;
    // The last level added; kEnd while no map set is open. Only tells whether
    // a set is open: queries always go to the first level.
    std::size_t m_current = kEnd;
    std::uint32_t m_altStyles = 0;
    std::u16string m_path; // the path last given to open
};

class MapList;
using MapListPtr = RetrievalEngine::EngineHandle<MapList>;

class MapList : public RetrievalEngine::MapListBase {
public:
    using MapElementHandle = RetrievalEngine::MapElementHandle;

    // A list with a cache of its own of that many kilobytes; null when memory
    // runs out.
    [[nodiscard]] static MapListPtr create(std::uint32_t kilobytes);
    // A list over a shared cache; null when memory runs out.
    [[nodiscard]] static MapListPtr createShared(const BlockCacheHandle& cache);
    explicit MapList(const BlockCacheHandle& cache);
    ~MapList() override;

    // ---- map access
    ElementTypeListPtr& listElementTypes(ElementTypeListPtr& out) override;
    RetrievalEngine::AreaStreetSet& collectAreaStreets(
        RetrievalEngine::AreaStreetSet& out, std::uint32_t cookie) override;
    RetrievalEngine::PoiSubcodeSet& poiSubcodes(
        RetrievalEngine::PoiSubcodeSet& out, std::uint32_t category) override;
    bool hasCountryCookies() override;
    std::vector<CountryInfoPtr>& queryCountries(
        std::vector<CountryInfoPtr>& out, std::uint32_t language) override;
    std::vector<FederalStateInfoPtr>& queryFederalStates(
        std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language) override;
    PostalCodeCursorPtr& queryPostalCodes(
        PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value) override;
    CountryInfoPtr& countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language) override;
    FederalStateInfoPtr& federalStateByCode(
        FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language) override;
    std::uint32_t parentArea(std::uint32_t cookie, std::uint32_t level) override;
    FloatBox& areaBox(FloatBox& out, std::uint32_t cookie) override;
    bool areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& cookies) override;

    // ---- map search
    std::u16string& areaName(std::u16string& out, std::uint32_t cookie) override;
    std::u16string& typeName(std::u16string& out, std::uint32_t typeCode) override;
    void setSearchFilter(const SearchFilter& filter) override;
    const SearchFilter* searchFilter() override;
    bool isMapOpen() override;
    RetrievalEngine::MoleculeHandle& moleculeById(
        RetrievalEngine::MoleculeHandle& out, std::uint32_t id, std::uint32_t type) override;
    RetrievalEngine::MoleculeHandle& moleculeByKey(RetrievalEngine::MoleculeHandle& out, std::uint32_t key,
        const std::u16string& name, std::uint32_t language) override;
    RetrievalEngine::MoleculeSearchHandle& searchAlongElement(RetrievalEngine::MoleculeSearchHandle& out,
        const RetrievalEngine::AreaElementIteratorHandle& elements, std::int32_t radius,
        const char16_t* nameFilter) override;
    RetrievalEngine::MoleculeSearchHandle& searchPostalArea(RetrievalEngine::MoleculeSearchHandle& out,
        std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId,
        const char16_t* nameFilter) override;
    RetrievalEngine::MoleculeSearchHandle& searchInArea(RetrievalEngine::MoleculeSearchHandle& out,
        std::uint32_t cookie, const char16_t* nameFilter) override;
    RetrievalEngine::MoleculeSearchHandle& searchAroundPoint(RetrievalEngine::MoleculeSearchHandle& out,
        const FloatPoint& point, std::int32_t radius, const char16_t* nameFilter) override;
    RetrievalEngine::MoleculeSearchHandle& searchInBox(
        RetrievalEngine::MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter) override;
    RetrievalEngine::MoleculeSearchHandle& searchPois(RetrievalEngine::MoleculeSearchHandle& out,
        const std::u16string& name, std::uint32_t category) override;
    RetrievalEngine::CitySearchHandle& citiesOfArea(
        RetrievalEngine::CitySearchHandle& out, std::uint32_t cookie) override;
    RetrievalEngine::CitySearchHandle& searchCities(RetrievalEngine::CitySearchHandle& out,
        const std::u16string& namePrefix, std::uint32_t country, std::uint32_t state) override;
    RetrievalEngine::CityRecordHandle& cityOfElement(
        RetrievalEngine::CityRecordHandle& out, std::uint32_t id, std::uint32_t language) override;

    // ---- area query and result sets
    RetrievalEngine::AreaRecordIteratorHandle& cursorInBox(RetrievalEngine::AreaRecordIteratorHandle& out,
        const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    RetrievalEngine::AreaElementIteratorHandle& elementsInBox(RetrievalEngine::AreaElementIteratorHandle& out,
        const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    RetrievalEngine::NameGroupHandle& nameGroupInPostalArea(RetrievalEngine::NameGroupHandle& out,
        const std::u16string& name, std::uint32_t postalCode, std::uint32_t selector,
        std::uint32_t areaId) override;
    RetrievalEngine::NameGroupHandle& nameGroupInArea(
        RetrievalEngine::NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie) override;
    RetrievalEngine::ResultIteratorHandle& resultsInPostalArea(RetrievalEngine::ResultIteratorHandle& out,
        std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId,
        const char16_t* nameFilter) override;
    RetrievalEngine::ResultIteratorHandle& resultsInArea(RetrievalEngine::ResultIteratorHandle& out,
        std::uint32_t cookie, const char16_t* nameFilter) override;

    // ---- engine base
    bool hasDatasetTables() override;
    bool hasNames() override;
    bool hasHouseNumbers() override;
    [[nodiscard]] bool open(const std::u16string& path) override;
    bool isOpen() override;
    void close() override;
    FloatBox& boundingBox(FloatBox& out) override;
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;
    BlockCacheHandle& blockCache(BlockCacheHandle& out) override;
    void resetSearchState() override;

    // ---- map list
    std::int32_t paint(MapPaintPass* pass, float scale, PaintCallbacks* callbacks) override;
    MapElementHandle& elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale) override;
    MapDatabase* databaseForScale(float scale, float* limit) override;
    std::u16string stylePathForScale(float scale, bool alternative) override;
    [[nodiscard]] bool selectStyles(float scale, std::uint32_t alternative) override;
    std::int32_t drawContextQuery(const std::vector<FloatPoint>& points, std::int32_t styleIndex) override;
    void releaseView(RetrievalEngine::EngineViewHandle view) override;
    void viewHook(std::uintptr_t first, std::uintptr_t second) override;

    // ---- further operations
    // The stored path cut before the separator in front of its first "maps";
    // the whole path when "maps" is missing or stands at its start.
    [[nodiscard]] std::u16string dataRoot();
    const SearchFilter& defaultSearchFilter() const { return m_defaultSearchFilter; }
    // The style tables of the open set.
    const IsoStyleList& isoStyles() const { return m_isoStyles; }
    // The levels, for tools and tests; valid while the set stays open.
    const MapLevelList& levels() const { return *m_levels; }

private:
    // The first level's map while a set is open; the caller is inside the
    // query side.
    MapDatabase* firstMap() const;
    // The level for a scale; null while no set is open.
    MapLevel* levelForScale(float scale) const;
    // Replaces the level's styles by those of the variant; false when they
    // do not load (the level then holds an empty set).
    [[nodiscard]] static bool loadStyles(MapLevel& level, std::uint32_t alternative);
    // Drops every level and marks the set closed.
    void releaseLevels();
    void closeBody();

    BlockCacheHandle m_blockCache;
    std::unique_ptr<MapLevelList> m_levels;
    DataAccessGate::Sides m_gate; // query side, then open/close side
    MapPaintPass* m_lastDrawContext = nullptr; // not owned; written by paint only
    SearchFilter m_defaultSearchFilter;
    SfsRegistryPtr m_sfs;
    IsoStyleList m_isoStyles;
};
