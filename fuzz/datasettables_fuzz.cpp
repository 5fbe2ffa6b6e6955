// Dataset tables: the first input byte chooses which table of a map folder
// the rest becomes (a .fsr of the folder, "SignpostInfo.fsx", "ADAS.fsx", a
// city table, an area tree or "EAreaI.fsr"); the folder's other tables are
// absent, except a small fixed "CitiesByName.fsr" beside the tables that need
// it to open. Opens the tables and runs every lookup over ids and stored
// words taken from the records and a few fixed ones, and the area and city
// queries over cookies taken from the tree records.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/citysearch.h"
#include "mapdata/engine/datasettables.h"
#include "testsupport/mapdata/fsrwriter.h"

#include <array>
#include <filesystem>
#include <vector>

namespace {

// The position in this list is the choice number, and the list's length places the choices after
// it. Adding or moving an entry therefore changes which table an existing input stands for.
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

// Runs the lookups keyed by an id and drops their answers; only a crash or a sanitizer report
// matters. typeName and poiSubcodes take just the low 16 bits, so 0x10001 asks them for 1.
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

// The further choices: a file, and whether the fixed city table goes beside it.
struct AreaChoice {
    const char16_t* name;
    bool withCities;
};
// The first entry needs no fixed city table: the input is written to that same path.
constexpr AreaChoice kAreaFiles[] = {
    { u"CitiesByName.fsr", false },
    { u"CitiesByCountry.fsr", true },
    { u"CitiesByCountryFederalStates.fsr", true },
    { u"EAreaI.tre", true },
    { u"NAreaI.tre", true },
    { u"EAreaI.fsr", false },
    { u"AllCitiesByName.fsr", false },
    { u"AllCitiesByCountry.fsr", false },
};

// Reads a result list to its end. A null iterator, or one that starts out invalid, gives no reads,
// and the cap bounds the time a damaged table can take.
void iterate(const TableResultIteratorPtr& it)
{
    std::uint32_t n = 0;
    for (bool more = it && it->isValid(); more && n < 1000; more = it->next(), ++n) {
        TableResult result;
        it->current(result);
    }
}

// Needs the tables opened by the caller. Gathers cookies first, fixed ones and ones built from
// tree children, then runs the area queries on each and finally the country and city searches.
void areas(DatasetTables& t)
{
    std::vector<std::uint32_t> cookies = { 0, 1, 2, 3, 0x40, 0x41, 0xFFFFFFFE, 0xFFFFFFFF };
    // Offsets are tried blindly; where no record exists, the loops below end before a child is
    // read. Children are doubled, with 1 added for the name tree, so the low bit tells the trees
    // apart: child 32 gives 0x40 in the entity tree and 0x41 in the name tree. At most 16 children
    // are taken per record.
    for (std::uint32_t offset : { 0u, 30u, 60u }) {
        const AreaRecord r = t.areaTree().recordAt(offset);
        for (std::uint32_t i = 0; r.exists() && i < r.childCount() && i < 16; ++i)
            cookies.push_back(r.child(i) * 2);
        const AreaRecord n = t.nameAreaTree().recordAt(offset);
        for (std::uint32_t i = 0; n.exists() && i < n.childCount() && i < 16; ++i)
            cookies.push_back(n.child(i) * 2 + 1);
    }
    for (std::uint32_t cookie : cookies) {
        static_cast<void>(t.areaName(cookie));
        static_cast<void>(t.areaBox(cookie));
        static_cast<void>(t.areaLevel(cookie));
        for (std::uint32_t level : { 8u, 10u, 20u })
            static_cast<void>(t.parentArea(cookie, level));
        std::vector<std::uint32_t> ids;
        static_cast<void>(t.areaElementIds(cookie, ids));
        static_cast<void>(t.federalStateCodeOf(cookie));
        iterate(t.citiesOfArea(nullptr, cookie));
    }
    for (std::uint16_t code : { 0, 1, 2, 0x101 })
        static_cast<void>(t.countryBox(code));
    // The fixed city table holds the names "A" and "B", so these prefixes have something to match
    // when it is present; the empty prefix sets no limit on the name.
    for (const char16_t* prefix : { u"", u"A", u"B" }) {
        for (bool alternatives : { false, true }) {
            iterate(t.searchCities(nullptr, prefix, 0, 0, alternatives));
            iterate(t.searchCities(nullptr, prefix, 1, 0, alternatives));
            iterate(t.searchCities(nullptr, prefix, 1, 0x101, alternatives));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no choice to make. An input of one byte goes on and gives an
    // empty table file.
    if (size < 1)
        return 0;
    // Nine tables, two .fsx files and eight area files make 19 choices. Byte 200 gives 10,
    // "ADAS.fsx"; byte 13 gives 13, which is area file 2, "CitiesByCountryFederalStates.fsr".
    const std::size_t choice = data[0] % (std::size(kTables) + 2 + std::size(kAreaFiles));
    // Wraps to a huge number when the choice lies below the area files, so it may be used as an
    // index only where areaFile is true.
    const std::size_t areaChoice = choice - std::size(kTables) - 2;
    const bool areaFile = choice >= std::size(kTables) + 2;
    const std::u16string name = choice < std::size(kTables)
        ? std::u16string(datasetTableSchema(kTables[choice]).fileName)
        : !areaFile ? std::u16string(choice == std::size(kTables) ? u"SignpostInfo.fsx" : u"ADAS.fsx")
                    : std::u16string(kAreaFiles[areaChoice].name);
    // The files of the previous input go, so the folder holds one table.
    static std::vector<std::u16string> last;
    // The list outlives the call, since a file left by one input would otherwise be opened with
    // the next and make results depend on the order of inputs. The error code form keeps a failed
    // removal from throwing.
    for (const std::u16string& file : last) {
        std::error_code ignored;
        std::filesystem::remove(fuzz::hostPath(file), ignored);
    }
    last.clear();
    const std::u16string folder = u"\\ds";
    if (areaFile && kAreaFiles[areaChoice].withCities) {
        testsupport::FsrWriter cities({ FieldType::Text64, FieldType::Int32, FieldType::UInt16 }, 1);
        static_cast<void>(cities.add({ std::string("A"), std::int64_t(2), std::int64_t(1) }));
        static_cast<void>(cities.add({ std::string("B"), std::int64_t(3), std::int64_t(200) }));
        const std::vector<std::uint8_t> bytes = cities.bytes();
        last.push_back(folder + u"\\CitiesByName.fsr");
        fuzz::putDeviceFile(last.back(), bytes.data(), bytes.size());
    }
    // Each path is noted in the list as its file is written, so that the next call can remove it.
    last.push_back(folder + u"\\" + name);
    fuzz::putDeviceFile(last.back(), data + 1, size - 1);

    DatasetTables tables(BlockCache::create(64));
    tables.open(folder + u"\\map", true);
    // Fixed ids at the ends of the signed and unsigned ranges; ids from the records join them
    // below.
    std::vector<std::uint32_t> ids = { 0, 1, 0x7FFFFFFF, 0xFFFFFFFF };
    bool opened = tables.areaTree().recordAt(0).exists();
    // Takes ids from the first 64 records of each of these tables, so that lookups can hit stored
    // entries and not only miss.
    for (const FsrTable* t : { &tables.areaCookies(), &tables.plzCookies(), &tables.entryPoints(),
             &tables.houseNumbers(), &tables.countryCookies(), &tables.typeIndex() }) {
        opened = opened || t->isOpen();
        std::uint32_t n = 0;
        for (FsrCursor c = t->recordAt(0); c.valid() && n < 64; c.next(), ++n) {
            // The first four bytes are read as a little-endian number, zero-filled when the record
            // is shorter: a record of the two bytes 05 01 gives 0x105, or 261.
            std::array<std::uint8_t, 4> k {};
            for (std::uint32_t i = 0; i < 4 && i < c.record().size; ++i)
                k[i] = c.record().data[i];
            ids.push_back(std::uint32_t(k[0]) | std::uint32_t(k[1]) << 8 | std::uint32_t(k[2]) << 16
                | std::uint32_t(k[3]) << 24);
        }
    }
    if (opened)
        fuzz::reachedOpen();
    // Runs even when nothing opened, so the lookups are also tried on absent tables.
    for (std::uint32_t id : ids)
        query(tables, id);
    static_cast<void>(tables.maxAreaCookie());
    // The list may be null; the high cap only stops a walk that would not end by itself.
    if (ElementTypeListPtr list = tables.listElementTypes()) {
        std::uint32_t n = 0;
        for (bool more = list->isValid(); more && n < 100000; more = list->next(), ++n)
            static_cast<void>(list->current());
    }
    for (std::uint16_t code : { 0, 1, 0x101 }) {
        static_cast<void>(tables.queryCountries(nullptr, code));
        static_cast<void>(tables.queryFederalStates(nullptr, code, 0));
    }
    // The empty text and two digit strings start the cursor at different places; each box is asked
    // for with two selectors.
    for (const char16_t* text : { u"", u"1", u"3000" }) {
        if (PostalCodeCursorPtr cursor = tables.postalCodeCursor(text, 1)) {
            std::uint32_t n = 0;
            for (bool more = cursor->isValid(); more && n < 100000; more = cursor->next(), ++n)
                static_cast<void>(cursor->current());
        }
        for (std::uint32_t selector : { 0xFFFFFFFFu, 7u })
            static_cast<void>(tables.postalAreaBox(text, 1, selector));
    }
    areas(tables);
    // Comes last: the cursors, lists and iterators made above have all gone out of scope by now,
    // so none is used after the tables close.
    tables.close();
    return 0;
}
