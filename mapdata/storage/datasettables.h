// The dataset tables of one map: the address and attribute tables of the
// map's folder (countries, federal states, cities, postal codes, element
// types, house numbers, entry points, signpost information and the area
// trees), opened together and queried under a lock of their own. Every query
// takes that lock for its whole run, after the program-wide map lock (lock
// order: gate side, map lock, dataset lock); a query on a table that is not
// open answers empty, 0, false, -1 or the zero box.
//
// Every fixed-offset read is bounded by the table's record size: a field that
// does not lie wholly inside the record answers as a missing record.
// The column meanings are written down in docs/formats.md.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/coordinates.h"
#include "mapdata/engine/housenumber.h"
#include "mapdata/storage/areaidfile.h"
#include "mapdata/storage/areatree.h"
#include "mapdata/storage/housenumberindex.h"
#include "mapdata/storage/pointlistfile.h"
#include "mapdata/storage/sfsregistry.h"
#include "mapdata/storage/signpostcodes.h"
#include "mapdata/storage/tableopeners.h"
#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// An iterator over the element types of "ETypeI.fsr": the signed 16-bit type
// code at byte 0 of each record.
class ElementTypeList {
public:
    explicit ElementTypeList(const FsrCursor& cursor)
        : m_cursor(cursor)
    {
    }
    // True when a current type exists after the step.
    bool next();
    // The current type code; -1 when the record is too short to hold one.
    std::int32_t current() const;
    bool isValid() const { return m_cursor.valid(); }

private:
    FsrCursor m_cursor;
};
using ElementTypeListPtr = zeb::RefCntPtr<ElementTypeList, zeb::MTModel>;

// One signpost of an element.
struct SignpostEntry {
    std::uint32_t value = 0;
    std::string code; // up to 6 bytes of 8-bit code
    std::u16string text; // title-cased
};

class DatasetTables {
public:
    explicit DatasetTables(const BlockCacheHandle& cache);
    ~DatasetTables();
    DatasetTables(const DatasetTables&) = delete;
    DatasetTables& operator=(const DatasetTables&) = delete;

    // Opens the tables of the folder of `basePath` (the map's path up to its
    // last separator). A table that cannot be opened stays closed.
    void open(const std::u16string& basePath, bool full);
    // Closes every table and file. The caller holds the map lock; the dataset
    // lock is not taken.
    void close();

    // Lookups by element id. `storedWord` is the attribute word the element
    // record stores: bits 2 to 7 choose the area-cookie column, bits 8 to 13
    // the postal-code column.
    [[nodiscard]] std::int32_t areaCookieOf(std::uint32_t id, std::uint32_t storedWord);
    [[nodiscard]] std::uint32_t maxAreaCookie();
    [[nodiscard]] bool postalCodeOf(std::uint32_t id, std::uint32_t storedWord, std::u16string& text);
    [[nodiscard]] bool entryPointsOf(
        std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>>& list);
    [[nodiscard]] bool houseNumbersOf(std::uint32_t id, HouseNumberInfo& info);
    [[nodiscard]] std::uint16_t countryCodeOf(std::uint32_t id);
    [[nodiscard]] bool signpostsOf(std::uint32_t id, std::vector<SignpostEntry>& list);

    // Code lookups.
    [[nodiscard]] std::u16string typeName(std::uint16_t code);
    [[nodiscard]] ElementTypeListPtr listElementTypes();
    [[nodiscard]] bool poiSubcodes(std::int16_t code, std::set<std::int16_t>& out);

    // 1 when "HouseNumbers.fsr" is open, else 2 when the house-number index
    // is, else 0.
    [[nodiscard]] std::uint32_t houseNumberSource();

    bool hasAreaCookies() const { return m_areaCookies.isOpen(); }
    bool hasPlzCookies() const { return m_plzCookies.isOpen(); }
    bool hasEntryPoints() const { return m_entryPoints.isOpen(); }
    bool hasCountryCookies() const { return m_countryCookies.isOpen(); }

    bool full() const { return m_full; }
    bool oldLayout() const { return m_oldLayout; }
    bool signpostsLoaded() const { return m_signpostsLoaded; }
    // The layout number "PLZes.fsr" opened with (4 when it matched none).
    std::uint32_t postalCodeLayout() const { return m_postalLayout; }
    std::uint32_t areaIndexLayout() const { return m_areaIndexLayout; }
    CritSec& lock() { return m_lock; }

    // The members, for the tools and tests that list them.
    const FsrTable& areaCookies() const { return m_areaCookies; }
    const FsrTable& plzCookies() const { return m_plzCookies; }
    const FsrTable& areaIndex() const { return m_areaIndex; }
    const FsrTable& typeIndex() const { return m_typeIndex; }
    const FsrTable& entryPoints() const { return m_entryPoints; }
    const FsrTable& houseNumbers() const { return m_houseNumbers; }
    const FsrTable& countries() const { return m_countries; }
    const FsrTable& federalStates() const { return m_federalStates; }
    const FsrTable& allCitiesByName() const { return m_allCitiesByName; }
    const FsrTable& citiesByName() const { return m_citiesByName; }
    const FsrTable& allCitiesByCountry() const { return m_allCitiesByCountry; }
    const FsrTable& citiesByCountry() const { return m_citiesByCountry; }
    const FsrTable& citiesByCountryState() const { return m_citiesByCountryState; }
    const FsrTable& globalPois() const { return m_globalPois; }
    const FsrTable& postalCodes() const { return m_postalCodes; }
    const FsxTable& signpostInfo() const { return m_signpostInfo; }
    const AreaTree& areaTree() const { return m_areaTree; }
    const AreaTree& nameAreaTree() const { return m_nameAreaTree; }
    const FsxTable& adas() const { return m_adas; }
    const FsrTable& countryCookies() const { return m_countryCookies; }
    const HouseNumberIndex& houseNumberIndex() const { return m_houseNumberIndex; }
    const PointListFile& areaPoints() const { return m_areaPoints; }
    const PointListFile& typePoints() const { return m_typePoints; }
    const AreaIdFile& areaIds() const { return m_areaIds; }
    bool areaPointsLoaded() const { return m_areaPointsLoaded; }
    bool typePointsLoaded() const { return m_typePointsLoaded; }
    bool areaIdsLoaded() const { return m_areaIdsLoaded; }

private:
    bool m_full = false;
    SfsRegistryPtr m_sfs;
    FsrTable m_areaCookies;
    FsrTable m_plzCookies;
    FsrTable m_areaIndex;
    PointListFile m_areaPoints;
    FsrTable m_typeIndex;
    PointListFile m_typePoints;
    FsrTable m_entryPoints;
    FsrTable m_houseNumbers;
    FsrTable m_countries;
    FsrTable m_federalStates;
    FsrTable m_allCitiesByName;
    FsrTable m_citiesByName;
    FsrTable m_allCitiesByCountry;
    FsrTable m_citiesByCountry;
    FsrTable m_citiesByCountryState;
    FsrTable m_globalPois;
    FsrTable m_postalCodes;
    FsxTable m_signpostInfo;
    AreaTree m_areaTree;
    AreaTree m_nameAreaTree;
    FsxTable m_adas;
    SignpostCodes m_signposts;
    bool m_signpostsLoaded = false;
    FsrTable m_countryCookies;
    HouseNumberIndex m_houseNumberIndex;
    CritSec m_lock;
    bool m_oldLayout = false;
    AreaIdFile m_areaIds;

    // Whether each point-list file and "map.aid" loaded (they hold no open file).
    bool m_areaPointsLoaded = false;
    bool m_typePointsLoaded = false;
    bool m_areaIdsLoaded = false;
    std::uint32_t m_postalLayout = 4;
    std::uint32_t m_areaIndexLayout = 2;
};
