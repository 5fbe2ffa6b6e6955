// The navigation core's search object: countries, federal states, cities by
// name or postal code, streets, street groups, crossings, house numbers and
// points of interest over the retrieval engine. Each search keeps its answer
// as a cursor inside the object; the "next" operations hand results out one
// at a time.
//
// Locks: every operation holds the navigation core's search lock
// (navlib/searchlock.h) from setting the engine's search filter until it has
// taken the results, so a search on another thread (the address screen's
// pre-cache) never runs with this search's filter nor rewrites its cursors
// half-way. The two street-group searches also take m_SearchCritSec inside it.
//
// "City" arguments are the city's area cookie (AddressRecord::areaId).
//
// Category files: 8-bit code-page text, lines of "name|classes|sub|classes…"
// (CR LF or LF). Each file is read once; the categories only grow.
#pragma once

#include "foundation/critsec.h"
#include "mapdata/engine/engineinterfaces.h"
#include "navlib/iadresssearch.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class AdressSearchImpl final : public IAdressSearch {
public:
    using Engine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>;

    // The city search's postal-code mode: one search's state, in batches.
    struct PostalCodeSearch {
        PostalCodeCursorPtr m_Codes;
        Engine m_Engine;
        std::uint32_t m_Country = 0;
        std::set<std::uint32_t> m_SeenCities;
        std::vector<CityRecordPtr> m_Cities;
        // An index, not an iterator: later batches append to m_Cities.
        std::size_t m_Cursor = 0;
        std::vector<std::pair<std::u16string, std::u16string>> m_Names;
        std::uint8_t m_ByArea = 0;

        void reset();
        // Starts a search for the code; false when no city was added.
        bool start(const std::u16string& code);
        // Adds the next batch of cities; the number added.
        std::size_t fetchBatch();

    private:
        // The city area (levels 0 to 2) of the current result's first
        // element, or kNone when it has none or the city was taken already.
        std::uint32_t unseenCityOf(RetrievalEngine::MoleculeSearchHandle& elements);
        bool addCity(std::uint32_t area, const std::u16string& code, bool trace);
    };

    // programFolder: where the default "poi.cat" lies (with its trailing
    // separator); empty: the default file is never looked for.
    explicit AdressSearchImpl(std::u16string programFolder = u"");
    ~AdressSearchImpl() override;
    AdressSearchImpl(const AdressSearchImpl&) = delete;
    AdressSearchImpl& operator=(const AdressSearchImpl&) = delete;

    void getCountries(std::vector<CountryEntry>& out) override;
    void setCountry(std::uint32_t id) override;
    void getFederalStates(std::vector<FederalStateEntry>& out) override;
    void setFederalState(std::uint16_t id) override;
    bool findCities(const char16_t* name) override;
    bool findCitiesByPostalCode(const char16_t* postalCode) override;
    bool nextCity(AddressRecord& out) override;
    bool findStreetsInPostalArea(const char16_t* name, const char16_t* postalCode) override;
    bool findStreetsInCity(const char16_t* name, std::uint32_t cityId) override;
    bool findStreetGroupsInPostalArea(std::u16string& name, const char16_t* postalCode) override;
    bool findStreetGroups(std::u16string& name, std::uint32_t cityId) override;
    bool selectStreetGroup(const char16_t* name, std::uint32_t cityId) override;
    bool nextStreetElement(AddressRecord& out) override;
    bool nextStreetGroup(AddressRecord& out) override;
    bool nextStreetPart(AddressRecord& out) override;
    bool findCrossings(const char16_t* streetName, std::uint32_t cityId) override;
    bool findCrossingsOfMolecule(std::uint32_t moleculeId) override;
    bool nextCrossing(AddressRecord& out) override;
    void rewindCrossings() override;
    bool findHouseNumber(const char16_t* streetName, std::uint32_t cityId, const char16_t* number) override;
    bool findHouseNumbers(const char16_t* streetName, std::uint32_t cityId) override;
    bool listHouseNumbers(std::uint32_t moleculeId) override;
    bool nextHouseNumberEntry(SearchEntry& out) override;
    bool nextHouseNumber(std::u16string& out) override;
    bool getPoiCategoriesInCity(std::vector<PoiCategory>& out, std::uint32_t cityId) override;
    bool getPoiCategories(std::vector<PoiCategory>& out) override;
    bool findPoisInCity(const char16_t* name, std::uint32_t cityId, const PoiCategoryKey& key) override;
    bool findPoisInCountry(const char16_t* name, const PoiCategoryKey& key) override;
    bool findPoisNear(
        const char16_t* name, float x, float y, std::int32_t radius, const PoiCategoryKey& key) override;
    bool nextPoi(AddressRecord& out) override;
    void setCityOption(std::uint8_t flag) override;
    void setStreetOption(std::uint8_t flag) override;
    void setLanguage(std::int32_t language) override;
    void setEngine(const Engine& engine) override;
    bool loadCategoryFiles(const std::vector<std::u16string>& files) override;
    void releaseResult() override;

    // Reads one category file (null: "poi.cat" in the program folder). True
    // when any categories exist afterwards; false when a line does not parse.
    bool loadCategoryFile(const char16_t* path);
    // One category line; false when it gives no category with a class.
    static bool parseCategoryLine(const std::u16string& line, PoiCategory& out);
    // Country 49's street-text normalisation, in place.
    void normaliseStreetName(std::u16string& text) const;
    const std::vector<PoiCategory>& categories() const { return m_Categories; }

    // The fill of a result record, for other searches that hand out the same
    // records: a city of a city search, a street (or object) molecule.
    static void fillCityRecord(
        RetrievalEngine::IRetrievalEngine& engine, const CityRecord& city, AddressRecord& out);
    static void fillMoleculeRecord(RetrievalEngine::IRetrievalEngine& engine,
        RetrievalEngine::MoleculeHandle& molecule, AddressRecord& out);

    // Cities the postal-code search holds so far (handed out or not).
    std::size_t postalCitiesForTests() const { return m_PostalSearch.m_Cities.size(); }

private:
    void setFilter(std::int32_t from, std::int32_t to, const std::set<std::uint32_t>* classes,
        std::uint8_t option1, std::uint8_t option2, bool postal);
    void setKeyFilter(const PoiCategoryKey& key, std::uint8_t option1, std::uint8_t option2);
    std::uint32_t engineLanguage() const;
    void fillAreaNames(AddressRecord& out, RetrievalEngine::MapElementHandle& element);
    void fillFromMolecule(AddressRecord& out, RetrievalEngine::MoleculeHandle& molecule);
    bool nextElement(AddressRecord& out);
    void lookUpStreetGroup(const std::u16string& name, std::uint32_t city);
    void clearHouseNumbers();
    void collectHouseEntries(const char16_t* number);
    void collectPresentCategories(const std::set<std::uint32_t>& present, bool withSubCategories);
    std::set<std::uint32_t> presentClasses(const FloatBox& box, std::uint32_t area);

    std::int32_t m_Language = 0;
    std::uint32_t m_Country = 0;
    std::uint16_t m_State = 0;
    std::uint8_t m_PostalMode = 0;
    RetrievalEngine::CitySearchHandle m_CityResults;
    PostalCodeSearch m_PostalSearch;
    std::int32_t m_PostalIndex = 0;
    Engine m_Engine;
    RetrievalEngine::MoleculeSearchHandle m_ElementResults;
    RetrievalEngine::ResultIteratorHandle m_StreetGroups;
    RetrievalEngine::NameGroupHandle m_StreetGroup;
    std::u16string m_StreetGroupName;
    std::uint32_t m_StreetGroupCity = 0xFFFFFFFFu;
    bool m_StreetGroupLooked = false;
    std::vector<std::uint32_t> m_PartIds;
    std::size_t m_PartCursor = 0;
    std::vector<RetrievalEngine::MoleculeHandle> m_StreetMolecules;
    std::vector<CrossingEntry> m_Crossings;
    std::size_t m_CrossingCursor = 0;
    std::vector<std::uint32_t> m_ElementIds;
    std::vector<std::u16string> m_HouseNumbers;
    std::size_t m_HouseNumberCursor = 0;
    std::vector<SearchEntry> m_HouseEntries;
    std::size_t m_HouseEntryCursor = 0;
    std::vector<PoiCategory> m_Categories;
    std::vector<PoiCategory> m_CityCategories;
    std::vector<PoiCategory> m_MapCategories;
    std::map<std::size_t, std::set<std::size_t>> m_PresentCategories;
    std::uint32_t m_CategoryCity = 0xFFFFFFFFu;
    float m_NearLongitude = 0.0f;
    float m_NearLatitude = 0.0f;
    std::set<std::u16string> m_CategoryFiles;
    std::uint8_t m_CityOption = 1;
    std::uint8_t m_StreetOption = 1;
    std::vector<std::u16string> m_Prefixes;
    std::vector<std::u16string> m_Suffixes;
    CritSec m_SearchCritSec;
    std::u16string m_ProgramFolder;
};
