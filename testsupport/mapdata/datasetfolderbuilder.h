// Writes a map folder's dataset tables from rows given by the test, in the
// newer layout (city tables by name, country and state, the area trees and
// "map.aid") or the older one ("EAreaI.fsr", "EAreaP.fsr", "AllCitiesBy*.fsr"),
// with the column meanings of docs/formats.md. Every table is sorted in its
// collation by the table writers. A table is written when it has rows; in the
// newer layout the three city tables are always written.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "testsupport/mapdata/areafilewriters.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

class DatasetFolderBuilder {
public:
    enum class Layout { New, Old };

    explicit DatasetFolderBuilder(Layout layout = Layout::New)
        : m_layout(layout)
    {
    }

    // "Countries.fsr" and "FederalStates.fsr": a name in a language (100 and
    // up: the native name, in language - 100).
    void addCountry(std::uint16_t code, std::uint16_t language, const std::string& name);
    void addFederalState(std::uint16_t code, std::uint16_t language, const std::string& name);
    // "ETypeI.fsr".
    void addElementType(std::int16_t code, const std::string& name);
    // "PLZes.fsr" in layout 0 to 3 (default 3); each layout keeps the fields it has.
    void setPostalLayout(std::uint32_t layout) { m_postalLayout = layout; }
    void addPostalCode(
        std::uint16_t group, const std::string& text, std::uint32_t selector, const FloatBox& box);
    // Per element: "Cookie2AreaId.fsr" (a cookie per column), "Cookie2Plz.fsr"
    // (a postal code per column), "EntryPoints.fsr", "HouseNumbers.fsr".
    void addAreaCookies(std::uint32_t id, const std::vector<std::int32_t>& cookies);
    void addElementPostalCodes(std::uint32_t id, const std::vector<std::string>& codes);
    void addEntryPoint(std::uint32_t id, float x, float y);
    void addHouseNumbers(std::uint32_t id, std::uint16_t position, std::uint16_t side1, std::uint16_t side2,
        std::uint32_t number1, std::uint32_t number2, std::int8_t letter1 = 0, std::int8_t letter2 = 0);
    // "Cookie2Country.fsr": the last id of a run of elements of one country.
    void addCountryCookie(std::uint32_t lastId, std::uint16_t code);
    // "GlobalPois.fsr".
    void addGlobalPoi(std::uint16_t code, std::uint16_t subcode, const std::string& name, std::int32_t id,
        std::uint16_t language);
    // "SignpostInfo.fsx" (code: up to 6 bytes).
    void addSignpost(std::uint32_t id, std::uint32_t value, const std::string& code, const std::string& text);
    // The text files of the folder "adas".
    void setSignpostFiles(const std::string& cookieSigns, const std::string& signEnums);

    // City tables, rows taken as given. Newer layout: "CitiesByName.fsr",
    // "CitiesByCountry.fsr" and "CitiesByCountryFederalStates.fsr" (the last
    // two name a record of the first); older layout: "AllCitiesByName.fsr"
    // and "AllCitiesByCountry.fsr".
    void addCity(const std::string& name, std::int32_t cookie, std::uint16_t type);
    void addCountryCity(std::uint16_t code, const std::string& name, std::uint32_t record);
    void addStateCity(std::uint16_t code, const std::string& name, std::uint32_t record);
    void addAllCity(const std::string& name, std::int32_t cookie, std::int32_t id, std::uint16_t type);
    void addAllCountryCity(std::uint16_t code, const std::string& name, std::int32_t cookie, std::int32_t id,
        std::uint16_t type);

    // Area data, taken as given: the trees and "map.aid" (newer layout), the
    // records of "EAreaI.fsr" (layout 1) and the lists of "EAreaP.fsr"
    // (older layout), "ETypeP.fsr" (both).
    AreaTreeWriter& areaTrees() { return m_trees; }
    AreaIdWriter& areaIds() { return m_areaIds; }
    // The house-number index ("Hn1Byte.dcr" to "Hn3Byte.dcr"), written when it
    // has records; files 1 and 2 always then (the reader needs both), a file
    // without records as one empty page.
    HouseNumberIndexWriter& houseNumberIndex() { return m_houseNumberIndex; }
    void addAreaRecord(std::int32_t id, std::int32_t parent, const std::string& name, std::int32_t level,
        const FloatBox& box);
    PointListWriter& areaPoints() { return m_areaPoints; }
    PointListWriter& typePoints() { return m_typePoints; }

    // The area model, written consistently into either layout together with
    // the rows above. Newer layout: the entity tree (a root, then every area
    // in the order added, below its parent), for each `named` area a record
    // of level 20 in the name tree (below a root and the nearest named
    // enclosing area) linked to it, with a "map.aid" record (area, named
    // area, kind 0); the cities in "CitiesByName.fsr" and, by the country
    // (and state) they lie in, in the two other city tables, which name the
    // written record of "CitiesByName.fsr". Older layout: "EAreaI.fsr" with
    // the keys 1, 2, ... in the order added (layout 0 or 1), "EAreaP.fsr"
    // listing the areas directly inside each area, "AllCitiesBy*.fsr". Both:
    // column 0 of "Cookie2AreaId.fsr" names the area of each of its elements.
    struct Area {
        std::uint32_t level = 0; // 10 a country, 8 a federal state, else a city or district
        std::string name; // a country's or state's code in decimal (a state's full 16-bit code)
        std::int32_t parent = -1; // the number of the enclosing area; -1: none (below the root)
        std::uint32_t elementId = 0;
        FloatBox box {};
        bool named = false;
        std::int32_t cityType = -1; // a city of this type in the city tables; -1: no city
        std::vector<std::uint32_t> elements; // the elements lying in the area
    };
    // Returns the area's number.
    std::size_t addArea(const Area& area);
    // The area's cookie in the folder's layout (entity tree, or key), and the
    // cookie of its named area (kNoArea when it has none); final once every
    // area is added.
    std::uint32_t areaCookie(std::size_t area) const;
    std::uint32_t namedAreaCookie(std::size_t area) const;
    // "EAreaI.fsr" of the older layout in layout 0 (id, parent, name) or 1.
    void setAreaIndexLayout(std::uint32_t layout) { m_areaIndexLayout = layout; }

    // Writes the files into an existing host folder; false on a write error
    // or a row that does not fit its table.
    bool write(const std::string& hostFolder) const;
    // Writes the files into `stagingFolder` and packs them into one container
    // at `containerPath`.
    bool writeContainer(const std::string& stagingFolder, const std::string& containerPath) const;

private:
    // The model's trees; `named` receives each area's name-tree index (-1: none).
    void modelTrees(AreaTreeWriter& trees, std::vector<std::int32_t>& named) const;
    // The code of the nearest enclosing area (the area itself included) of a level; 0 for none.
    std::uint16_t codeAbove(std::size_t area, std::uint32_t level) const;

    Layout m_layout;
    std::vector<Area> m_areas;
    std::uint32_t m_areaIndexLayout = 1;
    std::uint32_t m_postalLayout = 3;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> m_countries, m_states;
    std::vector<std::pair<std::int16_t, std::string>> m_types;
    struct PostalRow {
        std::uint16_t group;
        std::string text;
        std::uint32_t selector;
        FloatBox box;
    };
    std::vector<PostalRow> m_postal;
    std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> m_areaCookies;
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> m_plzCookies;
    std::vector<std::tuple<std::uint32_t, float, float>> m_entryPoints;
    std::vector<std::vector<std::int64_t>> m_houseNumbers;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> m_countryCookies;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string, std::int32_t, std::uint16_t>> m_pois;
    std::vector<std::vector<std::uint8_t>> m_signposts;
    bool m_hasSignpostFiles = false;
    std::string m_cookieSigns, m_signEnums;
    std::vector<std::tuple<std::string, std::int32_t, std::uint16_t>> m_cities;
    std::vector<std::tuple<std::uint16_t, std::string, std::uint32_t>> m_countryCities, m_stateCities;
    std::vector<std::tuple<std::string, std::int32_t, std::int32_t, std::uint16_t>> m_allCities;
    std::vector<std::tuple<std::uint16_t, std::string, std::int32_t, std::int32_t, std::uint16_t>>
        m_allCountryCities;
    struct AreaRow {
        std::int32_t id, parent;
        std::string name;
        std::int32_t level;
        FloatBox box;
    };
    std::vector<AreaRow> m_areaRecords;
    AreaTreeWriter m_trees;
    AreaIdWriter m_areaIds;
    HouseNumberIndexWriter m_houseNumberIndex;
    PointListWriter m_areaPoints;
    PointListWriter m_typePoints;
};

} // namespace testsupport
