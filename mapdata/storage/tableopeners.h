// The openers of a map's dataset tables: each opens its .fsr file
// (memory-mapped or through the mounted containers) and checks the column
// types against the layouts the program reads. A table whose columns match no
// layout is reported as refused but stays open; its readers bound every
// field they read by the record size.
#pragma once

#include "mapdata/tables/fsrtable.h"
#include "mapdata/tables/gentable.h"

#include <cstdint>
#include <span>

enum class DatasetTable {
    TypeIndex, // "ETypeI.fsr"
    EntryPoints,
    HouseNumbers,
    Countries,
    FederalStates,
    CountryCookies, // "Cookie2Country.fsr"
    GlobalPois,
    CitiesByName,
    CitiesByCountry,
    CitiesByCountryState, // "CitiesByCountryFederalStates.fsr"
    AllCitiesByName,
    AllCitiesByCountry,
    AreaIndex, // "EAreaI.fsr"
    PostalCodes, // "PLZes.fsr"
    AreaCookies, // "Cookie2AreaId.fsr"
    PlzCookies, // "Cookie2Plz.fsr"
};

inline constexpr std::uint32_t kDatasetTableCount = 16;

struct TableLayout {
    const FieldType* types;
    std::uint32_t count;
};

struct DatasetTableSchema {
    const WCHAR* fileName;
    // The accepted layouts, numbered from 0; none at all: any columns do.
    std::span<const TableLayout> layouts;
};

const DatasetTableSchema& datasetTableSchema(DatasetTable table);

// Opens `path` into `table` and checks its columns. True when the file opened
// and its columns match an accepted layout (or the table takes any). `layout`
// receives the number of the matching layout, or the number after the last
// accepted one when none matches or the file did not open.
[[nodiscard]] bool openDatasetTable(
    DatasetTable which, FsrTable& table, const WCHAR* path, TableOpener opener, std::uint32_t& layout);
[[nodiscard]] bool openDatasetTable(
    DatasetTable which, FsrTable& table, const WCHAR* path, TableOpener opener);
