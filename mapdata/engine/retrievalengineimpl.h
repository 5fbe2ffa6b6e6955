// The engine object the rest of the system holds: one base map list (the map
// set opened by open) and a table of up to four named layers, all reading
// through the engine's block cache. The navigation core creates it once over
// its cache and hands it as IRetrievalEngine to the route server, the address
// search and the map display.
//
// Every operation goes to the base list, except: open and close, which also
// keep the first level's map at hand (firstDatabase); hasHouseNumbers, which
// answers whether the base list's map is open; paint, which keeps the pass's
// draw context; and the operations that see the named layers: the style
// switch and the view hook go over every layer, paint draws the layers over
// the base map at the base paint's final level notice, the street searches
// merge the layers' matching names into the base result (layersearch.h), the
// box cursors join one cursor per layer to the base cursor (mergedcursor.h),
// and collectAreaStreets adds the layers' streets of the area
// (layerstreets.h).
//
// The facade's gate keeps the layer table steady: the layer-aware operations
// enter its query side, addLayer, removeLayer, removeAllLayers, open and
// close its open/close side, so a layer's list is never freed under a running
// query or paint.
#pragma once

#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/layersearch.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/maplist.h"

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace RetrievalEngine {

using RetrievalEngineHandle = EngineHandle<IRetrievalEngine>;

class RetrievalEngineImpl final : public IRetrievalEngine {
public:
    // Over a shared cache (the navigation core's factory); empty when memory
    // runs out.
    [[nodiscard]] static RetrievalEngineHandle create(const BlockCacheHandle& cache);
    // With a cache of its own of that many kilobytes.
    [[nodiscard]] static RetrievalEngineHandle createWithOwnCache(std::uint32_t kilobytes);
    ~RetrievalEngineImpl() override;

    // ---- map access
    ElementTypeListPtr& listElementTypes(ElementTypeListPtr& out) override;
    AreaStreetSet& collectAreaStreets(AreaStreetSet& out, std::uint32_t cookie) override;
    PoiSubcodeSet& poiSubcodes(PoiSubcodeSet& out, std::uint32_t category) override;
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
    MoleculeHandle& moleculeById(MoleculeHandle& out, std::uint32_t id, std::uint32_t type) override;
    MoleculeHandle& moleculeByKey(
        MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t language) override;
    MoleculeSearchHandle& searchAlongElement(MoleculeSearchHandle& out,
        const AreaElementIteratorHandle& elements, std::int32_t radius, const char16_t* nameFilter) override;
    MoleculeSearchHandle& searchPostalArea(MoleculeSearchHandle& out, std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter) override;
    MoleculeSearchHandle& searchInArea(
        MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter) override;
    MoleculeSearchHandle& searchAroundPoint(MoleculeSearchHandle& out, const FloatPoint& point,
        std::int32_t radius, const char16_t* nameFilter) override;
    MoleculeSearchHandle& searchInBox(
        MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter) override;
    MoleculeSearchHandle& searchPois(
        MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category) override;
    CitySearchHandle& citiesOfArea(CitySearchHandle& out, std::uint32_t cookie) override;
    CitySearchHandle& searchCities(CitySearchHandle& out, const std::u16string& namePrefix,
        std::uint32_t country, std::uint32_t state) override;
    CityRecordHandle& cityOfElement(CityRecordHandle& out, std::uint32_t id, std::uint32_t language) override;

    // ---- area query and result sets
    AreaRecordIteratorHandle& cursorInBox(
        AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    NameGroupHandle& nameGroupInPostalArea(NameGroupHandle& out, const std::u16string& name,
        std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId) override;
    NameGroupHandle& nameGroupInArea(
        NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie) override;
    ResultIteratorHandle& resultsInPostalArea(ResultIteratorHandle& out, std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter) override;
    ResultIteratorHandle& resultsInArea(
        ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter) override;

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
    void releaseView(EngineViewHandle view) override;
    void viewHook(std::uintptr_t first, std::uintptr_t second) override;

    // ---- layers
    [[nodiscard]] bool addLayer(const std::u16string& path) override;
    void removeLayer(const std::u16string& path) override;
    void removeAllLayers() override;

    // ---- further operations
    // Layer element ids: bit 27 set, bits 28-31 the layer's number, bits 0-26
    // the id within the layer's map. 0xFFFFFFFF is never a layer id.
    static constexpr std::uint32_t kLayerIdFlag = 0x8000000u;
    static constexpr std::uint32_t kLayerIdMask = 0x7FFFFFFu;
    [[nodiscard]] static bool isLayerId(std::uint32_t id);
    [[nodiscard]] static std::uint32_t layerId(std::uint8_t number, std::uint32_t id)
    {
        return (id & kLayerIdMask) | (std::uint32_t(number) << 28) | kLayerIdFlag;
    }
    // The numbers of the layers, in the order they were added.
    std::vector<std::uint8_t> layerNumbers();
    // The first level's map of the layer with that number; null when no
    // layer has it.
    MapDatabase* layerDatabase(std::uint8_t number);
    // The first level's map of the open set; null while closed.
    MapDatabase* firstDatabase() const { return m_firstDatabase; }
    // The draw context of the last paint; empty until then.
    const MapDrawContextHandle& viewContext() const { return m_viewContext; }
    MapList& baseList() { return *m_baseList; }

    // One named layer: its list, the path it was opened on and its number.
    struct LayerEntry {
        MapListPtr m_list;
        std::u16string m_name;
        std::uint8_t m_number = 0;
    };

private:
    explicit RetrievalEngineImpl(MapListPtr base);
    // The list of the layer with that number; null when no layer has it.
    // The caller is inside the gate.
    MapList* layerList(std::uint8_t number);
    // The same as a counted handle; empty when no layer has the number.
    MapListPtr layerListHandle(std::uint8_t number);
    // The layer's own element of a layer id (empty when the number has no
    // layer or the layer no such element), and its wrappers. The caller is
    // inside the gate.
    MapElementHandle layerElement(std::uint32_t id);
    MapElementHandle wrapLayerElement(const MapElementHandle& element, std::uint8_t number);
    MoleculeHandle layerMolecule(std::uint32_t id);
    // Whether the searches also look into the layers: a set is open and
    // there are layers. The caller is inside the gate.
    bool searchesLayers() const;
    // The search area of a layer search over the box: the engine's search
    // filter and the name filter.
    SearchArea layerSearchArea(const IntBox& box, const char16_t* nameFilter);
    // Replaces the base result in `out` with its merge with the layers'
    // candidates for the area. The caller is inside the gate.
    MoleculeSearchHandle& mergeLayers(MoleculeSearchHandle& out, const SearchArea& area);

    // The named layers. Every number below the capacity is free or held by
    // exactly one entry; the free numbers are taken from the back.
    struct LayerTable {
        LayerTable();
        std::uint32_t m_capacity = 4;
        std::deque<std::uint8_t> m_freeNumbers;
        std::list<LayerEntry> m_entries;
    };

    LayerTable m_layers;
    MapListPtr m_baseList;
    MapDatabase* m_firstDatabase = nullptr; // not owned
    MapDrawContextHandle m_viewContext;
    // The candidates of the layer searches, kept between searches.
    layersearch::SearchCache m_searchCache;
    DataAccessGate::Sides m_gate; // query side, then open/close side
};

} // namespace RetrievalEngine
