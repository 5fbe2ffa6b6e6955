// The iterators of the city searches. Each is made standing on its first city
// (or invalid) and steps under the map lock and the dataset lock; the map
// database it was made for must outlive it, and while that map stays open
// its pages stay readable (the searches hold them).
//
//   CityNameSearch          "AllCitiesByName.fsr" by name (older layout)
//   CountryCityNameSearch   "AllCitiesByCountry.fsr" by country and name
//   CitySearch              "CitiesByName.fsr" by name (newer layout)
//   CountryCitySearch       "CitiesByCountry.fsr" by country and name; the
//                           third column is the city's record number in
//                           "CitiesByName.fsr"
//   StateCitySearch         the same over "CitiesByCountryFederalStates.fsr"
//   AreaCitySearch          the elements of groups 1 to 30 in an area's box
#pragma once

#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/tables/namesearch.h"

#include <cstdint>

class MapDatabase;

// The name searches of the older layout: a new city for every `current`.
class CityNameSearch : public TableResultIterator {
public:
    // `nameOffset`: where the name column starts (after the country code).
    CityNameSearch(
        MapDatabase* database, DatasetTables& tables, const NameSearch& search, std::uint32_t nameOffset = 0);
    bool next() override;
    void current(TableResult& out) const override { out = city(); }
    bool isValid() const override { return m_search.valid(); }
    [[nodiscard]] CityRecordPtr city() const;

private:
    MapDatabase* m_database;
    DatasetTables* m_tables;
    NameSearch m_search;
    std::uint32_t m_nameOffset;
};

class CountryCityNameSearch final : public CityNameSearch {
public:
    CountryCityNameSearch(MapDatabase* database, DatasetTables& tables, const NameSearch& search)
        : CityNameSearch(database, tables, search, 2)
    {
    }
};

// The name searches of the newer layout: the city of the current record is
// built once per step and handed out until the next step. A record whose city
// cannot be built (a record number past the table) is stepped over.
class CitySearch : public TableResultIterator {
public:
    CitySearch(MapDatabase* database, DatasetTables& tables, const NameSearch& search)
        : CitySearch(database, tables, search, false)
    {
    }
    bool next() override;
    void current(TableResult& out) const override { out = m_current; }
    bool isValid() const override { return bool(m_current); }
    const CityRecordPtr& city() const { return m_current; }

protected:
    // `byRecordNumber`: the search runs over a table whose third column (a
    // UInt32 after the code and the name) numbers the city's record in
    // "CitiesByName.fsr"; else over that table itself.
    CitySearch(MapDatabase* database, DatasetTables& tables, const NameSearch& search, bool byRecordNumber);

private:
    // Builds the city of the current search record, stepping on past
    // records that give none.
    void load();
    bool recordNumber(std::uint32_t& number) const;

    MapDatabase* m_database;
    DatasetTables* m_tables;
    NameSearch m_search;
    bool m_byRecordNumber;
    FsrCursor m_record; // the "CitiesByName.fsr" record of the current city
    CityRecordPtr m_current;
};

class CountryCitySearch : public CitySearch {
public:
    CountryCitySearch(MapDatabase* database, DatasetTables& tables, const NameSearch& search)
        : CitySearch(database, tables, search, true)
    {
    }
};

class StateCitySearch final : public CountryCitySearch {
public:
    using CountryCitySearch::CountryCitySearch;
};

// The cities of the elements in a box whose group number lies in 1 to 30:
// each element's city (the dataset tables' cityOfElement in language 0);
// elements without one are stepped over.
class AreaCitySearch final : public TableResultIterator {
public:
    // Under the map lock.
    AreaCitySearch(MapDatabase* database, DatasetTables& tables, const IntBox& box);
    bool next() override;
    void current(TableResult& out) const override { out = m_current; }
    bool isValid() const override { return bool(m_current); }
    const CityRecordPtr& city() const { return m_current; }

private:
    void load();

    MapDatabase* m_database;
    DatasetTables* m_tables;
    AreaCursor m_cursor;
    CityRecordPtr m_current;
};
