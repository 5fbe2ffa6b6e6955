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
#include "mapdata/engine/driverassist.h"
#include "mapdata/storage/areaidfile.h"
#include "mapdata/storage/areatree.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/housenumber.h"
#include "mapdata/storage/housenumberindex.h"
#include "mapdata/storage/pointlistfile.h"
#include "mapdata/storage/sfsregistry.h"
#include "mapdata/storage/signpostcodes.h"
#include "mapdata/storage/tableopeners.h"
#include "mapdata/tables/fsrtable.h"
#include "mapdata/tables/namesearch.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A "PLZes.fsr" record of any layout in one form. Layouts 0 to 2 carry no
// selector (0xFFFFFFFF); layout 0 carries no box (the zero box).
struct PostalCodeRecord {
    std::uint16_t group = 0;
    std::u16string text;
    std::uint32_t selector = 0xFFFFFFFF;
    FloatBox box {};

    // Decodes a record of the given layout; false for layout 4 and up, and
    // for a record too short for its layout.
    [[nodiscard]] static bool decode(ByteSpan record, std::uint32_t layout, PostalCodeRecord& out);
};

struct PostalCodeInfo {
    std::u16string text;
    std::uint32_t value = 0xFFFFFFFF; // the selector
    FloatBox box {};
};
using PostalCodeInfoPtr = zeb::RefCntPtr<PostalCodeInfo, zeb::MTModel>;

// One city found by a city search: its name (title-cased), a second name, the
// 16-bit type of its table record, its element id, the element's area cookie
// (-1 for none), postal code (at most 16 characters) and box.
class CityRecord {
public:
    CityRecord(std::u16string name, std::u16string secondName, std::uint16_t type, std::uint32_t elementId,
        std::int32_t areaCookie, std::u16string postalCode, const FloatBox& box);

    std::uint16_t type() const { return m_type; }
    const FloatBox& box() const { return m_box; }
    std::int32_t areaCookie() const { return m_areaCookie; }
    const std::u16string& postalCode() const { return m_postalCode; }
    bool hasArea() const { return m_areaCookie != -1; }
    const std::u16string& name() const { return m_name; }
    const std::u16string& secondName() const { return m_secondName; }
    std::uint32_t elementId() const { return m_elementId; }

private:
    std::u16string m_name;
    std::u16string m_secondName;
    std::uint16_t m_type;
    std::uint32_t m_elementId;
    std::int32_t m_areaCookie;
    std::u16string m_postalCode;
    FloatBox m_box;
};
using CityRecordPtr = zeb::RefCntPtr<CityRecord, zeb::MTModel>;

// What a table iterator hands out: the element-type list a number, the others
// a counted result object of their kind (monostate: nothing).
using TableResult = std::variant<std::monostate, std::int32_t, PostalCodeInfoPtr, CityRecordPtr>;

// The common face of the iterators over table records. An iterator is made
// standing on its first result, or invalid; `current` may be asked again and
// again, and is asked only while the iterator is valid.
class TableResultIterator {
public:
    virtual ~TableResultIterator() = default;
    // True when a current result exists after the step.
    virtual bool next() = 0;
    virtual void current(TableResult& out) const = 0;
    virtual bool isValid() const = 0;
};
using TableResultIteratorPtr = zeb::RefCntPtr<TableResultIterator, zeb::MTModel>;

// An iterator over the element types of "ETypeI.fsr": the signed 16-bit type
// code at byte 0 of each record.
class ElementTypeList final : public TableResultIterator {
public:
    explicit ElementTypeList(const FsrCursor& cursor)
        : m_cursor(cursor)
    {
    }
    bool next() override;
    // The current type code; -1 when the record is too short to hold one.
    std::int32_t current() const;
    void current(TableResult& out) const override { out = current(); }
    bool isValid() const override { return m_cursor.valid(); }

private:
    FsrCursor m_cursor;
};
using ElementTypeListPtr = zeb::RefCntPtr<ElementTypeList, zeb::MTModel>;

// The postal codes that match a key, one after the other.
class PostalCodeCursor final : public TableResultIterator {
public:
    PostalCodeCursor(const FsrCursorHolder& holder, std::uint32_t layout, std::uint16_t value);
    bool next() override;
    // A new result for the current record; empty when it does not decode.
    [[nodiscard]] PostalCodeInfoPtr current() const;
    void current(TableResult& out) const override { out = current(); }
    bool isValid() const override { return m_holder.valid(); }
    std::uint16_t value() const { return m_value; }

private:
    FsrCursorHolder m_holder;
    std::uint32_t m_layout;
    std::uint16_t m_value;
};
using PostalCodeCursorPtr = zeb::RefCntPtr<PostalCodeCursor, zeb::MTModel>;

class MapDatabase;

// An "EAreaI.fsr" record (the area table of the older folder layout) in one
// form. Layout 0 holds only id, parent and name: its level is -1 and its box
// the empty one (largest float below, its negative above).
struct AreaIndexRecord {
    static constexpr float kLargest = 3.4028235e38f;

    std::int32_t id = -1;
    std::int32_t parent = -1;
    std::string name; // 8-bit text
    std::int32_t level = -1;
    FloatBox box { kLargest, kLargest, -kLargest, -kLargest };

    bool hasBox() const { return box.lowerX <= box.upperX && box.lowerY <= box.upperY; }
    // Decodes the record the query stands on, by the table's layout; false
    // for any other layout and for a record too short for its layout.
    [[nodiscard]] static bool decode(const FsrQuery& query, std::uint32_t layout, AreaIndexRecord& out);
};

// A country or federal state found by its code: the name in the asked
// language (or the native name when there is none in it), the native name,
// the code and the language; its area cookie in the entity tree (-1 without
// one, and always in the older layout) and its box, both found once when the
// object is made: a country's box is the map's country box of its code, a
// state's the box of its area.
class CodeAreaInfo {
public:
    CodeAreaInfo(MapDatabase* database, const std::u16string& name, const std::u16string& nativeName,
        std::uint16_t code, std::uint16_t language, std::int32_t areaCookie = -1, const FloatBox& box = {});

    MapDatabase* database() const { return m_database; }
    const std::u16string& name() const { return m_name; }
    const std::u16string& nativeName() const { return m_nativeName; }
    std::uint16_t language() const { return m_language; }
    const FloatBox& box() const { return m_box; }
    std::int32_t areaCookie() const { return m_areaCookie; }
    std::uint16_t code() const { return m_code; }

private:
    MapDatabase* m_database;
    std::u16string m_name; // title-cased copies
    std::u16string m_nativeName;
    std::uint16_t m_code;
    std::uint16_t m_language;
    std::int32_t m_areaCookie;
    FloatBox m_box;
};

class CountryInfo final : public CodeAreaInfo {
    using CodeAreaInfo::CodeAreaInfo;
};
class FederalStateInfo final : public CodeAreaInfo {
    using CodeAreaInfo::CodeAreaInfo;
};
using CountryInfoPtr = zeb::RefCntPtr<CountryInfo, zeb::MTModel>;
using FederalStateInfoPtr = zeb::RefCntPtr<FederalStateInfo, zeb::MTModel>;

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
    // The driver-assistance record of an element ("ADAS.fsx"); null when the
    // id has none. With the signpost codes loaded it carries the sign codes
    // listed for the record's cookie (its key, the element id).
    [[nodiscard]] RetrievalEngine::EngineHandle<DriverAssistRecord> adasOf(std::uint32_t id);

    // Code lookups.
    [[nodiscard]] std::u16string typeName(std::uint16_t code);
    [[nodiscard]] ElementTypeListPtr listElementTypes();
    [[nodiscard]] bool poiSubcodes(std::int16_t code, std::set<std::int16_t>& out);
    // Null when no record carries the code.
    [[nodiscard]] CountryInfoPtr countryByCode(
        MapDatabase* database, std::uint16_t code, std::uint16_t language);
    // Countries of codes 0 to 61.
    [[nodiscard]] std::vector<CountryInfoPtr> queryCountries(MapDatabase* database, std::uint16_t language);
    [[nodiscard]] FederalStateInfoPtr federalStateByCode(
        MapDatabase* database, std::uint16_t code, std::uint16_t language);
    // States of codes 1 to 54 of the country (code = i | country << 8).
    [[nodiscard]] std::vector<FederalStateInfoPtr> queryFederalStates(
        MapDatabase* database, std::uint16_t country, std::uint16_t language);

    // Postal codes whose text starts with (or, without `prefix`, equals) the
    // text; the group takes part in the key of layouts 2 and 3 and is kept.
    [[nodiscard]] PostalCodeCursorPtr postalCodeCursor(
        const std::u16string& text, std::uint16_t group, bool prefix = true);
    // The box of the postal code: with selector -1 or -2 the union of every
    // matching record's box, else the box of the record with that selector;
    // the zero box for none.
    [[nodiscard]] FloatBox postalAreaBox(
        const std::u16string& text, std::uint16_t group, std::uint32_t selector);

    // Area operations over the area trees (or "EAreaI.fsr" in the older
    // layout). A cookie of the newer layout names a tree record (bit 0: the
    // name tree), one of the older layout the key of an "EAreaI.fsr" record.
    // A country's name (level 10) comes from "Countries.fsr" in language 0,
    // a federal state's (level 8, newer layout) from "FederalStates.fsr".
    [[nodiscard]] std::u16string areaName(std::uint32_t cookie);
    [[nodiscard]] FloatBox areaBox(std::uint32_t cookie);
    [[nodiscard]] FloatBox countryBox(std::uint16_t code);
    [[nodiscard]] std::int32_t parentArea(std::uint32_t cookie, std::uint32_t level);
    [[nodiscard]] std::int32_t areaLevel(std::uint32_t cookie);
    [[nodiscard]] bool areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids);
    [[nodiscard]] std::uint16_t federalStateCodeOf(std::uint32_t cookie);

    // City searches over the city tables: by name prefix over the whole map
    // (country 0), a country (state 0) or a state (its full 16-bit code),
    // with or without the alternative spellings and the names that only
    // contain the text; and the cities of an area (a state's or country's
    // from its table, any other area's from the elements in its box). Null
    // when the table is not open; the search's map database (null in tests
    // of the tables alone) must outlive it.
    [[nodiscard]] TableResultIteratorPtr searchCities(MapDatabase* database, const std::u16string& prefix,
        std::uint16_t country, std::uint16_t state, bool alternatives);
    [[nodiscard]] TableResultIteratorPtr citiesOfArea(MapDatabase* database, std::uint32_t cookie);
    // The city of an element of kind 0 (a point), named with its names: null
    // without a names record, for another kind, or when its box is that of
    // an area it lacks (bit 0 of its stored word set).
    [[nodiscard]] CityRecordPtr cityOfElement(
        MapDatabase* database, std::uint32_t id, std::uint16_t language);

    // The city of a "CitiesByName.fsr" record (name, area cookie, type) and
    // of an "AllCitiesBy*.fsr" record whose name starts at `nameOffset`
    // (name, area cookie, element id, type). Null for a record too short.
    [[nodiscard]] CityRecordPtr cityOfNameRecord(MapDatabase* database, ByteSpan record);
    [[nodiscard]] CityRecordPtr cityOfAllCitiesRecord(
        MapDatabase* database, ByteSpan record, std::uint32_t nameOffset);
    // The "EAreaI.fsr" record of a key; false when there is none or it does
    // not decode.
    [[nodiscard]] bool areaIndexRecord(std::int32_t id, AreaIndexRecord& out);
    // The key of the first record of `level` from `id` up the parents; -1 when
    // a record is missing or lies above the level, or after kMaxAreaWalk steps
    // (parents that form a cycle).
    [[nodiscard]] std::int32_t areaIndexAncestor(std::int32_t id, std::int32_t level);

    // The element's "ADAS.fsx" record: `record` is left standing on it (and
    // holds its page); `signCodes` is emptied and, while the signpost codes
    // are loaded, receives every sign code listed for the element with its
    // enumeration value (code | value << 16, value -1 when not listed). False
    // when the table is closed or holds no record of the id.
    [[nodiscard]] bool adasOf(std::uint32_t id, FsxCursor& record, std::set<std::int32_t>& signCodes);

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
    // The name in `language` (or the native name) and the native name of a
    // code in "Countries.fsr" or "FederalStates.fsr"; false when no record
    // carries the code.
    bool codeNames(const FsrTable& table, std::uint16_t code, std::uint16_t language, std::u16string& name,
        std::u16string& nativeName);
    // The key of the postal-code text (with the group for layouts 2 and 3);
    // empty for a table of no known layout.
    std::vector<std::uint8_t> postalKey(const std::u16string& text, std::uint16_t group) const;
    // The entity-tree cookie of a country's or state's area, found by the
    // decimal names below the root; -1 without one or without the trees.
    std::int32_t countryCookie(std::uint16_t code) const;
    std::int32_t federalStateCookie(std::uint16_t code) const;
    // The tree record of a cookie of the newer layout (bit 0 the tree); an
    // empty reference for none.
    AreaRecord treeRecord(std::uint32_t cookie) const;
    // The named area of level 20 that holds an entity-tree area or one of its
    // ancestors, through the relations of "map.aid"; -1 for none.
    std::int32_t namedAreaOf(std::uint32_t offset) const;
    // The element's own box (its geometry's), or the zero box.
    static FloatBox elementBox(MapDatabase* database, std::uint32_t id);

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
    NameTable m_allCitiesByName;
    NameTable m_citiesByName;
    NameTable m_allCitiesByCountry;
    NameTable m_citiesByCountry;
    NameTable m_citiesByCountryState;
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
