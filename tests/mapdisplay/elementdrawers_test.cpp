// The style set's element drawers against a recording shape drawer.
#include "mapdata/engine/geoelement.h"
#include "mapdisplay/gdiobjectcache.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/pointsource.h"
#include "mapdisplay/stylelibrary.h"
#include "platform/files/byteio.h"
#include "platform/ui/gdi.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mapdisplay::MapDrawContext;

// Builds a small style library in memory, loads it into a MapStyle and paints hand-encoded map
// elements through paint passes. Work that the style hands on to a shape drawer ends in a fake
// that logs its calls, while direct GDI output is read back through a recorder or from pixels. The
// tests compare those logs with the expected draw codes, phases and coordinates. Elements are
// placed at or near this centre, on which the fixture also centres its plan view, so they fall
// inside the 240 x 320 window. A pass takes its drawer and style before it paints and is closed
// with finishDrawing().
constexpr IntPoint kCentre { 1000000, 5000000 };

// Stands in for the real shape drawer: it draws nothing and appends one Call per request, so a
// test can check both the arguments and the order of requests. The pixel and world points
// themselves are not kept, only their number where a count is available.
class RecordingDrawer final : public ShapeDrawer {
public:
    struct Call {
        // The kind of request, followed by a point count or phase where there is one, for example
        // "polyline 3" or "flush 1".
        std::string what;
        std::uint32_t drawCode;
        bool coarse;
        bool roadNumbers;
        bool names;
        std::uint32_t styleId;
        // Kept as a bare pointer so that tests can compare identity: the style must pass on its
        // own record, not a copy of it.
        const LineStyle* style;
    };
    void addSegment(mapdisplay::MapPaintPass&, std::uint32_t drawCode, bool coarse, const POINT[2],
        const IntPoint[2], std::uint32_t styleId, const LineStyle* lineStyle) override
    {
        calls.push_back({ "segment", drawCode, coarse, false, false, styleId, lineStyle });
    }
    void drawLineLabels(PointSource& source, mapdisplay::MapPaintPass&, const GeoElementHandle&,
        std::uint32_t drawCode, bool coarse, bool roadNumbers, bool names, std::uint32_t styleId,
        std::uint16_t, const LineStyle* lineStyle) override
    {
        calls.push_back({ "labels " + std::to_string(source.count()), drawCode, coarse, roadNumbers, names,
            styleId, lineStyle });
    }
    // Plays back the scripted polygon. A null result means that nothing is visible; otherwise the
    // result points one past the last point written, so the caller gets the count by subtraction.
    POINT* clipPolygon(mapdisplay::MapPaintPass&, PointSource& source, std::vector<POINT>& out) override
    {
        // Noted before anything is written, so a test can check how much room the caller had
        // prepared.
        bufferSize = out.size();
        calls.push_back({ "clip " + std::to_string(source.count()), 0, false, false, false, 0, nullptr });
        if (polygon.empty())
            return nullptr;
        // Copies without resizing, so the caller's buffer must already hold at least as many
        // points as the scripted polygon.
        std::copy(polygon.begin(), polygon.end(), out.begin());
        return out.data() + polygon.size();
    }
    void drawPolyline(const POINT*, std::size_t count, mapdisplay::MapPaintPass&, std::uint32_t drawCode,
        bool coarse, std::uint32_t styleId, const LineStyle* lineStyle) override
    {
        calls.push_back(
            { "polyline " + std::to_string(count), drawCode, coarse, false, false, styleId, lineStyle });
    }
    void flush(mapdisplay::MapPaintPass&, std::uint32_t phase) override
    {
        calls.push_back({ "flush " + std::to_string(phase), 0, false, false, false, 0, nullptr });
    }
    std::vector<Call> calls;
    std::vector<POINT> polygon;
    std::size_t bufferSize = 0;
};

// Keeps the encoded bytes next to the handle made from them. Members are destroyed in reverse
// order, so the handle goes before the bytes.
struct Element {
    std::uint8_t record[16] {};
    std::vector<std::uint8_t> data;
    GeoElementHandle handle;
};

// Writes each coordinate as its low 24 bits, the lowest byte first and then the upper 16 bits as
// one value. 5000000 is 0x4C4B40 and is written as 0x40, then 0x4C4B. Higher bits are dropped, so
// coordinates must lie in 0 to 16777215.
void putPoint(byteio::ByteWriter& w, const IntPoint& p)
{
    w.u8(std::uint8_t(p.x));
    w.u16(std::uint16_t(p.x >> 8));
    w.u8(std::uint8_t(p.y));
    w.u16(std::uint16_t(p.y >> 8));
}

// Puts the sign in bit 0 and the magnitude above it: 300 becomes 600 and -300 becomes 601.
// Neighbouring points may differ by at most 32767 on an axis, as larger magnitudes lose their top
// bits in the cast.
std::uint16_t delta(std::int32_t d) { return std::uint16_t(d < 0 ? ((-d) << 1) | 1 : d << 1); }

// An element of a letter and points (two-byte deltas for lines and lists).
void makeElement(Element& e, std::uint8_t letter, const std::vector<IntPoint>& points)
{
    // The letter's place in the record; it selects the encoding below and must be set before
    // create() reads the record.
    e.record[11] = letter;
    byteio::ByteWriter w(e.data);
    if (letter == 't') {
        putPoint(w, points[0]);
    } else {
        // The point count sits above two low bits that hold 2, so three points give (3 << 2) | 2 =
        // 14. The first point follows in full and the others as differences from their
        // predecessor.
        w.u16(std::uint16_t((points.size() << 2) | 2));
        putPoint(w, points[0]);
        for (std::size_t i = 1; i < points.size(); ++i) {
            w.u16(delta(points[i].x - points[i - 1].x));
            w.u16(delta(points[i].y - points[i - 1].y));
        }
    }
    e.handle = GeoElement::create(e.record, e.data.data(), e.data.size(), 0);
}

// Supplies a plan view at scale 10 and a library whose line styles cover the three cases: two pens
// in detail (1020), two pens but coarse at this scale (1040) and a single pen (1050).
class ElementDrawersTest : public ::testing::Test {
protected:
    ElementDrawersTest()
    {
        // Fonts and brushes live in shared registries, so they are emptied here and again in the
        // destructor to keep one test's objects out of the next.
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        handle = MapDrawContext::create();
        view.setCentre(kCentre);
        view.setSize(240, 320);
        // Lies between the label scales used below, 5 and 100, which is what makes 1040 coarse
        // while 1020 and 1050 stay detailed.
        view.setScale(10.0);
        testsupport::IconStyleSpec icon;
        icon.head = { 101, 0, 0, 0.0f, 5.0f };
        icon.bitmap = testsupport::solidDib(8, 6, RGB(255, 0, 0));
        testsupport::AreaStyleSpec area;
        area.head = { 2000, 0, 0, 0.0f, 0.0f };
        area.colour = RGB(0, 200, 0);
        const std::string bytes = testsupport::StyleLibraryWriter(6)
                                      .line(line(1020, 100.0f, 7, 5))
                                      .line(line(1040, 5.0f, 7, 5)) // coarse at scale 10
                                      .line(line(1050, 100.0f, 3, 0))
                                      .icon(icon)
                                      .area(area)
                                      .bytes();
        StyleLibrary library;
        // Non-fatal checks are used because GoogleTest's ASSERT macros cannot be used in a
        // constructor.
        EXPECT_TRUE(library.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(style.loadFrom(library));
    }
    ~ElementDrawersTest() override
    {
        // Releases the draw context before the shared caches are reset; as a member it would
        // otherwise outlive them.
        handle = MapDrawContextHandle();
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }

    // Builds a line style with only the fields these tests vary. An inner width of 0 gives a
    // single-pen style, which has no centre line to draw in a second phase.
    static testsupport::LineStyleSpec line(
        std::uint16_t id, float labelScale, std::uint16_t outer, std::uint16_t inner)
    {
        testsupport::LineStyleSpec s;
        s.head = { id, 0, 0, 0.0f, labelScale };
        s.outerWidth = outer;
        s.innerWidth = inner;
        return s;
    }

    // Declared first, so it is set up before the picture and the other members and torn down after
    // them.
    testsupport::UiFixture ui;
    testsupport::DibPicture dc { 240, 320, RGB(255, 255, 255) };
    PlanProjection view { IntBox { 0, 0, 2000000, 9000000 } };
    MapDrawContextHandle handle;
    MapStyle style;
    RecordingDrawer drawer;
};

// Checks the values handed over for one segment and the return value, which tells the caller
// whether a second phase is needed.
TEST_F(ElementDrawersTest, LineElementsGoToTheShapeDrawer)
{
    Element seg;
    makeElement(seg, 'l', { kCentre, IntPoint { kCentre.x + 500, kCentre.y + 300 } });
    ASSERT_TRUE(seg.handle);
    // Both ends on one pixel: nothing to draw.
    Element dot;
    makeElement(dot, 'l', { kCentre, IntPoint { kCentre.x + 1, kCentre.y } });
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setShapeDrawer(&drawer);
    pass.setStyle(&style);
    struct Case {
        std::uint32_t type;
        std::uint32_t attributes;
        std::uint32_t phase;
        bool coarse;
        bool second;
    } cases[] = {
        { 1020, 2, 0, false, true }, // two-pass in detail: a second pass
        { 1020, 7, 1, false, false }, // the second pass itself
        { 1040, 1, 0, true, false }, // coarse: none
        { 1050, 0, 0, false, false }, // single line: none
        { 1, 0, 0, true, false }, // no style: the default record, coarse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        drawer.calls.clear();
        EXPECT_EQ(
            style.paintLineElement(pass, { seg.handle, c.type, c.attributes, 0 }, 17, c.phase), c.second);
        ASSERT_EQ(drawer.calls.size(), 1u);
        // Only the two low attribute bits survive, with the phase placed above them: attributes 7
        // in phase 1 give 3 | 4 = 7, and attributes 2 in phase 0 give 2.
        EXPECT_EQ(drawer.calls[0].drawCode, (c.attributes & 3) | (c.phase << 2));
        EXPECT_EQ(drawer.calls[0].coarse, c.coarse);
        EXPECT_EQ(drawer.calls[0].styleId, c.type);
        // Compares addresses. For type 1, which the library lacks, the id is still passed on
        // unchanged while the record is the one lineStyle() falls back to.
        EXPECT_EQ(drawer.calls[0].style, &style.lineStyle(c.type));
    }
    drawer.calls.clear();
    EXPECT_FALSE(style.paintLineElement(pass, { dot.handle, 1020, 0, 0 }, 17, 0));
    EXPECT_TRUE(drawer.calls.empty());
    pass.finishDrawing();
}

// The list goes to the drawer in every case, even with both label flags off; scale, phase and
// style decide only the flags and the need for a second phase.
TEST_F(ElementDrawersTest, PointListsAskForLabelsByScaleAndPhase)
{
    Element list;
    makeElement(list, 'p',
        { kCentre, IntPoint { kCentre.x + 100, kCentre.y }, IntPoint { kCentre.x + 100, kCentre.y + 90 } });
    ASSERT_TRUE(list.handle);
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setShapeDrawer(&drawer);
    struct Case {
        std::uint32_t type;
        std::uint32_t phase;
        bool roadNumbers;
        bool names;
        bool second;
    } cases[] = {
        { 1020, 0, true, true, true }, { 1020, 1, false, false, false },
        { 1050, 0, false, true, false }, // not a numbered class
        { 1040, 0, false, false, false }, // label scale below the scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        drawer.calls.clear();
        EXPECT_EQ(style.paintPointListElement(pass, { list.handle, c.type, 3, 0 }, 17, c.phase), c.second);
        ASSERT_EQ(drawer.calls.size(), 1u);
        EXPECT_EQ(drawer.calls[0].what, "labels 3");
        EXPECT_EQ(drawer.calls[0].drawCode, 3 | (c.phase << 2));
        EXPECT_EQ(drawer.calls[0].roadNumbers, c.roadNumbers);
        EXPECT_EQ(drawer.calls[0].names, c.names);
    }
    pass.finishDrawing();
}

TEST_F(ElementDrawersTest, IconIsBlittedThreeTimes)
{
    Element point;
    makeElement(point, 't', { kCentre });
    ASSERT_TRUE(point.handle);
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    const POINT at = view.worldToScreen(kCentre);
    std::vector<std::string> lines;
    {
        testsupport::GdiRecorder recorder(pass.dc());
        EXPECT_FALSE(style.paintPointElement(pass, { point.handle, 101, 0, 0 }));
        lines = recorder.lines();
    }
    // Multiplies before dividing, so the size is truncated only once. With equal densities the
    // icon stays 8 x 6 and its corner lies 4 left of and 3 above the point.
    const int w = 8 * pass.targetDpiX() / pass.screenDpiX();
    const int h = 6 * pass.targetDpiY() / pass.screenDpiY();
    const std::string target = std::to_string(at.x - w / 2) + "," + std::to_string(at.y - h / 2) + " "
        + std::to_string(w) + "x" + std::to_string(h) + " <- 0,0 8x6 rop ";
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 matches only at the start of the line, so the raster operation that
    // follows is checked separately below.
    EXPECT_EQ(lines[0].rfind("StretchBlt " + target, 0), 0u) << lines[0];
    // The order matters: the first and last blits use the same raster operation, with a different
    // one between them.
    EXPECT_NE(lines[0].find("0x660046"), std::string::npos);
    EXPECT_NE(lines[1].find("0x220326"), std::string::npos);
    EXPECT_NE(lines[2].find("0x660046"), std::string::npos);
    pass.finishDrawing();
}

// The 8 x 6 icon is drawn for screens of 96 pixels an inch: twice as large
// on the 480 x 640 screen of twice the density.
TEST_F(ElementDrawersTest, IconsGrowWithTheScreenDensity)
{
    Element point;
    makeElement(point, 't', { kCentre });
    ASSERT_TRUE(point.handle);
    for (const int k : { 1, 2 }) {
        SCOPED_TRACE(k);
        // Set before the pass is created, so that the pass is built under the new density.
        ASSERT_TRUE(platform::ui::setScreenSize(240 * k, 320 * k));
        std::vector<std::string> lines;
        {
            mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
            testsupport::GdiRecorder recorder(pass.dc());
            EXPECT_FALSE(style.paintPointElement(pass, { point.handle, 101, 0, 0 }));
            lines = recorder.lines();
            pass.finishDrawing();
        }
        // The window and view stay the same for both densities, so the point does not move. For k
        // = 2 the icon becomes 16 x 12 and starts 8 left of and 6 above it.
        const POINT at = view.worldToScreen(kCentre);
        const std::string target = std::to_string(at.x - 4 * k) + "," + std::to_string(at.y - 3 * k) + " "
            + std::to_string(8 * k) + "x" + std::to_string(6 * k) + " <- 0,0 8x6 rop ";
        ASSERT_EQ(lines.size(), 3u);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("StretchBlt " + target, 0), 0u) << line;
    }
    // Puts the fixture's usual screen size back, because the setting is not held by any object of
    // this test.
    ASSERT_TRUE(platform::ui::setScreenSize(240, 320));
}

TEST_F(ElementDrawersTest, AreaPolygonUnderANullPen)
{
    Element area;
    makeElement(area, 'y',
        { kCentre, IntPoint { kCentre.x + 300, kCentre.y }, IntPoint { kCentre.x, kCentre.y + 300 } });
    ASSERT_TRUE(area.handle);
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setShapeDrawer(&drawer);
    // The fake has no polygon yet and returns null, so the style must stop without drawing.
    EXPECT_FALSE(style.paintAreaElement(pass, { area.handle, 2000, 0, 0 })); // nothing visible
    // The buffer must arrive already sized, with at least 1024 points to spare beyond the
    // outline's three, as clipping can add points.
    EXPECT_GE(drawer.bufferSize, 3u + 1024u);
    drawer.polygon = { { 20, 20 }, { 80, 20 }, { 20, 80 } };
    // A wide red pen is selected on purpose: if the style left it in place, the polygon would get
    // a visible red outline.
    HPEN red = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(pass.dc(), red);
    // A non-zero marker, so that the check for 0 below proves that painting an area clears the
    // remembered line style.
    style.cachedStyleId = 1020;
    std::vector<std::string> lines;
    {
        testsupport::GdiRecorder recorder(pass.dc());
        EXPECT_FALSE(style.paintAreaElement(pass, { area.handle, 2000, 0, 0 }));
        lines = recorder.lines();
    }
    EXPECT_EQ(lines, (std::vector<std::string> { "Polygon 3: 20,20 80,20 20,80" }));
    // Inside the triangle, since 30 + 30 is less than the 100 at which its long side runs.
    EXPECT_EQ(GetPixel(pass.dc(), 30, 30), RGB(0, 200, 0));
    EXPECT_NE(GetPixel(pass.dc(), 20, 20), RGB(255, 0, 0)); // no outline
    EXPECT_EQ(style.cachedStyleId, 0);
    // SelectObject returns the object it replaces, so this checks and restores in one call. It
    // must come before DeleteObject, as a pen should not be deleted while selected.
    EXPECT_EQ(SelectObject(pass.dc(), old), red); // the caller's pen is back
    DeleteObject(red);
    pass.finishDrawing();
}

// A styled line of the pass: the casings, a flush, and the centre lines
// only for a two-pass style drawn in detail.
TEST_F(ElementDrawersTest, StyledLinesRunTheSecondPhaseOnlyWhenNeeded)
{
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setShapeDrawer(&drawer);
    const std::vector<POINT> points { { 10, 10 }, { 50, 10 }, { 50, 60 } };
    EXPECT_EQ(pass.drawStyledLine(points, 1020), 0); // no style set yet
    pass.setStyle(&style);
    struct Case {
        std::uint32_t id;
        std::vector<std::string> calls;
    } cases[] = {
        { 1020, { "polyline 3", "flush 0", "polyline 3", "flush 1" } },
        { 1040, { "polyline 3", "flush 0" } }, // coarse
        { 1050, { "polyline 3", "flush 0" } }, // single line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        drawer.calls.clear();
        // An arbitrary marker that the call must replace with 0, whichever style is drawn.
        style.cachedStyleId = 77;
        EXPECT_EQ(pass.drawStyledLine(points, c.id), 1);
        std::vector<std::string> whats;
        for (const RecordingDrawer::Call& call : drawer.calls)
            whats.push_back(call.what);
        EXPECT_EQ(whats, c.calls);
        EXPECT_EQ(drawer.calls[0].drawCode, 0u);
        if (c.calls.size() == 4) {
            // Phase 1 shifted left by two with no mode bits gives 4; the casing call above has 0
            // for both.
            EXPECT_EQ(drawer.calls[2].drawCode, 4u);
        }
        EXPECT_EQ(style.cachedStyleId, 0);
    }
    drawer.calls.clear();
    // One point makes no line, so even the two-pass style gets no polyline and no second phase,
    // yet the call still reports 1.
    EXPECT_EQ(pass.drawStyledLine({ { 1, 1 } }, 1020), 1);
    EXPECT_EQ(drawer.calls.size(), 1u); // only the flush
    pass.finishDrawing();
}

// A road band in detail is one polygon of side A and side B reversed; a
// coarse road is its world line in the thin pen.
TEST_F(ElementDrawersTest, RoadShapes)
{
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    std::vector<std::string> lines;
    {
        testsupport::GdiRecorder recorder(pass.dc());
        // Side B is given left to right like side A and must come out reversed, so that the
        // outline runs round the band without crossing itself.
        style.drawRoadShape(pass, true, 1020, { { 10, 10 }, { 50, 10 } }, { { 10, 20 }, { 50, 20 } }, {});
        // A side of one point with an empty opposite side must draw nothing, which is why three
        // calls leave two recorded lines.
        style.drawRoadShape(pass, true, 1020, { { 10, 10 } }, {}, {});
        style.drawRoadShape(pass, false, 1040, {}, {},
            { kCentre, IntPoint { kCentre.x + 500, kCentre.y },
                IntPoint { kCentre.x + 500, kCentre.y + 500 } });
        lines = recorder.lines();
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Polygon 4: 10,10 50,10 50,20 10,20");
    // Only the kind and the point count are checked, because the coordinates depend on how the
    // view projects the world points.
    EXPECT_EQ(lines[1].rfind("Polyline 3: ", 0), 0u) << lines[1];
    pass.finishDrawing();
}

// The weighted sum of the channels is scaled by 0.75 and raised by 64, then truncated. Pure red
// gives 0.16 * 255 * 0.75 + 64 = 94.6, so 94; white gives 255.25, so 255, and the result still
// fits a byte.
TEST(MonochromeGrey, LevelsFrom64To255)
{
    struct Case {
        COLORREF colour;
        int grey;
    } cases[] = {
        { RGB(0, 0, 0), 64 },
        { RGB(255, 255, 255), 255 },
        { RGB(255, 0, 0), int(0.16 * 255 * 0.75 + 64) },
        { RGB(0, 255, 0), int(0.54 * 255 * 0.75 + 64) },
        { RGB(0, 0, 255), int(0.3 * 255 * 0.75 + 64) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(monochromeGrey(c.colour), RGB(c.grey, c.grey, c.grey)) << std::hex << c.colour;
}

} // namespace
