/*
 * Checks how DatasetTables picks, opens and decodes its tables, with small files made by hand for
 * one question at a time. A test writes tables into the map folder, calls openMap() and then
 * queries; several also query before the first open to fix the answer of a closed table. Files are
 * looked up on opening, so a test that adds or replaces one has to call openMap() again. The tests
 * cover the choice between the newer and older set, the column layouts, selection by bits of an
 * element's word, and tables too short for their columns. These last must answer as if the data
 * were missing.
 */
#include "mapdata/engine/datasettables.h"

#include "mapdata/engine/driverassist.h"

#include "mapfolderfixture.h"
#include "testsupport/mapdata/areafilewriters.h"
#include "testsupport/mapdata/fsrwriter.h"

#include <gtest/gtest.h>

namespace {

using enum FieldType;
using testsupport::FieldInit;
using testsupport::FsrWriter;

// Helpers for writing a table from column types and rows and for opening the map. The tables use
// the `cache` of the base fixture.
class DatasetTablesTest : public MapFolderTest {
protected:
    DatasetTables tables { cache };

    ~DatasetTablesTest() override
    {
        // The tables go first because they may still read from a container that the registry
        // holds. This also covers a test left early by an ASSERT.
        tables.close();
        resetSfsRegistryForTests();
    }

    // Writes one table, replacing a file of the same name. `keys` is the number of leading columns
    // that form the key. Rows need not come in key order: ElementTypesAndNames gives 7, -1, 12 and
    // reads back -1, 7, 12. A failed ASSERT in here only leaves this helper; the test goes on
    // without the file.
    void table(const std::u16string& name, const std::vector<FieldType>& types, std::uint32_t keys,
        const std::vector<std::vector<FieldInit>>& rows)
    {
        FsrWriter w(types, keys);
        for (const auto& row : rows)
            ASSERT_TRUE(w.add(row));
        const Bytes bytes = w.bytes();
        ASSERT_FALSE(bytes.empty());
        put(name, bytes);
    }
    // The smallest table that makes a dataset count as the newer layout.
    void cityTables()
    {
        table(u"CitiesByName.fsr", { Text64, Int32, UInt16 }, 1, { { std::string("BERN"), 4, 1 } });
    }
    // May be called again while the tables are open; the folder is then looked at afresh.
    void openMap() { tables.open(u"\\maps\\map", true); }
};

TEST_F(DatasetTablesTest, NewerCityTablesLeaveTheOlderSetClosed)
{
    cityTables();
    table(u"AllCitiesByName.fsr", { Text64, Int32, Int32, UInt16 }, 1, { { std::string("BERN"), 4, 4, 1 } });
    table(u"FederalStates.fsr", { UInt16, UInt16, Text64 }, 1, { { 0x101, 0, std::string("ONE") } });
    openMap();
    EXPECT_FALSE(tables.oldLayout());
    EXPECT_TRUE(tables.citiesByName().isOpen());
    EXPECT_FALSE(tables.allCitiesByName().isOpen());
    // Without "CitiesByCountryFederalStates.fsr" the states stay closed.
    EXPECT_FALSE(tables.federalStates().isOpen());

    table(u"CitiesByCountryFederalStates.fsr", { UInt16, Text64, UInt32 }, 2,
        { { 1, std::string("BERN"), 0 } });
    // The tables opened before do not notice the new file; only opening again brings the states
    // in.
    openMap();
    EXPECT_TRUE(tables.federalStates().isOpen());
}

TEST_F(DatasetTablesTest, WithoutCitiesByNameTheOlderSetIsUsed)
{
    table(u"AllCitiesByName.fsr", { Text64, Int32, Int32, UInt16 }, 1, { { std::string("BERN"), 4, 4, 1 } });
    // These three columns are area layout 0. The folder builder's record with a level and a box
    // gives layout 1.
    table(u"EAreaI.fsr", { Int32, Int32, Text64 }, 1, { { 1, -1, std::string("CH") } });
    openMap();
    EXPECT_TRUE(tables.oldLayout());
    EXPECT_TRUE(tables.allCitiesByName().isOpen());
    EXPECT_TRUE(tables.areaIndex().isOpen());
    EXPECT_EQ(tables.areaIndexLayout(), 0u);
    EXPECT_FALSE(tables.areaTree().isOpen());
}

TEST_F(DatasetTablesTest, ReadsThroughTheContainersWhenNoPlainFileExists)
{
    FsrWriter w({ Int32, UInt16, UInt16 }, 1);
    ASSERT_TRUE(w.add({ 200, 41, 0 }));
    testsupport::SfsWriter sfs;
    // Inside the container the member goes by its bare file name, without the folder.
    sfs.add("Cookie2Country.fsr", str(w.bytes()));
    std::string data;
    ASSERT_TRUE(sfs.build(data));
    ASSERT_TRUE(root.writeFile(u"\\maps\\maps.sfs", data));
    ASSERT_TRUE(sfsRegistry());
    ASSERT_TRUE(SfsLibrary::open(*sfsRegistry(), u"\\maps\\maps.sfs"));
    openMap();
    EXPECT_TRUE(tables.hasCountryCookies());
    EXPECT_EQ(tables.countryCodeOf(200), 41);
    // Tables before library, as the open table reads from the container.
    tables.close();
    SfsLibrary::close(*sfsRegistry());
}

TEST_F(DatasetTablesTest, AreaCookiesByStoredColumn)
{
    EXPECT_EQ(tables.areaCookieOf(300, 0), -1); // closed
    EXPECT_EQ(tables.maxAreaCookie(), 0u);
    // The key is the element id, and the columns after it hold one cookie each.
    table(
        u"Cookie2AreaId.fsr", { Int32, Int32, Int32 }, 1, { { 300, 10, 0 }, { 301, 20, 22 }, { 400, 7, 7 } });
    openMap();
    ASSERT_TRUE(tables.hasAreaCookies());
    struct Case {
        std::uint32_t id;
        std::uint32_t word;
        // Bits 2 to 7 of the word, shifted down by 2, give the column. Word 4 gives 1, and so does
        // 4 | 0x300, hence 22 for element 301. Word 8 gives 2 and 0xFC gives 63, both beyond the
        // two stored columns.
        std::int32_t cookie;
    } const cases[] = {
        { 300, 0, 10 },
        { 300, 4, -1 }, // a stored 0
        { 301, 4 | 0x300, 22 }, // bits outside 2..7 ignored
        { 302, 0, -1 }, // no record
        { 301, 8, -1 }, // a column the table lacks
        { 301, 0xFC, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tables.areaCookieOf(c.id, c.word), c.cookie) << c.id << " " << c.word;
    // The highest stored cookie is 22. The expected 399 is one below the highest key, 400.
    EXPECT_EQ(tables.maxAreaCookie(), 399u);
}

TEST_F(DatasetTablesTest, PostalCodesByStoredColumn)
{
    std::u16string text;
    EXPECT_FALSE(tables.postalCodeOf(5, 0, text));
    table(u"Cookie2Plz.fsr", { Int32, Text16, Text16 }, 1,
        { { 5, std::string("3000"), std::string("3001") },
            { 6, std::string("0123456789ABCDEF"), std::string("") } });
    openMap();
    // Postal codes take their column from the bits starting at bit 8, not from bit 2 as area
    // cookies do: 1 << 8 is the second text column.
    ASSERT_TRUE(tables.postalCodeOf(5, 1 << 8, text));
    EXPECT_EQ(text, u"3001");
    // Sixteen characters fill a Text16 column to its end, so the reader has to stop at the column
    // width and not run on into the next column.
    ASSERT_TRUE(tables.postalCodeOf(6, 0, text));
    EXPECT_EQ(text, u"0123456789ABCDEF"); // a full column without terminator
    EXPECT_FALSE(tables.postalCodeOf(5, 2 << 8, text)); // past the record
    EXPECT_FALSE(tables.postalCodeOf(5, 63 << 8, text));
    EXPECT_FALSE(tables.postalCodeOf(7, 0, text));
}

TEST_F(DatasetTablesTest, EntryPointsAndCountryCodes)
{
    // Two rows share the key 9, so the lookup has to collect the whole run of equal keys and not
    // stop at the first.
    table(u"EntryPoints.fsr", { Int32, Float32, Float32 }, 1, { { 9, 1, 2 }, { 9, 3, 4 }, { 10, 5, 6 } });
    table(u"Cookie2Country.fsr", { Int32, UInt16, UInt16 }, 1, { { 100, 41, 0 }, { 200, 49, 0 } });
    openMap();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    ASSERT_TRUE(tables.entryPointsOf(9, points));
    ASSERT_EQ(points.size(), 2u);
    // The assignment empties the list and passes the same vector on.
    EXPECT_FALSE(tables.entryPointsOf(11, points = {}));
    // The record found, or the next one when it does not carry the id; below
    // the first key the first record's run, past the last none.
    EXPECT_EQ(tables.countryCodeOf(100), 41);
    EXPECT_EQ(tables.countryCodeOf(150), 49);
    EXPECT_EQ(tables.countryCodeOf(200), 49);
    EXPECT_EQ(tables.countryCodeOf(250), 0);
    EXPECT_EQ(tables.countryCodeOf(50), 41);
    EXPECT_EQ(tables.countryCodeOf(0), 41);
    // The largest value the signed key column can hold, which is past the last key like 250.
    EXPECT_EQ(tables.countryCodeOf(0x7FFFFFFF), 0);
}

TEST_F(DatasetTablesTest, HouseNumbersFromTheTable)
{
    EXPECT_EQ(tables.houseNumberSource(), 0u);
    // After the element id and the index come the two schemes, the two numbers and the two
    // suffixes, for side 1 and side 2 in turn. The rows with index 0 and 1 give the two ends: for
    // element 500, side 1 gets 1 and 5A, side 2 gets 2B and a 0.
    table(u"HouseNumbers.fsr", { Int32, UInt16, UInt16, UInt16, UInt32, UInt32, Int8, Int8 }, 1,
        { { 500, 0, 3, 2, 1, 2, 0, 'B' }, { 500, 1, 3, 2, 5, 0, 'A', 0 }, { 502, 0, 12, 2, 10, 0, 0, 0 },
            { 502, 1, 12, 2, 20, 4, 0, 0 } });
    openMap();
    EXPECT_EQ(tables.houseNumberSource(), 1u);
    // Listed sides: a 0 is no number, and the numbers are not spread.
    HouseNumberInfo info;
    ASSERT_TRUE(tables.houseNumbersOf(500, info));
    EXPECT_EQ(info.schemeSide1, 3u);
    EXPECT_EQ(info.schemeSide2, 2u);
    EXPECT_EQ(info.distribution, 0u);
    EXPECT_EQ(info.side1, (HouseNumberArray { { 1, 0 }, { 5, 'A' } }));
    // The 0 from the second row has been dropped, leaving one entry.
    EXPECT_EQ(info.side2, (HouseNumberArray { { 2, 'B' } }));
    HouseNumberPosition position;
    EXPECT_TRUE(info.contains(HouseNumber { 3, 0 }, position)); // between 1 and 5 in the list
    // A spread side keeps its empty ends in place, as the index files give them.
    HouseNumberInfo spread;
    ASSERT_TRUE(tables.houseNumbersOf(502, spread));
    // Element 502 differs from 500 by the scheme 12 on side 1, and distribution becomes 1. It
    // counts for the whole element: side 2 has scheme 2 just as in element 500, yet its 0 stays in
    // place.
    EXPECT_EQ(spread.distribution, 1u);
    EXPECT_EQ(spread.side1, (HouseNumberArray { { 10, 0 }, { 20, 0 } }));
    EXPECT_EQ(spread.side2, (HouseNumberArray { { 0, 0 }, { 4, 0 } }));
    HouseNumberInfo none;
    EXPECT_FALSE(tables.houseNumbersOf(501, none));
}

TEST_F(DatasetTablesTest, ElementTypesAndNames)
{
    EXPECT_FALSE(tables.listElementTypes());
    // The rows are out of order on purpose. The list must come back sorted with the key taken as
    // signed, so -1 stands before 7.
    table(u"ETypeI.fsr", { Int16, Int16, Text64 }, 1,
        { { 7, 0, std::string("Museum") }, { -1, 0, std::string("Other") }, { 12, 0, std::string("Park") } });
    openMap();
    EXPECT_EQ(tables.typeName(7), u"Museum");
    // A code without a record gives an empty text and no error.
    EXPECT_EQ(tables.typeName(8), u"");
    ElementTypeListPtr list = tables.listElementTypes();
    ASSERT_TRUE(list && list->isValid());
    std::vector<std::int32_t> codes;
    // The list already stands on its first result, and next() only moves on. A do loop therefore
    // needs the isValid() check above, or it would read from an empty list.
    do
        codes.push_back(list->current());
    while (list->next());
    EXPECT_EQ(codes, (std::vector<std::int32_t> { -1, 7, 12 }));
}

// Every result of an iterator, taken through the common interface only.
std::vector<TableResult> drain(TableResultIterator& it)
{
    std::vector<TableResult> out;
    // Asking isValid() first makes an empty iterator give an empty vector. The walk uses the
    // iterator up: afterwards it is no longer valid, and the results cannot be drained a second
    // time.
    for (bool more = it.isValid(); more; more = it.next()) {
        TableResult result;
        it.current(result);
        out.push_back(result);
    }
    return out;
}

TEST_F(DatasetTablesTest, IteratorsAnswerThroughTheCommonInterface)
{
    table(u"ETypeI.fsr", { Int16, Int16, Text64 }, 1,
        { { 7, 0, std::string("Museum") }, { -1, 0, std::string("Other") } });
    table(u"PLZes.fsr", { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 }, 2,
        { { 7, std::string("3000"), 1, 1, 2, 3, 4 }, { 7, std::string("3001"), 9, 5, 6, 7, 8 },
            { 8, std::string("3002"), 3, 1, 1, 1, 1 } });
    openMap();
    ElementTypeListPtr types = tables.listElementTypes();
    ASSERT_TRUE(types);
    std::vector<std::int32_t> codes;
    for (const TableResult& result : drain(*types)) {
        // TableResult is a variant. The element types answer with the plain code, while the postal
        // codes below answer with a pointer to a PostalCodeInfo, so a caller has to know which
        // kind it asked for.
        const std::int32_t* code = std::get_if<std::int32_t>(&result);
        ASSERT_TRUE(code);
        codes.push_back(*code);
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t> { -1, 7 }));
    EXPECT_FALSE(types->isValid());

    // Prefix and country work together: "3002" matches the prefix "30" but belongs to country 8.
    PostalCodeCursorPtr cursor = tables.postalCodeCursor(u"30", 7);
    ASSERT_TRUE(cursor);
    std::vector<std::u16string> texts;
    for (const TableResult& result : drain(*cursor)) {
        const PostalCodeInfoPtr* info = std::get_if<PostalCodeInfoPtr>(&result);
        ASSERT_TRUE(info && *info);
        texts.push_back((*info)->text);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string> { u"3000", u"3001" }));
}

TEST_F(DatasetTablesTest, TooShortTypeTableAnswersAsMissing)
{
    // One Int16 column only: refused for its columns but open.
    table(u"ETypeI.fsr", { Int16, Int16 }, 1, { { 7, 0 } });
    openMap();
    ASSERT_TRUE(tables.typeIndex().isOpen());
    // The record is found, but it ends before the text column, so the name is empty.
    EXPECT_EQ(tables.typeName(7), u"");
    // Now even the code column is too narrow: one byte where an Int16 is expected.
    table(u"ETypeI.fsr", { Int8 }, 1, { { 7 } });
    openMap();
    ElementTypeListPtr list = tables.listElementTypes();
    ASSERT_TRUE(list && list->isValid());
    // The list still has its record, and the code that cannot be decoded reads as -1. A real type
    // may have the code -1 too, as in ElementTypesAndNames.
    EXPECT_EQ(list->current(), -1);
}

TEST_F(DatasetTablesTest, TooShortCityAndAreaTablesAnswerAsMissing)
{
    // A name table without the area and type columns: open, but no city.
    table(u"CitiesByName.fsr", { Text64 }, 1, { { std::string("BERN") } });
    // The search by country needs a table of its own, so it gets one that is just as short. The
    // loop below tries both without a country (0) and with one.
    table(u"CitiesByCountry.fsr", { UInt16, Text64 }, 2, { { 1, std::string("BERN") } });
    openMap();
    ASSERT_TRUE(tables.citiesByName().isOpen());
    for (std::uint16_t country : { 0, 1 }) {
        const TableResultIteratorPtr cities = tables.searchCities(nullptr, u"BE", country, 0, true);
        // No iterator and an iterator without results both count as nothing found.
        EXPECT_TRUE(!cities || !cities->isValid()) << country;
    }
    // The older layout: an area table of neither layout decodes nothing.
    put(u"CitiesByName.fsr", {});
    table(u"AllCitiesByName.fsr", { Text64, Int32 }, 1, { { std::string("BERN"), 4 } });
    table(u"EAreaI.fsr", { Int32, Int32 }, 1, { { 4, 0 } });
    openMap();
    ASSERT_TRUE(tables.oldLayout());
    // 2 is the answer for columns that fit neither layout 0 nor layout 1. Levels and parents then
    // come back as -1, although the record for area 4 exists.
    EXPECT_EQ(tables.areaIndexLayout(), 2u);
    EXPECT_EQ(tables.areaLevel(4), -1);
    EXPECT_EQ(tables.parentArea(4, 8), -1);
    const TableResultIteratorPtr cities = tables.searchCities(nullptr, u"BE", 0, 0, false);
    ASSERT_TRUE(cities && cities->isValid());
    TableResult result;
    cities->current(result);
    // Unlike the newer tables above, the search here yields a valid iterator, but the city pointer
    // in its result is null. Callers must check the pointer as well as isValid().
    EXPECT_FALSE(std::get<CityRecordPtr>(result));
}

TEST_F(DatasetTablesTest, PoiSubcodes)
{
    table(u"GlobalPois.fsr", { UInt16, UInt16, Text64, Int32, UInt16 }, 1,
        { { 1, 10, std::string("A"), 1, 0 }, { 1, 11, std::string("B"), 2, 0 },
            { 2, 20, std::string("C"), 3, 0 } });
    openMap();
    std::set<std::int16_t> set;
    ASSERT_TRUE(tables.poiSubcodes(1, set));
    EXPECT_EQ(set, (std::set<std::int16_t> { 10, 11 }));
    set.clear();
    // 0 asks for the subcodes of all categories: 10, 11 and 20.
    ASSERT_TRUE(tables.poiSubcodes(0, set));
    EXPECT_EQ(set.size(), 3u);
    set.clear();
    // A category without records reports false.
    EXPECT_FALSE(tables.poiSubcodes(3, set));
}

TEST_F(DatasetTablesTest, HouseNumbersFromTheIndexWhileTheTableIsClosed)
{
    testsupport::HouseNumberIndexWriter w;
    // The second argument is the width in bytes of the stored numbers, and write() puts each width
    // into its own file. 300 and 302 do not fit into one byte, so element 129 goes into the file
    // with two.
    ASSERT_TRUE(w.add(128, 1, 0x32, { 1, 3, 2, 4 }));
    ASSERT_TRUE(w.add(129, 2, 0x55, { 300, 302, 0, 0 }));
    ASSERT_TRUE(w.write(1, root.hostPath(u"\\maps\\Hn1Byte.dcr")));
    ASSERT_TRUE(w.write(2, root.hostPath(u"\\maps\\Hn2Byte.dcr")));
    openMap();
    // 0 is no source, 1 the table, 2 the index files. No HouseNumbers.fsr was written here.
    EXPECT_EQ(tables.houseNumberSource(), 2u);
    HouseNumberInfo info;
    ASSERT_TRUE(tables.houseNumbersOf(129, info));
    // Both halves of 0x55 are 5, so this check holds whichever half belongs to side 1.
    EXPECT_EQ(info.schemeSide1, 5u);
    EXPECT_FALSE(info.side1.empty());
    HouseNumberInfo none;
    EXPECT_FALSE(tables.houseNumbersOf(131, none));
}

TEST_F(DatasetTablesTest, CountriesAndStatesByCode)
{
    EXPECT_FALSE(tables.countryByCode(nullptr, 1, 0));
    table(u"Countries.fsr", { UInt16, UInt16, Text64 }, 1,
        { { 1, 0, std::string("SWITZERLAND") }, { 1, 102, std::string("SCHWEIZ") },
            { 2, 101, std::string("FRANCE") }, { 62, 0, std::string("BEYOND") } });
    // The states need more than their own table: they open only with the newer city table and
    // CitiesByCountryFederalStates.fsr in the folder.
    cityTables();
    table(u"CitiesByCountryFederalStates.fsr", { UInt16, Text64, UInt32 }, 2,
        { { 1, std::string("BERN"), 0 } });
    table(u"FederalStates.fsr", { UInt16, UInt16, Text64 }, 1,
        { { 0x101, 0, std::string("BERN") }, { 0x102, 0, std::string("ZUERICH") },
            { 0x201, 0, std::string("ALSACE") }, { 0x137, 0, std::string("BEYOND") } });
    openMap();

    CountryInfoPtr swiss = tables.countryByCode(nullptr, 1, 0);
    ASSERT_TRUE(swiss);
    // Names are stored in capitals and come back with only the first letter large.
    EXPECT_EQ(swiss->name(), u"Switzerland");
    EXPECT_EQ(swiss->nativeName(), u"Schweiz");
    EXPECT_EQ(swiss->code(), 1);
    EXPECT_EQ(swiss->language(), 0);
    CountryInfoPtr french = tables.countryByCode(nullptr, 2, 0); // only a native name
    ASSERT_TRUE(french);
    // Without a name for language 0 the native one, stored under 101, serves as both.
    EXPECT_EQ(french->name(), u"France");
    EXPECT_EQ(french->nativeName(), u"France");
    EXPECT_FALSE(tables.countryByCode(nullptr, 3, 0));

    std::vector<std::u16string> names;
    for (const CountryInfoPtr& c : tables.queryCountries(nullptr, 0))
        names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::u16string> { u"Switzerland", u"France" })); // code 62 is out of range
    names.clear();
    for (const FederalStateInfoPtr& s : tables.queryFederalStates(nullptr, 1, 0))
        names.push_back(s->name());
    // The high byte selects the country, so 0x201 is left out as a state of country 2. 0x137 does
    // belong to country 1, but its low byte is out of range.
    EXPECT_EQ(names, (std::vector<std::u16string> { u"Bern", u"Zuerich" })); // 0x137 is state 55
}

// One column layout of PLZes.fsr with its rows, and what the record "3001" must decode to in it.
struct PostalLayout {
    std::vector<FieldType> types;
    std::uint32_t keys;
    std::vector<std::vector<FieldInit>> rows;
    std::uint32_t selector; // of the record "3001"
    FloatBox box; // of the record "3001"
};

TEST_F(DatasetTablesTest, PostalCodesInEveryLayout)
{
    // The place in this array is the layout number the tables must report, so the order is fixed.
    // Layout 0 has the text only, 1 adds the box, 2 puts the country in front, and 3 adds the
    // selector. A layout without a selector reads as 0xFFFFFFFF, and one without a box as all
    // zeros.
    const PostalLayout layouts[] = {
        { { Text16 }, 1, { { std::string("3000") }, { std::string("3001") }, { std::string("4000") } },
            0xFFFFFFFF, { 0, 0, 0, 0 } },
        { { Text16, Float32, Float32, Float32, Float32 }, 1,
            { { std::string("3000"), 1, 2, 3, 4 }, { std::string("3001"), 5, 6, 7, 8 } }, 0xFFFFFFFF,
            { 5, 6, 7, 8 } },
        { { UInt16, Text16, Float32, Float32, Float32, Float32 }, 2,
            { { 7, std::string("3000"), 1, 2, 3, 4 }, { 7, std::string("3001"), 5, 6, 7, 8 },
                { 8, std::string("3002"), 1, 1, 1, 1 } },
            0xFFFFFFFF, { 5, 6, 7, 8 } },
        { { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 }, 2,
            { { 7, std::string("3000"), 1, 1, 2, 3, 4 }, { 7, std::string("3001"), 9, 5, 6, 7, 8 },
                { 8, std::string("3002"), 3, 1, 1, 1, 1 } },
            9, { 5, 6, 7, 8 } },
    };
    for (std::uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        table(u"PLZes.fsr", layouts[n].types, layouts[n].keys, layouts[n].rows);
        openMap();
        ASSERT_EQ(tables.postalCodeLayout(), n);
        // Layouts 0 and 1 store no country, so the 7 must not filter anything there. In layouts 2
        // and 3 it keeps out "3002" of country 8. In layout 0 the prefix keeps out "4000".
        PostalCodeCursorPtr cursor = tables.postalCodeCursor(u"30", 7);
        ASSERT_TRUE(cursor && cursor->isValid());
        std::vector<std::u16string> texts;
        PostalCodeInfoPtr second;
        do {
            PostalCodeInfoPtr info = cursor->current();
            ASSERT_TRUE(info);
            texts.push_back(info->text);
            if (info->text == u"3001")
                second = info;
        } while (cursor->next());
        EXPECT_EQ(texts, (std::vector<std::u16string> { u"3000", u"3001" }));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->value, layouts[n].selector);
        EXPECT_EQ(second->box.upperY, layouts[n].box.upperY);
        EXPECT_EQ(second->box.lowerX, layouts[n].box.lowerX);
        // A prefix without a match still gives a cursor, only one that is not valid.
        EXPECT_FALSE(tables.postalCodeCursor(u"5", 7)->isValid());
        // Exact text: the box of that record.
        EXPECT_EQ(tables.postalAreaBox(u"3001", 7, 0xFFFFFFFF).upperX, layouts[n].box.upperX);
    }
}

TEST_F(DatasetTablesTest, PostalAreaBoxSelectsByTheDecodedSelector)
{
    // Layout 0 records hold 16 bytes: a selector is never found in them.
    table(u"PLZes.fsr", { Text16 }, 1, { { std::string("3000") } });
    openMap();
    const FloatBox none = tables.postalAreaBox(u"3000", 0, 0x30303030);
    EXPECT_TRUE(none.isEmpty());

    // Two records share country and text and differ only by selector, so the selector decides
    // which boxes count.
    table(u"PLZes.fsr", { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 }, 2,
        { { 1, std::string("3000"), 5, 1, 1, 2, 2 }, { 1, std::string("3000"), 6, -3, 0, 1, 4 } });
    openMap();
    // This value picks no single record but joins all boxes of the code: the lower x is the
    // smaller of 1 and -3, the upper y the larger of 2 and 4.
    const FloatBox both = tables.postalAreaBox(u"3000", 1, 0xFFFFFFFE);
    EXPECT_EQ(both.lowerX, -3);
    EXPECT_EQ(both.upperY, 4);
    EXPECT_EQ(tables.postalAreaBox(u"3000", 1, 5).upperX, 2);
    // No record has the selector 7, and the result is an empty box, not the box of a neighbour.
    EXPECT_TRUE(tables.postalAreaBox(u"3000", 1, 7).isEmpty());
}

TEST_F(DatasetTablesTest, PostalAreaBoxWestAndSouthOfZero)
{
    // A union grown from a corner at 0 would reach out to the zero meridian
    // and the equator.
    table(u"PLZes.fsr", { UInt16, Text16, UInt32, Float32, Float32, Float32, Float32 }, 2,
        { { 1, std::string("9000"), 5, -70, -40, -69, -39 },
            { 1, std::string("9000"), 6, -71, -41, -70, -40 },
            { 1, std::string("9100"), 7, -60, -30, -59, -29 } });
    openMap();
    // With x from -70 to -69 and from -71 to -70 the union runs from -71 to -69. Had it started at
    // 0, the upper corner would have stayed at 0.
    const FloatBox both = tables.postalAreaBox(u"9000", 1, 0xFFFFFFFF);
    EXPECT_EQ(both.lowerX, -71);
    EXPECT_EQ(both.lowerY, -41);
    EXPECT_EQ(both.upperX, -69);
    EXPECT_EQ(both.upperY, -39);
    // The same must hold when the union is made from a single record.
    const FloatBox one = tables.postalAreaBox(u"9100", 1, 0xFFFFFFFE);
    EXPECT_EQ(one.upperX, -59);
    EXPECT_EQ(one.upperY, -29);
}

TEST_F(DatasetTablesTest, SignpostsOfAnElement)
{
    // Starts with one entry to show that a failed lookup empties the list.
    std::vector<SignpostEntry> list(1);
    EXPECT_FALSE(tables.signpostsOf(3, list));
    EXPECT_TRUE(list.empty());
    testsupport::FsxWriter w({ Int32, Int32, Text16, Text64 });
    // Element id 3 and value 9, low byte first, then the code in bytes 8 to 13 and the text from
    // byte 14. The text has no terminator; it ends where the record ends.
    std::vector<std::uint8_t> record = { 3, 0, 0, 0, 9, 0, 0, 0, 'A', '1', 0, 0, 0, 0 };
    for (char c : std::string("BERN CENTRE"))
        record.push_back(std::uint8_t(c));
    ASSERT_TRUE(w.addRaw(record));
    ASSERT_TRUE(w.addRaw({ 3, 0, 0, 0, 1, 0, 0, 0 })); // too short for a code
    ASSERT_TRUE(w.add({ 4, 1, std::string("X"), std::string("OTHER") }));
    put(u"SignpostInfo.fsx", w.bytes());
    openMap();
    ASSERT_TRUE(tables.signpostsOf(3, list));
    // The record of 8 bytes has the right id but is skipped, so only one entry is left.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value, 9u);
    EXPECT_EQ(list[0].code, "A1");
    EXPECT_EQ(list[0].text, u"Bern Centre");
    EXPECT_FALSE(tables.signpostsOf(5, list));
}

TEST_F(DatasetTablesTest, AdasRecordWithTheSignCodesOfTheElement)
{
    FsxCursor record;
    // The 99 is a leftover that each call has to clear, whether or not it finds a record.
    std::set<std::int32_t> codes { 99 };
    EXPECT_FALSE(tables.adasOf(7, record, codes)); // closed
    EXPECT_TRUE(codes.empty());

    // Flags 4: a sign block at byte 12 with two entries (codes 31 and 40).
    testsupport::FsxWriter w({ UInt32, UInt32, UInt32, Text256 });
    // The 16 is the size of the block in bytes, two entries of 8. In an entry the value sits above
    // the lowest bit (3 << 1 reads back as 3) and the code follows at byte 2.
    ASSERT_TRUE(w.addRaw({ 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 16, 0, //
        3 << 1, 0, 31, 0, 0, 0, 0, 0, //
        1 << 1, 0, 40, 0, 0, 0, 0, 0 }));
    ASSERT_TRUE(w.addRaw({ 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    put(u"ADAS.fsx", w.bytes());
    openMap();
    ASSERT_FALSE(tables.signpostsLoaded());
    codes = { 99 };
    ASSERT_TRUE(tables.adasOf(7, record, codes));
    // The record is found, but the sign codes come from the text files, which are not there yet.
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(tables.adasOf(9, record, codes));

    ASSERT_TRUE(root.makeDir(u"\\maps\\adas"));
    // An element id and its codes, parted by bars. The second file gives the enumeration of a
    // code; 40 is left out of it on purpose.
    ASSERT_TRUE(root.writeFile(u"\\maps\\adas\\Cookie2Sign.txt", "7\t31|40\n8\t5\n"));
    ASSERT_TRUE(root.writeFile(u"\\maps\\adas\\Sign2Enum.txt", "31\t6\n"));
    openMap();
    ASSERT_TRUE(tables.signpostsLoaded());
    ASSERT_TRUE(tables.adasOf(7, record, codes));
    // Each value packs the code into the low 16 bits and the enumeration into the high 16. Code 31
    // with enumeration 6 gives 31 + 6 * 65536 = 393247. Code 40 has no enumeration and gets 0xFFFF
    // there.
    EXPECT_EQ(codes, (std::set<std::int32_t> { 31 | 6 << 16, std::int32_t(40u | 0xFFFF0000u) }));
    // The record supplies the entries and the set supplies their enumerations; the two are matched
    // by code.
    const DriverAssistRecord adas(record, codes);
    std::vector<AdasSignEntry> signs;
    adas.signEntries(signs);
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(signs[0].value, 3u);
    EXPECT_EQ(signs[0].enumeration, 6);
    // The 0xFFFF stored for code 40 comes back as -1.
    EXPECT_EQ(signs[1].enumeration, -1);
}

} // namespace
