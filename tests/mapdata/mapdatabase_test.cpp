/*
 * Writes small maps into a temporary device root with a builder, opens them through the database
 * and compares the answers with what was written. Most tests follow one path: add elements, write
 * the files, take a closed map from newMap(), open it, query it by the ids the builder gives.
 * Coordinates are written in steps of 1/100000 degree and read back as float degrees. The fixture
 * counts the opened and closed events, and the tests use that count and a probe on the data file
 * to see that failed opens and closes release what they took. The last part covers state shared
 * between maps: coordinate mode, region flag and mounted containers.
 */
#include "tests/mapdata/mapdatabasefixture.h"
// The map database over maps written by the map fixture: opening by base
// path and level list, container fallback and claims, elements and their
// names, codes and junction checks.
#include "mapdata/engine/mapdatabase.h"

#include "foundation/byteio.h"
#include "mapdata/engine/maplock.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/elementdatawriter.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_F(MapDatabaseTest, OpensByPathAndAnswersFromTheHeader)
{
    // One line from (1, 2) to (3, 4) degrees: 100000 steps are 1.0 and 400000 are 4.0, the two box
    // values checked further down.
    MapFilesBuilder b;
    b.setSearchLevel(15);
    b.add(line({ { 100000, 200000 }, { 300000, 400000 } }, 0, "main"));
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));

    // newMap() returns a map that is connected to the event counters but not opened, so these
    // queries must answer empty or false and not fail on absent files.
    MapDatabase& db = newMap();
    FloatBox box {};
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.boundingBox(box).isEmpty());
    MapElementHandle e;
    EXPECT_FALSE(db.elementById(e, b.idOf(0)));

    // Any extension is replaced by ".dat".
    ASSERT_TRUE(db.open(u"\\maps\\m.xyz"));
    // Counted through the opened event, which fires once for a successful open.
    EXPECT_EQ(openedCount, 1);
    EXPECT_TRUE(db.isOpen());
    EXPECT_TRUE(db.isMapOpen());
    EXPECT_TRUE(db.hasNames());
    EXPECT_EQ(db.baseName(), u"\\maps\\m");
    EXPECT_EQ(db.searchLevel(), 15u);
    db.boundingBox(box);
    EXPECT_FLOAT_EQ(box.lowerX, 1.0f);
    EXPECT_FLOAT_EQ(box.upperY, 4.0f);
    // Header word 5 is not 2: no dataset tables.
    EXPECT_FALSE(db.hasDatasetTables());
    // Without the tables the lookups answer with their "none" values: all bits set here, -1 for
    // the attribute below.
    EXPECT_EQ(db.parentArea(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(db.lookupAttribute(b.idOf(0)), -1);

    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(closedCount, 1);
    // The probe opens the file once more and closes it twice; the second close succeeds only while
    // another opener remains, so false means the map let go.
    EXPECT_FALSE(dataFileHeld(u"\\maps\\m.dat"));
    // Closing a closed map only fires the event.
    db.close();
    EXPECT_EQ(closedCount, 2);
    EXPECT_EQ(openedCount, 1);
}

// A level list names the map in its text, so the base name comes from the .dat entry and not from
// the name of the list: plain.lvl opens \maps\m.
TEST_F(MapDatabaseTest, LevelLists)
{
    MapFilesBuilder b;
    b.add(line({ { 0, 0 }, { 10, 10 } }));
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    // With 300 characters before the first blank, this entry cannot match the map m, whichever way
    // its line is split.
    const std::string longLine(300, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool opens;
    };
    // The extension is matched in either case, and blank lines and .iso lines before the .dat
    // entry are passed over. A list that holds nothing but .iso lines, no line at all, or a .dat
    // that does not exist must fail.
    const Case cases[] = {
        { "plain.lvl", "m.dat s.stl 100\r\n", true },
        { "upper.LVL", "m.dat s.stl 100\r\n", true },
        { "blank.lvl", "\r\n\n\r\n5 iso.iso\r\nm.dat s.stl 100 alt.stl\r\n", true },
        { "isoonly.lvl", "1000 a.iso\r\n2000 b.iso\r\n", false },
        { "empty.lvl", "", false },
        { "other.lvl", "none.dat s.stl 1\r\n", false },
        // A line longer than the capacity is read in pieces, never past a buffer.
        { "long.lvl", longLine + " s.stl 1\r\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = u"\\maps\\" + platform::toWide(c.name, CP_ACP);
        ASSERT_TRUE(root.writeFile(path, c.text));
        // A new map for each list, so a successful open from an earlier case cannot make a failing
        // one look open.
        MapDatabase& db = newMap();
        EXPECT_EQ(db.open(path), c.opens);
        EXPECT_EQ(db.isOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(db.baseName(), u"\\maps\\m");
        }
        db.close();
    }
    // A missing list fails.
    EXPECT_FALSE(newMap().open(u"\\maps\\missing.lvl"));
}

// The list is a byte text, the device path UTF-16: the single byte F6 has to become U+00F6, or the
// folder is not found. In the literal the escape ends after F6, because "l" is not a hex digit.
TEST_F(MapDatabaseTest, LevelListNamesAFolderInTheCodePage)
{
    MapFilesBuilder b;
    b.add(line({ { 0, 0 }, { 10, 10 } }, 0, "koeln"));
    ASSERT_TRUE(root.makeDir(u"\\maps\\K\u00F6ln"));
    ASSERT_TRUE(b.write(host(u"\\maps\\K\u00F6ln"), "map"));
    ASSERT_TRUE(root.writeFile(u"\\maps\\k.lvl", "K\xF6ln\\map.dat s.stl 100\r\n"));
    MapDatabase& db = newMap();
    ASSERT_TRUE(db.open(u"\\maps\\k.lvl"));
    EXPECT_EQ(db.baseName(), u"\\maps\\K\u00F6ln\\map");
}

TEST_F(MapDatabaseTest, MissingIndexOpensOnlyThroughAContainer)
{
    MapFilesBuilder b;
    b.add(line({ { 0, 0 }, { 10, 10 } }, 0, "x"));
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    const std::string hostRid = host(u"\\maps\\m.rid");
    // The index bytes are kept before the file is removed, because the same bytes go into the
    // container later. The inner block closes the stream first; on Windows an open file could
    // block the removal.
    std::string rid;
    {
        std::ifstream in(hostRid, std::ios::binary);
        rid.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(hostRid);

    // No container in the folder: open fails and lets the data file go.
    MapDatabase& db = newMap();
    // The data file is present and only the index is absent, so this is an open that fails part of
    // the way. It must leave no opener behind and must not fire the opened event.
    EXPECT_FALSE(db.open(u"\\maps\\m"));
    EXPECT_FALSE(dataFileHeld(u"\\maps\\m.dat"));
    EXPECT_EQ(openedCount, 0);

    // The index inside a container of the folder.
    testsupport::SfsWriter w;
    // The container is called idx.sfs, not m.sfs: the fallback has to find the entry m.rid by
    // looking into a container with an unrelated name.
    w.add("m.rid", rid);
    ASSERT_TRUE(w.write(host(u"\\maps\\idx.sfs")));
    ASSERT_TRUE(db.open(u"\\maps\\m"));
    MapElementHandle e;
    ASSERT_TRUE(db.elementById(e, b.idOf(0)));
    // Stored as "x"; name() raises the first letter of words.
    EXPECT_EQ(e->name(), u"X");
    // Without the fallback the container is not asked.
    db.close();
    // The container is still in the folder and served the open just before, so the failure comes
    // from the false argument alone.
    EXPECT_FALSE(db.doOpen(u"\\maps\\m", false));
}

TEST_F(MapDatabaseTest, ElementByIdChecksIds)
{
    MapFilesBuilder b;
    b.add(line({ { 0, 0 }, { 10, 10 } }));
    b.add(line({ { 5, 5 }, { 20, 20 } }));
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    MapDatabase& db = newMap();
    ASSERT_TRUE(db.open(u"\\maps\\m"));
    EXPECT_EQ(db.openFault(), nullptr);
    MapElementHandle e;
    // Zero, all bits set and an id that matches neither of the two records must be refused, not
    // resolved to some nearby record.
    EXPECT_FALSE(db.elementById(e, 0));
    EXPECT_FALSE(db.elementById(e, 0xFFFFFFFF));
    EXPECT_FALSE(db.elementById(e, 0x7777));
    // The list starts with one point in it. After the successful call it must hold exactly the two
    // points of the line, so old content is replaced and not added to.
    std::vector<FloatPoint> points { { 1, 1 } };
    EXPECT_FALSE(db.getShapePoints(0, points));
    ASSERT_TRUE(db.getShapePoints(b.idOf(0), points));
    ASSERT_EQ(points.size(), 2u);
    // 10 steps of 1/100000 degree.
    EXPECT_FLOAT_EQ(points[1].x, 0.0001f);
    ASSERT_TRUE(db.elementById(e, b.idOf(0)));
    EXPECT_EQ(e->id(), b.idOf(0));
    // The same handle is filled again and must now give the second element, not the one it held.
    ASSERT_TRUE(db.elementById(e, b.idOf(1)));
    EXPECT_EQ(e->id(), b.idOf(1));
}

// An element data file that ends before the data its index points to (a copy
// cut short) is refused when the map opens, not read as a map without
// elements; the data file is let go.
TEST_F(MapDatabaseTest, RefusesElementDataCutShort)
{
    // 120 lines take 1,200 bytes of the data file's one (padded) page, and
    // their records one leaf of the index.
    MapFilesBuilder b;
    const std::size_t count = 120;
    for (std::size_t i = 0; i < count; ++i) {
        // Lines are 100 steps apart and 50 long, so the last one, i = 119, runs from 11900 to
        // 11950. The block size below is worked out from these same two points.
        const std::int32_t at = std::int32_t(i) * 100;
        b.add(line({ { at, 0 }, { at + 50, 50 } }));
    }
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    const std::string dat = host(u"\\maps\\m.dat");
    const std::string rid = host(u"\\maps\\m.rid");
    std::string intactDat;
    std::string intactRid;
    {
        std::ifstream in(dat, std::ios::binary);
        intactDat.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream inRid(rid, std::ios::binary);
        intactRid.assign(std::istreambuf_iterator<char>(inRid), {});
    }
    // The last record's data offset (its leaf is page 1) and where its block ends.
    const std::size_t record = 2048 + 8 + 16 * (count - 1);
    ASSERT_GT(intactRid.size(), record + 8);
    const std::uint32_t last
        = byteio::loadU32(reinterpret_cast<const std::uint8_t*>(intactRid.data()) + record + 4);
    // Encoding the same points again gives the byte length of the last block, so the cut positions
    // follow the encoder and are not fixed numbers.
    const std::size_t end
        = last + testsupport::CoordBlockEncoder().pointList({ { 11900, 0 }, { 11950, 50 } }).size();
    // These two keep the cases meaningful: a cut to 1000 bytes must really remove element data,
    // and there must be padding after the last block, or "cut after the last block" would be the
    // intact file.
    ASSERT_GT(end, 1000u);
    ASSERT_LT(end, intactDat.size());

    const char* const cutShort = "(.dat) ends before";
    struct Case {
        const char* what;
        std::size_t datBytes; // the data file cut to this size
        std::uint32_t lastOffset; // the last record's data offset
        const char* fault; // null: the map opens
    };
    // The limit is tested from both sides: a file that ends exactly at the end of the last block
    // opens, one byte less is refused. The offset 2 << 13 is 16384, beyond the one page the file
    // has, so a full-length file is refused too when its index points outside it.
    const Case cases[] = {
        { "intact", intactDat.size(), last, nullptr },
        { "cut after the last block", end, last, nullptr },
        { "cut to 1000 bytes", 1000, last, cutShort },
        { "cut inside the last block", end - 1, last, cutShort },
        { "cut at the last block", last, last, cutShort },
        { "the last record points to page 2", intactDat.size(), 2u << 13, cutShort },
        // An empty file cannot be mapped at all.
        { "empty", 0, last, "(.dat) cannot be opened" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each round rewrites both files from the intact bytes, so no case inherits the damage
            // of the one before. The block closes the streams, which flushes them, before the map
            // opens.
            std::ofstream out(dat, std::ios::binary | std::ios::trunc);
            out.write(intactDat.data(), std::streamsize(c.datBytes));
            std::string index = intactRid;
            byteio::storeU32(reinterpret_cast<std::uint8_t*>(index.data()) + record + 4, c.lastOffset);
            std::ofstream outRid(rid, std::ios::binary | std::ios::trunc);
            outRid.write(index.data(), std::streamsize(index.size()));
        }
        MapDatabase& db = newMap();
        EXPECT_EQ(db.open(u"\\maps\\m"), !c.fault);
        EXPECT_EQ(db.isOpen(), !c.fault);
        if (!c.fault) {
            EXPECT_EQ(db.openFault(), nullptr);
            MapElementHandle e;
            // Opening is not enough: the last element, whose block ends right at the cut, must
            // still decode.
            EXPECT_TRUE(db.elementById(e, b.idOf(count - 1)));
        } else {
            ASSERT_NE(db.openFault(), nullptr);
            // Matches a part of the message, so its other wording may change without breaking the
            // test.
            EXPECT_NE(std::string(db.openFault()).find(c.fault), std::string::npos) << db.openFault();
        }
        db.close();
        // Checked for both outcomes: after a normal close, and after a refused open.
        EXPECT_FALSE(dataFileHeld(u"\\maps\\m.dat"));
    }
}

TEST_F(MapDatabaseTest, ElementReportsItsRecordGeometryAndNames)
{
    MapFilesBuilder b;
    MapElementSpec s = line({ { 100000, 100000 }, { 100000, 101000 }, { 101000, 101000 } }, 0, "");
    // The name uses the markers: "/" begins a prefix, "\" separates alternatives, and the "~" part
    // appears in neither list. The expected lists are therefore "ring road" and "hauptstrasse",
    // with "ring road" as the one prefix.
    s.name = { { "/ring road\\hauptstrasse~hs", 3 } };
    s.group = 77;
    s.priority = 9;
    b.add(s);
    MapElementSpec p;
    p.type = 't';
    p.points = { { 5, 6 } };
    b.add(p);
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    MapDatabase& db = newMap();
    ASSERT_TRUE(db.open(u"\\maps\\m"));
    MapElementHandle e;
    ASSERT_TRUE(db.elementById(e, b.idOf(0)));
    EXPECT_EQ(e->priority(), 9);
    EXPECT_EQ(e->groupNumber(), 77);
    EXPECT_EQ(e->kind(), 1);
    // name() keeps the markers and raises the first letters, but the part after "~" stays as
    // stored.
    EXPECT_EQ(e->name(), u"Ring Road\\Hauptstrasse~hs");
    std::vector<std::u16string> list;
    ASSERT_TRUE(e->nameAlternatives(list));
    EXPECT_EQ(list, (std::vector<std::u16string> { u"Ring Road", u"Hauptstrasse" }));
    ASSERT_TRUE(e->namePrefixes(list));
    EXPECT_EQ(list, (std::vector<std::u16string> { u"Ring Road" }));
    // Asked by id on the database, the alternatives come back in their stored lower case; asked on
    // the element above, they are capitalised.
    ASSERT_TRUE(db.nameAlternatives(b.idOf(0), list));
    EXPECT_EQ(list, (std::vector<std::u16string> { u"ring road", u"hauptstrasse" }));
    EXPECT_FALSE(db.nameAlternatives(b.idOf(1), list)); // no name
    EXPECT_EQ(e->pointCount(), 3u);
    // Index 2 is the corner at 101000 steps, 1.01 degrees.
    EXPECT_FLOAT_EQ(e->point(2).x, 1.01f);
    const FloatBox box = e->boundingBox();
    EXPECT_FLOAT_EQ(box.upperY, 1.01f);
    std::vector<FloatPoint> points;
    ASSERT_TRUE(e->shapePoints(points));
    EXPECT_EQ(points.size(), 3u);
    // Two legs of 0.01 degree near 1 degree north: about 1.1 km each.
    EXPECT_NEAR(e->length(), 2 * 1112.0, 10.0);
    // Without dataset tables the lookups answer empty.
    EXPECT_EQ(e->postalCode(), u"");
    EXPECT_EQ(e->areaCookie(0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(e->federalStateCode(), 0);
    HouseNumberInfo numbers;
    EXPECT_FALSE(e->houseNumbers(numbers));
    std::uint32_t word = 1;
    EXPECT_FALSE(db.attributeWord(b.idOf(0), word));

    ASSERT_TRUE(db.elementById(e, b.idOf(1)));
    // A single point has kind 0 and no length, where the line above has kind 1.
    EXPECT_EQ(e->kind(), 0);
    EXPECT_EQ(e->name(), u"");
    EXPECT_DOUBLE_EQ(e->length(), 0.0);
}

TEST_F(MapDatabaseTest, DatasetTablesAnswerTheElementCodes)
{
    MapFilesBuilder b;
    // With the flag set to 2 the map reports its dataset tables; the maps of the earlier tests
    // leave it unset and get the empty answers.
    b.setDatasetFlag(2);
    b.add(line({ { 0, 0 }, { 10, 10 } }, 0x8000, "a"));
    b.add(line({ { 0, 0 }, { 10, 10 } }, 0, "b"));
    // The table rows are keyed by element id, so the elements are added before idOf() is used
    // here.
    b.datasets().addAreaCookies(b.idOf(0), { 42 });
    b.datasets().addElementPostalCodes(b.idOf(0), { "80331" });
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    MapDatabase& db = newMap();
    ASSERT_TRUE(db.open(u"\\maps\\m"));
    EXPECT_TRUE(db.hasDatasetTables());
    EXPECT_TRUE(db.hasAreaCookies());
    MapElementHandle e;
    ASSERT_TRUE(db.elementById(e, b.idOf(0)));
    EXPECT_EQ(e->areaCookie(0xFFFFFFFF), 42u);
    // The same cookie by a second route, as a signed value that is -1 when there are no tables.
    EXPECT_EQ(db.lookupAttribute(b.idOf(0)), 42);
    EXPECT_EQ(e->postalCode(), u"80331");
    std::uint32_t word = 0;
    ASSERT_TRUE(db.attributeWord(b.idOf(0), word));
    EXPECT_EQ(word, e->attributeWord());
    // Stored 0x8000 is bit 15, which moves to bit 12 (0x1000); the two class bits are 0, which
    // unpacks to 0x400.
    EXPECT_EQ(word, 0x1000u | 0x400u);
}

TEST(MapElementAttributes, UnpacksEveryField)
{
    using mapelement::unpackAttributes;
    // The two lowest stored bits choose the class, which lands in bits 9 and 10: 3 gives 0, 0
    // gives 2 << 9, 1 gives 1 << 9 and 2 gives 3 << 9.
    EXPECT_EQ(unpackAttributes(0x3), 0u);
    EXPECT_EQ(unpackAttributes(0x0), 0x400u);
    EXPECT_EQ(unpackAttributes(0x1), 0x200u);
    EXPECT_EQ(unpackAttributes(0x2), 0x600u);
    // Every carried bit with class bits 3 (class 0), so it stands alone.
    const std::pair<unsigned, unsigned> moves[] = { { 30, 4 }, { 19, 11 }, { 15, 12 }, { 16, 13 }, { 17, 14 },
        { 18, 15 }, { 26, 16 }, { 27, 17 }, { 28, 18 }, { 29, 19 }, { 21, 20 }, { 22, 21 }, { 23, 22 },
        { 24, 23 }, { 25, 24 }, { 31, 25 }, { 20, 26 }, { 14, 27 } };
    // The sources cover stored bits 14 to 31 once each. The shift binds tighter than "|", so the
    // argument is class 3 plus one bit: stored bit 30 gives 3 | 1 << 30 and must come out as 1 <<
    // 4.
    for (const auto& [from, to] : moves)
        EXPECT_EQ(unpackAttributes(3u | 1u << from), 1u << to) << "stored bit " << from;
    // Bits 2 to 13 are not carried.
    EXPECT_EQ(unpackAttributes(0x3FFCu | 3u), 0u);
}

TEST(MapElementAttributes, DirectionPairsAndGroups)
{
    using namespace mapelement;
    // Works on the unpacked word. Pairs count from A = 0 with two flags each, and A starts at bit
    // 12, so the lower flag of C (pair 2) is bit 12 + 2 * 2 = 16. Group 1 is C with D, group 0 is
    // A with B.
    const std::uint32_t lowerC = 1u << 16;
    EXPECT_TRUE(pairAny(lowerC, 2));
    EXPECT_FALSE(pairAny(lowerC, 3));
    EXPECT_TRUE(pairDirection(lowerC, 2, true));
    EXPECT_FALSE(pairDirection(lowerC, 2, false));
    EXPECT_TRUE(groupFirst(lowerC, 1));
    EXPECT_FALSE(groupSecond(lowerC, 1));
    EXPECT_TRUE(groupSecond(1u << 19, 1)); // upper flag of D
    EXPECT_FALSE(groupFirst(lowerC, 0));
}

TEST(MapElementNames, Splitting)
{
    struct Case {
        std::u16string name;
        std::vector<std::u16string> alternatives;
        std::vector<std::u16string> prefixes;
    };
    // Text after "/" is a prefix; it is also an alternative only when the "/" leads the name, so
    // "A/B" gives A and prefix B while "/Main" gives Main in both. In "/P\M~S/Q" the "~S" is
    // dropped and Q is a prefix only. Empty pieces, as between two backslashes or after a final
    // "/", add nothing.
    const Case cases[] = {
        { u"", {}, {} },
        { u"Main", { u"Main" }, {} },
        { u"/Main", { u"Main" }, { u"Main" } },
        { u"A\\B", { u"A", u"B" }, {} },
        { u"A/B", { u"A" }, { u"B" } },
        { u"A~B\\C", { u"A", u"C" }, {} },
        { u"/P\\M~S/Q", { u"P", u"M" }, { u"P", u"Q" } },
        { u"A\\\\B/", { u"A", u"B" }, {} },
    };
    for (const Case& c : cases) {
        // The stale entry shows that the list is cleared even when nothing is found. The result
        // tells whether the list has entries.
        std::vector<std::u16string> out { u"stale" };
        EXPECT_EQ(mapelement::splitAlternatives(c.name, out), !c.alternatives.empty());
        EXPECT_EQ(out, c.alternatives) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(mapelement::splitPrefixes(c.name, out), !c.prefixes.empty());
        EXPECT_EQ(out, c.prefixes) << std::string(c.name.begin(), c.name.end());
    }
}

// Lines at a junction J: this element starts there, the other ends there,
// `extra` more start there. Check 1 counts pairs A/B (three needed), check 3
// pairs E/F (two needed).
TEST_F(MapDatabaseTest, JunctionChecksCountTheElementsAtTheJunction)
{
    const IntPoint j { 1000, 1000 };
    // These are stored bits: 15 and 21 unpack to 12 and 20, the lower flags of A and E; 18 and 24
    // below unpack to 15 and 23, the upper flags of B and F.
    const std::uint32_t starts = 1u << 15 | 1u << 21; // A and E, lower flags
    const std::uint32_t ends = 1u << 18 | 1u << 24; // B and F, upper flags
    struct Case {
        int extra;
        bool check1;
        bool check3;
    };
    // Two lines meet at J plus the extra ones, and the counts must match exactly: two satisfy
    // check 3, three satisfy check 1, and four satisfy neither.
    for (const Case c : { Case { 0, false, true }, Case { 1, true, false }, Case { 2, false, false } }) {
        SCOPED_TRACE(c.extra);
        MapFilesBuilder b;
        b.add(line({ j, { 2000, 1000 } }, starts));
        b.add(line({ { 0, 1000 }, j }, ends));
        for (int i = 0; i < c.extra; ++i)
            b.add(line({ j, { 1000, 2000 + i * 100 } }, starts));
        // A point at J and a line passing by are not counted.
        MapElementSpec point;
        point.type = 't';
        point.points = { j };
        point.attributes = starts;
        b.add(point);
        // Runs straight through J but has no end there, from (900, 900) to (1100, 1100). If it
        // counted, the case without extra lines would already reach three.
        b.add(line({ { 900, 900 }, { 1100, 1100 } }, starts));
        const std::string name = "j" + std::to_string(c.extra);
        ASSERT_TRUE(b.write(host(u"\\maps"), name));
        MapDatabase& db = newMap();
        ASSERT_TRUE(db.open(u"\\maps\\" + platform::toWide(name, CP_ACP)));
        MapElementHandle e;
        ASSERT_TRUE(db.elementById(e, b.idOf(0)));
        EXPECT_EQ(e->junctionCheck1(b.idOf(1)), c.check1);
        EXPECT_EQ(e->junctionCheck3(b.idOf(1)), c.check3);
        EXPECT_FALSE(e->junctionCheck2(b.idOf(1))); // no C/D flags
        // Ids that name no element fail the check, also in the first case, where the same check
        // succeeds for a real one.
        EXPECT_FALSE(e->junctionCheck3(0));
        EXPECT_FALSE(e->junctionCheck3(0xFFFFFFFF));
        db.close();
    }
}

// Both maps are open together and the one opened last sets the program-wide mode to 1. Reading the
// first map after that shows that decoding uses the mode of the map itself.
TEST_F(MapDatabaseTest, EachMapDecodesInItsOwnCoordinateMode)
{
    MapFilesBuilder east;
    east.add(line({ { 500000, 4000000 }, { 500010, 4000010 } }));
    ASSERT_TRUE(east.write(host(u"\\maps"), "east"));
    MapFilesBuilder west;
    west.setCoordinateMode(1);
    west.add(line({ { -500000, 4000000 }, { -500010, 4000010 } }));
    ASSERT_TRUE(west.write(host(u"\\maps"), "west"));

    MapDatabase& a = newMap();
    MapDatabase& b = newMap();
    ASSERT_TRUE(a.open(u"\\maps\\east"));
    ASSERT_TRUE(b.open(u"\\maps\\west"));
    EXPECT_EQ(programCoordinateMode(), 1u);
    MapElementHandle e;
    ASSERT_TRUE(a.elementById(e, east.idOf(0)));
    EXPECT_FLOAT_EQ(e->point(0).x, 5.0f);
    ASSERT_TRUE(b.elementById(e, west.idOf(0)));
    EXPECT_FLOAT_EQ(e->point(0).x, -5.0f);
    std::vector<FloatPoint> points;
    // The shape points take a different call than the element, so they are checked for the mode as
    // well.
    ASSERT_TRUE(a.getShapePoints(east.idOf(0), points));
    EXPECT_FLOAT_EQ(points[0].x, 5.0f);
}

// The region flag follows the map opened last: 1 only when the box of its
// index lies wholly west of Greenwich and north of the equator.
TEST_F(MapDatabaseTest, RegionFlagTellsAMapWestOfGreenwichAndNorthOfTheEquator)
{
    // The flag is static and outlives the maps, so a value from an earlier test is cleared first.
    MapDatabase::resetMapRegionFlagForTests();
    // The expected flags alternate between 1 and 0, so an open that failed to update the flag
    // would show at once. The limits are strict: an eastern edge of -1 gives 1 and 0 gives 0; a
    // southern edge of 1 gives 1 and 0 gives 0.
    const struct {
        const char* name;
        IntPoint from;
        IntPoint to;
        std::uint32_t flag;
    } cases[] = {
        { "west", { -500000, 4000000 }, { -1, 4000010 }, 1 },
        { "greenwich", { -500000, 4000000 }, { 0, 4000010 }, 0 },
        { "west2", { -8700000, 3200000 }, { -8600000, 3300000 }, 1 },
        { "south", { -500000, -1 }, { -500010, 4000010 }, 0 },
        { "west3", { -500000, 1 }, { -500010, 10 }, 1 },
        { "equator", { -500000, 0 }, { -500010, 10 }, 0 },
        { "west4", { -500000, 4000000 }, { -500010, 4000010 }, 1 },
        { "east", { 500000, 4000000 }, { 500010, 4000010 }, 0 },
    };
    for (const auto& c : cases) {
        MapFilesBuilder b;
        b.add(line({ c.from, c.to }));
        ASSERT_TRUE(b.write(host(u"\\maps"), c.name));
        MapDatabase& db = newMap();
        ASSERT_TRUE(db.open(u"\\maps\\" + platform::toWide(c.name, CP_ACP)));
        EXPECT_EQ(MapDatabase::mapRegionFlag(), c.flag) << c.name;
        // Closing leaves it; a map that fails to open does not change it.
        db.close();
        EXPECT_FALSE(newMap().open(u"\\maps\\none"));
        EXPECT_EQ(MapDatabase::mapRegionFlag(), c.flag) << c.name;
    }
}

TEST_F(MapDatabaseTest, ClosingOneMapLeavesTheContainersOfTheOthers)
{
    // Two maps inside one container of \maps\one, a third in \maps\two.
    ASSERT_TRUE(root.makeDir(u"\\maps\\one"));
    ASSERT_TRUE(root.makeDir(u"\\maps\\two"));
    const std::string staging = root.path() + "/staging";
    // The builders outlive the loop because their ids are needed for the queries after the first
    // close.
    std::vector<MapFilesBuilder> builders(3);
    const char* names[] = { "a", "b", "c" };
    testsupport::SfsWriter oneContainer;
    for (int i = 0; i < 3; ++i) {
        builders[i].add(line({ { i, 0 }, { i + 10, 10 } }, 0, std::string("name") + names[i]));
        const std::string folder = staging + names[i];
        ASSERT_TRUE(builders[i].writeContainer(
            folder, host(i < 2 ? u"\\maps\\one\\tmp.sfs" : u"\\maps\\two\\c.sfs"), names[i]));
        if (i < 2) {
            ASSERT_TRUE(oneContainer.addFolder(folder));
        }
    }
    // The scratch container must go, or the folder would hold two containers and b might not come
    // from ab.sfs, the one the mount checks ask about.
    std::filesystem::remove(host(u"\\maps\\one\\tmp.sfs"));
    ASSERT_TRUE(oneContainer.write(host(u"\\maps\\one\\ab.sfs")));

    MapDatabase& a = newMap();
    MapDatabase& b = newMap();
    MapDatabase& c = newMap();
    ASSERT_TRUE(a.open(u"\\maps\\one\\a"));
    ASSERT_TRUE(b.open(u"\\maps\\one\\b"));
    ASSERT_TRUE(c.open(u"\\maps\\two\\c"));
    // Map b still uses the same container, so closing a must give up one claim and not unmount it.
    a.close();
    SfsMountTable probe;
    EXPECT_TRUE(SfsLibrary::isMounted(probe, u"\\maps\\one\\ab.sfs"));
    EXPECT_TRUE(SfsLibrary::isMounted(probe, u"\\maps\\two\\c.sfs"));
    // Names not read before: their pages come from the container now.
    MapElementHandle e;
    ASSERT_TRUE(b.elementById(e, builders[1].idOf(0)));
    EXPECT_EQ(e->name(), u"Nameb");
    ASSERT_TRUE(c.elementById(e, builders[2].idOf(0)));
    EXPECT_EQ(e->name(), u"Namec");
    // Releases the element of c before its map closes.
    e = MapElementHandle();

    // Now the last user of ab.sfs is gone and it is unmounted, while the container of c stays
    // until c closes.
    b.close();
    EXPECT_FALSE(SfsLibrary::isMounted(probe, u"\\maps\\one\\ab.sfs"));
    EXPECT_TRUE(SfsLibrary::isMounted(probe, u"\\maps\\two\\c.sfs"));
    c.close();
    EXPECT_FALSE(SfsLibrary::isMounted(probe, u"\\maps\\two\\c.sfs"));
}

} // namespace
