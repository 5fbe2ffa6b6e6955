/*
 * Decides which column types each .fsr table may have and checks them when a table is opened. The
 * type arrays become layouts, the layouts are grouped per table, and kSchemas ties each group to a
 * file name at the index of its DatasetTable value. openDatasetTable takes that row, opens the
 * file with the chosen opener and tries the layouts in order until one equals the file's columns.
 * The data is constant, so calls share no changing state here.
 */
#include "mapdata/storage/tableopeners.h"

namespace {

using enum FieldType;

constexpr FieldType kTypeIndex[] = { Int16, Int16, Text64 };
constexpr FieldType kEntryPoints[] = { Int32, Float32, Float32 };
constexpr FieldType kHouseNumbers[] = { Int32, UInt16, UInt16, UInt16, UInt32, UInt32, Int8, Int8 };
constexpr FieldType kCodeNames[] = { UInt16, UInt16, Text64 };
constexpr FieldType kCountryCookies[] = { Int32, UInt16, UInt16 };
constexpr FieldType kGlobalPois[] = { UInt16, UInt16, Text64, Int32, UInt16 };
constexpr FieldType kCitiesByName[] = { Text64, Int32, UInt16 };
constexpr FieldType kCitiesByCountry[] = { UInt16, Text64, UInt32 };
constexpr FieldType kAllCitiesByName[] = { Text64, Int32, Int32, UInt16 };
constexpr FieldType kAllCitiesByCountry[] = { UInt16, Text64, Int32, Int32, UInt16 };
constexpr FieldType kAreaIndex0[] = { Int32, Int32, Text64 };
constexpr FieldType kAreaIndex1[] = { Int32, Int32, Text64, Int32, Float32, Float32, Float32, Float32 };
constexpr FieldType kPostalCodes0[] = { Text16 };
constexpr FieldType kPostalCodes1[] = { Text16, Float32, Float32, Float32, Float32 };
constexpr FieldType kPostalCodes2[] = { UInt16, Text16, Float32, Float32, Float32, Float32 };
constexpr FieldType kPostalCodes3[] = { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 };

// Deduces N from the array, so the count always agrees with the types. The layout only points at
// the array, which therefore needs static storage.
template <std::size_t N> constexpr TableLayout layout(const FieldType (&types)[N]) { return { types, N }; }

constexpr TableLayout kTypeIndexLayouts[] = { layout(kTypeIndex) };
constexpr TableLayout kEntryPointsLayouts[] = { layout(kEntryPoints) };
constexpr TableLayout kHouseNumbersLayouts[] = { layout(kHouseNumbers) };
// Used by both Countries.fsr and FederalStates.fsr, so a change here alters what both accept.
constexpr TableLayout kCodeNamesLayouts[] = { layout(kCodeNames) };
constexpr TableLayout kCountryCookiesLayouts[] = { layout(kCountryCookies) };
constexpr TableLayout kGlobalPoisLayouts[] = { layout(kGlobalPois) };
constexpr TableLayout kCitiesByNameLayouts[] = { layout(kCitiesByName) };
constexpr TableLayout kCitiesByCountryLayouts[] = { layout(kCitiesByCountry) };
constexpr TableLayout kAllCitiesByNameLayouts[] = { layout(kAllCitiesByName) };
constexpr TableLayout kAllCitiesByCountryLayouts[] = { layout(kAllCitiesByCountry) };
// The position in this array is the layout number callers receive, so a new layout belongs at the
// end: an eight-column EAreaI.fsr reports 1.
constexpr TableLayout kAreaIndexLayouts[] = { layout(kAreaIndex0), layout(kAreaIndex1) };
constexpr TableLayout kPostalCodesLayouts[]
    = { layout(kPostalCodes0), layout(kPostalCodes1), layout(kPostalCodes2), layout(kPostalCodes3) };

// In the order of DatasetTable.
constexpr DatasetTableSchema kSchemas[kDatasetTableCount] = {
    { u"ETypeI.fsr", kTypeIndexLayouts },
    { u"EntryPoints.fsr", kEntryPointsLayouts },
    { u"HouseNumbers.fsr", kHouseNumbersLayouts },
    { u"Countries.fsr", kCodeNamesLayouts },
    { u"FederalStates.fsr", kCodeNamesLayouts },
    { u"Cookie2Country.fsr", kCountryCookiesLayouts },
    { u"GlobalPois.fsr", kGlobalPoisLayouts },
    { u"CitiesByName.fsr", kCitiesByNameLayouts },
    { u"CitiesByCountry.fsr", kCitiesByCountryLayouts },
    { u"CitiesByCountryFederalStates.fsr", kCitiesByCountryLayouts },
    { u"AllCitiesByName.fsr", kAllCitiesByNameLayouts },
    { u"AllCitiesByCountry.fsr", kAllCitiesByCountryLayouts },
    { u"EAreaI.fsr", kAreaIndexLayouts },
    { u"PLZes.fsr", kPostalCodesLayouts },
    { u"Cookie2AreaId.fsr", {} },
    { u"Cookie2Plz.fsr", {} },
};

} // namespace

// The value indexes kSchemas unchecked, so it must be one of the sixteen enumerators.
const DatasetTableSchema& datasetTableSchema(DatasetTable table) { return kSchemas[std::size_t(table)]; }

bool openDatasetTable(
    DatasetTable which, FsrTable& table, const WCHAR* path, TableOpener opener, std::uint32_t& layout)
{
    const DatasetTableSchema& schema = datasetTableSchema(which);
    // Presets the answer for "no match", which both failing returns leave in place: 4 for
    // PLZes.fsr with its layouts 0 to 3.
    layout = std::uint32_t(schema.layouts.size());
    // Either opener first closes what the table held, so after a failed open the table is closed
    // and not still on its old file.
    const bool opened = opener == TableOpener::Cached ? table.openCached(path) : table.openMapped(path);
    if (!opened)
        return false;
    if (schema.layouts.empty()) {
        layout = 0;
        return true;
    }
    for (std::uint32_t i = 0; i < schema.layouts.size(); ++i) {
        // Count and types must both agree. The layouts of one table differ in length, so at most
        // one can match.
        if (table.matchesSchema(schema.layouts[i].types, schema.layouts[i].count)) {
            layout = i;
            return true;
        }
    }
    // Refused, but left open: a map with an extended table may still be read.
    return false;
}

bool openDatasetTable(DatasetTable which, FsrTable& table, const WCHAR* path, TableOpener opener)
{
    std::uint32_t layout = 0;
    return openDatasetTable(which, table, path, opener, layout);
}
