// The map fixture writes files that the map's own readers agree with.
#include "testsupport/mapdata/mapfilesbuilder.h"

#include "mapdata/engine/recordcursor.h"
#include "mapdata/storage/namesfile.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

namespace {

using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

// Reads a written map back with the index, the element data and the names file directly, without
// the database on top, so a disagreement points at the builder or at one reader.
TEST(MapFilesBuilder, RecordsPointToTheirDataAndNames)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\maps"));
    // The element slots are shared by the whole program, so leftovers of earlier tests are
    // cleared.
    GeoElement::resetForTests();
    MapFilesBuilder b;
    b.setSearchLevel(7);
    // Enough elements for a second leaf, so ids are not just positions.
    for (int i = 0; i < 130; ++i) {
        MapElementSpec e;
        // Odd elements are lines and even ones single points, and every third has a name. Group
        // and attributes carry the element number, so a record mixed up with another one shows.
        e.type = i % 2 ? 'p' : 't';
        e.points = i % 2 ? std::vector<IntPoint> { { i * 10, 5 }, { i * 10 + 7, 9 } }
                         : std::vector<IntPoint> { { i * 10, 5 } };
        if (i % 3 == 0)
            e.name = { { std::string("n").append(std::to_string(i)), 1 } };
        e.group = std::uint16_t(i);
        e.attributes = 0x100u + i;
        b.add(e);
    }
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps"), "m"));

    BlockCacheHandle cache = BlockCache::create(256);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\maps\\m", false));
    EXPECT_EQ(index.searchLevel(), 7u);
    CachedFileHandle data;
    cache->openMapped(data, 0, u"\\maps\\m.dat", 2, 0, 1, 8192);
    ASSERT_TRUE(data);
    NamesFile names(cache);
    ASSERT_TRUE(names.open(u"\\maps\\m"));
    // A 2048-byte index page with an 8-byte head has room for 127 records of 16 bytes, so 127 and
    // 129 fall behind the first leaf. The set also mixes the kinds: 0 is a named point, 1 an
    // unnamed line, 3 and 129 named lines.
    for (std::size_t i : { 0u, 1u, 3u, 127u, 129u }) {
        SCOPED_TRACE(i);
        RidRecord r;
        ASSERT_TRUE(index.record(b.idOf(i), r));
        EXPECT_EQ(r.group, i);
        EXPECT_EQ(r.attributes, 0x100u + i);
        const ElementData e = elementDataAt(index, data, b.idOf(i));
        ASSERT_TRUE(e.element);
        EXPECT_EQ(e.element->pointAt(0).x, int(i) * 10);
        EXPECT_TRUE(e.element->box()->equals(b.boxOf(i)));
        std::u16string name;
        // Elements without a name must answer false, not an empty success.
        EXPECT_EQ(names.readPlain(r.nameOffset, name, false), i % 3 == 0);
    }
    names.close();
    index.close();
    // The test opened this file on the cache itself, so it also closes it.
    static_cast<void>(cache->closeFile(data));
}

// The letter follows from the two ends. Going up or level it is "l" to the right and "m" to the
// left; going down it is "o" to the right and "n" to the left. With no change in x, up counts as
// "l" and down as "n".
TEST(MapFilesBuilder, SegmentsReadBackInTheirDrawingDirection)
{
    // Every element is given "l"; the builder writes the letter that fits.
    const struct {
        IntPoint from;
        IntPoint to;
        char letter;
    } cases[] = {
        { { 100, 200 }, { 300, 500 }, 'l' }, // up right
        { { 300, 200 }, { 100, 500 }, 'm' }, // up left
        { { 300, 500 }, { 100, 200 }, 'n' }, // down left
        { { 100, 500 }, { 300, 200 }, 'o' }, // down right
        { { 100, 200 }, { 100, 500 }, 'l' }, // north
        { { 100, 500 }, { 100, 200 }, 'n' }, // south
        { { 100, 200 }, { 300, 200 }, 'l' }, // east
        { { 300, 200 }, { 100, 200 }, 'm' }, // west
        { { 100, 200 }, { 100, 200 }, 'l' }, // one point twice
    };
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\maps"));
    GeoElement::resetForTests();
    MapFilesBuilder b;
    for (const auto& c : cases) {
        MapElementSpec e;
        e.type = 'l';
        e.points = { c.from, c.to };
        b.add(e);
    }
    // A letter that already fits is kept: "o" for a segment drawn eastward.
    MapElementSpec east;
    east.type = 'o';
    east.points = { { 100, 200 }, { 300, 200 } };
    // A level segment to the right lies on the border between "l" and "o", so the given letter
    // stays, although the same ends with "l" give "l" in the table.
    const std::size_t kept = b.add(east);
    EXPECT_EQ(b.element(kept).type, 'o');
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps"), "m"));

    BlockCacheHandle cache = BlockCache::create(256);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\maps\\m", false));
    CachedFileHandle data;
    cache->openMapped(data, 0, u"\\maps\\m.dat", 2, 0, 1, 8192);
    ASSERT_TRUE(data);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The helper is checked against the table on its own, then the letter that reached the
        // index.
        EXPECT_EQ(testsupport::segmentLetter(cases[i].from, cases[i].to), cases[i].letter);
        RidRecord r;
        ASSERT_TRUE(index.record(b.idOf(i), r));
        EXPECT_EQ(r.type, cases[i].letter);
        const ElementData e = elementDataAt(index, data, b.idOf(i));
        ASSERT_TRUE(e.element);
        // Both ends are compared in order, because a segment read backwards would have the same
        // box.
        EXPECT_EQ(e.element->pointAt(0).x, cases[i].from.x);
        EXPECT_EQ(e.element->pointAt(0).y, cases[i].from.y);
        EXPECT_EQ(e.element->pointAt(1).x, cases[i].to.x);
        EXPECT_EQ(e.element->pointAt(1).y, cases[i].to.y);
    }
    index.close();
    static_cast<void>(cache->closeFile(data));
}

} // namespace
