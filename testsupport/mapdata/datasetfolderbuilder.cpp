/*
 * Collects the rows of a map folder in memory and writes them out as table, tree and text files in
 * one pass. The add methods only store; write() does the conversion, and the layout setting
 * decides which city and area files appear. Areas form a model of their own: from the parent
 * indices given to addArea(), modelTrees() derives both area trees, and write() adds the matching
 * city, cookie and id rows to those given by hand. Cookies and record positions depend on
 * everything added, so the model must be complete before they are asked for.
 */
#include "testsupport/mapdata/datasetfolderbuilder.h"

#include "mapdata/storage/housenumberindex.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <filesystem>

namespace testsupport {

namespace {

using enum FieldType;

// Integers go into a row as 64-bit values and floats as doubles; which field each one fills is
// told by the table's type list, so a row and its type list must keep the same column order.
std::int64_t i64(std::int64_t v) { return v; }
double f64(float v) { return double(v); }

// Without rows no file is written and the result is still true, unless `always` is set. A file of
// that name already in the folder is then left as it is. `keys` is the number of leading columns
// that take part in the order of the records.
bool writeTable(const std::string& folder, const char* name, const std::vector<FieldType>& types,
    std::uint32_t keys, const std::vector<std::vector<FieldInit>>& rows, bool always = false)
{
    if (rows.empty() && !always)
        return true;
    FsrWriter w(types, keys);
    for (const auto& row : rows) {
        if (!w.add(row))
            return false;
    }
    return w.write(folder + "/" + name);
}

} // namespace

void DatasetFolderBuilder::addCountry(std::uint16_t code, std::uint16_t language, const std::string& name)
{
    m_countries.emplace_back(code, language, name);
}
void DatasetFolderBuilder::addFederalState(
    std::uint16_t code, std::uint16_t language, const std::string& name)
{
    m_states.emplace_back(code, language, name);
}
void DatasetFolderBuilder::addElementType(std::int16_t code, const std::string& name)
{
    m_types.emplace_back(code, name);
}
void DatasetFolderBuilder::addPostalCode(
    std::uint16_t group, const std::string& text, std::uint32_t selector, const FloatBox& box)
{
    m_postal.push_back({ group, text, selector, box });
}
void DatasetFolderBuilder::addAreaCookies(std::uint32_t id, const std::vector<std::int32_t>& cookies)
{
    m_areaCookies.emplace_back(id, cookies);
}
void DatasetFolderBuilder::addElementPostalCodes(std::uint32_t id, const std::vector<std::string>& codes)
{
    m_plzCookies.emplace_back(id, codes);
}
void DatasetFolderBuilder::addEntryPoint(std::uint32_t id, float x, float y)
{
    m_entryPoints.emplace_back(id, x, y);
}
void DatasetFolderBuilder::addHouseNumbers(std::uint32_t id, std::uint16_t position, std::uint16_t side1,
    std::uint16_t side2, std::uint32_t number1, std::uint32_t number2, std::int8_t letter1,
    std::int8_t letter2)
{
    m_houseNumbers.push_back(
        { std::int32_t(id), position, side1, side2, number1, number2, letter1, letter2 });
}
void DatasetFolderBuilder::addCountryCookie(std::uint32_t lastId, std::uint16_t code)
{
    m_countryCookies.emplace_back(lastId, code);
}
void DatasetFolderBuilder::addGlobalPoi(std::uint16_t code, std::uint16_t subcode, const std::string& name,
    std::int32_t id, std::uint16_t language)
{
    m_pois.emplace_back(code, subcode, name, id, language);
}
void DatasetFolderBuilder::addSignpost(
    std::uint32_t id, std::uint32_t value, const std::string& code, const std::string& text)
{
    // The fixed part is 14 bytes: the id at 0, the value at 4, both low byte first, and the code
    // at 8. An id of 0x12345678 is stored as 78 56 34 12.
    std::vector<std::uint8_t> record(14, 0);
    for (int i = 0; i < 4; ++i) {
        record[i] = std::uint8_t(id >> (8 * i));
        record[4 + i] = std::uint8_t(value >> (8 * i));
    }
    // A shorter code leaves zeros behind it, a longer one is cut: six characters fill bytes 8 to
    // 13 with no terminator.
    for (std::size_t i = 0; i < code.size() && i < 6; ++i)
        record[8 + i] = std::uint8_t(code[i]);
    record.insert(record.end(), text.begin(), text.end());
    m_signposts.push_back(std::move(record));
}
void DatasetFolderBuilder::setSignpostFiles(const std::string& cookieSigns, const std::string& signEnums)
{
    m_hasSignpostFiles = true;
    m_cookieSigns = cookieSigns;
    m_signEnums = signEnums;
}
void DatasetFolderBuilder::addCity(const std::string& name, std::int32_t cookie, std::uint16_t type)
{
    m_cities.emplace_back(name, cookie, type);
}
void DatasetFolderBuilder::addCountryCity(std::uint16_t code, const std::string& name, std::uint32_t record)
{
    m_countryCities.emplace_back(code, name, record);
}
void DatasetFolderBuilder::addStateCity(std::uint16_t code, const std::string& name, std::uint32_t record)
{
    m_stateCities.emplace_back(code, name, record);
}
void DatasetFolderBuilder::addAllCity(
    const std::string& name, std::int32_t cookie, std::int32_t id, std::uint16_t type)
{
    m_allCities.emplace_back(name, cookie, id, type);
}
void DatasetFolderBuilder::addAllCountryCity(
    std::uint16_t code, const std::string& name, std::int32_t cookie, std::int32_t id, std::uint16_t type)
{
    m_allCountryCities.emplace_back(code, name, cookie, id, type);
}
void DatasetFolderBuilder::addAreaRecord(
    std::int32_t id, std::int32_t parent, const std::string& name, std::int32_t level, const FloatBox& box)
{
    m_areaRecords.push_back({ id, parent, name, level, box });
}

// The returned index is what other areas give as their parent and what the cookie methods take. A
// parent may be added after its children, since nothing is linked before modelTrees() runs. Parent
// chains must end in a negative index; a loop would keep the upward walks from ending.
std::size_t DatasetFolderBuilder::addArea(const Area& area)
{
    m_areas.push_back(area);
    return m_areas.size() - 1;
}

// Fills `trees`, which must come in empty because the record indices below count from 0. On return
// `named` holds for each area its index in the name tree, or -1 for an area without a name record.
void DatasetFolderBuilder::modelTrees(AreaTreeWriter& trees, std::vector<std::int32_t>& named) const
{
    // Entity tree: the root, then area i at index i + 1.
    AreaTreeWriter::Record root;
    // With area 0 at the top and area 1 inside it, the root lists child 1, area 0 becomes record 1
    // with child 2, and area 1 becomes record 2 with parent 1. Children are found by searching all
    // areas, as an area knows only its parent.
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        if (m_areas[i].parent < 0)
            root.children.push_back(std::int32_t(i + 1));
    }
    trees.add(AreaTreeKind::Entity, root);
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        const Area& a = m_areas[i];
        AreaTreeWriter::Record r;
        r.level = a.level;
        r.parent = a.parent < 0 ? 0 : a.parent + 1;
        r.elementId = a.elementId;
        r.box = a.box;
        r.name = a.name;
        for (std::size_t k = 0; k < m_areas.size(); ++k) {
            if (m_areas[k].parent == std::int32_t(i))
                r.children.push_back(std::int32_t(k + 1));
        }
        trees.add(AreaTreeKind::Entity, r);
    }
    // Name tree: a root, then the named areas in the order added.
    named.assign(m_areas.size(), -1);
    // All numbers are given before any record is made, because a child may come later in the list
    // than its parent or earlier. Number 0 is left for the root, and the numbers must follow the
    // order in which the second loop below adds the records.
    std::int32_t next = 1;
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        if (m_areas[i].named)
            named[i] = next++;
    }
    // No area is named, so the name tree stays without records, even without a root, and no file
    // is written for it.
    if (next == 1)
        return;
    // Finds the nearest named area above, passing over unnamed ones, or 0 for the root. If A is
    // named, B inside A is not and C inside B is, the numbers are 1, -1 and 2, and C's parent is
    // 1.
    auto namedParent = [&](std::size_t i) {
        for (std::int32_t p = m_areas[i].parent; p >= 0; p = m_areas[std::size_t(p)].parent) {
            if (named[std::size_t(p)] >= 0)
                return named[std::size_t(p)];
        }
        return 0;
    };
    AreaTreeWriter::Record nameRoot;
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        if (named[i] >= 0 && namedParent(i) == 0)
            nameRoot.children.push_back(named[i]);
    }
    trees.add(AreaTreeKind::Name, nameRoot);
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        if (named[i] < 0)
            continue;
        const Area& a = m_areas[i];
        AreaTreeWriter::Record r;
        r.level = 20;
        r.parent = namedParent(i);
        // The link is an index into the entity tree, where area i lies at i + 1; it is not the
        // area's number in the name tree.
        r.link = std::int32_t(i + 1);
        r.elementId = a.elementId;
        r.box = a.box;
        r.name = a.name;
        for (std::size_t k = 0; k < m_areas.size(); ++k) {
            if (named[k] >= 0 && namedParent(k) == named[i])
                r.children.push_back(named[k]);
        }
        trees.add(AreaTreeKind::Name, r);
    }
}

// In the old layout the cookie is the row key that write() gives the area in "EAreaI.fsr".
// Otherwise it comes from the record's offset, so the trees are built anew on each call. One more
// child of an earlier area lengthens that record by 4 bytes and can shift those behind it, so a
// cookie fetched before the last addArea() may no longer hold.
std::uint32_t DatasetFolderBuilder::areaCookie(std::size_t area) const
{
    if (m_layout == Layout::Old)
        return std::uint32_t(area + 1);
    AreaTreeWriter trees;
    std::vector<std::int32_t> named;
    modelTrees(trees, named);
    return trees.cookieOf(AreaTreeKind::Entity, area + 1);
}

std::uint32_t DatasetFolderBuilder::namedAreaCookie(std::size_t area) const
{
    AreaTreeWriter trees;
    std::vector<std::int32_t> named;
    modelTrees(trees, named);
    // The old layout has no name tree, and an unnamed area has no record in it.
    if (m_layout == Layout::Old || named[area] < 0)
        return kNoArea;
    return trees.cookieOf(AreaTreeKind::Name, std::size_t(named[area]));
}

// Walks up from the area itself to the first one of the given level and reads that area's name as
// a decimal code. Returns 0 when there is no such area, which the callers take as "no row".
std::uint16_t DatasetFolderBuilder::codeAbove(std::size_t area, std::uint32_t level) const
{
    for (std::int32_t a = std::int32_t(area); a >= 0; a = m_areas[std::size_t(a)].parent) {
        // The leading "0" keeps std::stoul from throwing on a name that does not start with a
        // digit: "49" gives 49, while "North" is read as "0North" and gives 0.
        if (m_areas[std::size_t(a)].level == level)
            return std::uint16_t(std::stoul("0" + m_areas[std::size_t(a)].name));
    }
    return 0;
}

// Stops at the first failure and returns false; files written up to then stay in the folder. The
// method is const, so rows derived from the area model go into local copies and repeated calls do
// not pile them up.
bool DatasetFolderBuilder::write(const std::string& folder) const
{
    using Rows = std::vector<std::vector<FieldInit>>;
    Rows rows;
    // Uses the shared `rows` as its work space and returns a copy, so whatever `rows` held before
    // is lost.
    auto codeNames = [&](const auto& list) {
        rows.clear();
        for (const auto& [code, language, name] : list)
            rows.push_back({ i64(code), i64(language), name });
        return rows;
    };
    if (!writeTable(folder, "Countries.fsr", { UInt16, UInt16, Text64 }, 1, codeNames(m_countries)))
        return false;

    rows.clear();
    for (const auto& [code, name] : m_types)
        rows.push_back({ i64(code), i64(0), name });
    if (!writeTable(folder, "ETypeI.fsr", { Int16, Int16, Text64 }, 1, rows))
        return false;

    rows.clear();
    std::vector<FieldType> postalTypes;
    std::uint32_t postalKeys = 1;
    for (const PostalRow& p : m_postal) {
        const std::vector<FieldInit> box
            = { f64(p.box.lowerX), f64(p.box.lowerY), f64(p.box.upperX), f64(p.box.upperY) };
        std::vector<FieldInit> row;
        // The columns grow with the layout: 0 has the text, 1 adds the box, 2 puts the group in
        // front, 3 puts the selector between text and box. The switch below must list the same
        // columns in the same order; layout 2, for example, has six and layout 3 seven.
        if (m_postalLayout >= 2)
            row.push_back(i64(p.group));
        row.push_back(p.text);
        if (m_postalLayout == 3)
            row.push_back(i64(p.selector));
        if (m_postalLayout >= 1)
            row.insert(row.end(), box.begin(), box.end());
        rows.push_back(row);
    }
    switch (m_postalLayout) {
    case 0:
        postalTypes = { Text16 };
        break;
    case 1:
        postalTypes = { Text16, Float32, Float32, Float32, Float32 };
        break;
    case 2:
        postalTypes = { UInt16, Text16, Float32, Float32, Float32, Float32 };
        // The group now leads the row, so two key columns are needed for the text to keep its part
        // in the order.
        postalKeys = 2;
        break;
    default:
        postalTypes = { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 };
        postalKeys = 2;
        break;
    }
    if (!writeTable(folder, "PLZes.fsr", postalTypes, postalKeys, rows))
        return false;

    // Per-element tables: as many columns as the widest row.
    std::size_t columns = 1;
    // Only the rows given by hand are measured. The rows added for the model carry one cookie
    // each, which the starting width of 1 already covers.
    for (const auto& [id, cookies] : m_areaCookies)
        columns = std::max(columns, cookies.size());
    // Each element listed in an area gets a row with that area's cookie. This has to use
    // areaCookie(), so that the value agrees with the area files written further down for the same
    // layout.
    std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> areaCookies = m_areaCookies;
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        for (std::uint32_t id : m_areas[i].elements)
            areaCookies.push_back({ id, { std::int32_t(areaCookie(i)) } });
    }
    rows.clear();
// GCC 12 at -O3 takes the string alternative of the moved rows' values for
// uninitialised (a known false positive of std::variant).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    for (const auto& [id, cookies] : areaCookies) {
        std::vector<FieldInit> row;
        row.reserve(cookies.size() + 1);
        // The id column is signed, so ids from 2^31 on turn negative: 0xFFFFFFFF is stored as -1.
        // The other tables keyed by element id convert in the same way.
        row.push_back(i64(std::int32_t(id)));
        for (std::int32_t c : cookies)
            row.push_back(i64(c));
        rows.push_back(std::move(row));
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // One column more than the widest row has cookies, for the id in front. Rows with fewer
    // cookies are handed over short; nothing is filled in here.
    if (!writeTable(folder, "Cookie2AreaId.fsr", std::vector<FieldType>(columns + 1, Int32), 1, rows))
        return false;

    // The width is measured afresh, or this table would inherit the number of columns of the one
    // before.
    columns = 1;
    for (const auto& [id, codes] : m_plzCookies)
        columns = std::max(columns, codes.size());
    rows.clear();
    for (const auto& [id, codes] : m_plzCookies) {
        std::vector<FieldInit> row = { i64(std::int32_t(id)) };
        row.insert(row.end(), codes.begin(), codes.end());
        rows.push_back(row);
    }
    std::vector<FieldType> plzTypes(columns + 1, Text16);
    plzTypes[0] = Int32;
    if (!writeTable(folder, "Cookie2Plz.fsr", plzTypes, 1, rows))
        return false;

    rows.clear();
    for (const auto& [id, x, y] : m_entryPoints)
        rows.push_back({ i64(std::int32_t(id)), f64(x), f64(y) });
    if (!writeTable(folder, "EntryPoints.fsr", { Int32, Float32, Float32 }, 1, rows))
        return false;

    rows.clear();
    // These values were stored in column order by addHouseNumbers(), so its initialiser and the
    // type list below must be changed together.
    for (const auto& values : m_houseNumbers)
        rows.push_back(std::vector<FieldInit>(values.begin(), values.end()));
    // The position takes part in the order, so the records of one element
    // follow each other along it.
    if (!writeTable(folder, "HouseNumbers.fsr", { Int32, UInt16, UInt16, UInt16, UInt32, UInt32, Int8, Int8 },
            2, rows))
        return false;

    rows.clear();
    for (const auto& [id, code] : m_countryCookies)
        rows.push_back({ i64(std::int32_t(id)), i64(code), i64(0) });
    if (!writeTable(folder, "Cookie2Country.fsr", { Int32, UInt16, UInt16 }, 1, rows))
        return false;

    rows.clear();
    for (const auto& [code, sub, name, id, language] : m_pois)
        rows.push_back({ i64(code), i64(sub), name, i64(id), i64(language) });
    if (!writeTable(folder, "GlobalPois.fsr", { UInt16, UInt16, Text64, Int32, UInt16 }, 2, rows))
        return false;

    if (!m_signposts.empty()) {
        FsxWriter w({ Int32, Int32, Text16, Text64 });
        // The records are passed on as raw bytes, so the type list above does not shape them;
        // their layout is fixed in addSignpost().
        for (const auto& record : m_signposts) {
            if (!w.addRaw(record))
                return false;
        }
        if (!w.write(folder + "/SignpostInfo.fsx"))
            return false;
    }
    // A flag decides, not the contents: once setSignpostFiles() has been called both files are
    // written, even if a text is empty. Creating a folder that already exists is no error.
    if (m_hasSignpostFiles) {
        std::error_code error;
        std::filesystem::create_directories(folder + "/adas", error);
        if (error
            || !writeHostFile(
                folder + "/adas/Cookie2Sign.txt", { m_cookieSigns.begin(), m_cookieSigns.end() })
            || !writeHostFile(folder + "/adas/Sign2Enum.txt", { m_signEnums.begin(), m_signEnums.end() }))
            return false;
    }
    // All three images are needed first, because a record in any one of them decides about the
    // others. Files 1 and 2 then appear together, an empty one as a single page of zeros, while
    // file 3 appears only with records of its own. Records in file 1 alone thus give "Hn1Byte.dcr"
    // and a zero page as "Hn2Byte.dcr".
    std::vector<std::uint8_t> houseNumberFiles[3];
    for (unsigned f = 1; f <= 3; ++f)
        houseNumberFiles[f - 1] = m_houseNumberIndex.bytes(f);
    if (!houseNumberFiles[0].empty() || !houseNumberFiles[1].empty() || !houseNumberFiles[2].empty()) {
        for (unsigned f = 1; f <= 3; ++f) {
            std::vector<std::uint8_t>& bytes = houseNumberFiles[f - 1];
            if (bytes.empty() && f == 3)
                continue;
            if (bytes.empty())
                bytes.assign(HouseNumberIndex::kPageSize, 0);
            if (!writeHostFile(folder + "/Hn" + std::to_string(f) + "Byte.dcr", bytes))
                return false;
        }
    }
    if (!m_typePoints.bytes().empty() && !m_typePoints.write(folder + "/ETypeP.fsr"))
        return false;

    if (m_layout == Layout::New) {
        AreaTreeWriter modelTreeWriter;
        std::vector<std::int32_t> named;
        modelTrees(modelTreeWriter, named);
        // As soon as one area has been added the model's trees are written and the trees given by
        // hand are left out; the two are not merged.
        const AreaTreeWriter& trees = m_areas.empty() ? m_trees : modelTreeWriter;

        // The model's cities follow the given rows; the other two tables
        // name each city's record as written (sorted) in "CitiesByName.fsr".
        FsrWriter byName({ Text64, Int32, UInt16 }, 1);
        for (const auto& [name, cookie, type] : m_cities) {
            if (!byName.add({ name, i64(cookie), i64(type) }))
                return false;
        }
        std::vector<std::size_t> cities;
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const Area& a = m_areas[i];
            if (a.cityType < 0)
                continue;
            // Remembers which area the k-th model city came from, since areas without a city type
            // leave gaps in the numbering.
            cities.push_back(i);
            if (!byName.add({ a.name, i64(trees.cookieOf(AreaTreeKind::Entity, i + 1)), i64(a.cityType) }))
                return false;
        }
        if (!byName.write(folder + "/CitiesByName.fsr"))
            return false;
        // Must follow the last add, as one more row could move the others in the sorted file. The
        // result is indexed by the order of adding: with two rows given by hand, the first model
        // city is entry 2.
        const std::vector<std::uint32_t> positions = byName.positions();
        std::vector<std::tuple<std::uint16_t, std::string, std::uint32_t>> countryCities = m_countryCities;
        std::vector<std::tuple<std::uint16_t, std::string, std::uint32_t>> stateCities = m_stateCities;
        for (std::size_t k = 0; k < cities.size(); ++k) {
            const std::size_t i = cities[k];
            const std::uint32_t record = positions[m_cities.size() + k];
            // The area of level 10 gives the country code and the one of level 8 the state code. A
            // city below areas named "49" and "9" on these levels gets a row in both tables; a
            // code of 0 leaves the row out. Record numbers in rows given by hand are written
            // unchanged.
            if (const std::uint16_t country = codeAbove(i, 10))
                countryCities.emplace_back(country, m_areas[i].name, record);
            if (const std::uint16_t state = codeAbove(i, 8))
                stateCities.emplace_back(state, m_areas[i].name, record);
        }
        rows.clear();
        for (const auto& [code, name, record] : countryCities)
            rows.push_back({ i64(code), name, i64(record) });
        // This table and the next are written even without rows, unlike the other optional ones.
        if (!writeTable(folder, "CitiesByCountry.fsr", { UInt16, Text64, UInt32 }, 2, rows, true))
            return false;
        rows.clear();
        for (const auto& [code, name, record] : stateCities)
            rows.push_back({ i64(code), name, i64(record) });
        if (!writeTable(
                folder, "CitiesByCountryFederalStates.fsr", { UInt16, Text64, UInt32 }, 2, rows, true))
            return false;
        if (!writeTable(folder, "FederalStates.fsr", { UInt16, UInt16, Text64 }, 1, codeNames(m_states)))
            return false;
        for (AreaTreeKind kind : { AreaTreeKind::Entity, AreaTreeKind::Name }) {
            // A tree without records has an empty image and gets no file.
            if (!trees.bytes(kind).empty()
                && !trees.write(
                    kind, folder + "/" + (kind == AreaTreeKind::Entity ? "EAreaI.tre" : "NAreaI.tre")))
                return false;
        }
        AreaIdWriter areaIds = m_areaIds;
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            // Each named area is paired by the plain offsets of its two records, not by cookies,
            // which are doubled. The pairs come after the entries given by hand.
            if (named[i] >= 0)
                areaIds.add(trees.offsetOf(AreaTreeKind::Entity, i + 1),
                    trees.offsetOf(AreaTreeKind::Name, std::size_t(named[i])), 0);
        }
        if (!areaIds.bytes().empty() && !areaIds.write(folder + "/map.aid"))
            return false;
    } else {
        // Row keys start at 1, which leaves 0 free for "no parent". They must stay equal to what
        // areaCookie() returns in this layout, as "Cookie2AreaId.fsr" refers to them.
        auto key = [](std::size_t i) { return i64(std::int64_t(i + 1)); };
        rows.clear();
        for (const auto& [name, cookie, id, type] : m_allCities)
            rows.push_back({ name, i64(cookie), i64(id), i64(type) });
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const Area& a = m_areas[i];
            if (a.cityType >= 0)
                rows.push_back({ a.name, key(i), i64(std::int32_t(a.elementId)), i64(a.cityType) });
        }
        if (!writeTable(folder, "AllCitiesByName.fsr", { Text64, Int32, Int32, UInt16 }, 1, rows))
            return false;
        rows.clear();
        for (const auto& [code, name, cookie, id, type] : m_allCountryCities)
            rows.push_back({ i64(code), name, i64(cookie), i64(id), i64(type) });
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const Area& a = m_areas[i];
            // Cities with no usable code at level 10 are left out here but still stand in
            // "AllCitiesByName.fsr".
            if (a.cityType >= 0 && codeAbove(i, 10))
                rows.push_back({ i64(codeAbove(i, 10)), a.name, key(i), i64(std::int32_t(a.elementId)),
                    i64(a.cityType) });
        }
        if (!writeTable(folder, "AllCitiesByCountry.fsr", { UInt16, Text64, Int32, Int32, UInt16 }, 2, rows))
            return false;
        rows.clear();
        const bool withLevels = m_areaIndexLayout != 0;
        // Layout 0 has three columns, any other value eight, with level and box added. The choice
        // of areaTypes below rests on the same flag, so that rows and types agree.
        auto areaRow = [&](std::int64_t id, std::int64_t parent, const std::string& name, std::int64_t level,
                           const FloatBox& box) {
            std::vector<FieldInit> row = { i64(id), i64(parent), name };
            if (withLevels) {
                row.insert(row.end(),
                    { i64(level), f64(box.lowerX), f64(box.lowerY), f64(box.upperX), f64(box.upperY) });
            }
            rows.push_back(std::move(row));
        };
        // The model's rows take the ids 1 to m_areas.size(); ids given by hand are not compared
        // with them.
        for (const AreaRow& a : m_areaRecords)
            areaRow(a.id, a.parent, a.name, a.level, a.box);
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const Area& a = m_areas[i];
            areaRow(key(i), a.parent < 0 ? 0 : key(std::size_t(a.parent)), a.name, a.level, a.box);
        }
        const std::vector<FieldType> areaTypes = withLevels
            ? std::vector<FieldType> { Int32, Int32, Text64, Int32, Float32, Float32, Float32, Float32 }
            : std::vector<FieldType> { Int32, Int32, Text64 };
        if (!writeTable(folder, "EAreaI.fsr", areaTypes, 1, rows))
            return false;
        // Lists for each area the keys of those directly inside it. If areas 1 and 2 have parent
        // 0, the entry is key 1 with the values 2 and 3. Areas without children get no entry, and
        // top-level areas appear in no list, since their parent is negative.
        PointListWriter areaPoints = m_areaPoints;
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            std::vector<std::uint32_t> inside;
            for (std::size_t k = 0; k < m_areas.size(); ++k) {
                if (m_areas[k].parent == std::int32_t(i))
                    inside.push_back(std::uint32_t(k + 1));
            }
            if (!inside.empty())
                areaPoints.add(std::uint32_t(i + 1), inside);
        }
        if (!areaPoints.bytes().empty() && !areaPoints.write(folder + "/EAreaP.fsr"))
            return false;
    }
    return true;
}

// Writes the folder first and then packs it. The staging folder is neither emptied before nor
// removed afterwards, so it should start out empty: optional files from an earlier run would
// otherwise still lie in it.
bool DatasetFolderBuilder::writeContainer(
    const std::string& stagingFolder, const std::string& containerPath) const
{
    std::error_code error;
    std::filesystem::create_directories(stagingFolder, error);
    if (error || !write(stagingFolder))
        return false;
    SfsWriter sfs;
    return sfs.addFolder(stagingFolder) && sfs.write(containerPath);
}

} // namespace testsupport
