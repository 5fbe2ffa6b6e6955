// A stand-in for the engine: every slot of the engine's interface family
// answers as an engine object answers while no map is open (empty handles,
// empty lists, false, -1, the zero box, the default search filter). A test
// derives from it and overrides the slots it needs.
#pragma once

#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/searchfilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Implements the whole engine interface with constant answers, so that a derived class can be
// instantiated at once and only has to replace what its test looks at. Slots with an out parameter
// overwrite it and return the same reference; the others return a fixed value or do nothing. No
// call changes what a later call answers: open refuses, the setters drop their argument, and the
// one data member is only read. The single visible effect is the event that close fires. A test
// that overrides one slot of a related group, such as the open and isOpen pair, has to override
// the others too if they are to agree.
class FakeEngine : public RetrievalEngine::IRetrievalEngine {
public:
    using AreaStreetSet = RetrievalEngine::AreaStreetSet;
    using PoiSubcodeSet = RetrievalEngine::PoiSubcodeSet;
    using MapElementHandle = RetrievalEngine::MapElementHandle;
    using MoleculeHandle = RetrievalEngine::MoleculeHandle;
    using MoleculeSearchHandle = RetrievalEngine::MoleculeSearchHandle;
    using AreaRecordIteratorHandle = RetrievalEngine::AreaRecordIteratorHandle;
    using AreaElementIteratorHandle = RetrievalEngine::AreaElementIteratorHandle;
    using NameGroupHandle = RetrievalEngine::NameGroupHandle;
    using ResultIteratorHandle = RetrievalEngine::ResultIteratorHandle;
    using CitySearchHandle = RetrievalEngine::CitySearchHandle;
    using CityRecordHandle = RetrievalEngine::CityRecordHandle;
    using EngineViewHandle = RetrievalEngine::EngineViewHandle;

    // IMapAccess
    ElementTypeListPtr& listElementTypes(ElementTypeListPtr& out) override;
    AreaStreetSet& collectAreaStreets(AreaStreetSet& out, std::uint32_t cookie) override;
    PoiSubcodeSet& poiSubcodes(PoiSubcodeSet& out, std::uint32_t category) override;
    bool hasCountryCookies() override { return false; }
    std::vector<CountryInfoPtr>& queryCountries(
        std::vector<CountryInfoPtr>& out, std::uint32_t language) override;
    std::vector<FederalStateInfoPtr>& queryFederalStates(
        std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language) override;
    PostalCodeCursorPtr& queryPostalCodes(
        PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value) override;
    CountryInfoPtr& countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language) override;
    FederalStateInfoPtr& federalStateByCode(
        FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language) override;
    // All 32 bits are set, which is -1 in unsigned form. The road elements and street molecules of
    // FakeRoadArea give the same value for their areas.
    std::uint32_t parentArea(std::uint32_t, std::uint32_t) override { return 0xFFFFFFFF; }
    FloatBox& areaBox(FloatBox& out, std::uint32_t cookie) override;
    // Unlike the slots that return their out parameter, this one leaves the vector untouched. If
    // it comes in with two ids it still holds two, so callers must go by the false result and not
    // by the size.
    bool areaElementIds(std::uint32_t, std::vector<std::uint32_t>&) override { return false; }

    // IMapSearch
    std::u16string& areaName(std::u16string& out, std::uint32_t cookie) override;
    std::u16string& typeName(std::u16string& out, std::uint32_t typeCode) override;
    // The filter is dropped, so searchFilter answers the default one even right after a set.
    void setSearchFilter(const SearchFilter&) override { }
    // Points at a member: it is not null, it is the same address on every call, and it stays valid
    // only as long as this object. The caller must not delete it.
    const SearchFilter* searchFilter() override { return &m_defaultFilter; }
    // Separate from isOpen further down. A derived class that plays an open map should override
    // both, or code that asks one and code that asks the other will disagree.
    bool isMapOpen() override { return false; }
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
    // The clearing helper is local to the .cpp file, so the slots defined here assign an empty
    // value themselves, with the same effect.
    CitySearchHandle& citiesOfArea(CitySearchHandle& out, std::uint32_t) override
    {
        out = {};
        return out;
    }
    CitySearchHandle& searchCities(
        CitySearchHandle& out, const std::u16string&, std::uint32_t, std::uint32_t) override
    {
        out = {};
        return out;
    }
    // Neither number is looked at; a handle left over from an earlier call is released from out by
    // the assignment.
    CityRecordHandle& cityOfElement(CityRecordHandle& out, std::uint32_t, std::uint32_t) override
    {
        out = {};
        return out;
    }

    // IAreaQuery
    AreaRecordIteratorHandle& cursorInBox(
        AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    // This base ignores the type range. FakeRoadArea reads it as half open, from included and to
    // excluded.
    AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;

    // IResultSets
    NameGroupHandle& nameGroupInPostalArea(NameGroupHandle& out, const std::u16string& name,
        std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId) override;
    NameGroupHandle& nameGroupInArea(
        NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie) override;
    ResultIteratorHandle& resultsInPostalArea(ResultIteratorHandle& out, std::uint32_t postalCode,
        std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter) override;
    ResultIteratorHandle& resultsInArea(
        ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter) override;

    // EngineBase
    bool hasDatasetTables() override { return false; }
    bool hasNames() override { return false; }
    bool hasHouseNumbers() override { return false; }
    // Opens nothing.
    [[nodiscard]] bool open(const std::u16string&) override { return false; }
    // Stays false after open, which stores nothing.
    bool isOpen() override { return false; }
    // Fires `closed`, as every close does.
    void close() override { closed().fire(); }
    FloatBox& boundingBox(FloatBox& out) override;
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;
    BlockCacheHandle& blockCache(BlockCacheHandle& out) override;
    // No search leaves anything behind in this class, so there is nothing to reset. A derived
    // class that counts or caches searches may need its own version.
    void resetSearchState() override { }

    // MapListBase
    std::int32_t paint(MapPaintPass*, float, PaintCallbacks*) override { return 0; }
    MapElementHandle& elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale) override;
    // The float behind the pointer is not written either, so a caller that reads it after a null
    // answer sees what it put there itself.
    MapDatabase* databaseForScale(float, float*) override { return nullptr; }
    std::u16string stylePathForScale(float, bool) override { return {}; }
    // False matches the empty path from stylePathForScale and the null database: no scale has a
    // map or styles here.
    [[nodiscard]] bool selectStyles(float, std::uint32_t) override { return false; }
    std::int32_t drawContextQuery(const std::vector<FloatPoint>&, std::int32_t) override { return 0; }
    void releaseView(EngineViewHandle) override { }
    void viewHook(std::uintptr_t, std::uintptr_t) override { }

    // RetrievalEngineBase
    [[nodiscard]] bool addLayer(const std::u16string&) override { return false; }
    // Since addLayer accepts nothing, there is no layer to take away. A derived class that lets
    // addLayer succeed has to override both removal slots to keep its list right.
    void removeLayer(const std::u16string&) override { }
    void removeAllLayers() override { }

private:
    // Keeps its default value for the object's whole life. It is private, so a derived class that
    // wants setSearchFilter to take effect must hold a filter of its own and override both filter
    // slots.
    SearchFilter m_defaultFilter;
};

} // namespace testsupport
