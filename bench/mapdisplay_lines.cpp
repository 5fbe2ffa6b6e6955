// The line drawers in every paint: a 10,000-point street polyline through
// the plan-view line drawer, segment by segment (flatAddSegment) and as one
// projected element (flatAppendLine), both phases flushed; the same street
// as a road band at tilt 30 (band); and a background raster of 64 cells and
// 1,000 polygons drawn into a 240 x 320 view at an overview scale (raster).
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/geoelement.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/flatlinedrawer.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/pointsource.h"
#include "mapdisplay/roadbandbuilder.h"
#include "mapdisplay/stylelibrary.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/files/byteio.h"
#include "platform/ui/ui.h"
#include "testsupport/mapdisplay/isorasterwriter.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times drawing into a memory bitmap, with the picture, view and input data prepared before each
// timed loop. The three line cases share the points of street() and the style kStreet, and run
// phase 0 and then phase 1 with a flush after each. They differ in how the points arrive:
// projected here one segment at a time, read from a packed element, or handed over as world
// coordinates. The raster case writes its own file, loads it through a block cache and draws it
// whole.
constexpr IntPoint kCentre { 1000000, 5000000 };
constexpr std::uint32_t kStreet = 1020;

class Picture {
public:
    Picture()
    {
        // The bitmap is made compatible with the screen, not with dc: a new memory DC holds a
        // monochrome bitmap, and one compatible with it would be monochrome too.
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 240, 320);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
    }
    ~Picture()
    {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// A style set with one two-pass street style (casing 7, centre 5).
std::unique_ptr<MapStyle> streetStyle()
{
    testsupport::LineStyleSpec s;
    s.head = { std::uint16_t(kStreet), 0, 0, 0.0f, 100.0f };
    s.outerWidth = 7;
    s.innerWidth = 5;
    const std::string bytes = testsupport::StyleLibraryWriter(6).line(s).bytes();
    StyleLibrary library;
    auto style = std::make_unique<MapStyle>();
    if (!library.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
        || !style->loadFrom(library))
        return nullptr;
    return style;
}

// A winding street of 10,000 points, steps of a few metres, around the
// centre of the view.
std::vector<IntPoint> street()
{
    std::vector<IntPoint> points;
    for (int i = 0; i < 10000; ++i) {
        const double t = i * 0.01;
        // Before the waves are added, x grows by 1 a point and starts again every 1,000 points,
        // while y grows by 10 every tenth point. Point 999 has the offsets (499, 490) from the
        // centre, point 1000 has (-500, 500).
        points.push_back(IntPoint { kCentre.x - 500 + (i % 1000) + int(40 * std::sin(t)),
            kCentre.y - 500 + (i / 10) * 10 + int(40 * std::cos(t * 3)) });
    }
    return points;
}

constexpr IntBox kWorld { 0, 0, 2000000, 9000000 };

void setUpView(Projection& view)
{
    view.setCentre(kCentre);
    view.setSize(240, 320);
    view.setScale(10.0);
}

struct StreetElement {
    std::uint8_t record[16] {};
    // GeoElement::create gets pointers into record and data, so both are kept beside the handle.
    // data must be complete before that call, as a growing vector moves its bytes.
    std::vector<std::uint8_t> data;
    GeoElementHandle handle;
};

// The sign goes into the lowest bit and the magnitude above it: 3 becomes 6, -3 becomes 7.
// Magnitudes above 32767 do not fit the 16 bits.
std::uint16_t delta(std::int32_t d) { return std::uint16_t(d < 0 ? ((-d) << 1) | 1 : d << 1); }

void makeElement(StreetElement& e, const std::vector<IntPoint>& points)
{
    e.record[11] = 'p';
    byteio::ByteWriter w(e.data);
    // The point count sits above two low bits that hold 2: 10,000 points give 40002. The 16 bits
    // have room for at most 16383 points, and the list must not be empty, because points[0] is
    // read next.
    w.u16(std::uint16_t((points.size() << 2) | 2));
    // The first point is stored absolutely, each coordinate in 24 bits, low byte first: x = 999500
    // is written as 76 and then 3904 (3904 * 256 + 76). The later points are differences from the
    // one before.
    w.u8(std::uint8_t(points[0].x));
    w.u16(std::uint16_t(points[0].x >> 8));
    w.u8(std::uint8_t(points[0].y));
    w.u16(std::uint16_t(points[0].y >> 8));
    for (std::size_t i = 1; i < points.size(); ++i) {
        w.u16(delta(points[i].x - points[i - 1].x));
        w.u16(delta(points[i].y - points[i - 1].y));
    }
    e.handle = GeoElement::create(e.record, e.data.data(), e.data.size(), 0);
}

void BM_FlatAddSegment(benchmark::State& state)
{
    Picture picture;
    auto style = streetStyle();
    PlanProjection view(kWorld);
    setUpView(view);
    MapDrawContextHandle context = mapdisplay::MapDrawContext::create();
    mapdisplay::MapPaintPass pass(
        context, picture.dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setStyle(style.get());
    const std::vector<IntPoint> points = street();
    FlatLineDrawer drawer;
    for (auto _ : state) {
        for (std::uint32_t phase = 0; phase < 2; ++phase) {
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                POINT a, b;
                // Besides segments that projectSegment rejects, those whose ends fall on the same
                // pixel are left out, which is common with such short steps at this scale.
                if (view.projectSegment(points[i], points[i + 1], a, b) && (a.x != b.x || a.y != b.y))
                    drawer.addSegment(pass, phase << 2, a, b, kStreet);
            }
            drawer.flush(pass, phase);
        }
    }
    pass.finishDrawing();
}
BENCHMARK(BM_FlatAddSegment)->Name("flatAddSegment")->Unit(benchmark::kMicrosecond);

void BM_FlatAppendLine(benchmark::State& state)
{
    Picture picture;
    auto style = streetStyle();
    PlanProjection view(kWorld);
    setUpView(view);
    MapDrawContextHandle context = mapdisplay::MapDrawContext::create();
    mapdisplay::MapPaintPass pass(
        context, picture.dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setStyle(style.get());
    StreetElement element;
    makeElement(element, street());
    if (!element.handle) {
        state.SkipWithError("no element");
        return;
    }
    FlatLineDrawer drawer;
    for (auto _ : state) {
        for (std::uint32_t phase = 0; phase < 2; ++phase) {
            // The loop below reads the source until no part is left, so each phase needs a new one
            // that starts at the first point.
            PointSource source(*element.handle);
            while (drawer.appendLine(pass, phase << 2, source, kStreet) != FlatLineDrawer::kNoPart) { }
            drawer.flush(pass, phase);
        }
    }
    pass.finishDrawing();
}
BENCHMARK(BM_FlatAppendLine)->Name("flatAppendLine")->Unit(benchmark::kMicrosecond);

void BM_Band(benchmark::State& state)
{
    Picture picture;
    auto style = streetStyle();
    auto* inner = new PlanProjection(kWorld);
    setUpView(*inner);
    PerspectiveProjection view(inner);
    view.setTilt(30);
    MapDrawContextHandle context = mapdisplay::MapDrawContext::create();
    mapdisplay::MapPaintPass pass(
        context, picture.dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    pass.setStyle(style.get());
    const std::vector<IntPoint> points = street();
    // The style is looked up once, outside the timing. The pointer refers into style, which must
    // therefore outlive the loop.
    const LineStyle* line = &style->lineStyle(kStreet);
    RoadBandBuilder band;
    for (auto _ : state) {
        for (std::uint32_t phase = 0; phase < 2; ++phase) {
            for (std::size_t i = 0; i + 1 < points.size(); ++i)
                band.addSegment(pass, phase << 2, false, points[i], points[i + 1], kStreet, line);
            band.flush(pass, phase);
        }
    }
    pass.finishDrawing();
}
BENCHMARK(BM_Band)->Name("band")->Unit(benchmark::kMicrosecond);

void BM_Raster(benchmark::State& state)
{
    // 8 x 8 cells of one degree; 1,000 polygons of 8 points spread over them.
    testsupport::IsoRasterWriter writer(0.0f, 0.0f, 7.99f, 7.99f, 1.0f, 1.0f);
    writer.colours({ 0xC0E0A0, 0xA0C0F0, 0x80A060, 0xD0D0D0 });
    for (int i = 0; i < 1000; ++i) {
        testsupport::IsoPolygon p;
        p.brush = std::int16_t(i % 4);
        // The centres run from 0.1 to 7.89 degrees, so with the radius of 0.08 the polygons stay
        // inside the raster's 7.99. Polygon 100 is centred on (5.9, 6.3). The pattern repeats
        // after 780 polygons: number 780 equals number 0, brush included.
        const float cx = 0.1f + float((i * 37) % 780) / 100.0f;
        const float cy = 0.1f + float((i * 53) % 780) / 100.0f;
        for (int k = 0; k < 8; ++k)
            p.points.push_back(
                { cx + 0.08f * float(std::cos(k * 0.785)), cy + 0.08f * float(std::sin(k * 0.785)) });
        writer.polygon(p);
    }
    testsupport::TempDeviceRoot root;
    if (!writer.write(root, u"\\bench.iso")) {
        state.SkipWithError("cannot write the raster");
        return;
    }
    BlockCacheHandle cache = BlockCache::create(256);
    CachedFileHandle file;
    cache->openMapped(file, 0, u"\\bench.iso", 2, 0, 1, BackgroundRaster::kPageBytes);
    Picture picture;
    {
        // The inner block destroys the raster before the file it was loaded from is closed.
        BackgroundRaster raster;
        if (!raster.load(file)) {
            state.SkipWithError("cannot load the raster");
            return;
        }
        // The whole raster in the view: about 3.7 km a pixel.
        PlanProjection view(IntBox { 0, 0, 800000, 800000 });
        view.setCentre(IntPoint { 400000, 400000 });
        view.setSize(240, 320);
        // Eight degrees of about 111 km are some 890 km, which at 3,700 m a pixel just about fill
        // the width of 240 pixels.
        view.setScale(3700.0);
        for (auto _ : state)
            raster.draw(picture.dc, RECT { 0, 0, 240, 320 }, view);
    }
    static_cast<void>(cache->closeFile(file));
}
BENCHMARK(BM_Raster)->Name("raster")->Unit(benchmark::kMicrosecond);

} // namespace
