// Record and area cursors over written index and element data files.
#include "mapdata/engine/recordcursor.h"

#include "foundation/byteio.h"
#include "mapdata/storage/namesfile.h"
#include "testsupport/mapdata/elementdatawriter.h"
#include "testsupport/mapdata/ridwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::CoordBlockEncoder;
using testsupport::ElementDataWriter;
using testsupport::RidElement;
using testsupport::RidWriter;
using Bytes = std::vector<std::uint8_t>;

// One element to be written. The letter becomes the record type and also decides in build() how
// the points are encoded; the group feeds the cursor's range filter.
struct Shape {
    char letter;
    std::vector<IntPoint> points;
    std::uint16_t group = 0;
};

// Needs at least one point, since the box starts from points[0]. A single point gives a box
// without width or height.
IntBox boxOf(const std::vector<IntPoint>& points)
{
    IntBox box { points[0].x, points[0].y, points[0].x, points[0].y };
    for (const IntPoint& p : points)
        box.unite({ p.x, p.y, p.x, p.y });
    return box;
}

// Writes an index and an element data file, opens both and walks them with the cursors. Element
// slots are shared by the whole process, so they are reset around each test.
class CursorTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache = BlockCache::create(256);
    RidIndex index { cache };
    CachedFileHandle data;
    std::vector<std::uint32_t> ids;

    void SetUp() override { GeoElement::resetForTests(); }
    // Runs before the fixture's members are destroyed, so elements must be held in the test body's
    // locals; one kept in a member would still count as in use.
    void TearDown() override
    {
        EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u) << "every element dropped";
        GeoElement::resetForTests();
    }

    // Writes the shapes as one map and opens it. `edit` may change the index image.
    void build(const std::vector<Shape>& shapes, std::uint32_t version = 3, std::uint32_t mode = 0,
        void (*edit)(Bytes&) = nullptr)
    {
        // A test may build more than once. The old index and data file are closed and the cache
        // emptied first, so that pages of the earlier map do not show up in the new one.
        index.close();
        if (data)
            static_cast<void>(cache->closeFile(data));
        data = CachedFileHandle();
        cache->clear();
        RidWriter rid;
        rid.setVersion(version);
        rid.setCoordinateMode(mode);
        ElementDataWriter dat;
        CoordBlockEncoder encoder(mode);
        for (const Shape& s : shapes) {
            RidElement e;
            e.type = s.letter;
            e.group = s.group;
            e.box = boxOf(s.points);
            e.nameOffset = 0xFFFFFFFFu;
            Bytes block;
            // The point count must fit the letter: 't' uses one point and 'l' to 'o' use two.
            // Other letters, including ones that yield no element, are stored as a point list.
            if (s.letter == 't')
                block = encoder.point(s.points[0]);
            else if (s.letter >= 'l' && s.letter <= 'o')
                block = encoder.segment(s.points[0], s.points[1]);
            else
                block = encoder.pointList(s.points);
            // The data block goes in first because the index record has to carry the offset it was
            // given.
            e.dataOffset = dat.add(block);
            rid.add(e);
        }
        Bytes image = rid.bytes();
        // The edit touches the finished index bytes, so a test can damage the header while the
        // element data stays intact.
        if (edit)
            edit(image);
        ASSERT_TRUE(root.writeFile(u"\\map.rid", std::string(image.begin(), image.end())));
        const Bytes dataImage = dat.bytes();
        ASSERT_TRUE(root.writeFile(u"\\map.dat", std::string(dataImage.begin(), dataImage.end())));
        ASSERT_TRUE(index.open(u"\\map", true));
        cache->openMapped(data, 0, u"\\map.dat", 2, 0, 1, ElementDataWriter::kPageSize);
        ASSERT_TRUE(data);
        // ids[i] belongs to shapes[i]; the tests rely on this to turn expected shapes into ids.
        ids = rid.ids();
    }

    // Collects the ids an area cursor visits. The box is passed on as given, possibly with swapped
    // corners, while the check uses a normalized copy. Group bounds 0 and 0 mean no group filter.
    std::vector<std::uint32_t> walk(const IntBox& box, std::uint16_t from = 0, std::uint16_t to = 0)
    {
        IntBox normal = box;
        normal.normalize();
        std::vector<std::uint32_t> found;
        // The limit of 10000 ends the loop with a failed comparison should the cursor fail to
        // finish.
        for (AreaCursor c = AreaCursor::create(index, data, box, from, to);
             c.isValid() && found.size() < 10000; c.next()) {
            EXPECT_TRUE(c.element());
            EXPECT_TRUE(c.elementBox().intersects(normal));
            found.push_back(c.position());
        }
        return found;
    }
};

// Point elements on a 10-unit grid, 40 to a row.
std::vector<Shape> grid(std::uint32_t count)
{
    std::vector<Shape> shapes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Element 41, for example, lies at (10, 10) in group 1.
        const std::int32_t x = std::int32_t(i % 40) * 10, y = std::int32_t(i / 40) * 10;
        shapes.push_back({ 't', { { x, y } }, std::uint16_t(i % 5) });
    }
    return shapes;
}

TEST_F(CursorTest, AreaCursorFindsEveryElementWhoseBoxMeetsTheQuery)
{
    std::vector<Shape> shapes = grid(600);
    // Two larger shapes go among the points, so that boxes reaching over many grid cells are
    // covered too. Both keep the default group 0 and so fall outside the group range tested below.
    shapes[100] = { 'p', { { 0, 0 }, { 395, 10 }, { 200, 150 } } };
    shapes[200] = { 'l', { { 33, 33 }, { 47, 39 } } };
    build(shapes);
    // The third box is the second with its corners swapped and must give the same elements; the
    // last one meets nothing.
    const IntBox boxes[]
        = { { 0, 0, 400, 400 }, { 35, 35, 95, 55 }, { 95, 55, 35, 35 }, { 1000, 1000, 2000, 2000 } };
    for (const IntBox& query : boxes) {
        IntBox normal = query;
        normal.normalize();
        std::set<std::uint32_t> expected;
        for (std::size_t i = 0; i < shapes.size(); ++i)
            if (boxOf(shapes[i].points).intersects(normal))
                expected.insert(ids[i]);
        const std::vector<std::uint32_t> found = walk(query);
        EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()), expected);
        // The sets ignore repeats, so the count is compared as well to catch an element returned
        // twice.
        EXPECT_EQ(found.size(), expected.size());
    }
    // Group range [2, 4).
    std::set<std::uint32_t> expected;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].group >= 2 && shapes[i].group < 4
            && boxOf(shapes[i].points).intersects({ 0, 0, 95, 95 }))
            expected.insert(ids[i]);
    // The upper bound is exclusive: groups 2 and 3 match, group 4 does not.
    const std::vector<std::uint32_t> found = walk({ 0, 0, 95, 95 }, 2, 4);
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()), expected);
}

TEST_F(CursorTest, RecordsWithoutAnElementAreSkipped)
{
    build({ { 't', { { 10, 10 } } }, { 'z', { { 11, 11 } } }, { 'q', { { 12, 12 } } },
        { 't', { { 13, 13 } } } });
    // All four boxes lie in the query, but 'z' and 'q' produce no element, so the cursor moves on
    // to the next record.
    EXPECT_EQ(walk({ 0, 0, 20, 20 }), (std::vector<std::uint32_t> { ids[0], ids[3] }));
}

TEST_F(CursorTest, CursorEndsInvalidAfterALeafOfMisses)
{
    // The leaf's box runs from 0 to 100 and meets the query, yet none of its three elements does.
    // create() has to search the whole leaf before it can report an invalid cursor.
    build({ { 't', { { 0, 0 } } }, { 'l', { { 1, 1 }, { 2, 2 } } }, { 't', { { 100, 100 } } } });
    AreaCursor c = AreaCursor::create(index, data, { 40, 40, 60, 60 });
    EXPECT_FALSE(c.isValid());
    EXPECT_FALSE(c.element());
    EXPECT_EQ(c.position(), rid::kNoElement);
    // Advancing a finished cursor leaves it invalid.
    c.next();
    EXPECT_FALSE(c.isValid());
}

TEST_F(CursorTest, RootPageZeroGivesAnInvalidCursor)
{
    build(grid(10), 3, 0, [](Bytes& image) {
        // The root page number is stored as two 16-bit halves, and both must be zero to name page
        // 0, the header.
        byteio::storeU16(image.data() + rid::kRootLowOffset, 0);
        byteio::storeU16(image.data() + rid::kRootHighOffset, 0);
    });
    EXPECT_FALSE(RecordCursor::firstInBox(index, { 0, 0, 1000, 1000 }).isValid());
    EXPECT_FALSE(AreaCursor::create(index, data, { 0, 0, 1000, 1000 }).isValid());
}

TEST_F(CursorTest, LeafRootTakesTheQueryBox)
{
    // Page 1 is the leaf itself. No inner entry supplies a box for it, so the walk starts from the
    // query box and the records are still tested: of x = 0 to 90, the points 20 and 30 lie within
    // 15 to 35.
    build(grid(10), 3, 0, [](Bytes& image) { byteio::storeU16(image.data() + rid::kRootLowOffset, 1); });
    EXPECT_EQ(walk({ 15, -5, 35, 5 }).size(), 2u);
}

TEST_F(CursorTest, PositionAfterAtIdAndAfterAWalk)
{
    for (std::uint32_t version : { 2u, 3u }) {
        SCOPED_TRACE(version);
        build(grid(300), version);
        // The step of 37 samples records in all three leaves without testing each one.
        for (std::size_t i = 0; i < ids.size(); i += 37) {
            RecordCursor c = RecordCursor::atId(index, ids[i]);
            ASSERT_TRUE(c.isValid());
            EXPECT_EQ(c.position(), ids[i]);
            c.next();
            // Ids jump between leaves, in version 3 from 254 to 256, so the next position is
            // compared only where the following id is one higher.
            if (i + 1 < ids.size() && ids[i + 1] == ids[i] + 1) {
                EXPECT_EQ(c.position(), ids[i + 1]) << "the next record of the leaf";
            }
        }
        std::vector<std::uint32_t> walked;
        for (RecordCursor c = RecordCursor::firstInBox(index, { -10, -10, 1000, 1000 }); c.isValid();
             c.next())
            walked.push_back(c.position());
        // A box around the whole grid must give the records in the order they were added, across
        // leaf borders.
        EXPECT_EQ(walked, ids);
    }
}

TEST_F(CursorTest, IdsArePackedByIndexVersion)
{
    // Version 3: leaf page 0x24, slot 0x34.
    build(grid(40 * 127), 3);
    RecordCursor c = RecordCursor::atId(index, 0x1234);
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.position(), 0x1234u);
    // Byte 11 of the raw record holds the type letter.
    EXPECT_EQ(c.record()[11], 't');
    RidRecord expected;
    ASSERT_TRUE(index.record(0x1234, expected));
    EXPECT_EQ(c.dataOffset(), expected.dataOffset);
}

TEST_F(CursorTest, IdsOutsideALeafGiveAnInvalidCursor)
{
    build(grid(300), 2);
    // Version 2: id 0x1234 is leaf page 1, slot 0x234, beyond any leaf.
    EXPECT_FALSE(RecordCursor::atId(index, 0x1234).isValid());
    // Slot 0xFFF is the highest a version 2 id can express; slot 0 of the same page, tested next,
    // is valid.
    EXPECT_FALSE(RecordCursor::atId(index, 0x1FFF).isValid());
    EXPECT_TRUE(RecordCursor::atId(index, 0x1000).isValid());
    EXPECT_FALSE(RecordCursor::atId(index, index.rootPage() << 12).isValid()) << "an inner page";
    EXPECT_FALSE(RecordCursor::atId(index, 0).isValid()) << "the header page";
    EXPECT_FALSE(RecordCursor::atId(index, 4000u << 12).isValid()) << "beyond the file";
    // A bad id gives a result without an element instead of a failure of its own.
    EXPECT_FALSE(elementDataAt(index, data, 0x1FFF).element);
}

TEST_F(CursorTest, ElementDataKeepsItsPagesLoaded)
{
    // Negative, large and small coordinates in turn make the steps between points change sign and
    // size.
    const std::vector<IntPoint> line = { { -500, 70 }, { 20000, -3 }, { 7, 7 } };
    build({ { 't', { { 5, 6 } } }, { 'p', line } }, 3, 0);
    ElementData held = elementDataAt(index, data, ids[1]);
    ASSERT_TRUE(held.element);
    // Index and data file are closed while the result is still held. The element reads its points
    // and the record its position afterwards, so the result itself must keep both pages loaded.
    index.close();
    static_cast<void>(cache->closeFile(data));
    data = CachedFileHandle();
    std::vector<IntPoint> points;
    held.element->points(points);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(points[i].x, line[i].x);
        EXPECT_EQ(points[i].y, line[i].y);
    }
    EXPECT_EQ(held.record.position(), ids[1]);
}

TEST_F(CursorTest, NamesNeedAnOpenNamesFile)
{
    build(grid(3));
    std::vector<NameAlternative> names;
    // A missing names file and one that was not opened are both reported as no name.
    EXPECT_FALSE(readElementName(index, nullptr, ids[0], names));
    NamesFile closed(cache);
    EXPECT_FALSE(readElementName(index, &closed, ids[0], names));
}

} // namespace
