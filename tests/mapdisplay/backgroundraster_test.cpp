// Background rasters: the writer against the file layout, the reader's
// checks, drawing cells through a view, the choice by scale over a level
// list, and the dump tool.
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/isostylelist.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/registermapdisplay.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/files/byteio.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/mapdisplay/isorasterwriter.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::IsoPolygon;
using testsupport::IsoRasterWriter;

// World = screen in 1e-5 degrees; a segment is invisible when both ends lie
// beyond one edge of the square 0..1 degree.
class DegreeView final : public Projection {
public:
    Projection* clone() const override { return nullptr; }
    // World and screen are the same numbers here, so recorded drawing calls can be compared
    // directly with the file's coordinates: 0.5 degrees appears as 50000.
    POINT worldToScreen(const IntPoint& w) const override { return POINT { w.x, w.y }; }
    IntPoint screenToWorld(const POINT& s) const override { return IntPoint { s.x, s.y }; }
    // Returns 0 for an invisible segment and leaves the outputs alone, otherwise 1 with both ends
    // unclipped. Points outside the square can therefore turn up in a drawn polygon, which the
    // test of a polygon leaving the view relies on.
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override
    {
        constexpr std::int32_t kEdge = 100000;
        if ((a.x < 0 && b.x < 0) || (a.x > kEdge && b.x > kEdge) || (a.y < 0 && b.y < 0)
            || (a.y > kEdge && b.y > kEdge))
            return 0;
        outA = worldToScreen(a);
        outB = worldToScreen(b);
        return 1;
    }
    IntBox getBox() const override { return IntBox { 0, 0, 100000, 100000 }; }
    void setScale(double) override { }
    double getScale() const override { return 1.0; }
    void setCentre(const IntPoint&) override { }
    IntPoint getCentre() const override { return IntPoint { 0, 0 }; }
    void setSize(int, int) override { }
    SIZE getSize() const override { return SIZE { 240, 320 }; }
    void setRotation(double) override { }
    double getRotation() const override { return 0.0; }
    bool isOnScreen(const POINT&) const override { return true; }
};

// Produces the text that GdiRecorder gives for a polygon call, so it has to follow that format
// exactly, including the colon after the count.
std::string polygonText(const std::vector<IntPoint>& points)
{
    std::string s = "Polygon " + std::to_string(points.size()) + ":";
    for (const IntPoint& p : points)
        s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    return s;
}

IsoPolygon polygon(std::int16_t brush, std::vector<std::pair<float, float>> points)
{
    IsoPolygon p;
    p.brush = brush;
    p.points = std::move(points);
    return p;
}

// Overwrites four bytes of a finished file with the float's bit pattern, lowest byte first. Tests
// use it to plant values such as NaN after the writer has done its work.
void putFloat(std::string& s, std::size_t at, float v)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((bits >> (8 * i)) & 0xFF);
}

void putU32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Two cells side by side: cell 0 a polygon of 1100 points that runs past the
// first page, cell 1 a triangle whose units lie in the second, partial page.
std::string twoPageRaster()
{
    // 1100 points of 8 bytes are 8800 bytes, more than a page of 8192. The circle has radius 0.4
    // around 0.5, 0.5 and so stays within cell 0.
    std::vector<std::pair<float, float>> ring;
    for (int i = 0; i < 1100; ++i) {
        const double t = 2 * std::acos(-1.0) * i / 1100;
        ring.emplace_back(float(0.5 + 0.4 * std::cos(t)), float(0.5 + 0.4 * std::sin(t)));
    }
    // A raster has floor(extent / cell size) + 1 columns, so 1.999 gives two columns and 0.999 one
    // row. Round extents of 2 and 1 would add a column and a row.
    return IsoRasterWriter(0.0f, 0.0f, 1.999f, 0.999f, 1.0f, 1.0f)
        .colours({ 1, 2 })
        .cellGroup(0, polygon(0, ring))
        .cellGroup(1, polygon(1, { { 1.2f, 0.2f }, { 1.6f, 0.2f }, { 1.2f, 0.6f } }))
        .bytes();
}

class BackgroundRasterTest : public ::testing::Test {
protected:
    // The rasters and lists are locals of the tests and are gone by now, so the handles can be
    // closed while the cache still exists. Registering empty hooks undoes what a test registered;
    // otherwise a later test that expects entries without rasters would depend on the order of the
    // tests.
    ~BackgroundRasterTest() override
    {
        for (CachedFileHandle& h : m_open)
            static_cast<void>(cache->closeFile(h));
        m_open.clear();
        registerMapDisplay(MapDisplayHooks {});
        DeleteDC(dc);
    }

    // Writes the bytes as \maps\NAME and opens them as the list would.
    CachedFileHandle open(const std::u16string& name, const std::string& bytes)
    {
        EXPECT_TRUE(root.writeFile(u"\\maps\\" + name, bytes));
        CachedFileHandle h;
        cache->openMapped(h, 0, (u"\\maps\\" + name).c_str(), 2, 0, 1, 8192);
        // Only a handle that was really opened is kept for closing in the destructor.
        if (h)
            m_open.push_back(h);
        return h;
    }

    // The drawing calls of a raster's draw into the DC.
    std::vector<std::string> drawn(BackgroundRaster& raster, const RECT& client)
    {
        // The recorder has to exist before the draw, and its lines are taken before it is
        // destroyed.
        testsupport::GdiRecorder recorder(dc);
        raster.draw(dc, client, view);
        return recorder.lines();
    }

    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    // Members are destroyed in reverse order, so the cache goes before the root directory that its
    // files lie in.
    BlockCacheHandle cache = BlockCache::create(64);
    HDC dc = CreateCompatibleDC(nullptr);
    DegreeView view;
    // A client rectangle of 0.0024 x 0.0032 degrees at the origin.
    const RECT client { 0, 0, 240, 320 };

private:
    std::vector<CachedFileHandle> m_open;
};

TEST_F(BackgroundRasterTest, WriterFollowsTheFileLayoutAndTheReaderReadsIt)
{
    // One cell, one colour, one triangle: assembled by hand from the layout.
    std::string hand;
    {
        std::vector<std::uint8_t> b;
        byteio::ByteWriter w(b);
        // The offsets add up as follows: magic 4 bytes, six floats to 28, most points at 28, cell
        // count at 32, the one cell offset at 36, colour count at 40, the colour at 44, the empty
        // head at 48, the group at 56. Other tests patch finished files at these positions.
        w.u32(0x22112000u);
        for (float f : { 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f })
            w.u32(std::bit_cast<std::uint32_t>(f));
        w.u32(3); // most points
        w.u32(1); // cells
        w.u32(56); // the cell's group, after the shared empty head at 48
        w.u32(1); // colours
        w.u32(0x0000FF);
        for (int i = 0; i < 4; ++i) // the empty head
            w.u16(0);
        w.u16(3); // points
        w.u16(0); // brush
        w.u16(0);
        w.u16(0); // children
        for (float f : { 0.1f, 0.1f, 0.4f, 0.1f, 0.1f, 0.4f })
            w.u32(std::bit_cast<std::uint32_t>(f));
        hand.assign(b.begin(), b.end());
    }
    // The box is given with its larger corner first; the writer keeps that order, and the reader
    // is the one that sorts it.
    const std::string written = IsoRasterWriter(0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f)
                                    .colours({ 0x0000FF })
                                    .polygon(polygon(0, { { 0.1f, 0.1f }, { 0.4f, 0.1f }, { 0.1f, 0.4f } }))
                                    .bytes();
    EXPECT_EQ(written, hand);

    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"a.iso", hand)));
    // The box comes back ordered.
    EXPECT_EQ(raster.x0(), 0.0f);
    EXPECT_EQ(raster.y0(), 0.0f);
    EXPECT_EQ(raster.x1(), 0.5f);
    EXPECT_EQ(raster.y1(), 0.5f);
    EXPECT_EQ(raster.maxPoints(), 3);
    EXPECT_EQ(raster.cells(), (std::vector<std::uint32_t> { 56 }));
    EXPECT_EQ(raster.colours(), (std::vector<COLORREF> { 0x0000FF }));
    BackgroundRaster::GroupCounts counts;
    // Groups are addressed in units of 8 bytes, so offset 56 is unit 7. Without a DC and a view
    // the walk only counts.
    EXPECT_TRUE(raster.drawPolygonGroup(nullptr, nullptr, 7, &counts));
    EXPECT_EQ(counts.polygons, 1u);
    EXPECT_EQ(counts.points, 3u);
}

TEST_F(BackgroundRasterTest, HeadersThatFailTheirChecksLeaveTheRasterEmpty)
{
    const std::string good = IsoRasterWriter(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f)
                                 .colours({ 0x112233, 0x445566 })
                                 .polygon(polygon(1, { { 0.1f, 0.1f }, { 0.4f, 0.1f }, { 0.1f, 0.4f } }))
                                 .bytes();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The good file has 2 x 2 cells, so its offsets fill bytes 36 to 51 and the colour count lies
    // at 52. The box starts at 4, the cell size at 20, most points at 28 and the cell count at 32.
    // 2100 cells would end at 36 + 8400 = 8436, past the first page of 8192 bytes. 100 colours
    // would still fit that page but not this short file.
    struct Case {
        const char* name;
        std::function<void(std::string&)> patch;
        const char* error;
    } cases[] = {
        { "good", [](std::string&) {}, nullptr },
        { "magic", [](std::string& s) { s[3] = 0x23; }, "magic" },
        { "NaN box", [&](std::string& s) { putFloat(s, 8, nan); }, "box not finite" },
        { "infinite box", [&](std::string& s) { putFloat(s, 12, inf); }, "box not finite" },
        { "zero cell width", [](std::string& s) { putFloat(s, 20, 0.0f); },
            "cell size not finite and positive" },
        { "negative cell height", [](std::string& s) { putFloat(s, 24, -1.0f); },
            "cell size not finite and positive" },
        { "NaN cell", [&](std::string& s) { putFloat(s, 24, nan); }, "cell size not finite and positive" },
        { "negative maxPoints", [](std::string& s) { putU32(s, 28, 0xFFFFFFFFu); },
            "maxPoints out of range" },
        { "huge maxPoints", [](std::string& s) { putU32(s, 28, 65537); }, "maxPoints out of range" },
        { "negative cells", [](std::string& s) { putU32(s, 32, 0x80000000u); }, "cell count negative" },
        { "cells beyond the page", [](std::string& s) { putU32(s, 32, 2100); },
            "cell table beyond the first page" },
        { "negative colours", [](std::string& s) { putU32(s, 52, 0xFFFFFFFEu); }, "colour count negative" },
        { "colours beyond the file", [](std::string& s) { putU32(s, 52, 100); },
            "colour table beyond the first page" },
        { "truncated header", [](std::string& s) { s.resize(30); }, "header beyond the file" },
        { "too short for a magic", [](std::string& s) { s.resize(3); }, "magic" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.patch(bytes);
        BackgroundRaster raster;
        // Every case gets a file name of its own, "ha.iso", "hb.iso" and so on, because the files
        // of earlier cases are still open in the cache.
        const bool loaded = raster.load(open(u"h" + std::u16string(1, u'a' + n++) + u".iso", bytes));
        EXPECT_EQ(loaded, c.error == nullptr);
        EXPECT_EQ(raster.isLoaded(), loaded);
        EXPECT_STREQ(raster.loadError(), c.error);
        // An unloaded raster draws nothing at all, not even the background rectangle that a loaded
        // raster without visible polygons draws.
        if (!loaded) {
            EXPECT_TRUE(drawn(raster, client).empty());
        }
    }
}

// A file that ends inside its second page: the cells there are read as
// those of the first page are.
TEST_F(BackgroundRasterTest, CellsInTheLastPartialPageAreRead)
{
    const std::string bytes = twoPageRaster();
    // The test means something only while the file ends inside its second page, so a change to
    // twoPageRaster that moves the end is caught here first.
    ASSERT_GT(bytes.size(), 8192u);
    ASSERT_LT(bytes.size(), 2 * 8192u);
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"p.iso", bytes)));
    ASSERT_EQ(raster.cells().size(), 2u);
    EXPECT_GT(raster.cells()[1], 8192u);
    for (std::size_t cell = 0; cell < 2; ++cell) {
        SCOPED_TRACE(cell);
        BackgroundRaster::GroupCounts counts;
        EXPECT_TRUE(raster.drawPolygonGroup(nullptr, nullptr, raster.cells()[cell] / 8, &counts));
        EXPECT_EQ(counts.polygons, 1u);
        EXPECT_EQ(counts.points, cell == 0 ? 1100u : 3u);
    }
    // The size is a multiple of 8, so this is the first unit behind the last byte and has to be
    // refused.
    EXPECT_FALSE(raster.unitInFile(std::uint32_t(bytes.size() / 8)));
}

TEST_F(BackgroundRasterTest, CellRangesAreClampedToTheRaster)
{
    // 4 columns, 3 rows.
    const std::string bytes = IsoRasterWriter(0.0f, 0.0f, 3.0f, 2.0f, 1.0f, 1.0f).bytes();
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"r.iso", bytes)));
    ASSERT_EQ(raster.cells().size(), 12u);
    // Cells are found by rounding down and then clamped: 2.5 to 10 becomes columns 2 to 3, 1.5 to
    // 10 becomes rows 1 to 2. A box starting at 4.0 begins in column 4, one past the last, and
    // does not meet the raster; neither does a box that lies wholly below row 0.
    struct Case {
        FloatBox box;
        bool meets;
        std::int32_t c0, c1, r0, r1;
    } cases[] = {
        { { -5.0f, -5.0f, 10.0f, 10.0f }, true, 0, 3, 0, 2 },
        { { 2.5f, 1.5f, 10.0f, 10.0f }, true, 2, 3, 1, 2 },
        { { 0.2f, 0.2f, 0.7f, 0.9f }, true, 0, 0, 0, 0 },
        { { 1.2f, -1.0f, 1.4f, 0.5f }, true, 1, 1, 0, 0 },
        { { 4.0f, 0.0f, 5.0f, 1.0f }, false, 0, 0, 0, 0 },
        { { 0.0f, -3.0f, 1.0f, -2.0f }, false, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box.lowerX) + " " + std::to_string(c.box.lowerY));
        std::int32_t c0 = -1, c1 = -1, r0 = -1, r1 = -1;
        ASSERT_EQ(raster.cellRange(c.box, c0, c1, r0, r1), c.meets);
        // The four outputs are compared only when the box meets the raster; otherwise nothing is
        // expected of them.
        if (c.meets) {
            EXPECT_EQ(c0, c.c0);
            EXPECT_EQ(c1, c.c1);
            EXPECT_EQ(r0, c.r0);
            EXPECT_EQ(r1, c.r1);
        }
    }
}

TEST_F(BackgroundRasterTest, APolygonLeavingAndReenteringTheViewIsOnePolygon)
{
    // Out to the right of the 1-degree square and back.
    const std::string bytes
        = IsoRasterWriter(0.0f, 0.0f, 2.0f, 2.0f, 1.0f, 1.0f)
              .colours({ 0x00FF00 })
              .polygon(polygon(
                  0, { { 0.5f, 0.5f }, { 1.5f, 0.5f }, { 1.5f, 0.8f }, { 0.5f, 0.8f }, { 0.5f, 0.5f } }))
              .bytes();
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"v.iso", bytes)));
    const std::vector<std::string> lines = drawn(raster, client);
    ASSERT_EQ(lines.size(), 2u);
    // The background comes first. It is one pixel larger than the client area on the right and at
    // the bottom, because GDI leaves out those two edges of a rectangle.
    EXPECT_EQ(lines[0], "Rectangle 0,0 241,321");
    // The corners at 1.5 degrees stay in place and the points remain one call. The fifth point
    // already repeats the first, and no further closing point is added.
    EXPECT_EQ(lines[1],
        polygonText(
            { { 50000, 50000 }, { 150000, 50000 }, { 150000, 80000 }, { 50000, 80000 }, { 50000, 50000 } }));
}

TEST_F(BackgroundRasterTest, PolygonsThatBreakTheHeaderAreSkippedWithTheirChildren)
{
    const std::pair<float, float> tri[3] = { { 0.1f, 0.1f }, { 0.2f, 0.1f }, { 0.1f, 0.2f } };
    // This polygon has one point more than the limit of 3 that maxPoints(3) writes into the header
    // below. Its child would be valid on its own, so it shows that a skipped parent takes its
    // children with it.
    IsoPolygon big = polygon(0, { tri[0], tri[1], tri[2], { 0.3f, 0.3f } }); // 4 points
    big.children.push_back(polygon(0, { tri[0], tri[1], tri[2] }));
    // Brush 5 lies beyond the two colours of the file.
    IsoPolygon badBrush = polygon(5, { tri[0], tri[1], tri[2] });
    badBrush.children.push_back(polygon(0, { tri[0], tri[1], tri[2] }));
    // 200 degrees is finite, but no valid longitude, while the next polygon has a coordinate that
    // is no number at all.
    IsoPolygon badPoint = polygon(0, { tri[0], { 200.0f, 0.1f }, tri[2] });
    IsoPolygon nanPoint = polygon(0, { tri[0], { std::numeric_limits<float>::quiet_NaN(), 0.1f }, tri[2] });
    IsoPolygon good = polygon(1, { tri[0], tri[1], tri[2] });
    // The cell's own head has no points and merely carries the five polygons as children. The good
    // one comes last, so it is reached only if the walk finds the right end of each skipped
    // polygon.
    IsoPolygon cell;
    cell.children = { big, badBrush, badPoint, nanPoint, good };
    const std::string bytes = IsoRasterWriter(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f)
                                  .colours({ 0x0000FF, 0x00FF00 })
                                  .cellGroup(0, cell)
                                  .maxPoints(3)
                                  .bytes();
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"s.iso", bytes)));
    const std::vector<std::string> lines = drawn(raster, client);
    // Only the last polygon, which the walk reached past the skipped ones.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], polygonText({ { 10000, 10000 }, { 20000, 10000 }, { 10000, 20000 } }));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH)); // put back
}

TEST_F(BackgroundRasterTest, CellsOutsideTheFileAndDeepNestingAreSkipped)
{
    IsoPolygon deep = polygon(0, { { 0.1f, 0.1f }, { 0.2f, 0.1f }, { 0.1f, 0.2f } });
    // Wraps the innermost triangle twenty times, which gives 21 levels, more than the walk
    // follows.
    for (int i = 0; i < 20; ++i) {
        IsoPolygon outer = polygon(0, { { 0.1f, 0.1f }, { 0.2f, 0.1f }, { 0.1f, 0.2f } });
        outer.children.push_back(deep);
        deep = outer;
    }
    std::string bytes
        = IsoRasterWriter(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f).colours({ 1 }).cellGroup(0, deep).bytes();
    {
        BackgroundRaster raster;
        // One line for the background and one for each of the 16 levels.
        ASSERT_TRUE(raster.load(open(u"d.iso", bytes)));
        // The walk stops at the nesting bound: the outer 16 levels are drawn.
        EXPECT_EQ(drawn(raster, client).size(), 1u + 16u);
    }
    // 4 is no multiple of 8 and points into the header, 1 << 20 lies far behind the end of the
    // file, and 0xFFFFFFF8 is a proper multiple of 8 so close to 2^32 that adding a head's size in
    // 32 bits would wrap to 0.
    for (std::uint32_t offset : { 4u, 1u << 20, 0xFFFFFFF8u }) {
        SCOPED_TRACE(offset);
        // Byte 36 holds the offset of the first cell. Loading still succeeds, since cell offsets
        // are checked when the cell is drawn and not with the header.
        putU32(bytes, 36, offset);
        BackgroundRaster raster;
        ASSERT_TRUE(
            raster.load(open(u"o" + std::u16string(1, char16_t(u'a' + (offset & 7))) + u".iso", bytes)));
        EXPECT_EQ(drawn(raster, client), (std::vector<std::string> { "Rectangle 0,0 241,321" }));
    }
}

TEST_F(BackgroundRasterTest, TinyCellsCostNoMoreThanTheCellsOfTheFile)
{
    // Cells of 2e-16 degrees: the view's box spans about 2^31 columns, of
    // which the file has one cell.
    std::string bytes = IsoRasterWriter(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f)
                            .colours({ 0xFF })
                            .polygon(polygon(0, { { 0.0f, 0.0f }, { 0.001f, 0.0f }, { 0.0f, 0.001f } }))
                            .bytes();
    // The bit pattern is 2^-52, about 2.2e-16, and byte 20 is the cell width. It is patched in
    // afterwards because the writer would otherwise try to lay out a table for that many columns.
    // The header still passes, as the width is finite and positive.
    putFloat(bytes, 20, std::bit_cast<float>(0x25800000u));
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"tiny.iso", bytes)));
    const std::vector<std::string> lines = drawn(raster, client);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], polygonText({ { 0, 0 }, { 100, 0 }, { 0, 100 } }));
}

TEST_F(BackgroundRasterTest, ListEntriesHoldRastersOnlyWithTheFactoryAndDrawByScale)
{
    // The two rasters differ in the number of points, three here and four in the next, so the
    // recorded polygon tells which one was drawn.
    const std::string small = IsoRasterWriter(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f)
                                  .polygon(polygon(0, { { 0.0f, 0.0f }, { 0.001f, 0.0f }, { 0.0f, 0.001f } }))
                                  .colours({ 1 })
                                  .bytes();
    const std::string large
        = IsoRasterWriter(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f)
              .polygon(polygon(0, { { 0.0f, 0.0f }, { 0.001f, 0.0f }, { 0.001f, 0.001f }, { 0.0f, 0.001f } }))
              .colours({ 2 })
              .bytes();
    ASSERT_TRUE(root.writeFile(u"\\maps\\small.iso", small));
    ASSERT_TRUE(root.writeFile(u"\\maps\\large.iso", large));
    ASSERT_TRUE(root.writeFile(u"\\maps\\bad.iso", "not a raster"));
    ASSERT_TRUE(testsupport::LevelListWriter()
                    .iso(100, u"small.iso")
                    .iso(1000, u"large.iso")
                    .iso(5000, u"bad.iso")
                    .write(root, u"\\maps\\set.lvl"));
    {
        // Loaded before registerMapDisplay() is called: the entries are there, but without the
        // registered factory none of them gets a raster.
        IsoStyleList plain(cache);
        ASSERT_TRUE(plain.loadFromFiles(0, u"\\maps\\set.lvl"));
        ASSERT_EQ(plain.entries().size(), 3u);
        for (const IsoStyleList::Entry& e : plain.entries())
            EXPECT_EQ(e.raster, nullptr);
    }
    registerMapDisplay();
    IsoStyleList list(cache);
    ASSERT_TRUE(list.loadFromFiles(0, u"\\maps\\set.lvl"));
    std::vector<bool> held;
    for (const IsoStyleList::Entry& e : list.entries())
        held.push_back(e.raster != nullptr);
    // The third file is no raster. Its entry stays in the list with a null pointer, so it still
    // takes part in the choice by scale.
    EXPECT_EQ(held, (std::vector<bool> { true, true, false }));

    // The entry with the largest threshold below the scale is chosen. 1000 is not above 1000 and
    // still gives the entry for 100, and 4000 gives the one for 1000. 9000 picks the entry for
    // 5000; since that one holds no raster, nothing is drawn and no smaller entry steps in.
    struct Case {
        float scale;
        bool chosen;
        const char* polygon; // the prefix of what is drawn, or null for nothing
    } cases[] = {
        { 50.0f, false, nullptr }, // below the first threshold
        { 100.0f, false, nullptr }, // not below it
        { 101.0f, true, "Polygon 3:" }, { 1000.0f, true, "Polygon 3:" }, { 4000.0f, true, "Polygon 4:" },
        { 9000.0f, false, nullptr }, // the last entry, which holds no raster
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        testsupport::GdiRecorder recorder(dc);
        EXPECT_EQ(BackgroundRasterList::drawFor(list, dc, client, c.scale, view), c.chosen);
        const std::vector<std::string> lines = recorder.lines();
        if (!c.polygon) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1].rfind(c.polygon, 0), 0u) << lines[1];
        }
    }
    list.clear();
}

// Land stored as open squares (the generator writes its cells so), seen in
// perspective from inside one square: its edge behind the eye is cut away,
// and whatever edge closes the ring, the ground from the middle row down to
// the bottom is land at every window size, tilt and heading. A ring closed
// only by the fill lost a wedge of ground behind its last edge.
TEST_F(BackgroundRasterTest, OpenLandSquaresFillTheGroundInPerspective)
{
    constexpr COLORREF kLand = RGB(0, 200, 0);
    const std::string bytes
        = IsoRasterWriter(8.0f, 49.0f, 9.0f, 50.0f, 1.0f, 1.0f)
              .colours({ kLand })
              .polygon(polygon(0, { { 8.0f, 49.0f }, { 9.0f, 49.0f }, { 9.0f, 50.0f }, { 8.0f, 50.0f } }))
              .bytes();
    BackgroundRaster raster;
    ASSERT_TRUE(raster.load(open(u"land.iso", bytes)));
    struct Eye {
        double distance, offset;
    };
    const SIZE sizes[] = { { 240, 320 }, { 320, 240 }, { 480, 640 } };
    const Eye eyes[] = { { 70.0, 10.0 }, { 200.0, 0.0 } };
    int views = 0;
    int failures = 0;
    for (const SIZE size : sizes) {
        // One picture serves all views of a size. Each draw lays the background over the whole
        // window first, so land from the view before cannot hide a gap in the next.
        const testsupport::DibPicture picture(size.cx, size.cy);
        const RECT window { 0, 0, size.cx, size.cy };
        for (const Eye& eye : eyes) {
            for (int tilt : { 20, 45, 65, 80 }) {
                for (int heading = 0; heading < 360; heading += 15) {
                    // The eye stands over 8.5, 49.5 degrees, the middle of the land square. The
                    // plan is set up completely before it is handed to the perspective view, and
                    // it is not deleted here.
                    auto* plan = new PlanProjection(IntBox { 800000, 4900000, 900000, 5000000 });
                    plan->setCentre(IntPoint { 850000, 4950000 });
                    plan->setSize(size.cx, size.cy);
                    plan->setScale(20.0);
                    plan->setRotation(heading);
                    PerspectiveProjection view(plan);
                    ASSERT_TRUE(view.setEyeDistance(eye.distance));
                    ASSERT_TRUE(view.setEyeOffset(eye.offset));
                    ASSERT_TRUE(view.setTilt(tilt));
                    raster.draw(picture, window, view);
                    ++views;
                    // Counts from the middle row, or from the horizon if that lies lower, because
                    // above the horizon there is no ground to be filled.
                    const int water
                        = picture.pixelsNotOfColour(std::max(view.horizonRow(), size.cy / 2), kLand);
                    // The order of the two conditions matters: failures grows only for a view with
                    // gaps. The first five such views are described, and the total is asserted
                    // after all 3 * 2 * 4 * 24 = 576 views.
                    if (water > 0 && ++failures <= 5)
                        ADD_FAILURE() << size.cx << "x" << size.cy << " eye " << eye.distance << " tilt "
                                      << tilt << " heading " << heading << ": " << water
                                      << " pixels of the lower half are not land";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << views << " views";
}

// Near the eye one plan pixel spans many rows of the window, and the screen
// is taken back to whole plan pixels: where a cell's edge lies within the
// last plan pixel under the bottom rows, the cells beyond it are drawn all
// the same (left out, the bottom rows showed the base colour, the sea).
TEST_F(BackgroundRasterTest, CellsUnderTheBottomRowsOfThePerspectiveAreDrawn)
{
    constexpr COLORREF kLand = RGB(0, 200, 0);
    constexpr double kScale = 50.0;
    constexpr double kDistance = 70.0, kOffset = 10.0;
    const IntPoint centre { 850000, 4950000 };
    int checked = 0;
    for (const SIZE size : { SIZE { 240, 320 }, SIZE { 320, 240 }, SIZE { 480, 640 } }) {
        for (int tilt : { 30, 45, 55, 65, 75, 80 }) {
            // The plan row under the bottom row of the window, and the whole
            // plan pixel it is taken back to.
            const double radians = tilt * 0.017453292519944444;
            const double c = std::cos(radians), sn = std::sin(radians);
            // Distance of the bottom row from the middle, counted upwards: 160 - 319 = -159 for a
            // window 320 high.
            const double y = double(size.cy / 2) - (size.cy - 1);
            const double g = 1.0 / kDistance, k = (kDistance + kOffset * c) * g;
            // Solves the perspective equation for the plan row. With a height of 320 and a tilt of
            // 55 degrees this gives about -67.31, which is rounded to the whole plan pixel -67.
            const double dy = (-kOffset * sn - y * k) / (y * g * sn - c);
            const double whole = std::trunc(dy + (dy < 0 ? -0.5 : 0.5));
            // Goes on only if the whole pixel lies nearer to the centre than the true row by at
            // least 0.1. At 45 degrees and the same height, -72.62 is rounded to -73, beyond the
            // bottom row, and no cell edge could be placed between them in the way the test needs.
            if (std::fabs(whole) > std::fabs(dy) - 0.1)
                continue;
            ++checked;
            // A cell edge between the two, in degrees (north up, 1e-5 degree
            // per pixel times the plan's factor).
            const double edge = (centre.y + (dy + whole) / 2 * kScale * 0.8997417741108301) * 1e-5;
            // The box starts one cell height south of the edge, which makes the edge the border
            // between row 0 and row 1. Both cells are filled with the same land colour, so a pixel
            // of any other colour means that a cell was left out.
            const std::string bytes
                = IsoRasterWriter(8.0f, float(edge - 1.0), 8.999f, float(edge + 0.999), 1.0f, 1.0f)
                      .colours({ kLand })
                      .cellGroup(0,
                          polygon(0,
                              { { 8.0f, float(edge - 1.0) }, { 8.999f, float(edge - 1.0) },
                                  { 8.999f, float(edge) }, { 8.0f, float(edge) } }))
                      .cellGroup(1,
                          polygon(0,
                              { { 8.0f, float(edge) }, { 8.999f, float(edge) },
                                  { 8.999f, float(edge + 0.999) }, { 8.0f, float(edge + 0.999) } }))
                      .bytes();
            BackgroundRaster raster;
            ASSERT_TRUE(
                raster.load(open(u"edge" + std::u16string(1, char16_t(u'a' + checked)) + u".iso", bytes)));
            const testsupport::DibPicture picture(size.cx, size.cy);
            auto* plan = new PlanProjection(IntBox { 800000, 4900000, 900000, 5000000 });
            plan->setCentre(centre);
            plan->setSize(size.cx, size.cy);
            plan->setScale(kScale);
            PerspectiveProjection view(plan);
            ASSERT_TRUE(view.setEyeDistance(kDistance));
            ASSERT_TRUE(view.setEyeOffset(kOffset));
            ASSERT_TRUE(view.setTilt(tilt));
            raster.draw(picture, RECT { 0, 0, size.cx, size.cy }, view);
            EXPECT_EQ(picture.pixelsNotOfColour(size.cy * 3 / 4, kLand), 0)
                << size.cx << "x" << size.cy << " tilt " << tilt << ": the bottom row lies " << dy
                << " plan pixels from the centre";
        }
    }
    // Combinations whose rounding goes the other way are skipped, so this keeps the test from
    // passing without having examined a fair number of views.
    EXPECT_GE(checked, 4);
}

TEST(SampledWorldBox, CoversTheRectangleInDegrees)
{
    PlanProjection plan(IntBox { 0, 0, 2000000, 9000000 });
    plan.setCentre(IntPoint { 1000000, 5000000 });
    plan.setSize(240, 320);
    plan.setScale(10.0);
    const RECT rect { 0, 0, 240, 320 };
    const FloatBox box = sampledWorldBox(plan, rect);
    // Takes the two opposite corners, with minimum and maximum below, so the expected box does not
    // depend on the direction in which either axis runs.
    const IntPoint tl = plan.screenToWorld(POINT { 0, 0 });
    const IntPoint br = plan.screenToWorld(POINT { 240, 320 });
    EXPECT_FLOAT_EQ(box.lowerX, float(std::min(tl.x, br.x) * 1e-5));
    EXPECT_FLOAT_EQ(box.upperX, float(std::max(tl.x, br.x) * 1e-5));
    EXPECT_FLOAT_EQ(box.lowerY, float(std::min(tl.y, br.y) * 1e-5));
    EXPECT_FLOAT_EQ(box.upperY, float(std::max(tl.y, br.y) * 1e-5));
    // Turned by 45 degrees, the box holds every corner.
    plan.setRotation(45.0);
    const FloatBox turned = sampledWorldBox(plan, rect);
    for (POINT p : { POINT { 0, 0 }, POINT { 240, 0 }, POINT { 240, 320 }, POINT { 0, 320 } }) {
        const IntPoint w = plan.screenToWorld(p);
        // Allows one world unit, 1e-5 degrees, for the rounding to whole units and to float.
        EXPECT_LE(turned.lowerX, float(w.x * 1e-5) + 1e-5f);
        EXPECT_GE(turned.upperX, float(w.x * 1e-5) - 1e-5f);
        EXPECT_LE(turned.lowerY, float(w.y * 1e-5) + 1e-5f);
        EXPECT_GE(turned.upperY, float(w.y * 1e-5) - 1e-5f);
    }
}

// ---------------------------------------------------------------- isodump

class IsoDump : public ::testing::Test {
protected:
    std::string path(const char* name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // The arguments pass through a shell, which is why the callers put paths in single quotes.
    // Both texts are replaced on each run, so out and err can be used again.
    int run(const std::string& args, std::string& out, std::string& err) const
    {
        testsupport::ToolRun run = testsupport::runToolWithShellArgs(ISODUMP_PATH, args, m_root.path());
        out = std::move(run.out);
        err = std::move(run.err);
        return run.status;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(IsoDump, PrintsTheHeaderAndEveryCell)
{
    IsoPolygon lake = polygon(1, { { 0.2f, 0.2f }, { 0.8f, 0.2f }, { 0.8f, 0.8f }, { 0.2f, 0.8f } });
    lake.children.push_back(polygon(0, { { 0.4f, 0.4f }, { 0.5f, 0.4f }, { 0.4f, 0.5f } }));
    // The corners are swapped, and the tool is expected to print the box in order.
    testsupport::IsoRasterWriter writer(2.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    writer.colours({ 0x00FF00, 0xFF0000 })
        .polygon(lake)
        .polygon(polygon(0, { { 1.2f, 0.2f }, { 1.5f, 0.5f } }));
    ASSERT_TRUE(writer.writeHost(path("w.iso")));
    std::string out, err;
    ASSERT_EQ(run("'" + path("w.iso") + "' --cells", out, err), 0) << err;
    EXPECT_EQ(err, "");
    // Columns 3, rows 2: the lake with its island in cell 0, the line in
    // cell 1, the others at the shared empty head.
    const std::string expected = "box\t0.000000\t0.000000\t2.000000\t1.000000\n"
                                 "cell\t1.000000\t1.000000\n"
                                 "maxPoints\t4\n"
                                 "cells\t6\n"
                                 "colours\t0x00FF00\t0xFF0000\n"
                                 "0\t80\t2\t7\n"
                                 "1\t152\t1\t2\n"
                                 "2\t72\t1\t0\n"
                                 "3\t72\t1\t0\n"
                                 "4\t72\t1\t0\n"
                                 "5\t72\t1\t0\n";
    EXPECT_EQ(out, expected);

    // A cell offset outside the file and one that is no multiple of 8.
    std::string bytes = writer.bytes();
    putU32(bytes, 36 + 4 * 4, 1u << 20);
    putU32(bytes, 36 + 4 * 5, 73);
    std::ofstream(path("x.iso"), std::ios::binary) << bytes;
    // Unreadable cells do not make the run fail; their counts are printed as dashes and the status
    // stays 0.
    ASSERT_EQ(run("'" + path("x.iso") + "' --cells", out, err), 0) << err;
    EXPECT_NE(out.find("4\t1048576\t-\t-\n5\t73\t-\t-\n"), std::string::npos) << out;
}

TEST_F(IsoDump, CellsInTheLastPartialPageAreReadable)
{
    std::ofstream(path("p.iso"), std::ios::binary) << twoPageRaster();
    std::string out, err;
    ASSERT_EQ(run("'" + path("p.iso") + "' --cells", out, err), 0) << err;
    // A cell that could not be read would show up as a pair of dashes.
    EXPECT_EQ(out.find("\t-\t-\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t1\t1100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t1\t3\n"), std::string::npos) << "cell 1's triangle: " << out;
}

TEST_F(IsoDump, TruncatedFileIsRefused)
{
    // Cells of 0.1 over one degree give a table of roughly 400 bytes or more. Cut at 100 bytes,
    // the file keeps its fixed fields and only (100 - 36) / 4 = 16 offsets, so the check of the
    // cell table is the one that responds.
    const std::string bytes = testsupport::IsoRasterWriter(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.1f).bytes();
    std::ofstream(path("t.iso"), std::ios::binary) << bytes.substr(0, 100);
    std::string out, err;
    EXPECT_EQ(run("'" + path("t.iso") + "'", out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("isodump: ", 0), 0u) << err;
    EXPECT_NE(err.find("cell table beyond the first page"), std::string::npos) << err;
    // A refused file gives status 1, an empty output and a single line of error text, without any
    // part of the header printed first.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

} // namespace
