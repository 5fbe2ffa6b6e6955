// The address and point-of-interest search: countries and federal states of
// the open map, cities by name or postal code, streets, street groups,
// crossings, house numbers and points of interest. Each "find" operation
// starts a search whose results the matching "next" operation hands out one
// at a time; a new search of the same kind replaces the old one.
#pragma once

#include "foundation/intfptr.h"
#include "navlib/searchrecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RetrievalEngine {
// The engine names its interface through an alias (mapdata/engine/engineinterfaces.h).
class RetrievalEngineBase;
using IRetrievalEngine = RetrievalEngineBase;
} // namespace RetrievalEngine

class IAdressSearch {
public:
    virtual ~IAdressSearch() = default;
    // Append to the caller's list.
    virtual void getCountries(std::vector<CountryEntry>& out) = 0;
    virtual void setCountry(std::uint32_t id) = 0;
    virtual void getFederalStates(std::vector<FederalStateEntry>& out) = 0;
    virtual void setFederalState(std::uint16_t id) = 0;
    virtual bool findCities(const char16_t* name) = 0;
    virtual bool findCitiesByPostalCode(const char16_t* postalCode) = 0;
    virtual bool nextCity(AddressRecord& out) = 0;
    virtual bool findStreetsInPostalArea(const char16_t* name, const char16_t* postalCode) = 0;
    virtual bool findStreetsInCity(const char16_t* name, std::uint32_t cityId) = 0;
    // The name is normalised in place.
    virtual bool findStreetGroupsInPostalArea(std::u16string& name, const char16_t* postalCode) = 0;
    virtual bool findStreetGroups(std::u16string& name, std::uint32_t cityId) = 0;
    virtual bool selectStreetGroup(const char16_t* name, std::uint32_t cityId) = 0;
    virtual bool nextStreetElement(AddressRecord& out) = 0;
    virtual bool nextStreetGroup(AddressRecord& out) = 0;
    virtual bool nextStreetPart(AddressRecord& out) = 0;
    virtual bool findCrossings(const char16_t* streetName, std::uint32_t cityId) = 0;
    virtual bool findCrossingsOfMolecule(std::uint32_t moleculeId) = 0;
    virtual bool nextCrossing(AddressRecord& out) = 0;
    virtual void rewindCrossings() = 0;
    virtual bool findHouseNumber(const char16_t* streetName, std::uint32_t cityId, const char16_t* number)
        = 0;
    virtual bool findHouseNumbers(const char16_t* streetName, std::uint32_t cityId) = 0;
    virtual bool listHouseNumbers(std::uint32_t moleculeId) = 0;
    virtual bool nextHouseNumberEntry(SearchEntry& out) = 0;
    virtual bool nextHouseNumber(std::u16string& out) = 0;
    virtual bool getPoiCategoriesInCity(std::vector<PoiCategory>& out, std::uint32_t cityId) = 0;
    virtual bool getPoiCategories(std::vector<PoiCategory>& out) = 0;
    virtual bool findPoisInCity(const char16_t* name, std::uint32_t cityId, const PoiCategoryKey& key) = 0;
    virtual bool findPoisInCountry(const char16_t* name, const PoiCategoryKey& key) = 0;
    virtual bool findPoisNear(
        const char16_t* name, float x, float y, std::int32_t radius, const PoiCategoryKey& key)
        = 0;
    virtual bool nextPoi(AddressRecord& out) = 0;
    virtual void setCityOption(std::uint8_t flag) = 0;
    virtual void setStreetOption(std::uint8_t flag) = 0;

    // Used by the core.
    virtual void setLanguage(std::int32_t language) = 0;
    virtual void setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& engine) = 0;
    // Reads each category file in order.
    virtual bool loadCategoryFiles(const std::vector<std::u16string>& files) = 0;
    // Lets go of the current element result, so that the map cache can be emptied.
    virtual void releaseResult() = 0;
};
