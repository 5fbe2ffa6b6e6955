// The engine object of one open map: the element data (.dat), the spatial
// index (.rid), the names (.nam) and the dataset tables of the map's folder,
// opened together from the map's base path or from a level list (.lvl) that
// names it.
//
// Every operation has two layers: the gated one enters the map's data-access
// gate (open and close on the open/close side, every query on the query
// side), and its body (do...) holds the program-wide map lock for its whole
// run. The map list calls the bodies directly under its own gate. The opened
// and closed events fire after the gate has been left.
//
// Containers: a map opens its files as plain files first and falls back to
// the "*.sfs" containers of its folder, which it mounts at open. It holds a
// claim of its own on that folder until it closes; the folder is unmounted
// only when no map (and no other client) holds a claim any more, so closing
// one map leaves the others of the folder readable.
//
// Coordinates: each map decodes its elements in the coordinate mode of its
// own index header. The program-wide word (programCoordinateMode) is only
// the mode of the map opened last, for the navigation core.
#pragma once

#include "foundation/critsec.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/driverassist.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/mapelement.h"
#include "mapdata/engine/namematch.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/engine/searchfilter.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/namesfile.h"
#include "mapdata/storage/ridindex.h"
#include "mapdata/storage/sfsregistry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The coordinate mode of the map opened last (0 before any).
[[nodiscard]] std::uint32_t programCoordinateMode();
void resetProgramCoordinateModeForTests();

// The state the name searches of one map share: the candidates of the last
// matcher run. Guarded by its own lock, the innermost one: a search holds it
// only while it tests, stores or copies the candidates, never while it reads
// map files.
struct SearchState : NameCandidates {
    CritSec lock;
};

class MapDatabase;
using MapDatabasePtr = RetrievalEngine::EngineHandle<MapDatabase>;

class MapDatabase final : public RetrievalEngine::EngineBase {
public:
    using MapElementHandle = RetrievalEngine::MapElementHandle;

    // Null when there is no memory.
    [[nodiscard]] static MapDatabasePtr create(const BlockCacheHandle& cache);
    explicit MapDatabase(const BlockCacheHandle& cache);
    ~MapDatabase() override;

    // The region of the map opened last, program-wide: 1 when the box of its
    // spatial index lies wholly west of Greenwich and north of the equator,
    // else 0 (also before any map opened and for an index without a box).
    // Closing a map leaves it as it is.
    [[nodiscard]] static std::uint32_t mapRegionFlag();
    static void resetMapRegionFlagForTests();

    // ---- map access, in slot order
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
    // Passes no gate.
    FloatBox& areaBox(FloatBox& out, std::uint32_t cookie) override;
    bool areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids) override;

    // ---- map search
    std::u16string& areaName(std::u16string& out, std::uint32_t cookie) override;
    std::u16string& typeName(std::u16string& out, std::uint32_t code) override;
    // Copied under the map lock: searches on other threads copy it too.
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
    // Opens the map of `path` (its base path with any extension, or a level
    // list), falling back to the index in the containers.
    [[nodiscard]] bool open(const std::u16string& path) override;
    bool isOpen() override;
    void close() override;
    FloatBox& boundingBox(FloatBox& out) override;
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;
    BlockCacheHandle& blockCache(BlockCacheHandle& out) override;
    // Passes no gate.
    void resetSearchState() override;

    // ---- the bodies: under the map lock, without the gate
    [[nodiscard]] bool doOpen(const std::u16string& path, bool allowFallback);
    // Why the last open failed, as a tool's message names it; null after an
    // open that succeeded and before any.
    const char* openFault() const { return m_openFault; }
    void doClose();
    bool doIsOpen() const;
    bool doHasNames() const;
    bool doHasDatasetTables() const;
    bool doHasHouseNumbers();
    FloatBox doBoundingBox() const;
    MapElementHandle doElementById(std::uint32_t id);
    RetrievalEngine::AreaStreetSet& doCollectAreaStreets(
        RetrievalEngine::AreaStreetSet& out, std::uint32_t cookie);
    std::uint32_t doParentArea(std::uint32_t cookie, std::uint32_t level);
    bool doAreaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids);

    // ---- further operations, each under the map lock
    // Elements whose index entries meet the box; with from < to only group
    // numbers in [from, to).
    [[nodiscard]] AreaCursor areaCursor(const IntBox& box, std::uint16_t from = 0, std::uint16_t to = 0);
    // The element data of an id (null element for none).
    [[nodiscard]] ElementData elementDataAt(std::uint32_t id);
    [[nodiscard]] bool getShapePoints(std::uint32_t id, std::vector<FloatPoint>& out);
    // The name at a names-file offset, every piece with its marker, joined by "\".
    [[nodiscard]] bool namesQuery(std::uint32_t offset, std::u16string& out);
    [[nodiscard]] bool readName(std::uint32_t id, std::vector<NameAlternative>& out);
    [[nodiscard]] bool nameAlternatives(std::uint32_t id, std::vector<std::u16string>& out);
    // The secondary form after the index-th "~" of the element's name; false
    // when no names file is open or the id has no record.
    [[nodiscard]] bool secondaryName(std::uint32_t id, std::uint32_t index, std::u16string& out);
    [[nodiscard]] bool namePrefixes(std::uint32_t id, std::vector<std::u16string>& out);
    // The element's area cookie; -1 without dataset tables.
    [[nodiscard]] std::int32_t lookupAttribute(std::uint32_t id);
    [[nodiscard]] std::int32_t lookupAttributeOf(std::uint32_t id, std::uint32_t storedWord);
    // The element's postal code; false without dataset tables.
    [[nodiscard]] bool lookupShortText(std::uint32_t id, std::u16string& out);
    [[nodiscard]] bool lookupShortTextOf(std::uint32_t id, std::uint32_t storedWord, std::u16string& out);
    // The unpacked attribute word; false without dataset tables and for ids
    // 0 and 0xFFFFFFFF.
    [[nodiscard]] bool attributeWord(std::uint32_t id, std::uint32_t& out);
    [[nodiscard]] std::uint32_t maxAreaCookie();
    // The element's country code.
    [[nodiscard]] std::uint16_t resultCount(std::uint32_t id);
    // 0 when the element's area cookie is -1 or -2.
    [[nodiscard]] std::uint16_t federalStateCode(std::uint32_t id);
    [[nodiscard]] RetrievalEngine::DriverAssistHandle adasOf(std::uint32_t id);
    [[nodiscard]] bool signpostsOf(std::uint32_t id, std::vector<SignpostEntry>& out);
    [[nodiscard]] bool entryPointsOf(
        std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);
    // The element's house-number data.
    [[nodiscard]] bool queryDatasetTables(std::uint32_t id, HouseNumberInfo& out);
    bool hasAreaCookies();
    bool hasPlzCookies();
    bool hasEntryPoints();

    // The bodies of the area and postal-area searches; `noCrawl` is set for
    // the result sets.
    [[nodiscard]] RetrievalEngine::MoleculeSearchHandle doSearchInArea(
        std::uint32_t cookie, const char16_t* nameFilter, bool noCrawl);
    [[nodiscard]] RetrievalEngine::MoleculeSearchHandle doSearchPostalArea(std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter, bool noCrawl);
    // Stores the search filter under the map lock, without the gate.
    void storeSearchFilter(const SearchFilter& filter);
    // Copies the search filter under the map lock.
    [[nodiscard]] SearchFilter searchFilterCopy();
    // The shared search state; its own lock guards it.
    SearchState& searchState() { return *m_searchState; }
    // The street test of an index record: bit 14 of the stored word, or a
    // point ("t") with a name; never an area element.
    static bool isStreetRecord(const std::uint8_t* record);
    std::uint32_t searchLevel() const { return m_searchLevel; }
    // The kind the area searches set before they build their search object;
    // crawls on other threads read it, so it is a relaxed atomic word.
    std::uint32_t searchKind() const { return m_searchKind.load(std::memory_order_relaxed); }
    void setSearchKind(std::uint32_t kind) { m_searchKind.store(kind, std::memory_order_relaxed); }
    std::uint32_t coordinateMode() const { return m_coordinateMode; }
    const std::u16string& baseName() const { return m_baseName; }
    const RidIndex& index() const { return m_index; }
    // The dataset tables, opened at their first use after the map's open: a
    // map set opened for a route alone reads none of them.
    DatasetTables& tables();
    // The map's data-access gate, for engine objects that read the map
    // inside its query side (house numbers, shapes).
    DataAccessGate::Sides& gate() { return m_gate; }
    const CachedFileHandle& dataFile() const { return m_dataFile; }
    // The open names file; null while none is open.
    NamesFile* namesFile() const { return m_names && m_names->isOpen() ? m_names.get() : nullptr; }

private:
    // The search area of the map's filter (copied under the map lock) and
    // the name filter.
    SearchArea makeArea(const IntBox& box, const char16_t* nameFilter);
    RetrievalEngine::MoleculeSearchHandle createSearch(const SearchArea& area, bool noCrawl);

    DataAccessGate::Sides m_gate;
    SfsRegistryPtr m_sfs;
    // This map's claims on the containers of its folder.
    SfsMountTable m_claims;
    std::u16string m_mountFolder;
    BlockCacheHandle m_blockCache;
    RidIndex m_index;
    CachedFileHandle m_dataFile;
    std::unique_ptr<NamesFile> m_names;
    std::unique_ptr<DatasetTables> m_tables;
    std::unique_ptr<SearchState> m_searchState;
    SearchFilter m_searchFilter;
    std::u16string m_baseName;
    IntBox m_bounds {};
    bool m_hasTables = false;
    // Set by an open of a map with tables until tables() opens them; written
    // under the map lock.
    std::atomic<bool> m_tablesPending { false };
    std::uint32_t m_searchLevel = 0;
    std::atomic<std::uint32_t> m_searchKind { 0 };
    std::uint32_t m_coordinateMode = 0;
    const char* m_openFault = nullptr;
};
