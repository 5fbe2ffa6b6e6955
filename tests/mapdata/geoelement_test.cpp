/*
 * Builds map elements from a 16-byte record and a block of coordinate bytes and checks the points,
 * box, hits and pool slots that come out. CoordBlockEncoder produces most blocks, make() pairs one
 * with a record, and the handle returned is empty when creation is refused. An element refers to
 * the caller's record and block, so the tests keep both in named variables for as long as the
 * handle lives. The slots are shared by the whole process, which is why the fixture resets them
 * around every test that uses it. The closing test covers the page writer by itself and needs no
 * pool.
 */
#include "mapdata/engine/geoelement.h"
#include "tests/mapdata/geoelementfixture.h"

#include "testsupport/mapdata/elementdatawriter.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using testsupport::ElementDataWriter;

class GeoElementTest : public ::testing::Test {
protected:
    // The pool test expects the i-th element in slot i, which holds only if nothing is left over
    // from an earlier test.
    void SetUp() override { GeoElement::resetForTests(); }
    // Runs after the test body has returned, so the handles local to it have already given their
    // slots back.
    void TearDown() override { GeoElement::resetForTests(); }
};

TEST_F(GeoElementTest, LettersPickClassesAndKinds)
{
    // One block can serve every letter because only creation and the record's fields are checked
    // here, not the coordinates.
    const std::vector<std::uint8_t> block = CoordBlockEncoder().pointList({ { 10, 20 }, { 30, 40 } });
    struct Case {
        char letter;
        bool made;
        int kind;
    };
    // The kind does not depend on whether an element can be made: 'z' gives 2 and 'q' gives 1
    // though neither creates anything. Case matters, as 'p' makes an element and 'P' does not.
    const Case cases[] = { { 'l', true, 1 }, { 'o', true, 1 }, { 'p', true, 1 }, { 't', true, 0 },
        { 'y', true, 2 }, { 'z', false, 2 }, { 'q', false, 1 }, { 'k', false, 1 }, { 'P', false, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        auto record = recordWith(c.letter);
        GeoElementHandle e = make(record, block);
        EXPECT_EQ(bool(e), c.made);
        EXPECT_EQ(elementKind(std::uint8_t(c.letter)), c.kind);
        if (e) {
            EXPECT_EQ(e->recordWord(), 0x12345678u);
            EXPECT_EQ(e->recordCode(), 0xABCD);
            // The same address, not equal bytes: the element keeps a pointer to the record, so the
            // record must outlive it.
            EXPECT_EQ(e->record(), record.data());
        }
    }
    // Each handle died at the end of its loop pass, and a refused letter must not keep a slot
    // either.
    EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u);
}

TEST_F(GeoElementTest, SegmentLettersShareTheBoxButNotTheEndPoints)
{
    const std::vector<std::uint8_t> block = CoordBlockEncoder().segment({ 100, 500 }, { 300, 200 });
    struct Case {
        char letter;
        IntPoint first;
        IntPoint second;
    };
    // The letter decides which corners of the box are the end points and in which order: 'l' runs
    // from low x, low y to high x, high y, and 'n' runs back. Only 'o' returns the two points as
    // they were given to the encoder.
    const Case cases[] = { { 'l', { 100, 200 }, { 300, 500 } }, { 'm', { 300, 200 }, { 100, 500 } },
        { 'n', { 300, 500 }, { 100, 200 } }, { 'o', { 100, 500 }, { 300, 200 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        auto record = recordWith(c.letter);
        GeoElementHandle e = make(record, block);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->box()->equals({ 100, 200, 300, 500 }));
        EXPECT_EQ(e->pointCount(), 2u);
        EXPECT_TRUE(same(e->pointAt(0), c.first));
        EXPECT_TRUE(same(e->pointAt(1), c.second));
        std::vector<IntPoint> points;
        e->points(points);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_TRUE(same(points[0], c.first));
        EXPECT_TRUE(same(points[1], c.second));
    }
}

TEST_F(GeoElementTest, PointHitIsHalfOpen)
{
    auto record = recordWith('t');
    const std::vector<std::uint8_t> block = CoordBlockEncoder().point({ 1000, -2000 });
    GeoElementHandle e = make(record, block);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->box()->equals({ 1000, -2000, 1000, -2000 }));
    // Lower bounds belong to the pick box and upper bounds do not: 1000 <= 1000 < 1001 and -2000
    // <= -2000 < -1999. In the last of the three boxes x fits, but y = -2000 is the upper bound
    // and so misses.
    EXPECT_TRUE(e->hitTest({ 1000, -2000, 1001, -1999 }));
    EXPECT_FALSE(e->hitTest({ 999, -2001, 1000, -2000 }));
    EXPECT_FALSE(e->hitTest({ 1000, -2001, 1001, -2000 }));
    std::uint8_t copy[16];
    // A point is two coordinates of three bytes each.
    EXPECT_EQ(e->copyData(copy), 6u);
}

TEST_F(GeoElementTest, SegmentHitNeedsAnEdgeCrossing)
{
    auto record = recordWith('l');
    const std::vector<std::uint8_t> block = CoordBlockEncoder().segment({ 100, 100 }, { 200, 200 });
    GeoElementHandle e = make(record, block);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->hitTest({ 0, 0, 1000, 1000 })) << "wholly inside the pick box";
    // The box's left edge is x = 150 for y from 0 to 1000, and the diagonal passes it at (150,
    // 150). In the case before, the segment meets no edge, so containment alone is no hit.
    EXPECT_TRUE(e->hitTest({ 150, 0, 1000, 1000 })) << "crosses the left edge";
    EXPECT_FALSE(e->hitTest({ 300, 300, 400, 400 })) << "apart";
}

TEST_F(GeoElementTest, LongSegmentTurnsAreComputedWithoutWrapping)
{
    // The 32-bit sum of this turn wraps to a negative number.
    EXPECT_EQ(geo::orient({ 0, 0 }, { 200000, 0 }, { 0, 20000 }), 1);
    auto record = recordWith('l');
    const std::vector<std::uint8_t> block
        = CoordBlockEncoder().segment({ 1000000, 4800000 }, { 1200000, 4950000 });
    GeoElementHandle e = make(record, block);
    ASSERT_TRUE(e);
    // The segment meets the edges y = 4825000 and y = 4925000 inside the box. The turn towards the
    // corner (1000000, 4825000) is already 200000 * 25000 = 5,000,000,000, more than 32 bits hold.
    EXPECT_TRUE(e->hitTest({ 1000000, 4825000, 1200000, 4925000 }));
}

TEST_F(GeoElementTest, PolylineDecodesEveryPointAndHitsPerPair)
{
    // One step width serves the whole block. The step of 70000 is stored doubled to make room for
    // the sign, and 140000 does not fit two bytes, so this list needs three-byte steps.
    const std::vector<IntPoint> pts = { { 0, 0 }, { 1000, 0 }, { 1000, 70000 }, { -5, 70000 } };
    auto record = recordWith('p');
    std::vector<std::uint8_t> block = CoordBlockEncoder().pointList(pts);
    GeoElementHandle e = make(record, block);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pointCount(), 4u);
    EXPECT_TRUE(e->box()->equals({ -5, 0, 1000, 70000 }));
    std::vector<IntPoint> out;
    e->points(out);
    ASSERT_EQ(out.size(), pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_TRUE(same(out[i], pts[i]));
        EXPECT_TRUE(same(e->pointAt(std::uint32_t(i)), pts[i]));
    }
    std::vector<std::uint8_t> copy(block.size() + 8);
    EXPECT_EQ(e->copyData(copy.data()), block.size());
    // The pair (1000, 0) to (1000, 70000) passes through this box at x = 1000.
    EXPECT_TRUE(e->hitTest({ 990, 30000, 1010, 30010 }));
    EXPECT_FALSE(e->hitTest({ 400, 30000, 410, 30010 })) << "inside the box, off every pair";

    auto areaRecord = recordWith('y');
    GeoElementHandle area = make(areaRecord, block);
    ASSERT_TRUE(area);
    // Same block and same pick box as the polyline hit above, but the letter 'y' makes an area,
    // which does not answer to its outline here.
    EXPECT_FALSE(area->hitTest({ 990, 30000, 1010, 30010 }));
}

TEST_F(GeoElementTest, WidthZeroRepeatsTheStartPoint)
{
    CoordBlockEncoder encoder;
    encoder.forceWidth(0);
    auto record = recordWith('p');
    std::vector<std::uint8_t> block = encoder.pointList({ { 7, 8 }, { 7, 8 }, { 7, 8 } });
    // Two head bytes and six for the start point. Width 0 stores no steps, so the count in the
    // head alone says that there are three points.
    EXPECT_EQ(block.size(), 8u);
    GeoElementHandle e = make(record, block);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pointCount(), 3u);
    EXPECT_TRUE(e->box()->equals({ 7, 8, 7, 8 }));
    EXPECT_TRUE(same(e->pointAt(2), { 7, 8 }));
}

TEST_F(GeoElementTest, DecodesBlocksAssembledByHand)
{
    // A point at x = -1 (0xFFFFFF), y = 0x123456.
    const std::vector<std::uint8_t> point = { 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12 };
    // Coordinates are 24 bits, low byte first, x before y; the top bit is the sign, so 0xFFFFFF
    // must widen to -1 and not to 16777215.
    auto pointRecord = recordWith('t');
    GeoElementHandle p = make(pointRecord, point);
    ASSERT_TRUE(p);
    EXPECT_TRUE(same(p->pointAt(0), { -1, 0x123456 }));

    // Three points, w = 1: start (100, 200), then (-3, -2) and (+5, -1).
    const std::vector<std::uint8_t> line = { 0x0D, 0x00, 100, 0, 0, 200, 0, 0, 0x07, 0x05, 0x0A, 0x03 };
    // The head 0x000D is 3 << 2 | 1: the count above two bits of width. A step is its size doubled
    // plus 1 if negative, so 0x07 is -3 and 0x0A is +5. Steps add up from the previous point: 100
    // - 3 = 97, then 97 + 5 = 102.
    auto lineRecord = recordWith('p');
    GeoElementHandle l = make(lineRecord, line);
    ASSERT_TRUE(l);
    std::vector<IntPoint> out;
    l->points(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(same(out[0], { 100, 200 }));
    EXPECT_TRUE(same(out[1], { 97, 198 }));
    EXPECT_TRUE(same(out[2], { 102, 197 }));
    // Encoding the points again must give the handmade bytes, which ties the encoder used by the
    // other tests to the format itself.
    EXPECT_EQ(CoordBlockEncoder().pointList(out), line);
}

TEST_F(GeoElementTest, EachElementKeepsItsOwnMapsCoordinateMode)
{
    const IntPoint west { -7000000, 4000000 };
    const IntPoint east { 1300000, 5200000 };
    auto record = recordWith('p');
    std::vector<std::uint8_t> westBlock
        = CoordBlockEncoder(geo::kWesternMode).pointList({ west, { -6999000, 4000500 } });
    std::vector<std::uint8_t> eastBlock = CoordBlockEncoder(0).pointList({ east, { 1300100, 5200100 } });
    // Both elements are alive when they are read, so a mode kept in one shared place would spoil
    // one of them. The second round creates a western element after an eastern one.
    for (int round = 0; round < 2; ++round) {
        GeoElementHandle w = make(record, westBlock, geo::kWesternMode);
        GeoElementHandle e = make(record, eastBlock, 0);
        ASSERT_TRUE(w && e);
        EXPECT_TRUE(same(w->pointAt(0), west));
        EXPECT_TRUE(same(e->pointAt(0), east));
        EXPECT_TRUE(w->box()->equals({ -7000000, 4000000, -6999000, 4000500 }));
    }
}

TEST_F(GeoElementTest, BlockPastTheValidBytesGivesNoElement)
{
    std::vector<std::uint8_t> block = CoordBlockEncoder().pointList({ { 0, 0 }, { 300, 300 }, { 600, 0 } });
    const char letters[] = { 'p', 'y', 'l', 't' };
    for (char letter : letters) {
        SCOPED_TRACE(letter);
        auto record = recordWith(letter);
        // The block has to be exactly as long as the letter needs. Given the longer list, 't'
        // would succeed from six bytes on and the loop over short lengths would fail.
        std::vector<std::uint8_t> whole = letter == 't' ? CoordBlockEncoder().point({ 1, 2 })
            : letter == 'l'                             ? CoordBlockEncoder().segment({ 0, 0 }, { 300, 300 })
                                                        : block;
        EXPECT_TRUE(GeoElement::create(record.data(), whole.data(), whole.size(), 0));
        for (std::size_t n = 0; n < whole.size(); ++n)
            EXPECT_FALSE(GeoElement::create(record.data(), whole.data(), n, 0)) << n;
    }
    // A head claiming 16383 points in a short page.
    std::vector<std::uint8_t> huge = { 0xFD, 0xFF, 0, 0, 0, 0, 0, 0, 1, 1 };
    // 0xFFFD is 16383 << 2 | 1, so the list would need 8 + 2 * 16382 = 32772 bytes where 10 are
    // given.
    auto record = recordWith('p');
    EXPECT_FALSE(make(record, huge));
}

TEST_F(GeoElementTest, PoolHoldsAHundredAndReusesAFreedSlot)
{
    auto record = recordWith('t');
    std::vector<std::uint8_t> block = CoordBlockEncoder().point({ 1, 1 });
    std::vector<GeoElementHandle> held;
    for (std::size_t i = 0; i < geo::kPoolSlots; ++i) {
        held.push_back(make(record, block));
        ASSERT_TRUE(held.back());
        EXPECT_EQ(GeoElement::slotIndexForTests(*held.back()), i);
    }
    EXPECT_FALSE(make(record, block));
    // Drops the last reference to slot 37, the one free slot in a full pool, so the next element
    // must land there.
    held[37] = GeoElementHandle();
    GeoElementHandle again = make(record, block);
    ASSERT_TRUE(again);
    EXPECT_EQ(GeoElement::slotIndexForTests(*again), 37u);
    EXPECT_FALSE(make(record, block));
    GeoElementHandle copy = held[3];
    held[3] = GeoElementHandle();
    EXPECT_FALSE(make(record, block)) << "a copy still holds the slot";
}

TEST(ElementDataWriter, PacksBlocksIntoWholePages)
{
    ElementDataWriter writer;
    std::vector<std::uint8_t> big(5000, 0xAA);
    EXPECT_EQ(writer.add(big), 0u);
    // 5000 + 5000 passes 8192, so the second block moves to the next page. The third starts at
    // 13192 and still fits, and the output is filled up with zeros to 16384 bytes.
    EXPECT_EQ(writer.add(big), 8192u) << "does not cross the page";
    EXPECT_EQ(writer.add({ 1, 2, 3 }), 8192u + 5000u);
    std::vector<std::uint8_t> bytes = writer.bytes();
    EXPECT_EQ(bytes.size(), 2u * 8192u);
    EXPECT_EQ(bytes[8192 + 5000], 1);
    EXPECT_EQ(bytes[5000], 0);
}

} // namespace
