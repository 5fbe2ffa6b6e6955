// The traffic overlay over a hand-made map: messages decoded from RDS groups
// through a message manager over written traffic tables, painted by the map
// control core and saved as a PNG.
#include "mapcontrolcorefixture.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/signiconcache.h"
#include "mapdisplay/tiltedprojection.h"
#include "mapdisplay/trafficoverlay.h"
#include "mapwindowfixture.h"
#include "platform/ui/gdiimage.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/bmpwriter.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/tmctablesetwriter.h"
#include "traffic/rdstmcdecoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A PNG file's pixels as COLORREFs, row by row; empty when it cannot be read.
std::vector<COLORREF> readPng(const std::string& path, int& width)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = int(image.width);
    std::vector<COLORREF> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back(RGB(bytes[i], bytes[i + 1], bytes[i + 2]));
    return out;
}

class TrafficPaintTest : public coretest::MapControlCoreFixture {
protected:
    static constexpr const char16_t* kList = u"\\maps\\hand.lvl";
    // Two parallel streets about 55 pixels apart at 2 m per pixel.
    static constexpr IntPoint kNorth[2] = { { 1010800, 5000400 }, { 1011000, 5000400 } };
    static constexpr IntPoint kSouth[2] = { { 1010800, 5000300 }, { 1011000, 5000300 } };
    static constexpr std::uint16_t kPi = 0xD3A1;

    void TearDown() override
    {
        if (m_overlay)
            closeOverlay();
        SignIconCache::reset();
        coretest::MapControlCoreFixture::TearDown();
    }

    std::uint32_t writeMap(std::uint32_t& southId)
    {
        testsupport::MapFilesBuilder files;
        for (const std::vector<IntPoint>& street :
            { m_north, std::vector<IntPoint> { kSouth[0], kSouth[1] } }) {
            testsupport::MapElementSpec e;
            e.type = 'p';
            e.points = street;
            e.group = 1060;
            e.priority = 6;
            files.add(e);
        }
        files.setDatasetFlag(2);
        files.setLevelList("hand.lvl");
        files.setStyleFile("default-day.rvs");
        EXPECT_TRUE(files.write(m_root->hostPath(u"\\maps"), "hand"));
        southId = files.idOf(1);
        return files.idOf(0);
    }

    // Location 20 names the north street, 21 the south one, each for both
    // directions of the closing rule.
    void writeTables(std::uint32_t north, std::uint32_t south)
    {
        constexpr std::uint32_t kBase = 10100000;
        testsupport::TmcTableSetWriter w;
        w.locations = {
            { .id = kBase + 1, .locationClass = 2, .firstName = "Land" },
            { .id = kBase + 10,
                .locationClass = 1,
                .type = 1,
                .subtype = 1,
                .firstName = "West",
                .secondName = "Ost",
                .roadName = "Ring",
                .roadNumber = "L1",
                .area = kBase + 1 },
            { .id = kBase + 20,
                .type = 3,
                .firstName = "Nord",
                .line = kBase + 10,
                .hasChain = true,
                .positive = kBase + 21 },
            { .id = kBase + 21,
                .type = 3,
                .firstName = "Sued",
                .line = kBase + 10,
                .hasChain = true,
                .negative = kBase + 20 },
        };
        for (std::int16_t flags : { 2, 3 }) {
            w.cookies.push_back({ kBase + 20, north, flags });
            w.cookies.push_back({ kBase + 21, south, flags });
        }
        w.events = { { 401, "closed", { 0, 5, 1 } }, { 701, "roadworks", { 0, 11, 0 } } };
        w.classNames = { { 5, "Closures" }, { 11, "Roadworks" } };
        ASSERT_TRUE(w.writePlain(m_root->path() + "/data/tmc", m_root->path() + "/program/tmc"));
    }

    // A 15 x 15 sign of one colour; the top-left pixel (black) is keyed out.
    void writeSign(const std::string& name, std::uint32_t rgb)
    {
        testsupport::BmpWriter bmp(15, 15, 24);
        bmp.topDown();
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 15; ++x)
                bmp.setPixel(x, y, x == 0 && y == 0 ? 0 : rgb);
        ASSERT_TRUE(testsupport::writeHostFile(m_root->path() + "/data/tmc/signs/" + name, bmp.bytes()));
    }

    // The map, the tables and two signs; the core at 2 m per pixel between
    // the streets, the overlay attached with the messages of location 20
    // (closed, blocking) and 21 (roadworks) decoded into its manager.
    void openWithMessages()
    {
        std::uint32_t south = 0;
        const std::uint32_t north = writeMap(south);
        writeTables(north, south);
        std::filesystem::create_directories(m_root->path() + "/data/tmc/signs");
        writeSign("Closures", 0x0000FF); // blue
        writeSign("Roadworks", 0x00FF00); // green
        writeParking(north);
        makeCore();
        ASSERT_TRUE(m_core->openMap(kList));
        m_core->setScaleLimits(0.0, 1e9);
        m_core->centreOn(FloatPoint { 10.109f, 50.0035f });
        m_core->setScale(2.0);
        m_driver.runUntilIdle();
        if (auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext()))
            context->namesEnabled = false;

        m_overlay = CreateTrafficOverlay();
        ASSERT_TRUE(m_overlay);
        m_overlay->attach(m_core.get());
        m_overlay->setDataFolder(u"\\data\\tmc");
        m_manager = CreateTmcMessageManager();
        ASSERT_TRUE(m_manager->openWith(u"\\data\\tmc", u"\\program\\tmc", m_cache));
        m_overlay->connectMessages(m_manager);
        testsupport::RdsGroupWriter groups;
        groups.tmcSystemGroup(kPi, 1);
        groups.singleGroupMessage({ .pi = kPi, .event = 401, .location = 20, .duration = 3 });
        groups.singleGroupMessage({ .pi = kPi, .event = 701, .location = 21, .duration = 3 });
        RdsTmcDecoder decoder;
        const std::string& text = groups.text();
        int accepted = 0;
        for (std::size_t at = 0; at < text.size();) {
            at += decoder.decode(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
            if (decoder.hasMessage() && m_manager->processMessage(*decoder.takeMessage()))
                ++accepted;
        }
        ASSERT_EQ(accepted, 2);
        ASSERT_EQ(m_overlay->itemSet().items().size(), 2u);
    }

    // Parking id 7: car park 1 along the north street, from m_parkedFrom to
    // m_parkedTo percent of its length.
    void writeParking(std::uint32_t north)
    {
        using testsupport::FsrWriter;
        using FT = FieldType;
        const std::string tmc = m_root->path() + "/data/tmc/";
        FsrWriter byId({ FT::UInt32, FT::UInt32 }, 1);
        byId.add({ std::int64_t(7), std::int64_t(1) });
        FsrWriter lots({ FT::UInt32, FT::UInt32 }, 0);
        lots.setRecordSize(ParkingData::kCarParkRecordSize);
        lots.add({ std::int64_t(1), std::int64_t(1) });
        FsrWriter streets({ FT::UInt32, FT::UInt32, FT::UInt8, FT::UInt8 }, 1);
        streets.add(
            { std::int64_t(1), std::int64_t(north), std::int64_t(m_parkedFrom), std::int64_t(m_parkedTo) });
        ASSERT_TRUE(byId.write(tmc + "BID2C.fsr") && lots.write(tmc + "ParkingLots.fsr")
            && streets.write(tmc + "ParkingStreets.fsr"));
    }

    // Paints and reads the window back through a PNG.
    std::vector<COLORREF> shot(int& width)
    {
        m_core->invalidate();
        m_driver.runUntilIdle();
        const std::string path = m_root->path() + "/traffic.png";
        EXPECT_TRUE(platform::ui::saveWindowPng(m_core->getHwnd(), path));
        return readPng(path, width);
    }

    void closeOverlay()
    {
        m_overlay->disconnectMessages(m_manager);
        m_overlay->attach(nullptr);
        m_overlay = {};
        m_manager->close();
    }

    static int countOf(const std::vector<COLORREF>& pixels, COLORREF colour)
    {
        return int(std::count(pixels.begin(), pixels.end(), colour));
    }

    // The north street's shape (the blocking message's road).
    std::vector<IntPoint> m_north { kNorth[0], kNorth[1] };
    int m_parkedFrom = 0;
    int m_parkedTo = 100;
    BlockCacheHandle m_cache = BlockCache::create(64);
    TmcMessageManagerPtr m_manager;
    TrafficOverlayPtr m_overlay;

    // A copy of the view shown, to take points to and from the plan.
    std::unique_ptr<Projection> viewCopy()
    {
        std::unique_ptr<Projection> copy;
        if (const Projection* view = m_core->currentView())
            copy.reset(view->clone());
        m_core->releaseView(false);
        return copy;
    }

    POINT screenOf(const IntPoint& p)
    {
        const POINT at = m_core->currentView()->worldToScreen(p);
        m_core->releaseView(false);
        return at;
    }
};

TEST_F(TrafficPaintTest, BlockingAndOtherMessagesInTheirStylesWithTheirSigns)
{
    openWithMessages();
    int width = 0;
    const std::vector<COLORREF> pixels = shot(width);
    ASSERT_FALSE(pixels.empty());
    const auto at = [&](POINT p) { return pixels[std::size_t(p.y * width + p.x)]; };
    const auto count = [&](COLORREF colour, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                n += pixels[std::size_t(y * width + x)] == colour ? 1 : 0;
        return n;
    };

    // Styles 1003 (#E00000) and 1004 (#FF8C00) as the 5-6-5 screen keeps them,
    // along each street towards its east end (the sign sits at the west end,
    // the arrows in the middle).
    const COLORREF blocking = RGB(0xE7, 0, 0);
    const COLORREF other = RGB(0xFF, 0x8E, 0);
    const POINT n0 = screenOf(kNorth[0]), n1 = screenOf(kNorth[1]);
    const POINT s0 = screenOf(kSouth[0]), s1 = screenOf(kSouth[1]);
    for (int x : { n1.x - 10, n1.x - 5 }) {
        EXPECT_EQ(at(POINT { x, n0.y + 5 }), blocking) << x;
        EXPECT_EQ(at(POINT { x, s0.y + 5 }), other) << x;
    }
    EXPECT_EQ(s1.x, n1.x);
    // Each sign beside its own line only, in the band between the streets'
    // halves.
    const int middle = (n0.y + s0.y) / 2;
    EXPECT_GT(count(RGB(0, 0, 255), n0.y - 30, middle), 100);
    EXPECT_EQ(count(RGB(0, 0, 255), middle, s0.y + 30), 0);
    EXPECT_GT(count(RGB(0, 255, 0), middle, s0.y + 30), 100);
    EXPECT_EQ(count(RGB(0, 255, 0), n0.y - 30, middle), 0);
}

// Mode 1 hides every line and sign and repaints by itself; mode 0 brings
// them back.
TEST_F(TrafficPaintTest, ModeOneHidesTheOverlayAndAChangeRepaints)
{
    openWithMessages();
    const COLORREF blocking = RGB(0xE7, 0, 0);
    int width = 0;
    ASSERT_GT(countOf(shot(width), blocking), 100);
    m_overlay->setMode(1);
    EXPECT_EQ(m_overlay->getMode(), 1);
    m_driver.runUntilIdle();
    const std::string path = m_root->path() + "/hidden.png";
    ASSERT_TRUE(platform::ui::saveWindowPng(m_core->getHwnd(), path));
    const std::vector<COLORREF> hidden = readPng(path, width);
    EXPECT_EQ(countOf(hidden, blocking), 0);
    EXPECT_EQ(countOf(hidden, RGB(0, 0, 255)), 0);
    m_overlay->setMode(0);
    m_driver.runUntilIdle();
    ASSERT_TRUE(platform::ui::saveWindowPng(m_core->getHwnd(), path));
    EXPECT_GT(countOf(readPng(path, width), blocking), 100);
}

// A tap finds the message whose drawn vertex lies in the 6 x 6 box around
// it: on a vertex it shows the text in the bubble, 4 pixels off every vertex
// nothing, and a message out of view is never hit.
TEST_F(TrafficPaintTest, TapsShowTheTextOfAVertexNearby)
{
    openWithMessages();
    int width = 0;
    shot(width);
    const auto items = m_overlay->itemSet().items();
    const TrafficOverlayItem* closed = nullptr;
    for (const auto& [key, item] : items)
        if (item.isBlocking)
            closed = &item;
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->screenPoints.size(), 2u);
    const HWND bubble = m_overlay->bubble().hwnd();
    ASSERT_TRUE(bubble);
    const auto tap = [&](int x, int y) {
        bool handled = false;
        m_overlay->onTap(MapWindowEvent { 0, maptest::pointParam(x, y), &handled });
        m_driver.runUntilIdle();
        const bool shown = IsWindowVisible(bubble);
        m_overlay->bubble().hide();
        return shown;
    };
    const POINT end = closed->screenPoints.back();
    EXPECT_TRUE(tap(end.x, end.y));
    for (const POINT& v : closed->screenPoints) {
        EXPECT_FALSE(tap(v.x + 4, v.y)) << v.x;
        EXPECT_FALSE(tap(v.x, v.y - 4)) << v.y;
    }
    // The middle of a line has no vertex.
    EXPECT_FALSE(tap((closed->screenPoints[0].x + end.x) / 2, end.y));
    // Out of view: the lines are not drawn, their old points not hit.
    m_core->centreOn(FloatPoint { 10.2f, 50.1f });
    shot(width);
    EXPECT_FALSE(tap(end.x, end.y));
}

// Parking lines are ten pixels per rounded 4 / scale, at least 20: 400 at
// 0.1 m per pixel (the whole screen), 30 at 1.6, 20 at 2.
TEST_F(TrafficPaintTest, ParkingLineWidthFollowsTheScale)
{
    openWithMessages();
    m_overlay->updateParking(7, 2);
    const COLORREF yellow = RGB(0xFF, 0xFF, 0);
    const struct {
        double scale;
        int extent;
    } cases[] = { { 0.1, 320 }, { 1.6, 30 }, { 2.0, 20 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        m_core->setScale(c.scale);
        m_core->centreOn(FloatPoint { 10.1085f, 50.004f });
        int width = 0;
        const std::vector<COLORREF> pixels = shot(width);
        ASSERT_FALSE(pixels.empty());
        const int column = width / 2;
        int top = -1, bottom = -1;
        for (int y = 0; y < int(pixels.size()) / width; ++y)
            if (pixels[std::size_t(y * width + column)] == yellow) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        EXPECT_EQ(bottom - top + 1, c.extent);
    }
}

// In the program's bird view a message box with corners behind the eye
// repaints the whole window (its corners have no screen place to grow from);
// a box in view repaints its own rectangle grown by the margin.
TEST_F(TrafficPaintTest, RepaintBoxesInTheBirdView)
{
    makeCore();
    m_core->initView(FloatBox { 10.0f, 49.9f, 10.2f, 50.1f });
    m_core->setScaleLimits(0.0, 1e9);
    m_core->setScale(2.0);
    m_core->centreOn(FloatPoint { 10.1f, 50.0f });
    maptest::enterBirdView(*m_core);
    m_driver.runUntilIdle();
    const HWND hwnd = m_core->getHwnd();
    RECT client {};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_FALSE(m_core->geoToScreenPoint(FloatPoint { 10.1f, 49.99f }));

    const struct {
        const char* name;
        FloatBox box;
        bool whole;
    } cases[] = {
        { "behind the eye", FloatBox { 10.099f, 49.99f, 10.101f, 50.0f }, true },
        { "in view", FloatBox { 10.0995f, 50.0f, 10.1005f, 50.0005f }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_driver.runUntilIdle();
        TrafficItemSet::invalidateBox(c.box, m_core.get(), 5);
        RECT dirty {};
        ASSERT_TRUE(GetUpdateRect(hwnd, &dirty, FALSE));
        if (c.whole) {
            EXPECT_EQ(dirty.left, client.left);
            EXPECT_EQ(dirty.top, client.top);
            EXPECT_EQ(dirty.right, client.right);
            EXPECT_EQ(dirty.bottom, client.bottom);
        } else {
            const POINT corner = m_core->geoToScreen(FloatPoint { 10.0995f, 50.0005f });
            EXPECT_LE(dirty.left, corner.x - 5);
            EXPECT_LE(dirty.top, corner.y - 5);
            EXPECT_LT(dirty.right - dirty.left, client.right - client.left);
            EXPECT_GT(dirty.top, client.top);
        }
    }
}

// A jam on a road that bends round behind the car, in the bird view: the
// line is cut where the road passes behind the eye and each arm is drawn on
// its own, so every pixel of the jam's colour lies on one of the arms (joined
// from the cut on one arm to the next point ahead on the other, the line ran
// across the lower map).
TEST_F(TrafficPaintTest, AJamBendingBehindTheEyeIsDrawnOnlyOnItsRoad)
{
    // At 2 m per pixel about the view's centre: 60 px to each side and 80 px
    // ahead, the bend 1000 px behind.
    const IntPoint centre { 1010900, 5000350 };
    const IntPoint left { centre.x - 168, centre.y + 144 };
    const IntPoint bend { centre.x, centre.y - 1800 };
    const IntPoint right { centre.x + 168, centre.y + 144 };
    m_north = { left, bend, right };
    openWithMessages();
    maptest::enterBirdView(*m_core);
    m_driver.runUntilIdle();
    ASSERT_FALSE(m_core->geoToScreenPoint(toDegrees(bend)));

    int width = 0;
    const std::vector<COLORREF> pixels = shot(width);
    ASSERT_FALSE(pixels.empty());
    // Each pixel of the jam's colour taken back to the plan lies on the road:
    // within 24 plan pixels of the two arms (the band and its arrows reach
    // 22).
    const std::unique_ptr<Projection> copy = viewCopy();
    const auto* tilted = dynamic_cast<const PerspectiveProjection*>(copy.get());
    ASSERT_TRUE(tilted);
    const POINT plan[3] = { tilted->planPoint(left), tilted->planPoint(bend), tilted->planPoint(right) };
    const auto distance = [](const POINT& p, const POINT& a, const POINT& b) {
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    };
    const COLORREF blocking = RGB(0xE7, 0, 0);
    const int height = int(pixels.size()) / width;
    int onArms = 0;
    int astray = 0;
    for (int y = tilted->horizonRow(); y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[std::size_t(y * width + x)] != blocking)
                continue;
            const POINT p = tilted->fromTilted(POINT { x, y });
            const double off = std::min(distance(p, plan[0], plan[1]), distance(p, plan[1], plan[2]));
            ++(off <= 24.0 ? onArms : astray);
        }
    }
    EXPECT_GT(onArms, 1000);
    EXPECT_EQ(astray, 0);
}

// The same jam with a vertex on its right arm in view: each arm that the eye
// leaves of it is marked on its own, so the message's sign stands at the
// start of its left arm, on the road. (Placed by distance along both arms
// joined, the icons fell on the cut behind the eye, where nothing shows, and
// the jam showed no sign at all.)
TEST_F(TrafficPaintTest, AJamBendingBehindTheEyeShowsItsSignOnItsRoad)
{
    // In plan pixels about the view's centre at 2 m per pixel: the left arm
    // from 20 px left and 80 px ahead, the bend 1000 px behind, the right arm
    // back through 60 px behind (in view, near the bottom) to 20 px right and
    // 80 px ahead.
    const IntPoint centre { 1010900, 5000350 };
    const IntPoint left { centre.x - 56, centre.y + 144 };
    const IntPoint bend { centre.x, centre.y - 1800 };
    const IntPoint near { centre.x + 49, centre.y - 108 };
    const IntPoint right { centre.x + 56, centre.y + 144 };
    m_north = { left, bend, near, right };
    openWithMessages();
    maptest::enterBirdView(*m_core);
    m_driver.runUntilIdle();
    ASSERT_FALSE(m_core->geoToScreenPoint(toDegrees(bend)));
    const std::optional<POINT> start = m_core->geoToScreenPoint(toDegrees(left));
    ASSERT_TRUE(start);
    const std::unique_ptr<Projection> copy = viewCopy();
    ASSERT_TRUE(copy && copy->isOnScreen(*start));
    ASSERT_TRUE(copy->isOnScreen(copy->worldToScreen(near)));

    int width = 0;
    const std::vector<COLORREF> pixels = shot(width);
    ASSERT_FALSE(pixels.empty());
    // The sign (15 x 15, blue) centred on the left arm's start, and nowhere
    // else.
    int atStart = 0;
    int elsewhere = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != RGB(0, 0, 255))
            continue;
        const int x = int(i) % width;
        const int y = int(i) / width;
        ++(std::abs(x - start->x) <= 8 && std::abs(y - start->y) <= 8 ? atStart : elsewhere);
    }
    EXPECT_GT(atStart, 100);
    EXPECT_EQ(elsewhere, 0);
}

// A street parked from its start to 17 percent of its length that runs from
// ahead of the car to behind the eye, in the bird view: the part is measured
// along the whole street, so it ends where the street is 17 percent along,
// in the middle of the window. (Cut to 17 percent of what the eye left of
// it, it ran down past the bottom of the window.)
TEST_F(TrafficPaintTest, APartlyParkedStreetThroughTheEyeKeepsItsPart)
{
    // At 2 m per pixel: from 200 plan pixels ahead of the centre to 1000
    // behind it, straight down the middle; 17 percent along lies 4 pixels
    // behind the centre.
    const IntPoint centre { 1010900, 5000350 };
    const IntPoint ahead { centre.x, centre.y + 360 };
    const IntPoint behind { centre.x, centre.y - 1800 };
    m_north = { ahead, behind };
    m_parkedTo = 17;
    openWithMessages();
    m_overlay->updateParking(7, 2);
    maptest::enterBirdView(*m_core);
    m_driver.runUntilIdle();
    const std::unique_ptr<Projection> copy = viewCopy();
    const auto* tilted = dynamic_cast<const PerspectiveProjection*>(copy.get());
    ASSERT_TRUE(tilted);
    const POINT a = tilted->planPoint(ahead);
    const POINT b = tilted->planPoint(behind);
    const POINT end = tilted->toTilted(
        POINT { a.x + LONG(std::lround((b.x - a.x) * 0.17)), a.y + LONG(std::lround((b.y - a.y) * 0.17)) });
    const POINT start = tilted->toTilted(a);
    const int height = tilted->getSize().cy;
    ASSERT_GT(end.y, start.y + 20);
    ASSERT_LT(end.y, height - 40);

    int width = 0;
    const std::vector<COLORREF> pixels = shot(width);
    ASSERT_FALSE(pixels.empty());
    // Yellow (occupancy 50) on every row from the start to the end of the
    // part, none beyond half the pen's width below its end.
    const auto yellowIn = [&](int y) {
        int n = 0;
        for (int x = 0; x < width; ++x)
            n += pixels[std::size_t(y * width + x)] == RGB(0xFF, 0xFF, 0) ? 1 : 0;
        return n;
    };
    for (int y = start.y + 2; y < end.y - 2; ++y)
        EXPECT_GT(yellowIn(y), 0) << "row " << y;
    for (int y = end.y + 11; y < height; ++y)
        ASSERT_EQ(yellowIn(y), 0) << "row " << y << ", the part ends at row " << end.y;
}

} // namespace
