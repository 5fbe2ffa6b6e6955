// An address search for tests: one scripted result list per kind of search.
// A "find" of a kind records its call and starts that kind's list over; the
// matching "next" hands the list out one entry at a time. As in the real
// search, listHouseNumbers feeds nextHouseNumber and the named house-number
// searches feed nextHouseNumberEntry.
//
// A background thread may search while the user-interface thread does: the
// records of the calls and the lists' cursors are kept under `lock`, and a
// test can hold a street-group search inside it with onFindStreetGroups.
#pragma once

#include "navlib/iadresssearch.h"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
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
    // The category groups of a city by area id, when a test lists them per
    // city: getPoiCategoriesInCity answers from here for a city other than
    // -1 (none for a city not listed), and from `categories` for -1.
    std::map<std::uint32_t, std::vector<PoiCategory>> categoriesByCity;
    // The city ids getPoiCategoriesInCity was asked for, in call order.
    std::vector<std::uint32_t> categoryCities;
    // What the last POI search was started with (the centre and radius of
    // a search around a position).
    PoiCategoryKey poiKey;
    float poiX = 0, poiY = 0;
    std::int32_t poiRadius = 0;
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
    // Runs inside findStreetGroups once the search has recorded its call and
    // started the list, on the searching thread and outside the lock, with
    // the name and city searched.
    std::function<void(const std::u16string& name, std::uint32_t city)> onFindStreetGroups;
    // Guards the call records and the lists' cursors; a test reading them
    // while a search may run takes it. Copying the fake gives the copy a
    // lock of its own.
    struct Lock {
        Lock() = default;
        Lock(const Lock&) { }
        Lock& operator=(const Lock&) { return *this; }
        std::mutex mutex;
    };
    Lock lock;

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
        const bool found = find(streetGroups, name.c_str(), city);
        if (onFindStreetGroups)
            onFindStreetGroups(name, city);
        return found;
    }
    bool selectStreetGroup(const char16_t* name, std::uint32_t city) override
    {
        return find(streetParts, name, city);
    }
    bool nextStreetElement(AddressRecord& out) override { return streetElements.take(out); }
    bool nextStreetGroup(AddressRecord& out) override
    {
        std::lock_guard<std::mutex> guard(lock.mutex);
        return streetGroups.take(out);
    }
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
        return find(houseNumberEntries, street, city);
    }
    bool findHouseNumbers(const char16_t* street, std::uint32_t city) override
    {
        return find(houseNumberEntries, street, city);
    }
    bool listHouseNumbers(std::uint32_t id) override { return find(houseNumbers, nullptr, id); }
    bool nextHouseNumberEntry(SearchEntry& out) override { return houseNumberEntries.take(out); }
    bool nextHouseNumber(std::u16string& out) override { return houseNumbers.take(out); }
    bool getPoiCategoriesInCity(std::vector<PoiCategory>& out, std::uint32_t city) override
    {
        categoryCities.push_back(city);
        const std::vector<PoiCategory>* groups = &categories;
        if (city != kNoId && !categoriesByCity.empty()) {
            static const std::vector<PoiCategory> none;
            const auto found = categoriesByCity.find(city);
            groups = found == categoriesByCity.end() ? &none : &found->second;
        }
        out.insert(out.end(), groups->begin(), groups->end());
        return !groups->empty();
    }
    bool getPoiCategories(std::vector<PoiCategory>& out) override
    {
        out.insert(out.end(), categories.begin(), categories.end());
        return !categories.empty();
    }
    bool findPoisInCity(const char16_t* name, std::uint32_t city, const PoiCategoryKey& key) override
    {
        poiKey = key;
        return find(pois, name, city);
    }
    bool findPoisInCountry(const char16_t* name, const PoiCategoryKey& key) override
    {
        poiKey = key;
        return find(pois, name, 0);
    }
    bool findPoisNear(
        const char16_t* name, float x, float y, std::int32_t radius, const PoiCategoryKey& key) override
    {
        poiKey = key;
        poiX = x;
        poiY = y;
        poiRadius = radius;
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
        std::lock_guard<std::mutex> guard(lock.mutex);
        searchedNames.push_back(name ? name : u"");
        searchedIds.push_back(id);
        return results.start();
    }
};
