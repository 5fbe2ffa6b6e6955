// The map folder's house-number index, area relations, point lists and the
// column checks of the dataset tables.
#include "foundation/byteio.h"
#include "mapdata/storage/areaidfile.h"
#include "mapdata/storage/housenumberindex.h"
#include "mapdata/storage/pointlistfile.h"
#include "mapdata/storage/tableopeners.h"
#include "platform/text/codepage.h"
#include "tests/mapdata/mapfolderfixture.h"
#include "testsupport/mapdata/areafilewriters.h"
#include "testsupport/mapdata/fsrwriter.h"

#include <algorithm>

namespace {

using Numbers = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

// Flattens one side of a lookup result to plain numbers. The suffix check is an EXPECT, so an
// unexpected suffix fails the test but the numbers are still returned and compared.
Numbers numbersOf(const HouseNumberArray& side)
{
    Numbers out;
    for (const HouseNumber& h : side) {
        EXPECT_EQ(h.suffix, 0u);
        out.push_back(h.number);
    }
    return out;
}

// The fixture's index shares the folder's block cache. Files have to be put in place before
// index.open, which decides there whether a third file is present.
class HouseNumberIndexTest : public MapFolderTest {
protected:
    HouseNumberIndex index { cache };

    // Puts a file of `size` zero bytes with the given bytes at `at`.
    void putFile(unsigned file, std::size_t size, std::size_t at, const Bytes& record)
    {
        // std::copy does no bounds check here, so `at` plus the record's length must not exceed
        // `size`.
        Bytes bytes(size, 0);
        std::copy(record.begin(), record.end(), bytes.begin() + std::ptrdiff_t(at));
        // Tests count the files from 1 while fileName counts from 0. `file` is unsigned, so
        // passing 0 would wrap to a huge index.
        put(HouseNumberIndex::fileName(file - 1), bytes);
    }
    // A page of zeros satisfies open, which needs the file to exist, but yields no record: a first
    // byte of 0 marks an element as absent.
    void putEmpty(unsigned file) { putFile(file, HouseNumberIndex::kPageSize, 0, {}); }
};

// Element 128 is record 0, element 0x181 record 255 of the 5-byte file.
TEST_F(HouseNumberIndexTest, FindsRecordsByElementId)
{
    // 1280 bytes are 256 records of 5 bytes, so record 255 starts at 255 * 5 = 1275. The id and
    // record pairs in these tests fit record = id - 128 - 2 * (id >> 8): 0x181 is 385, and 385 -
    // 128 - 2 = 255.
    Bytes file1(1280, 0);
    // Byte 0 holds a scheme for each side, the low half for side 1 and the high half for side 2.
    // The next two values belong to side 1 and the last two to side 2.
    const Bytes first = { 0x22, 2, 4, 1, 3 };
    const Bytes last = { 0x33, 5, 0, 7, 9 };
    std::copy(first.begin(), first.end(), file1.begin());
    std::copy(last.begin(), last.end(), file1.begin() + 1275);
    put(u"Hn1Byte.dcr", file1);
    // File 2 adds no records here, but open fails without it.
    putEmpty(2);
    ASSERT_TRUE(index.open(u"\\maps", TableOpener::Mapped));
    EXPECT_FALSE(index.hasThird());

    HouseNumberInfo a;
    ASSERT_TRUE(index.lookup(128, a));
    EXPECT_EQ(a.scheme, 0u);
    EXPECT_EQ(a.schemeSide1, 2u);
    EXPECT_EQ(a.schemeSide2, 2u);
    EXPECT_EQ(a.distribution, 0u);
    EXPECT_EQ(numbersOf(a.side1), (Numbers { 2, 4 }));
    EXPECT_EQ(numbersOf(a.side2), (Numbers { 1, 3 }));

    // A fresh result for each lookup, because lookup appends to the side lists and would otherwise
    // mix the numbers of two elements.
    HouseNumberInfo b;
    ASSERT_TRUE(index.lookup(0x181, b));
    EXPECT_EQ(numbersOf(b.side1), (Numbers { 5 })); // a value 0 is left out
    EXPECT_EQ(numbersOf(b.side2), (Numbers { 7, 9 }));

    HouseNumberInfo none;
    EXPECT_FALSE(index.lookup(0x180, none)); // record 254: byte 0 is 0 in both files
}

// Ids below 128 would wrap onto another element's record; a record past the
// end of its file, or cut by it, lies on no page.
TEST_F(HouseNumberIndexTest, IdsWithoutRecords)
{
    // Both ways of reading must agree on where a file ends, so the same bytes are served once as
    // plain files and once out of a container.
    for (TableOpener opener : { TableOpener::Mapped, TableOpener::Cached }) {
        SCOPED_TRACE(opener == TableOpener::Mapped ? "mapped" : "cached");
        // 1278 is 255 * 5 + 3: records 0 to 254 are whole and record 255 has 3 of its 5 bytes.
        Bytes file1(1278, 0);
        file1[0] = 0x22;
        file1[1] = 1;
        file1[1270] = 0x22; // record 254
        file1[1275] = 0x22; // record 255, cut after 3 bytes
        Bytes file2(HouseNumberIndex::kPageSize, 0);
        if (opener == TableOpener::Cached) {
            mountContainer({ { "Hn1Byte.dcr", file1 }, { "Hn2Byte.dcr", file2 } });
        } else {
            put(u"Hn1Byte.dcr", file1);
            put(u"Hn2Byte.dcr", file2);
        }
        HouseNumberIndex hn(cache);
        ASSERT_TRUE(hn.open(u"\\maps", opener));
        HouseNumberInfo info;
        EXPECT_TRUE(hn.lookup(128, info));
        // The four values of this record are 0, yet it is found: a nonzero first byte is what
        // makes a record exist.
        EXPECT_TRUE(hn.lookup(0x180, info));
        EXPECT_FALSE(hn.lookup(5, info));
        EXPECT_FALSE(hn.lookup(127, info));
        EXPECT_FALSE(hn.lookup(0x181, info)); // cut by the file's end
        EXPECT_FALSE(hn.lookup(0x182, info)); // just past the last record
        EXPECT_FALSE(hn.lookup(0xFFFFFFFF, info));
        // In the cached pass the tables come out of the mounted container, so the index is closed
        // before the container is. The mapped pass mounted nothing and runs the same two calls.
        hn.close();
        SfsLibrary::close(mounts);
    }
}

// Element 5843 is record 5671 of the 13-byte file, at offset 73723: five
// bytes on page 8, eight on page 9.
TEST_F(HouseNumberIndexTest, RecordAcrossAPageBoundary)
{
    // Scheme 4 on both sides, then four values of 3 bytes, low byte first: 03 02 01 is 0x010203,
    // 10 00 00 is 0x10, 0C 0B 0A is 0x0A0B0C, and the last is 0 and left out. The page ends after
    // the fifth byte, inside the second value, so a reader that does not join the two pages gets
    // 0x10 or what follows it wrong.
    const Bytes record = { 0x44, 0x03, 0x02, 0x01, 0x10, 0, 0, 0x0C, 0x0B, 0x0A, 0, 0, 0 };
    // Stops the test if the page size changes. Without this the record might no longer cross a
    // boundary and the test would pass without checking anything.
    ASSERT_EQ(73723u % HouseNumberIndex::kPageSize, HouseNumberIndex::kPageSize - 5);
    Bytes file3(73723 + 13, 0);
    std::copy(record.begin(), record.end(), file3.begin() + 73723);
    for (TableOpener opener : { TableOpener::Mapped, TableOpener::Cached }) {
        SCOPED_TRACE(opener == TableOpener::Mapped ? "mapped" : "cached");
        // Record 5671 lies far past the end of a one-page file, so the first two files have no
        // answer and the lookup has to go on to the third.
        const Bytes empty(HouseNumberIndex::kPageSize, 0);
        if (opener == TableOpener::Cached) {
            mountContainer({ { "Hn1Byte.dcr", empty }, { "Hn2Byte.dcr", empty }, { "Hn3Byte.dcr", file3 } });
        } else {
            put(u"Hn1Byte.dcr", empty);
            put(u"Hn2Byte.dcr", empty);
            put(u"Hn3Byte.dcr", file3);
        }
        HouseNumberIndex hn(cache);
        ASSERT_TRUE(hn.open(u"\\maps", opener));
        EXPECT_TRUE(hn.hasThird());
        HouseNumberInfo info;
        ASSERT_TRUE(hn.lookup(5843, info));
        EXPECT_EQ(info.schemeSide1, 4u);
        EXPECT_EQ(numbersOf(info.side1), (Numbers { 0x010203, 0x10 }));
        EXPECT_EQ(numbersOf(info.side2), (Numbers { 0x0A0B0C }));
        hn.close();
        SfsLibrary::close(mounts);
    }
}

// A scheme of 10 or more spreads the numbers: every value is kept, 0 too.
TEST_F(HouseNumberIndexTest, SpreadSchemeKeepsZeroValues)
{
    // The low half of 0x0A gives side 1 scheme 10, the high half gives side 2 scheme 0. One side
    // at 10 is enough to set the distribution to 1 and to keep the zeros of both sides.
    putFile(1, HouseNumberIndex::kPageSize, 0, { 0x0A, 0, 0, 0, 0 });
    putEmpty(2);
    ASSERT_TRUE(index.open(u"\\maps", TableOpener::Mapped));
    HouseNumberInfo info;
    // The 99 must survive the lookup in front of the new numbers. A caller that reuses a result
    // has to empty its lists first.
    info.side1.emplace_back(99, std::uint16_t(0)); // appended to, not replaced
    ASSERT_TRUE(index.lookup(128, info));
    EXPECT_EQ(info.schemeSide1, 10u);
    EXPECT_EQ(info.schemeSide2, 0u);
    EXPECT_EQ(info.distribution, 1u);
    EXPECT_EQ(numbersOf(info.side1), (Numbers { 99, 0, 0 }));
    EXPECT_EQ(numbersOf(info.side2), (Numbers { 0, 0 }));
}

// A lookup asks file 1, then 2, then 3, and the first file with a record for the element wins. The
// files differ in how wide a value they can hold.
TEST_F(HouseNumberIndexTest, FilesAreTriedInOrderAndTheThirdIsOptional)
{
    testsupport::HouseNumberIndexWriter w;
    ASSERT_TRUE(w.add(128, 1, 0x32, { 1, 3, 2, 4 }));
    ASSERT_TRUE(w.add(128, 2, 0x44, { 1000, 0, 0, 0 })); // hidden by file 1
    ASSERT_TRUE(w.add(129, 2, 0x55, { 300, 302, 0, 0 }));
    ASSERT_TRUE(w.add(130, 3, 0x44, { 70000, 0, 0, 0 }));
    // The writer refuses what a file cannot express: 256 does not fit the one-byte values of file
    // 1, and id 5 in the next line is below 128, where no records exist.
    EXPECT_FALSE(w.add(131, 1, 0x44, { 256, 0, 0, 0 }));
    EXPECT_FALSE(w.add(5, 1, 0x44, { 1, 0, 0, 0 }));
    // Two of the three files are written for now. The writer keeps the record of element 130 for
    // file 3 until that file is written further down.
    ASSERT_TRUE(w.write(1, root.hostPath(u"\\maps\\Hn1Byte.dcr")));
    ASSERT_TRUE(w.write(2, root.hostPath(u"\\maps\\Hn2Byte.dcr")));

    ASSERT_TRUE(index.open(u"\\maps", TableOpener::Mapped));
    EXPECT_FALSE(index.hasThird());
    HouseNumberInfo first, second, third;
    ASSERT_TRUE(index.lookup(128, first));
    EXPECT_EQ(numbersOf(first.side1), (Numbers { 1, 3 }));
    ASSERT_TRUE(index.lookup(129, second));
    EXPECT_EQ(numbersOf(second.side1), (Numbers { 300, 302 }));
    // Only the missing third file holds element 130.
    EXPECT_FALSE(index.lookup(130, third));

    ASSERT_TRUE(w.write(3, root.hostPath(u"\\maps\\Hn3Byte.dcr")));
    // Opens the index a second time with no close in between, and the third file is picked up.
    ASSERT_TRUE(index.open(u"\\maps", TableOpener::Mapped));
    EXPECT_TRUE(index.hasThird());
    ASSERT_TRUE(index.lookup(130, third));
    EXPECT_EQ(numbersOf(third.side1), (Numbers { 70000 }));
}

// The same index object is opened three times, so it also shows that a failed open leaves the
// index closed, answering false, and still usable for a later open.
TEST_F(HouseNumberIndexTest, FirstTwoFilesAreRequired)
{
    putEmpty(1);
    EXPECT_FALSE(index.open(u"\\maps", TableOpener::Mapped));
    // Files 1 and 3 are now present: the optional third file does not stand in for the missing
    // second.
    putEmpty(3);
    EXPECT_FALSE(index.open(u"\\maps", TableOpener::Mapped));
    EXPECT_FALSE(index.isOpen());
    HouseNumberInfo info;
    EXPECT_FALSE(index.lookup(128, info));
    putEmpty(2);
    EXPECT_TRUE(index.open(u"\\maps", TableOpener::Mapped));
}

// --- map.aid ---------------------------------------------------------------

class AreaIdFileTest : public MapFolderTest { };

// Records are three 32-bit values, low byte first, 12 bytes each. The 29 bytes hold two whole
// records, and the 5 left over must add no pair.
Bytes literalAreaIds()
{
    // (5, 7, 1), (5, 9, 0), then 5 bytes of a record cut short.
    return { 5, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5 };
}

// Sorts a copy by both values. The lists are ordered by first value, so pairs such as (5, 7) and
// (5, 9) may stand in either order, and a direct comparison would depend on it. The sort also
// means this helper cannot prove the order of a list.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pairsOf(std::span<const AreaIdPair> pairs)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const AreaIdPair& p : pairs)
        out.emplace_back(p.first, p.second);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(AreaIdFileTest, DownAndUpLists)
{
    put(u"map.aid", literalAreaIds());
    AreaIdFile aid;
    ASSERT_TRUE(aid.load(path(u"map.aid").c_str(), TableOpener::Mapped));
    using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(pairsOf(aid.down()), (P { { 5, 7 }, { 5, 9 } }));
    // A record goes into the down list as it stands. With a third value of 0 it also goes into the
    // up list, turned round: (5, 9, 0) gives (9, 5), while (5, 7, 1) gives nothing here.
    EXPECT_EQ(pairsOf(aid.up()), (P { { 9, 5 } }));
    EXPECT_EQ(pairsOf(AreaIdFile::range(aid.down(), 5)), (P { { 5, 7 }, { 5, 9 } }));
    EXPECT_TRUE(AreaIdFile::range(aid.down(), 6).empty());
    EXPECT_TRUE(AreaIdFile::contains(aid.up(), 9));
    EXPECT_FALSE(AreaIdFile::contains(aid.up(), 5));
    // The list keeps no spare capacity after loading.
    EXPECT_EQ(aid.down().capacity(), aid.down().size());
}

TEST_F(AreaIdFileTest, ListsAreSortedByFirstValue)
{
    // 3000 records of 12 bytes are 36000 bytes. The third value is i % 2, so the 1500 even i also
    // reach the up list, as (i + 1, i).
    testsupport::AreaIdWriter w;
    // More than one read's worth of records, in falling order.
    for (std::uint32_t i = 3000; i > 0; --i)
        w.add(i, i + 1, i % 2);
    mountContainer({ { "map.aid", w.bytes() } });
    AreaIdFile aid;
    ASSERT_TRUE(aid.load(path(u"map.aid").c_str(), TableOpener::Cached));
    ASSERT_EQ(aid.down().size(), 3000u);
    ASSERT_EQ(aid.up().size(), 1500u);
    EXPECT_TRUE(std::is_sorted(aid.down().begin(), aid.down().end(),
        [](const AreaIdPair& a, const AreaIdPair& b) { return a.first < b.first; }));
    EXPECT_TRUE(std::is_sorted(aid.up().begin(), aid.up().end(),
        [](const AreaIdPair& a, const AreaIdPair& b) { return a.first < b.first; }));
    // Comes from i = 1000, the even record (1000, 1001, 0) turned round.
    EXPECT_EQ(pairsOf(AreaIdFile::range(aid.up(), 1001)).size(), 1u);
    EXPECT_EQ(AreaIdFile::range(aid.up(), 1001)[0].second, 1000u);
    // The container variant does not find a plain file's name in the container.
    EXPECT_FALSE(aid.load(path(u"other.aid").c_str(), TableOpener::Cached));
    // The failed load has dropped the pairs of the earlier one, so old relations are not taken for
    // those of the new file.
    EXPECT_TRUE(aid.down().empty());
}

TEST_F(AreaIdFileTest, MissingFile)
{
    AreaIdFile aid;
    EXPECT_FALSE(aid.load(path(u"map.aid").c_str(), TableOpener::Mapped));
    // A null path is an ordinary failure, reported like a missing file.
    EXPECT_FALSE(aid.load(nullptr, TableOpener::Mapped));
}

// --- point lists -------------------------------------------------------------

class PointListFileTest : public MapFolderTest {
protected:
    PointListFile lists;
    // For keys that have a list: it fails the test if expand finds none. A key without a list is
    // tested by calling lists.expand directly.
    Numbers expand(std::uint32_t key)
    {
        Numbers out;
        EXPECT_TRUE(lists.expand(key, out));
        return out;
    }
};

TEST_F(PointListFileTest, ExpandsDepthFirstInListOrder)
{
    testsupport::PointListWriter w;
    w.add(1, { 2, 3 });
    w.add(2, { 20, 21 });
    w.add(3, { 30 });
    w.add(20, { 200 });
    w.add(1, { 99 }); // a repeated key keeps its first list
    put(u"EAreaP.fsr", w.bytes());
    ASSERT_TRUE(lists.load(path(u"EAreaP.fsr").c_str()));
    EXPECT_EQ(lists.keyCount(), 4u);
    // Each list is written out whole before its values are followed: 1 gives 2, 3; then 2 gives
    // 20, 21; 20 gives 200; 21 has no list; and last 3 gives 30.
    EXPECT_EQ(expand(1), (Numbers { 2, 3, 20, 21, 200, 30 }));
    EXPECT_EQ(expand(20), (Numbers { 200 }));
    Numbers out;
    // 200 occurs as a value but heads no list, so the result is false and nothing is added.
    EXPECT_FALSE(lists.expand(200, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(PointListFileTest, ListsLeadingBackToTheirKeyEnd)
{
    testsupport::PointListWriter w;
    w.add(1, { 2 });
    w.add(2, { 1, 3 });
    w.add(7, { 7 });
    put(u"ETypeP.fsr", w.bytes());
    ASSERT_TRUE(lists.load(path(u"ETypeP.fsr").c_str()));
    // Key 1 gives 2, and 2 gives 1, 3. The 1 is listed as a value but its list is not followed
    // again, which is what ends the walk. Key 7, which lists itself, appears once for the same
    // reason.
    EXPECT_EQ(expand(1), (Numbers { 2, 1, 3 }));
    EXPECT_EQ(expand(2), (Numbers { 1, 3, 2 }));
    EXPECT_EQ(expand(7), (Numbers { 7 }));
}

// A block is a key, a count and that many values, 32 bits each.
TEST_F(PointListFileTest, FileEndingInsideABlock)
{
    // Key 1 → {5, 6}, then blocks cut short.
    const Bytes whole = { 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0 };
    struct Case {
        const char* what;
        Bytes tail;
    };
    // The tails end in the values, in the count, and behind a count of 0xFFFFFFFF. That count
    // times 4 bytes does not fit in 32 bits, so it has to be held against the bytes left and not
    // simply multiplied.
    const Case cases[] = {
        { "values missing", { 2, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0 } },
        { "count missing", { 2, 0, 0, 0, 3 } },
        { "count far beyond the file", { 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0 } },
    };
    put(u"EAreaP.fsr", whole);
    ASSERT_TRUE(lists.load(path(u"EAreaP.fsr").c_str()));
    EXPECT_EQ(expand(1), (Numbers { 5, 6 }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = whole;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        put(u"EAreaP.fsr", bytes);
        // A cut file returns false but keeps the blocks read whole before the cut, so key 1 still
        // expands. The missing file below returns false too and leaves no keys: the return value
        // alone does not tell the two apart.
        EXPECT_FALSE(lists.load(path(u"EAreaP.fsr").c_str()));
        EXPECT_EQ(lists.keyCount(), 1u);
        EXPECT_EQ(expand(1), (Numbers { 5, 6 }));
    }
    EXPECT_FALSE(lists.load(path(u"missing.fsr").c_str()));
    EXPECT_EQ(lists.keyCount(), 0u);
}

// --- dataset table openers ---------------------------------------------------

class TableOpenerTest : public MapFolderTest { };

TEST_F(TableOpenerTest, AcceptsTheKnownLayouts)
{
    using enum FieldType;
    using T = DatasetTable;
    // `layout` is the position of the matching column list among those known for the table. For a
    // refused table it is the number of known lists: AreaIndex has two, 0 and 1, so a mismatch
    // gives 2.
    struct Case {
        DatasetTable table;
        std::vector<FieldType> types;
        bool accepted;
        std::uint32_t layout;
    };
    const std::vector<FieldType> f4 = { Float32, Float32, Float32, Float32 };
    const auto with = [](std::vector<FieldType> a, const std::vector<FieldType>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Types have to match exactly and in full. Text32 for Text64, Int32 for UInt32, or a missing
    // last column is refused, even though the other columns agree.
    const Case cases[] = {
        { T::TypeIndex, { Int16, Int16, Text64 }, true, 0 },
        { T::TypeIndex, { Int16, Int16, Text32 }, false, 1 },
        { T::EntryPoints, { Int32, Float32, Float32 }, true, 0 },
        { T::HouseNumbers, { Int32, UInt16, UInt16, UInt16, UInt32, UInt32, Int8, Int8 }, true, 0 },
        { T::HouseNumbers, { Int32, UInt16, UInt16, UInt16, UInt32, UInt32, Int8 }, false, 1 },
        { T::Countries, { UInt16, UInt16, Text64 }, true, 0 },
        { T::FederalStates, { UInt16, UInt16, Text64 }, true, 0 },
        { T::CountryCookies, { Int32, UInt16, UInt16 }, true, 0 },
        { T::GlobalPois, { UInt16, UInt16, Text64, Int32, UInt16 }, true, 0 },
        { T::CitiesByName, { Text64, Int32, UInt16 }, true, 0 },
        { T::CitiesByCountry, { UInt16, Text64, UInt32 }, true, 0 },
        { T::CitiesByCountryState, { UInt16, Text64, UInt32 }, true, 0 },
        { T::CitiesByCountryState, { UInt16, Text64, Int32 }, false, 1 },
        { T::AllCitiesByName, { Text64, Int32, Int32, UInt16 }, true, 0 },
        { T::AllCitiesByCountry, { UInt16, Text64, Int32, Int32, UInt16 }, true, 0 },
        { T::AreaIndex, { Int32, Int32, Text64 }, true, 0 },
        { T::AreaIndex, with({ Int32, Int32, Text64, Int32 }, f4), true, 1 },
        { T::AreaIndex, { Int32, Int32, Text64, Int32, Float32 }, false, 2 },
        { T::PostalCodes, { Text16 }, true, 0 },
        { T::PostalCodes, with({ Text16 }, f4), true, 1 },
        { T::PostalCodes, with({ UInt16, Text16 }, f4), true, 2 },
        { T::PostalCodes, with({ UInt16, Text16, UInt32 }, f4), true, 3 },
        { T::PostalCodes, with({ UInt16, Text32 }, f4), false, 4 },
        { T::AreaCookies, { Int32, Int32, Int32 }, true, 0 },
        { T::PlzCookies, { UInt8 }, true, 0 },
    };
    for (const Case& c : cases) {
        const DatasetTableSchema& schema = datasetTableSchema(c.table);
        SCOPED_TRACE(platform::toUtf8(schema.fileName) + " layout " + std::to_string(c.layout));
        testsupport::FsrWriter w(c.types, 1);
        w.setPageSize(1024);
        ASSERT_TRUE(w.add({}));
        put(schema.fileName, w.bytes());
        FsrTable table(cache);
        // 99 is not an expected layout in any case, so a call that leaves `layout` unset fails the
        // comparison.
        std::uint32_t layout = 99;
        EXPECT_EQ(
            openDatasetTable(c.table, table, path(schema.fileName).c_str(), TableOpener::Mapped, layout),
            c.accepted);
        EXPECT_EQ(layout, c.layout);
        // A refused table stays open.
        EXPECT_TRUE(table.isOpen());
    }
}

TEST_F(TableOpenerTest, ReadThroughAndMissingFiles)
{
    using enum FieldType;
    testsupport::FsrWriter w({ Int16, Int16, Text64 }, 1);
    ASSERT_TRUE(w.add({ std::int64_t(1), std::int64_t(2), std::string("Tankstelle") }));
    mountContainer({ { "ETypeI.fsr", w.bytes() } });
    FsrTable table(cache);
    // The overload without `layout`, for callers that need just the yes or no.
    EXPECT_TRUE(
        openDatasetTable(DatasetTable::TypeIndex, table, path(u"ETypeI.fsr").c_str(), TableOpener::Cached));
    EXPECT_EQ(table.recordCount(), 1u);

    FsrTable missing(cache);
    std::uint32_t layout = 99;
    EXPECT_FALSE(openDatasetTable(
        DatasetTable::PostalCodes, missing, path(u"PLZes.fsr").c_str(), TableOpener::Mapped, layout));
    // Here the table is closed, unlike one refused for its columns, which stays open. After a
    // false result, isOpen tells the two apart.
    EXPECT_FALSE(missing.isOpen());
    // The same 4 that a postal code table with unknown columns gives, so `layout` does not show
    // whether the file was there.
    EXPECT_EQ(layout, 4u);
}

} // namespace
