// The plan-view line drawer, the road bands of the perspective view and the
// shape drawer that chooses between them, drawn into a recording DC.
#include "mapdata/engine/geoelement.h"
#include "mapdisplay/flatlinedrawer.h"
#include "mapdisplay/gdiobjectcache.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/pointsource.h"
#include "mapdisplay/roadbandbuilder.h"
#include "mapdisplay/shapedrawer.h"
#include "mapdisplay/stylelibrary.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/files/byteio.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using mapdisplay::MapDrawContext;

constexpr IntPoint kLineCentre { 1000000, 5000000 };
// Two-pass (casing 7, centre 5), single-pass (3) and coarse at scale 10.
constexpr std::uint32_t kTwoPass = 1020;
constexpr std::uint32_t kSingle = 1050;
constexpr std::uint32_t kCoarse = 1040;

std::string polyText(const char* what, const std::vector<POINT>& points)
{
    std::string s = std::string(what) + " " + std::to_string(points.size()) + ":";
    for (const POINT& p : points)
        s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    return s;
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

struct LineElement {
    std::uint8_t record[16] {};
    std::vector<std::uint8_t> data;
    GeoElementHandle handle;
};

void putLinePoint(byteio::ByteWriter& w, const IntPoint& p)
{
    w.u8(std::uint8_t(p.x));
    w.u16(std::uint16_t(p.x >> 8));
    w.u8(std::uint8_t(p.y));
    w.u16(std::uint16_t(p.y >> 8));
}

std::uint16_t lineDelta(std::int32_t d) { return std::uint16_t(d < 0 ? ((-d) << 1) | 1 : d << 1); }

// A point-list element ('p') of world points.
void makeElement(LineElement& e, const std::vector<IntPoint>& points)
{
    e.record[11] = 'p';
    byteio::ByteWriter w(e.data);
    w.u16(std::uint16_t((points.size() << 2) | 2));
    putLinePoint(w, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        w.u16(lineDelta(points[i].x - points[i - 1].x));
        w.u16(lineDelta(points[i].y - points[i - 1].y));
    }
    e.handle = GeoElement::create(e.record, e.data.data(), e.data.size(), 0);
}

// Screen = world, and a segment is invisible when both ends lie beyond one
// edge of the square 0..1000: enough to script visible and invisible edges.
class SquareView final : public Projection {
public:
    Projection* clone() const override { return nullptr; }
    POINT worldToScreen(const IntPoint& w) const override { return POINT { w.x, w.y }; }
    IntPoint screenToWorld(const POINT& s) const override { return IntPoint { s.x, s.y }; }
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override
    {
        if ((a.x < 0 && b.x < 0) || (a.x > 1000 && b.x > 1000) || (a.y < 0 && b.y < 0)
            || (a.y > 1000 && b.y > 1000))
            return 0;
        outA = worldToScreen(a);
        outB = worldToScreen(b);
        return 1;
    }
    IntBox getBox() const override { return IntBox { 0, 0, 1000, 1000 }; }
    void setScale(double) override { }
    double getScale() const override { return 10.0; }
    void setCentre(const IntPoint&) override { }
    IntPoint getCentre() const override { return IntPoint { 500, 500 }; }
    void setSize(int, int) override { }
    SIZE getSize() const override { return SIZE { 240, 320 }; }
    void setRotation(double) override { }
    double getRotation() const override { return 0.0; }
    bool isOnScreen(const POINT& p) const override { return p.x >= 0 && p.y >= 0 && p.x < 240 && p.y < 320; }
};

class LineDrawersTest : public ::testing::Test {
protected:
    LineDrawersTest()
    {
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        handle = MapDrawContext::create();
        plan.setCentre(kLineCentre);
        plan.setSize(240, 320);
        plan.setScale(10.0);
        const std::string bytes = testsupport::StyleLibraryWriter(6)
                                      .line(line(kTwoPass, 100.0f, 7, 5))
                                      .line(line(kCoarse, 5.0f, 7, 5))
                                      .line(line(kSingle, 100.0f, 3, 0))
                                      .bytes();
        StyleLibrary library;
        EXPECT_TRUE(library.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(style.loadFrom(library));
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 240, 320);
        oldBitmap = SelectObject(dc, bitmap);
    }
    ~LineDrawersTest() override
    {
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        handle = MapDrawContextHandle();
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }

    static testsupport::LineStyleSpec line(
        std::uint16_t id, float labelScale, std::uint16_t outer, std::uint16_t inner)
    {
        testsupport::LineStyleSpec s;
        s.head = { id, 0, 0, 0.0f, labelScale };
        s.outerWidth = outer;
        s.innerWidth = inner;
        return s;
    }

    std::unique_ptr<mapdisplay::MapPaintPass> makePass(const Projection& view)
    {
        auto pass = std::make_unique<mapdisplay::MapPaintPass>(
            handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        pass->setStyle(&style);
        return pass;
    }

    // A perspective view of the same window at a tilt.
    static std::unique_ptr<PerspectiveProjection> tilted(int tilt, double scale = 10.0)
    {
        auto* inner = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
        inner->setCentre(kLineCentre);
        inner->setSize(240, 320);
        inner->setScale(scale);
        auto view = std::make_unique<PerspectiveProjection>(inner);
        EXPECT_TRUE(view->setTilt(tilt));
        return view;
    }

    // The world point under a screen point and the one a unit east of it,
    // which at scale 100 land on one pixel of the view.
    static std::pair<IntPoint, IntPoint> unitOnOnePixel(const PerspectiveProjection& view, POINT at)
    {
        const IntPoint from = view.screenToWorld(at);
        const IntPoint to { from.x + 1, from.y };
        POINT pa, pb;
        EXPECT_TRUE(view.projectSegment(from, to, pa, pb));
        EXPECT_EQ(view.fromTilted(pa).x, view.fromTilted(pb).x);
        return { from, to };
    }

    testsupport::UiFixture ui;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    PlanProjection plan { IntBox { 0, 0, 2000000, 9000000 } };
    MapDrawContextHandle handle;
    MapStyle style;
};

TEST_F(LineDrawersTest, SegmentsJoinIntoOnePolylineByTheJoiningRules)
{
    struct Seg {
        std::uint32_t code;
        POINT from;
        POINT to;
        std::uint32_t id;
    };
    struct Case {
        const char* name;
        bool detail;
        std::vector<Seg> segments;
        std::vector<std::string> polylines;
    } cases[] = {
        { "chain", false, { { 0, { 0, 0 }, { 10, 0 }, kSingle }, { 0, { 10, 0 }, { 20, 0 }, kSingle } },
            { "Polyline 3: 0,0 10,0 20,0" } },
        { "undirected joins reversed", true,
            { { 0, { 0, 0 }, { 10, 0 }, kSingle }, { 0, { 20, 0 }, { 10, 0 }, kSingle } },
            { "Polyline 3: 0,0 10,0 20,0" } },
        { "directed does not", true,
            { { 1, { 0, 0 }, { 10, 0 }, kSingle }, { 1, { 20, 0 }, { 10, 0 }, kSingle } },
            { "Polyline 2: 0,0 10,0", "Polyline 2: 20,0 10,0" } },
        { "modes ignored without detail", false,
            { { 1, { 0, 0 }, { 10, 0 }, kSingle }, { 2, { 20, 0 }, { 10, 0 }, kSingle } },
            { "Polyline 3: 0,0 10,0 20,0" } },
        { "style change", false,
            { { 0, { 0, 0 }, { 10, 0 }, kSingle }, { 0, { 10, 0 }, { 20, 0 }, kTwoPass } },
            { "Polyline 2: 0,0 10,0", "Polyline 2: 10,0 20,0" } },
        { "gap", false, { { 0, { 0, 0 }, { 10, 0 }, kSingle }, { 0, { 30, 0 }, { 40, 0 }, kSingle } },
            { "Polyline 2: 0,0 10,0", "Polyline 2: 30,0 40,0" } },
    };
    auto pass = makePass(plan);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatLineDrawer drawer;
        drawer.setDetail(c.detail);
        testsupport::GdiRecorder recorder(pass->dc());
        for (const Seg& s : c.segments)
            drawer.addSegment(*pass, s.code, s.from, s.to, s.id);
        drawer.flush(*pass, 0);
        EXPECT_EQ(recorder.lines(), c.polylines);
        EXPECT_TRUE(drawer.points().empty());
    }
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, CollectionIsFlushedAt1022Points)
{
    auto pass = makePass(plan);
    FlatLineDrawer drawer;
    testsupport::GdiRecorder recorder(pass->dc());
    for (int i = 0; i < 1030; ++i)
        drawer.addSegment(*pass, 0, POINT { i, 5 }, POINT { i + 1, 5 }, kSingle);
    EXPECT_LE(drawer.points().capacity(), FlatLineDrawer::kCapacity);
    drawer.flush(*pass, 0);
    const std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Polyline 1022: 0,5 1,5", 0), 0u);
    // The second polyline starts with the segment that did not fit.
    EXPECT_EQ(lines[1].rfind("Polyline 10: 1021,5 1022,5", 0), 0u) << lines[1];
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, PhasesDrawCasingThenCentreWithArrows)
{
    auto pass = makePass(plan);
    struct Case {
        const char* name;
        std::vector<POINT> points;
        std::uint32_t mode;
        std::uint32_t phase;
        bool detail;
        std::uint32_t id;
        std::vector<std::size_t> arrowsOn; // segment indexes
    } cases[] = {
        { "every sixth of length 10", {}, 1, 1, true, kTwoPass, { 5, 11 } },
        { "backward", {}, 2, 1, true, kTwoPass, { 5, 11 } },
        { "one segment of 25", { { 10, 10 }, { 35, 10 } }, 1, 1, true, kTwoPass, { 0 } },
        { "casing phase has none", {}, 1, 0, true, kTwoPass, {} },
        { "no detail, no arrows", {}, 1, 1, false, kTwoPass, {} },
        { "no centre line drawn, no arrows", {}, 1, 1, true, kSingle, {} },
    };
    std::vector<POINT> ladder;
    for (int i = 0; i <= 13; ++i)
        ladder.push_back(POINT { 10 + 10 * i, 50 });
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.points.empty())
            c.points = ladder;
        FlatLineDrawer drawer;
        drawer.setDetail(c.detail);
        const std::uint32_t code = c.mode | (c.phase << 2);
        style.cachedStyleId = 0;
        testsupport::GdiRecorder recorder(pass->dc());
        for (std::size_t i = 0; i + 1 < c.points.size(); ++i)
            drawer.addSegment(*pass, code, c.points[i], c.points[i + 1], c.id);
        drawer.flush(*pass, c.phase);
        std::vector<std::string> expected;
        if (c.phase == 0 || c.id == kTwoPass)
            expected.push_back(polyText("Polyline", c.points));
        for (std::size_t s : c.arrowsOn) {
            POINT arrow[7];
            directionArrow(c.points[s], c.points[s + 1], c.mode == 1, arrow);
            expected.push_back(polyText("Polygon", std::vector<POINT>(arrow, arrow + 7)));
        }
        EXPECT_EQ(recorder.lines(), expected);
        if (!c.arrowsOn.empty()) {
            EXPECT_EQ(GetCurrentObject(pass->dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
            EXPECT_EQ(GetCurrentObject(pass->dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
            EXPECT_EQ(style.cachedStyleId, 0u);
        }
    }
    pass->finishDrawing();
}

TEST(DirectionArrow, SevenPointsAroundTheMiddle)
{
    POINT forward[7];
    directionArrow(POINT { 0, 0 }, POINT { 40, 0 }, true, forward);
    const std::vector<POINT> f(forward, forward + 7);
    EXPECT_EQ(polyText("A", f), "A 7: 0,2 10,2 9,3 20,0 9,-3 10,-2 0,-2");
    POINT backward[7];
    directionArrow(POINT { 0, 0 }, POINT { 40, 0 }, false, backward);
    const std::vector<POINT> b(backward, backward + 7);
    EXPECT_EQ(polyText("A", b), "A 7: 40,-2 30,-2 31,-3 20,0 31,3 30,2 40,2");
}

TEST_F(LineDrawersTest, AppendLineDropsLeadingOffscreenSegmentsAndJoinsGaps)
{
    auto pass = makePass(plan);
    const auto world = [&](int x, int y) { return plan.screenToWorld(POINT { x, y }); };
    // Starts far left of the window, comes in, runs across it.
    LineElement line;
    makeElement(line, { world(-400, 100), world(-300, 100), world(50, 100), world(100, 150) });
    ASSERT_TRUE(line.handle);
    FlatLineDrawer drawer;
    PointSource source(*line.handle);
    EXPECT_EQ(drawer.appendLine(*pass, 0, source, kSingle), 0u);
    const std::vector<POINT> first = drawer.points();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1].x, 50);
    EXPECT_EQ(first[2].x, 100);
    // The source has one part only.
    EXPECT_EQ(drawer.appendLine(*pass, 0, source, kSingle), FlatLineDrawer::kNoPart);

    // A second line from the first one's end continues the chain at the joint.
    LineElement next;
    makeElement(next, { line.handle->pointAt(3), world(150, 150) });
    PointSource nextSource(*next.handle);
    EXPECT_EQ(drawer.appendLine(*pass, 0, nextSource, kSingle), 2u);
    EXPECT_EQ(drawer.points().size(), 4u);
    EXPECT_EQ(drawer.points()[3].x, 150);

    // A line wholly off the window keeps nothing; it does not continue the
    // chain, so the chain is drawn.
    LineElement away;
    makeElement(away, { world(-500, 10), world(-400, 10) });
    PointSource awaySource(*away.handle);
    testsupport::GdiRecorder recorder(pass->dc());
    EXPECT_EQ(drawer.appendLine(*pass, 0, awaySource, kSingle), FlatLineDrawer::kNoPart);
    EXPECT_TRUE(drawer.points().empty());
    EXPECT_EQ(starting(recorder.lines(), "Polyline").size(), 1u);
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, ShapeDrawerInPlanViewCollectsAndFlushes)
{
    auto pass = makePass(plan);
    ShapeDrawer& drawer = MapDrawContext::from(handle)->state().shapeDrawer;
    const POINT points[3] = { { 10, 10 }, { 20, 10 }, { 30, 20 } };
    testsupport::GdiRecorder recorder(pass->dc());
    drawer.drawPolyline(points, 3, *pass, 0, false, kSingle, &style.lineStyle(kSingle));
    drawer.flush(*pass, 0);
    const POINT seg[2] = { { 1, 1 }, { 5, 5 } };
    const IntPoint worldSeg[2] = { kLineCentre, kLineCentre };
    drawer.addSegment(*pass, 0, false, seg, worldSeg, kSingle, &style.lineStyle(kSingle));
    drawer.flush(*pass, 0);
    EXPECT_EQ(recorder.lines(),
        (std::vector<std::string> { "Polyline 3: 10,10 20,10 30,20", "Polyline 2: 1,1 5,5" }));
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, ClipPolygonWritesAtMostOneMorePointThanTheOutline)
{
    auto pass = makePass(plan);
    ShapeDrawer drawer;
    const auto world = [&](int x, int y) { return plan.screenToWorld(POINT { x, y }); };
    std::vector<POINT> out;

    LineElement two;
    makeElement(two, { world(10, 10), world(50, 50) });
    PointSource twoSource(*two.handle);
    EXPECT_EQ(drawer.clipPolygon(*pass, twoSource, out), nullptr);

    LineElement square;
    makeElement(square, { world(10, 10), world(50, 10), world(50, 50), world(10, 50) });
    PointSource squareSource(*square.handle);
    POINT* end = drawer.clipPolygon(*pass, squareSource, out);
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end - out.data(), 5);
    EXPECT_EQ(out[0].x, out[4].x);
    EXPECT_EQ(out[0].y, out[4].y);

    pass->finishDrawing();

    // Five edges: across the square, outside, across, outside, across. Each
    // visible edge writes its start and its end.
    SquareView square2;
    auto scripted = makePass(square2);
    const std::vector<IntPoint> zigzag
        = { { -100, 100 }, { 1100, 100 }, { 1100, 200 }, { 500, 1100 }, { 1100, 1100 } };
    LineElement zig;
    makeElement(zig, zigzag);
    ASSERT_EQ(zig.handle->pointCount(), 5u);
    PointSource zigSource(*zig.handle);
    std::vector<POINT> tight;
    end = drawer.clipPolygon(*scripted, zigSource, tight);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - tight.data(), 6);
    EXPECT_EQ(tight.size(), zigzag.size() + 1);
    EXPECT_EQ(polyText("P", std::vector<POINT>(tight.data(), end)),
        "P 6: -100,100 1100,100 1100,200 500,1100 1100,1100 -100,100");
    scripted->finishDrawing();
}

// An area around the view's centre, seen in perspective: its corners behind
// the eye are cut away where the view cuts the ground, and the outline runs
// along that cut from one cut edge to the next, so the filled area covers
// the ground from the middle row down at every window size, tilt and
// heading. An outline that joined the two cut points across the area lost
// a wedge of it behind each corner beyond the eye.
TEST_F(LineDrawersTest, ClippedAreasCoverTheGroundBelowTheMiddleInPerspective)
{
    constexpr std::int32_t kHalf = 16000;
    const IntPoint c = kLineCentre;
    LineElement area;
    makeElement(area,
        { { c.x - kHalf, c.y - kHalf }, { c.x + kHalf, c.y - kHalf }, { c.x + kHalf, c.y + kHalf },
            { c.x - kHalf, c.y + kHalf } });
    PointSource source(*area.handle);
    ShapeDrawer drawer;
    constexpr COLORREF kArea = RGB(0, 200, 0);
    HBRUSH brush = CreateSolidBrush(kArea);
    struct Eye {
        double distance, offset;
    };
    const SIZE sizes[] = { { 240, 320 }, { 320, 240 }, { 480, 640 } };
    const Eye eyes[] = { { 70.0, 10.0 }, { 200.0, 0.0 } };
    int views = 0;
    int failures = 0;
    std::vector<POINT> out;
    for (const SIZE size : sizes) {
        const testsupport::DibPicture picture(size.cx, size.cy);
        HGDIOBJ oldBrush = SelectObject(picture, brush);
        HGDIOBJ oldPen = SelectObject(picture, GetStockObject(NULL_PEN));
        const RECT window { 0, 0, size.cx, size.cy };
        for (const Eye& eye : eyes) {
            for (int tilt : { 20, 45, 65, 80 }) {
                for (int heading = 0; heading < 360; heading += 15) {
                    auto* inner = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
                    inner->setCentre(c);
                    inner->setSize(size.cx, size.cy);
                    inner->setScale(10.0);
                    inner->setRotation(heading);
                    PerspectiveProjection view(inner);
                    ASSERT_TRUE(view.setEyeDistance(eye.distance));
                    ASSERT_TRUE(view.setEyeOffset(eye.offset));
                    ASSERT_TRUE(view.setTilt(tilt));
                    auto pass = makePass(view);
                    FillRect(picture, &window, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                    POINT* end = drawer.clipPolygon(*pass, source, out);
                    ASSERT_NE(end, nullptr);
                    ASSERT_LE(end, out.data() + out.size());
                    Polygon(picture, out.data(), int(end - out.data()));
                    pass->finishDrawing();
                    ++views;
                    const int outside
                        = picture.pixelsNotOfColour(std::max(view.horizonRow(), size.cy / 2), kArea);
                    if (outside > 0 && ++failures <= 5)
                        ADD_FAILURE() << size.cx << "x" << size.cy << " eye " << eye.distance << " tilt "
                                      << tilt << " heading " << heading << ": " << outside
                                      << " pixels of the lower half are not the area";
                }
            }
        }
        SelectObject(picture, oldPen);
        SelectObject(picture, oldBrush);
    }
    DeleteObject(brush);
    EXPECT_EQ(failures, 0) << "of " << views << " views";
}

// ---------------------------------------------------------------- bands

TEST_F(LineDrawersTest, HalfWidthFollowsThePensAndTheScale)
{
    struct Case {
        std::uint32_t id;
        std::uint32_t phase;
        double scale;
        double expected;
    } cases[] = {
        { kTwoPass, 0, 10.0, 6.0 }, // the mean of 7 and 5
        { kTwoPass, 1, 10.0, 5.0 }, // the inner width
        { kSingle, 0, 10.0, 3.0 }, { kSingle, 1, 10.0, 0.0 }, // a single pen has no centre band
        { kTwoPass, 1, 4.0, 2.5 }, // f = 4 / 4 * 0.5
        { kTwoPass, 1, 4.1, 5.0 }, // above the reference scale: f = 1
        { kTwoPass, 1, 2.0, 5.0 }, // f = 4 / 2 * 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.scale));
        PlanProjection view { IntBox { 0, 0, 2000000, 9000000 } };
        view.setCentre(kLineCentre);
        view.setSize(240, 320);
        view.setScale(c.scale);
        auto pass = makePass(view);
        ASSERT_FLOAT_EQ(pass->scale(), float(c.scale));
        EXPECT_DOUBLE_EQ(RoadBandBuilder::halfWidth(*pass, &style.lineStyle(c.id), c.phase), c.expected);
        pass->finishDrawing();
    }
}

TEST_F(LineDrawersTest, BandsJoinAndSplitAndSkipZeroLengthSegments)
{
    auto view = tilted(30);
    auto pass = makePass(*view);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    const IntPoint a { kLineCentre.x - 300, kLineCentre.y - 100 };
    const IntPoint b { kLineCentre.x, kLineCentre.y };
    const IntPoint c { kLineCentre.x + 300, kLineCentre.y + 50 };
    RoadBandBuilder band;
    band.addSegment(*pass, 0, false, a, b, kTwoPass, ls);
    band.addSegment(*pass, 0, false, b, c, kTwoPass, ls);
    EXPECT_EQ(band.count(), 2);
    EXPECT_EQ(band.centre().size(), 3u);
    EXPECT_EQ(band.sideA().size(), 4u);
    EXPECT_EQ(band.sideB().size(), 4u);
    // A zero-length segment at the joint adds nothing.
    band.addSegment(*pass, 0, false, c, c, kTwoPass, ls);
    EXPECT_EQ(band.count(), 2);
    EXPECT_EQ(band.centre().size(), 3u);

    testsupport::GdiRecorder recorder(pass->dc());
    // A gap starts a new band; so does another style.
    band.addSegment(*pass, 0, false, a, c, kTwoPass, ls);
    EXPECT_EQ(band.count(), 1);
    band.addSegment(*pass, 0, false, c, b, kSingle, &style.lineStyle(kSingle));
    EXPECT_EQ(band.count(), 1);
    band.flush(*pass, 0);
    EXPECT_EQ(band.count(), 0);
    EXPECT_TRUE(band.centre().empty());
    EXPECT_EQ(starting(recorder.lines(), "Polygon").size(), 3u);

    // A coarse style continuing a detailed band is drawn coarse: no sides.
    band.addSegment(*pass, 0, false, a, b, kTwoPass, ls);
    band.addSegment(*pass, 0, true, b, c, kCoarse, &style.lineStyle(kCoarse));
    EXPECT_EQ(band.count(), 1);
    EXPECT_TRUE(band.sideA().empty());
    EXPECT_TRUE(band.sideB().empty());
    band.flush(*pass, 0);

    // A lone zero-length segment keeps its point only.
    band.addSegment(*pass, 0, false, a, a, kTwoPass, ls);
    EXPECT_EQ(band.centre().size(), 1u);
    EXPECT_TRUE(band.sideA().empty());
    band.flush(*pass, 0);
    EXPECT_TRUE(band.centre().empty());
    pass->finishDrawing();
}

// A band across the view just in front of the eye's near limit, its near
// side wholly beyond it: that side runs along the limit, so the band is
// drawn down to the limit (far below the window) instead of being lost with
// the side. Its far side stays where it was.
TEST_F(LineDrawersTest, ABandWhoseNearSideIsBeyondTheLimitRunsAlongIt)
{
    auto view = tilted(80);
    auto pass = makePass(*view);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    const double h = RoadBandBuilder::halfWidth(*pass, ls, 0);
    ASSERT_GT(h, 1.0);
    // The near limit's plan row: where a segment straight down from the
    // centre row is cut.
    POINT top, cut;
    ASSERT_TRUE(view->tiltSegment(POINT { 120, 160 }, POINT { 120, 100000 }, top, cut));
    LONG limitRow = 160;
    while (view->toTilted(POINT { 120, limitRow + 1 }).y <= cut.y)
        ++limitRow;
    // The centre h - 2 rows in front of the limit: its near side lies beyond.
    const LONG row = limitRow - LONG(h) + 2;
    PlanProjection plane { IntBox { 0, 0, 2000000, 9000000 } };
    plane.setCentre(kLineCentre);
    plane.setSize(240, 320);
    plane.setScale(10.0);
    const IntPoint from = plane.screenToWorld(POINT { 40, row });
    const IntPoint to = plane.screenToWorld(POINT { 200, row });
    RoadBandBuilder band;
    band.addSegment(*pass, 0, false, from, to, kTwoPass, ls);
    ASSERT_EQ(band.sideA().size(), 2u);
    ASSERT_EQ(band.sideB().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // Side B (left of a segment running right) lies towards the horizon.
        EXPECT_NEAR(view->fromTilted(band.sideB()[i]).y, double(row) - h, 1.0) << i;
        EXPECT_NEAR(view->fromTilted(band.sideA()[i]).y, double(limitRow), 1.0) << i;
    }
    testsupport::GdiRecorder recorder(pass->dc());
    band.flush(*pass, 0);
    EXPECT_EQ(starting(recorder.lines(), "Polygon").size(), 1u);
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, BandSidesAreSymmetricWithCapsAtBothEnds)
{
    auto view = tilted(30);
    auto pass = makePass(*view);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    // Straight up the screen, through the middle.
    const IntPoint from = view->screenToWorld(POINT { 120, 300 });
    const IntPoint to = view->screenToWorld(POINT { 120, 200 });
    RoadBandBuilder band;
    band.addSegment(*pass, 0, false, from, to, kTwoPass, ls);
    ASSERT_EQ(band.sideA().size(), 2u);
    ASSERT_EQ(band.sideB().size(), 2u);
    POINT pf, pt;
    ASSERT_TRUE(view->projectSegment(from, to, pf, pt));
    const POINT centre[2] = { view->fromTilted(pf), view->fromTilted(pt) };
    for (int i = 0; i < 2; ++i) {
        const POINT sa = view->fromTilted(band.sideA()[i]);
        const POINT sb = view->fromTilted(band.sideB()[i]);
        EXPECT_NEAR((sa.x + sb.x) / 2.0, centre[i].x, 1.0) << i;
        EXPECT_NEAR((sa.y + sb.y) / 2.0, centre[i].y, 1.0) << i;
        EXPECT_NEAR(std::hypot(double(sa.x) - sb.x, double(sa.y) - sb.y), 12.0, 1.5) << i;
    }
    // Flushing adds two cap points at each end of each side before drawing.
    testsupport::GdiRecorder recorder(pass->dc());
    const std::vector<POINT> sideA = band.sideA();
    const std::vector<POINT> sideB = band.sideB();
    band.flush(*pass, 0);
    const std::vector<std::string> polygons = starting(recorder.lines(), "Polygon");
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].rfind("Polygon 12: ", 0), 0u) << polygons[0];
    // The sides' own points sit in the middle of each side.
    const std::string aText = polyText("", sideA).substr(4);
    EXPECT_NE(polygons[0].find(aText), std::string::npos) << polygons[0];
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, SegmentShorterThanAPixelAddsNoSidePoints)
{
    // At scale 100 two world points a unit apart land on one screen point.
    auto view = tilted(30, 100.0);
    auto pass = makePass(*view);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    const auto [from, to] = unitOnOnePixel(*view, POINT { 120, 250 });
    RoadBandBuilder band;
    band.addSegment(*pass, 0, false, from, to, kTwoPass, ls);
    EXPECT_EQ(band.centre().size(), 2u);
    EXPECT_TRUE(band.sideA().empty());
    EXPECT_TRUE(band.sideB().empty());
    testsupport::GdiRecorder recorder(pass->dc());
    band.flush(*pass, 0);
    EXPECT_TRUE(starting(recorder.lines(), "Polygon").empty());
    pass->finishDrawing();
}

// A band whose first or last segment has no length on the plane (two world
// points on one pixel, as the start of a cut line may be after rounding)
// still ends round at both ends, each cap turned the way the line runs on:
// two cap points a side at each end, as on any band.
TEST_F(LineDrawersTest, ABandWhoseEndSegmentIsShorterThanAPixelEndsRound)
{
    auto view = tilted(30, 100.0);
    auto pass = makePass(*view);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    const auto [a, b] = unitOnOnePixel(*view, POINT { 120, 280 });
    const IntPoint far = view->screenToWorld(POINT { 120, 180 });
    const struct {
        const char* name;
        std::vector<std::pair<IntPoint, IntPoint>> segments;
    } cases[] = {
        { "the first segment", { { a, b }, { b, far } } },
        { "the last segment", { { far, a }, { a, b } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoadBandBuilder band;
        for (const auto& [from, to] : c.segments)
            band.addSegment(*pass, 0, false, from, to, kTwoPass, ls);
        ASSERT_EQ(band.centre().size(), 3u);
        ASSERT_EQ(band.sideA().size(), 2u);
        testsupport::GdiRecorder recorder(pass->dc());
        band.flush(*pass, 0);
        const std::vector<std::string> polygons = starting(recorder.lines(), "Polygon");
        ASSERT_EQ(polygons.size(), 1u);
        EXPECT_EQ(polygons[0].rfind("Polygon 12: ", 0), 0u) << polygons[0];
    }
    pass->finishDrawing();
}

TEST_F(LineDrawersTest, PerspectiveShapeDrawerSendsLinesToBands)
{
    auto view = tilted(30);
    auto pass = makePass(*view);
    ShapeDrawer drawer;
    drawer.setPerspective(true);
    const LineStyle* ls = &style.lineStyle(kTwoPass);
    testsupport::GdiRecorder recorder(pass->dc());
    const POINT one[1] = { { 120, 300 } };
    drawer.drawPolyline(one, 1, *pass, 0, false, kTwoPass, ls);
    drawer.flush(*pass, 0);
    EXPECT_TRUE(recorder.lines().empty());
    const POINT two[2] = { { 120, 300 }, { 120, 200 } };
    drawer.drawPolyline(two, 2, *pass, 0, false, kTwoPass, ls);
    EXPECT_EQ(drawer.bands().count(), 1);
    drawer.flush(*pass, 0);
    EXPECT_EQ(starting(recorder.lines(), "Polygon").size(), 1u);

    // A point behind the eye (as the projection gives it) or saturated far
    // off has no world point to go back to: its segments are left out.
    recorder.clear();
    const POINT behind[4] = { { 120, 2147483647 }, { 120, 300 }, { 120, 200 }, { -2147483647 - 1, 200 } };
    drawer.drawPolyline(behind, 4, *pass, 0, false, kTwoPass, ls);
    EXPECT_EQ(drawer.bands().count(), 1);
    drawer.flush(*pass, 0);
    EXPECT_EQ(starting(recorder.lines(), "Polygon").size(), 1u);

    // Line elements become bands too; coarse ones have no sides.
    LineElement list;
    makeElement(list,
        { view->screenToWorld(POINT { 60, 300 }), view->screenToWorld(POINT { 100, 250 }),
            view->screenToWorld(POINT { 140, 220 }) });
    PointSource source(*list.handle);
    drawer.drawLineLabels(
        source, *pass, list.handle, 0, true, true, true, kCoarse, 0, &style.lineStyle(kCoarse));
    EXPECT_EQ(drawer.bands().count(), 2);
    EXPECT_TRUE(drawer.bands().sideA().empty());
    recorder.clear();
    drawer.flush(*pass, 0);
    EXPECT_EQ(starting(recorder.lines(), "Polyline").size(), 1u);
    pass->finishDrawing();
}

} // namespace
