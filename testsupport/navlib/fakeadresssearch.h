// An address search for tests: one scripted result list per kind of search.
// A "find" of a kind records its call and starts that kind's list over; the
// matching "next" hands the list out one entry at a time.
#pragma once

#include "navlib/iadresssearch.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class FakeAdressSearch final : public IAdressSearch {
public:
    template <class T> struct Results {
        std::vector<T> entries;
        bool findAnswer = true;
        std::size_t next = 0;
        bool start()
        {
            next = 0;
            return findAnswer;
        }
        bool take(T& out)
        {
            if (next >= entries.size())
                return false;
            out = entries[next++];
            return true;
        }
    };

    Results<AddressRecord> cities, streetElements, streetGroups, streetParts, crossings, pois;
    Results<SearchEntry> houseNumberEntries;
    Results<std::u16string> houseNumbers;
    std::vector<CountryEntry> countries;
    std::vector<FederalStateEntry> federalStates;
    // The states of each country, when a test lists them per country: then
    // getFederalStates answers for the country set last (none for another).
    std::map<std::uint32_t, std::vector<FederalStateEntry>> federalStatesByCountry;
    std::vector<PoiCategory> categories;
    std::uint32_t country = 0;
    std::uint16_t federalState = 0;
    std::int32_t language = -1;
    std::uint8_t cityOption = 0, streetOption = 0;
    // The names and ids the searches were started with, in call order.
    std::vector<std::u16string> searchedNames;
    std::vector<std::uint32_t> searchedIds;
    int releases = 0;
    // City searches that went by postal code (both kinds share `cities`).
    int postalCodeSearches = 0;
    std::vector<std::u16string> categoryFiles; // the last list loaded
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine;

    void getCountries(std::vector<CountryEntry>& out) override
    {
        out.insert(out.end(), countries.begin(), countries.end());
    }
    void setCountry(std::uint32_t id) override { country = id; }
    void getFederalStates(std::vector<FederalStateEntry>& out) override
    {
        if (federalStatesByCountry.empty()) {
            out.insert(out.end(), federalStates.begin(), federalStates.end());
            return;
        }
        if (auto found = federalStatesByCountry.find(country); found != federalStatesByCountry.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
    void setFederalState(std::uint16_t id) override { federalState = id; }
    bool findCities(const char16_t* name) override { return find(cities, name, 0); }
    bool findCitiesByPostalCode(const char16_t* code) override
    {
        ++postalCodeSearches;
        return find(cities, code, 0);
    }
    bool nextCity(AddressRecord& out) override { return cities.take(out); }
    bool findStreetsInPostalArea(const char16_t* name, const char16_t*) override
    {
        return find(streetElements, name, 0);
    }
    bool findStreetsInCity(const char16_t* name, std::uint32_t city) override
    {
        return find(streetElements, name, city);
    }
    bool findStreetGroupsInPostalArea(std::u16string& name, const char16_t*) override
    {
        return find(streetGroups, name.c_str(), 0);
    }
    bool findStreetGroups(std::u16string& name, std::uint32_t city) override
    {
        return find(streetGroups, name.c_str(), city);
    }
    bool selectStreetGroup(const char16_t* name, std::uint32_t city) override
    {
        return find(streetParts, name, city);
    }
    bool nextStreetElement(AddressRecord& out) override { return streetElements.take(out); }
    bool nextStreetGroup(AddressRecord& out) override { return streetGroups.take(out); }
    bool nextStreetPart(AddressRecord& out) override { return streetParts.take(out); }
    bool findCrossings(const char16_t* street, std::uint32_t city) override
    {
        return find(crossings, street, city);
    }
    bool findCrossingsOfMolecule(std::uint32_t id) override { return find(crossings, nullptr, id); }
    bool nextCrossing(AddressRecord& out) override { return crossings.take(out); }
    void rewindCrossings() override { crossings.next = 0; }
    bool findHouseNumber(const char16_t* street, std::uint32_t city, const char16_t*) override
    {
        return find(houseNumbers, street, city);
    }
    bool findHouseNumbers(const char16_t* street, std::uint32_t city) override
    {
        return find(houseNumberEntries, street, city);
    }
    bool listHouseNumbers(std::uint32_t id) override { return find(houseNumberEntries, nullptr, id); }
    bool nextHouseNumberEntry(SearchEntry& out) override { return houseNumberEntries.take(out); }
    bool nextHouseNumber(std::u16string& out) override { return houseNumbers.take(out); }
    bool getPoiCategoriesInCity(std::vector<PoiCategory>& out, std::uint32_t) override
    {
        out.insert(out.end(), categories.begin(), categories.end());
        return !categories.empty();
    }
    bool getPoiCategories(std::vector<PoiCategory>& out) override
    {
        out.insert(out.end(), categories.begin(), categories.end());
        return !categories.empty();
    }
    bool findPoisInCity(const char16_t* name, std::uint32_t city, const PoiCategoryKey&) override
    {
        return find(pois, name, city);
    }
    bool findPoisInCountry(const char16_t* name, const PoiCategoryKey&) override
    {
        return find(pois, name, 0);
    }
    bool findPoisNear(const char16_t* name, float, float, std::int32_t, const PoiCategoryKey&) override
    {
        return find(pois, name, 0);
    }
    bool nextPoi(AddressRecord& out) override { return pois.take(out); }
    void setCityOption(std::uint8_t flag) override { cityOption = flag; }
    void setStreetOption(std::uint8_t flag) override { streetOption = flag; }
    void setLanguage(std::int32_t number) override { language = number; }
    void setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& next) override { engine = next; }
    bool loadCategoryFiles(const std::vector<std::u16string>& files) override
    {
        categoryFiles = files;
        return true;
    }
    void releaseResult() override { ++releases; }

private:
    template <class T> bool find(Results<T>& results, const char16_t* name, std::uint32_t id)
    {
        searchedNames.push_back(name ? name : u"");
        searchedIds.push_back(id);
        return results.start();
    }
};
