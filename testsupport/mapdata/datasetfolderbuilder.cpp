#include "testsupport/mapdata/datasetfolderbuilder.h"

#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <filesystem>

namespace testsupport {

namespace {

using enum FieldType;

std::int64_t i64(std::int64_t v) { return v; }
double f64(float v) { return double(v); }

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
    std::vector<std::uint8_t> record(14, 0);
    for (int i = 0; i < 4; ++i) {
        record[i] = std::uint8_t(id >> (8 * i));
        record[4 + i] = std::uint8_t(value >> (8 * i));
    }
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

bool DatasetFolderBuilder::write(const std::string& folder) const
{
    using Rows = std::vector<std::vector<FieldInit>>;
    Rows rows;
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
    for (const auto& [id, cookies] : m_areaCookies)
        columns = std::max(columns, cookies.size());
    rows.clear();
// GCC 12 at -O3 takes the string alternative of the moved rows' values for
// uninitialised (a known false positive of std::variant).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    for (const auto& [id, cookies] : m_areaCookies) {
        std::vector<FieldInit> row;
        row.reserve(cookies.size() + 1);
        row.push_back(i64(std::int32_t(id)));
        for (std::int32_t c : cookies)
            row.push_back(i64(c));
        rows.push_back(std::move(row));
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    if (!writeTable(folder, "Cookie2AreaId.fsr", std::vector<FieldType>(columns + 1, Int32), 1, rows))
        return false;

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
        for (const auto& record : m_signposts) {
            if (!w.addRaw(record))
                return false;
        }
        if (!w.write(folder + "/SignpostInfo.fsx"))
            return false;
    }
    if (m_hasSignpostFiles) {
        std::error_code error;
        std::filesystem::create_directories(folder + "/adas", error);
        if (error
            || !writeHostFile(
                folder + "/adas/Cookie2Sign.txt", { m_cookieSigns.begin(), m_cookieSigns.end() })
            || !writeHostFile(folder + "/adas/Sign2Enum.txt", { m_signEnums.begin(), m_signEnums.end() }))
            return false;
    }
    if (!m_typePoints.bytes().empty() && !m_typePoints.write(folder + "/ETypeP.fsr"))
        return false;

    if (m_layout == Layout::New) {
        rows.clear();
        for (const auto& [name, cookie, type] : m_cities)
            rows.push_back({ name, i64(cookie), i64(type) });
        if (!writeTable(folder, "CitiesByName.fsr", { Text64, Int32, UInt16 }, 1, rows, true))
            return false;
        rows.clear();
        for (const auto& [code, name, record] : m_countryCities)
            rows.push_back({ i64(code), name, i64(record) });
        if (!writeTable(folder, "CitiesByCountry.fsr", { UInt16, Text64, UInt32 }, 2, rows, true))
            return false;
        rows.clear();
        for (const auto& [code, name, record] : m_stateCities)
            rows.push_back({ i64(code), name, i64(record) });
        if (!writeTable(
                folder, "CitiesByCountryFederalStates.fsr", { UInt16, Text64, UInt32 }, 2, rows, true))
            return false;
        if (!writeTable(folder, "FederalStates.fsr", { UInt16, UInt16, Text64 }, 1, codeNames(m_states)))
            return false;
        for (AreaTreeKind kind : { AreaTreeKind::Entity, AreaTreeKind::Name }) {
            if (!m_trees.bytes(kind).empty()
                && !m_trees.write(
                    kind, folder + "/" + (kind == AreaTreeKind::Entity ? "EAreaI.tre" : "NAreaI.tre")))
                return false;
        }
        if (!m_areaIds.bytes().empty() && !m_areaIds.write(folder + "/map.aid"))
            return false;
    } else {
        rows.clear();
        for (const auto& [name, cookie, id, type] : m_allCities)
            rows.push_back({ name, i64(cookie), i64(id), i64(type) });
        if (!writeTable(folder, "AllCitiesByName.fsr", { Text64, Int32, Int32, UInt16 }, 1, rows))
            return false;
        rows.clear();
        for (const auto& [code, name, cookie, id, type] : m_allCountryCities)
            rows.push_back({ i64(code), name, i64(cookie), i64(id), i64(type) });
        if (!writeTable(folder, "AllCitiesByCountry.fsr", { UInt16, Text64, Int32, Int32, UInt16 }, 2, rows))
            return false;
        rows.clear();
        for (const AreaRow& a : m_areaRecords)
            rows.push_back({ i64(a.id), i64(a.parent), a.name, i64(a.level), f64(a.box.lowerX),
                f64(a.box.lowerY), f64(a.box.upperX), f64(a.box.upperY) });
        if (!writeTable(folder, "EAreaI.fsr",
                { Int32, Int32, Text64, Int32, Float32, Float32, Float32, Float32 }, 1, rows))
            return false;
        if (!m_areaPoints.bytes().empty() && !m_areaPoints.write(folder + "/EAreaP.fsr"))
            return false;
    }
    return true;
}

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
