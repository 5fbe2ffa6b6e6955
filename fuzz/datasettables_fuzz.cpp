// Dataset tables: the first input byte chooses which table of a map folder
// the rest becomes (a .fsr of the folder, "SignpostInfo.fsx" or "ADAS.fsx"); the
// folder's other tables are absent. Opens the tables and runs every lookup
// over ids and stored words taken from the records and a few fixed ones.
#include "fuzz/fuzzroot.h"

#include "mapdata/storage/datasettables.h"

#include <array>
#include <filesystem>
#include <vector>

namespace {

constexpr DatasetTable kTables[] = {
    DatasetTable::AreaCookies,
    DatasetTable::PlzCookies,
    DatasetTable::TypeIndex,
    DatasetTable::EntryPoints,
    DatasetTable::HouseNumbers,
    DatasetTable::Countries,
    DatasetTable::PostalCodes,
    DatasetTable::CountryCookies,
    DatasetTable::GlobalPois,
};

void query(DatasetTables& t, std::uint32_t id)
{
    for (std::uint32_t word : { 0u, 4u, 0xFCu, 0x100u, 0x3F00u, 0xFFFFFFFFu }) {
        static_cast<void>(t.areaCookieOf(id, word));
        std::u16string text;
        static_cast<void>(t.postalCodeOf(id, word, text));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    static_cast<void>(t.entryPointsOf(id, points));
    HouseNumberInfo info;
    static_cast<void>(t.houseNumbersOf(id, info));
    static_cast<void>(t.countryCodeOf(id));
    std::vector<SignpostEntry> signs;
    static_cast<void>(t.signpostsOf(id, signs));
    static_cast<void>(t.typeName(std::uint16_t(id)));
    std::set<std::int16_t> subcodes;
    static_cast<void>(t.poiSubcodes(std::int16_t(id), subcodes));
    FsxCursor adas;
    std::set<std::int32_t> signCodes;
    static_cast<void>(t.adasOf(id, adas, signCodes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t choice = data[0] % (std::size(kTables) + 2);
    const std::u16string name = choice < std::size(kTables)
        ? std::u16string(datasetTableSchema(kTables[choice]).fileName)
        : std::u16string(choice == std::size(kTables) ? u"SignpostInfo.fsx" : u"ADAS.fsx");
    // The table of the previous input goes, so the folder holds one table.
    static std::u16string last;
    if (!last.empty()) {
        std::error_code ignored;
        std::filesystem::remove(fuzz::hostPath(last), ignored);
    }
    const std::u16string folder = u"\\ds";
    last = folder + u"\\" + name;
    if (!fuzz::writeDeviceFile(last, data + 1, size - 1))
        return 0;

    DatasetTables tables(BlockCache::create(64));
    tables.open(folder + u"\\map", true);
    std::vector<std::uint32_t> ids = { 0, 1, 0x7FFFFFFF, 0xFFFFFFFF };
    for (const FsrTable* t : { &tables.areaCookies(), &tables.plzCookies(), &tables.entryPoints(),
             &tables.houseNumbers(), &tables.countryCookies(), &tables.typeIndex() }) {
        std::uint32_t n = 0;
        for (FsrCursor c = t->recordAt(0); c.valid() && n < 64; c.next(), ++n) {
            std::array<std::uint8_t, 4> k {};
            for (std::uint32_t i = 0; i < 4 && i < c.record().size; ++i)
                k[i] = c.record().data[i];
            ids.push_back(std::uint32_t(k[0]) | std::uint32_t(k[1]) << 8 | std::uint32_t(k[2]) << 16
                | std::uint32_t(k[3]) << 24);
        }
    }
    for (std::uint32_t id : ids)
        query(tables, id);
    static_cast<void>(tables.maxAreaCookie());
    if (ElementTypeListPtr list = tables.listElementTypes()) {
        std::uint32_t n = 0;
        for (bool more = list->isValid(); more && n < 100000; more = list->next(), ++n)
            static_cast<void>(list->current());
    }
    for (std::uint16_t code : { 0, 1, 0x101 }) {
        static_cast<void>(tables.queryCountries(nullptr, code));
        static_cast<void>(tables.queryFederalStates(nullptr, code, 0));
    }
    for (const char16_t* text : { u"", u"1", u"3000" }) {
        if (PostalCodeCursorPtr cursor = tables.postalCodeCursor(text, 1)) {
            std::uint32_t n = 0;
            for (bool more = cursor->isValid(); more && n < 100000; more = cursor->next(), ++n)
                static_cast<void>(cursor->current());
        }
        for (std::uint32_t selector : { 0xFFFFFFFFu, 7u })
            static_cast<void>(tables.postalAreaBox(text, 1, selector));
    }
    tables.close();
    return 0;
}
