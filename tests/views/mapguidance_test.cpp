// The map view's guidance display: the street texts, the scale text, the
// compass, the zoom levels, the outside module's record, what an advice and
// a position put into the panels, the destination flags and the display
// settings handed to the map control.
#include "extmoddouble.h"
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "controls/unittexts.h"
#include "navlib/iroutemanager.h"
#include "navlib/navrecords.h"
#include "testsupport/guidance/fakeadvice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testsupport::FakeAdvice;
using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

TEST(MapGuidance, StreetTextsAreCutAndAbbreviated)
{
    struct Case {
        const char16_t* in;
        bool cut;
        const char16_t* out;
    };
    const Case cases[] = {
        { u"A1 Anschlussstelle Nord~(B52)", true, u"A1 AS Nord" },
        { u"Autobahnkreuz X Autobahnkreuz Y", false, u"AK X Autobahnkreuz Y" },
        { u"Autobahndreieck Süd Anschlussstelle Mitte Autobahnkreuz Ost", false, u"AD Süd AS Mitte AK Ost" },
        { u"~nothing before", true, u"" },
        { u"Hauptstraße", true, u"Hauptstraße" },
        { u"Weg~1~2", true, u"Weg" },
        { u"Weg~Anschlussstelle", false, u"Weg~AS" },
    };
    for (const Case& c : cases) {
        std::u16string text = c.in;
        if (c.cut)
            CMapView::cutAtTilde(text);
        CMapView::abbreviateMotorwayNames(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(MapGuidance, ScaleTextForEachUnitAndLineHeight)
{
    struct Case {
        double scale;
        int line;
        bool imperial, us;
        const char16_t* text; // null: left as it was
    };
    const Case cases[] = {
        { 2.0, 14, false, false, u" 28m" },
        { 2.0, 14, true, true, u" 90ft" },
        { 200, 14, false, false, u" 2km" },
        { 71.4, 14, false, false, u" 999m" },
        { 20, 14, true, false, u" 306yd" },
        { 30, 14, true, true, u" 0.3mls" }, // 459 yards: 1377 ft is too long
        { 100, 14, true, false, u" 0.9mls" }, // 1531 yards
        { 150, 14, true, false, u" 1mls" }, // 1.30 miles
        { 200, 14, true, false, u" 2mls" }, // 1.74 miles round up
        { 2.0, 3, false, false, u" 6m" },
        { 2.0, 50, false, false, u" 100m" },
        { 2.0, 2, false, false, nullptr },
        { 2.0, 51, false, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.line << " " << c.imperial << c.us);
        std::u16string text = u"before";
        EXPECT_EQ(CMapView::scaleText(c.scale, c.line, c.imperial, c.us, text), c.text != nullptr);
        EXPECT_EQ(text, c.text ? c.text : u"before");
    }
}

TEST(MapGuidance, CompassGlyphOfAnyHeading)
{
    struct Case {
        int heading;
        bool northUp;
        const char16_t* glyph;
    };
    const Case cases[] = { { 338, false, u"K" }, { 22, false, u"L" }, { 23, false, u"L" },
        { 68, false, u"M" }, { 180, false, u"O" }, { 300, false, u"R" }, { 0, false, u"K" },
        { 22, true, u"K" }, { 400, false, u"L" }, { -90, false, u"Q" }, { 720, false, u"K" },
        { 359, false, u"K" }, { -1, false, u"K" }, { 100000, false, u"Q" } };
    for (const Case& c : cases)
        EXPECT_EQ(CMapView::compassGlyph(c.heading, c.northUp), c.glyph) << c.heading;
}

TEST(MapGuidance, ExtPaintRecordBytes)
{
    MapExtPaint record;
    record.dc = 0x01020304;
    record.screenWidth = 240;
    record.screenHeight = 320;
    record.topLeftX = 1.5;
    record.topLeftY = -2.0;
    record.topRightX = 0.25;
    record.topRightY = 3.0;
    record.bottomRightX = -0.5;
    record.bottomRightY = 1.0;
    record.speed = 50;
    record.heading = -10;
    record.hdopBits = std::bit_cast<std::uint32_t>(1.5f);
    record.x = 11575000;
    record.y = -48137000;
    record.perspective = 1;
    const ExtPaintRecord bytes = encodeExtPaint(record);

    const std::uint8_t head[] = { 0x04, 0x03, 0x02, 0x01, 0xF0, 0, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(bytes.bytes.data(), head, sizeof head), 0);
    // 1.5 and -2.0 as doubles, little-endian.
    const std::uint8_t corners[] = { 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0 };
    EXPECT_EQ(std::memcmp(bytes.bytes.data() + 16, corners, sizeof corners), 0);
    EXPECT_EQ(bytes.bytes[32 + 6], 0xD0); // 0.25 = 0x3FD0...
    EXPECT_EQ(bytes.bytes[55], 0xBF); // -0.5 = 0xBFE0...
    EXPECT_EQ(bytes.bytes[63], 0x3F); // 1.0 = 0x3FF0...
    const std::uint8_t position[] = { 50, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 0, 0, 0xC0, 0x3F, 0xD8, 0x9E, 0xB0,
        0x00, 0xD8, 0x7C, 0x21, 0xFD };
    EXPECT_EQ(std::memcmp(bytes.bytes.data() + 64, position, sizeof position), 0);
    for (int i = 84; i < 112; ++i)
        EXPECT_EQ(bytes.bytes[static_cast<std::size_t>(i)], i == 108 ? 1 : 0) << i;

    // Microdegrees in single precision, truncated toward zero.
    EXPECT_EQ(mapMicroDegrees(11.575f), static_cast<std::int32_t>(11.575f * 1000000.0f));
    EXPECT_EQ(mapMicroDegrees(-0.0000019f), -1);
    EXPECT_EQ(mapMicroDegrees(1e30f), 2147483647);
    EXPECT_EQ(mapMicroDegrees(std::numeric_limits<float>::quiet_NaN()), 0);
}

zeb::IntfPtr<ITarget> targetAt(MapViews& views, float x, float y)
{
    zeb::IntfPtr<ITarget> target = views.makeTarget();
    target->setPosition(x, y);
    return target;
}

// Destinations whose legs have these lengths (metres; a tenth in seconds),
// set after appending, which forgets the legs.
void setGuidanceRoute(MapViews& views, std::initializer_list<std::int32_t> legs)
{
    zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
    list->clear();
    std::vector<zeb::IntfPtr<ITarget>> targets;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        targets.push_back(targetAt(views, 0.01f * static_cast<float>(i + 1), 0.01f));
        list->appendTarget(targets.back());
    }
    std::size_t i = 0;
    for (const std::int32_t metres : legs) {
        auto* fake = dynamic_cast<FakeTarget*>(targets[i++].get());
        ASSERT_NE(fake, nullptr);
        fake->routeDistance = metres;
        fake->routeTime = metres / 10;
    }
}

AdvicePtr adviceOf(std::u16string to, std::uint32_t firstKind, std::int16_t bar, std::uint32_t toManoeuvre,
    std::uint32_t toDestination, std::uint32_t seconds)
{
    JunctionPictogram first;
    first.kind = firstKind;
    AdvicePtr advice = FakeAdvice::create({ first });
    auto* fake = static_cast<FakeAdvice*>(advice.get());
    fake->toStreet = std::move(to);
    fake->progressPercent = bar;
    fake->distance = toManoeuvre;
    fake->distanceToDestination = toDestination;
    fake->timeToDestination = seconds;
    return advice;
}

void emit(MapViews& views, const AdvicePtr& advice)
{
    const IAdvice* a = advice.get();
    views.routing.newAdvice.fire(a);
}

std::u16string distanceText(std::int32_t metres)
{
    CTimeDistanceWidget probe(u"probe");
    probe.setDistance(metres);
    return probe.distanceText();
}

std::u16string durationText(std::int32_t seconds)
{
    CTimeDistanceWidget probe(u"probe");
    probe.setTime(seconds);
    return probe.durationText();
}

TEST(MapGuidance, AnAdviceFillsTheStreetDistanceAndRoutePanels)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    view->live = true;

    // Three destinations: the legs after the next one add to the route panel.
    setGuidanceRoute(views, { 5000, 2000, 3000 });
    emit(views, adviceOf(u"A1 Anschlussstelle Nord~(B52)", 11, 4, 850, 4000, 300));
    EXPECT_EQ(view->m_toStreet.caption(), u"A1 AS Nord");
    EXPECT_TRUE(view->m_hideSchematic);
    EXPECT_TRUE(view->m_distanceView.hasArrow());
    EXPECT_EQ(view->m_distanceView.value(), 4);
    EXPECT_EQ(view->m_distanceView.value2(), 850);
    EXPECT_EQ(view->m_nextInfo.distanceText(), distanceText(4000));
    EXPECT_EQ(view->m_nextInfo.durationText(), durationText(300));
    EXPECT_EQ(view->m_routeInfo.distanceText(), distanceText(4000 + 5000));
    EXPECT_EQ(view->m_routeInfo.durationText(), durationText(300 + 500));

    // Another junction type shows the schematic again; one destination left
    // leaves the whole route unknown.
    setGuidanceRoute(views, { 5000 });
    emit(views, adviceOf(u"Ring", 3, 0, 120, 700, 60));
    EXPECT_EQ(view->m_toStreet.caption(), u"Ring");
    EXPECT_FALSE(view->m_hideSchematic);
    EXPECT_FALSE(view->m_distanceView.hasArrow());
    EXPECT_EQ(view->m_routeInfo.distanceText(), distanceText(-1));
    EXPECT_EQ(view->m_routeInfo.durationText(), durationText(-1));

    // Distances beyond the signed range stay at its end.
    setGuidanceRoute(views, { 5000, 2000 });
    emit(views, adviceOf(u"Ring", 3, 0, 0xFFFFFFFFu, 0xFFFFFFF0u, 60));
    EXPECT_EQ(view->m_distanceView.value2(), 2147483647);
    EXPECT_EQ(view->m_nextInfo.distanceText(), distanceText(2147483647));
    EXPECT_EQ(view->m_routeInfo.distanceText(), distanceText(2147483647));

    // A leg after the next without a route: unknown as well.
    setGuidanceRoute(views, { 5000, 0 });
    emit(views, adviceOf(u"Ring", 3, 0, 120, 700, 60));
    EXPECT_EQ(view->m_routeInfo.distanceText(), distanceText(-1));
    EXPECT_EQ(views.close(), 0);
}

// The last turn, then a leg so short that the advice after it is already
// the approach to the destination, which has no junction picture of its
// own. Close to the turn its advice announces the destination too, and
// brings no picture either (none is made of the destination): the turn's
// picture stays until the turn is passed, goes with it, and a manoeuvre with
// a picture brings it back.
TEST(MapGuidance, APassedTurnTakesItsJunctionPictureAlong)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    view->live = true;
    views.routing.navigating = true;
    views.mapControl.setNavigationMode(1);
    setGuidanceRoute(views, { 1300 });
    const auto advise = [&views, view](const AdvicePtr& advice, bool drawerTells) {
        std::thread routing([&views, &advice, drawerTells] {
            emit(views, advice);
            bool second = false;
            if (drawerTells)
                views.drawer.schematicChanged.fire(second);
        });
        routing.join();
        views.driver().runUntilIdle();
        views.paintMap(*view);
    };
    // An advice of the manoeuvre at (x, y) with this code; without kinds it
    // brings no picture, and the drawer, with nothing to draw, tells nothing.
    const auto manoeuvre = [](std::vector<JunctionPictogram> kinds, FloatPoint at, std::int32_t code,
                               std::int16_t bar, std::uint32_t metres) {
        AdvicePtr advice = FakeAdvice::create(std::move(kinds), false, at);
        auto* fake = static_cast<FakeAdvice*>(advice.get());
        fake->followUp = fake->pictograms->records.empty() && bar > 0;
        fake->manoeuvreCode = code;
        fake->toStreet = u"Südallee";
        fake->progressPercent = bar;
        fake->distance = metres;
        fake->distanceToDestination = metres + 180;
        fake->timeToDestination = 30;
        return advice;
    };
    const FloatPoint turn { 8.5162f, 49.5100f };
    const FloatPoint destination { 8.5181f, 49.5102f };
    const FloatPoint straight { 8.5201f, 49.5110f };
    bool guiding = true;
    views.routing.navigationStateChanged.fire(guiding);
    advise(manoeuvre({ JunctionPictogram {} }, turn, 2, 0, 400), true);
    EXPECT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));

    // In the turn's bar phase: "turn right and after that destination ahead".
    for (const std::uint32_t metres : { 290u, 120u, 10u }) {
        SCOPED_TRACE(std::to_string(metres) + " m before the turn");
        advise(manoeuvre({}, turn, 2, static_cast<std::int16_t>(100 - metres / 3), metres), false);
        EXPECT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));
        EXPECT_FALSE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));
        EXPECT_FALSE(view->m_distanceView.hasArrow());
    }
    EXPECT_FALSE(views.screenshot("mapview-last-turn-bar").empty());

    // Past the turn: the approach to the destination.
    advise(manoeuvre({}, destination, 0, 0, 160), false);
    EXPECT_FALSE(UiDriver::visible(view->m_schematicView.m_hWnd));
    EXPECT_FALSE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));
    EXPECT_FALSE(view->m_distanceView.hasArrow());
    EXPECT_TRUE(UiDriver::visible(view->m_distanceView.m_hWnd));
    EXPECT_FALSE(views.screenshot("mapview-after-last-turn").empty());
    // A full display of the route panels and its end leave it hidden.
    view->onControlsEnabled();
    EXPECT_FALSE(UiDriver::visible(view->m_schematicView.m_hWnd));

    advise(adviceOf(u"Ring", 0, 10, 400, 900, 80), true);
    EXPECT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));

    // Straight on shows the arrow instead of a picture, and so does the
    // same manoeuvre's advice without one.
    JunctionPictogram follow;
    follow.kind = 11;
    advise(manoeuvre({ follow }, straight, 31, 0, 700), true);
    advise(manoeuvre({}, straight, 31, 50, 200), false);
    EXPECT_FALSE(UiDriver::visible(view->m_schematicView.m_hWnd));
    EXPECT_TRUE(view->m_distanceView.hasArrow());
    EXPECT_EQ(views.close(), 0);
}

GpsPositionInfo fixAt(std::int32_t status, const char16_t* street, std::int32_t speed, std::int32_t heading)
{
    GpsPositionInfo info;
    info.status = status;
    info.street = street;
    info.speed = speed;
    info.heading = heading;
    info.x = 11.575f;
    info.y = 48.137f;
    info.hdop = 1.5f;
    return info;
}

TEST(MapGuidance, APositionFillsStreetSpeedAndCompassAndTheModulesRecord)
{
    MapViews views;
    ExtModDouble module(views);
    ASSERT_TRUE(module.installed);
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(views.doc()->extModule().bound);
    view->live = true;
    views.mapControl.navigationMode = 1;
    views.mapControl.northUpNavigating = 0;
    views.mapControl.settingsChanged.fire();

    views.gps.emitPosition(fixAt(2, u"Autobahnkreuz X~1 Autobahnkreuz Y", 87, 22));
    EXPECT_EQ(view->m_fromStreet.caption(), u"AK X~1 Autobahnkreuz Y");
    std::u16string speed;
    formatSpeed(speed, 87);
    EXPECT_EQ(view->m_infoBar.valueText(3), speed);
    EXPECT_EQ(view->m_infoBar.symbolText(2), u"L");

    // No fix (no receiver, or no fix): the street and the speed go, as
    // before the first position; the compass stays.
    for (const std::int32_t status : { 0, 1 }) {
        views.gps.emitPosition(fixAt(2, u"Ring", 87, 22));
        views.gps.emitPosition(fixAt(status, u"Elsewhere", 5, 180));
        EXPECT_EQ(view->m_fromStreet.caption(), u"");
        EXPECT_EQ(view->m_infoBar.valueText(3), u"");
        EXPECT_EQ(view->m_infoBar.symbolText(2), u"L");
    }

    // North up in force: always "K".
    views.mapControl.northUpNavigating = 1;
    views.mapControl.settingsChanged.fire();
    views.gps.emitPosition(fixAt(2, u"Ring", 30, 180));
    EXPECT_EQ(view->m_infoBar.symbolText(2), u"K");

    // The module gets the last fix with the corners of the paint.
    views.mapControl.horizonRow = 40;
    views.mapControl.perspective = 1;
    ExtModDouble::clear();
    HDC dc = ::GetDC(views.mapControl.window);
    views.mapControl.afterPainted.fire(dc);
    ::ReleaseDC(views.mapControl.window, dc);
    const std::vector<ExtPaintRecord> paints = ExtModDouble::paints();
    ASSERT_EQ(paints.size(), 1u);
    MapExtPaint expected = view->extPaintCopy();
    EXPECT_EQ(expected.speed, 30);
    EXPECT_EQ(expected.heading, 180);
    EXPECT_EQ(expected.hdopBits, std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(expected.x, static_cast<std::int32_t>(11.575f * 1000000.0f));
    EXPECT_EQ(expected.y, static_cast<std::int32_t>(48.137f * 1000000.0f));
    EXPECT_EQ(expected.perspective, 1);
    EXPECT_EQ(expected.dc, dc.id());
    EXPECT_EQ(expected.screenWidth, 240);
    EXPECT_EQ(expected.screenHeight, 320);
    // The fake map converts one pixel to a thousandth of a degree; the top
    // row lies below the horizon and 5 rows lower in perspective.
    RECT client {};
    ::GetClientRect(view->m_hWnd, &client);
    const float top = static_cast<float>(40 + 5) / 1000.0f;
    EXPECT_EQ(expected.topLeftX, 0.0);
    EXPECT_EQ(expected.topLeftY, static_cast<double>(top));
    EXPECT_EQ(expected.topRightX, static_cast<double>(static_cast<float>(client.right) / 1000.0f));
    EXPECT_EQ(expected.bottomRightY, static_cast<double>(static_cast<float>(client.bottom) / 1000.0f));
    EXPECT_EQ(paints[0].bytes, encodeExtPaint(expected).bytes);

    // A horizon reported at the far end of the int range puts the top row
    // at the client area's bottom, not past it.
    views.mapControl.horizonRow = std::numeric_limits<std::int32_t>::max();
    dc = ::GetDC(views.mapControl.window);
    views.mapControl.afterPainted.fire(dc);
    ::ReleaseDC(views.mapControl.window, dc);
    EXPECT_EQ(
        view->extPaintCopy().topLeftY, static_cast<double>(static_cast<float>(client.bottom) / 1000.0f));
    EXPECT_EQ(views.close(), 0);
}

TEST(MapGuidance, AScaleSelectsTheNearestLevelAndWritesTheScaleText)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    view->live = true;
    const int line = view->m_infoBar.lineHeight();
    ASSERT_GE(line, 3);
    ASSERT_LE(line, 50);
    views.mapControl.scale = 3.0;
    double scale = 130.0;
    views.mapControl.scaleChanged.fire(scale);
    EXPECT_EQ(view->m_zoomLevel, 6); // 100 is nearer than 200
    EXPECT_EQ(view->m_zoomBar.level(), 6);
    EXPECT_EQ(views.mapControl.scale, 3.0); // selected, not applied
    std::u16string text;
    ASSERT_TRUE(CMapView::scaleText(130.0, line, false, false, text));
    EXPECT_EQ(view->m_infoBar.valueText(1), text);

    // No scale: nothing.
    scale = 0.0;
    views.mapControl.scaleChanged.fire(scale);
    EXPECT_EQ(view->m_zoomLevel, 6);
    EXPECT_EQ(view->m_infoBar.valueText(1), text);
    EXPECT_EQ(views.close(), 0);
}

TEST(MapGuidance, LevelsForAScaleInOutAndNearest)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    using D = CMapView::ZoomDirection;
    struct Case {
        double scale;
        D direction;
        int level;
    };
    const Case cases[] = {
        { 0.55, D::In, 14 },
        { 0.55, D::Out, 13 },
        { 0.3, D::Nearest, 14 },
        { 6400, D::Out, 0 },
        { 6400, D::In, 1 },
        { 9000, D::Nearest, 0 },
        { 150, D::In, 6 },
        { 150, D::Out, 4 }, // between two levels out skips one
        { 150, D::Nearest, 5 }, // a tie keeps the larger
        { 140, D::Nearest, 6 },
        { 200, D::Nearest, 5 },
        { 200, D::In, 6 },
        { 200, D::Out, 4 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->levelFor(c.scale, c.direction), c.level)
            << c.scale << " " << static_cast<int>(c.direction);

    // The zoom buttons apply the level's scale.
    views.mapControl.scale = 150;
    view->zoomIn();
    EXPECT_EQ(views.mapControl.scale, 100);
    views.mapControl.scale = 150;
    view->zoomOut();
    EXPECT_EQ(views.mapControl.scale, 400);
    views.mapControl.scale = 0.55;
    view->zoomIn();
    EXPECT_EQ(views.mapControl.scale, 0.55);
    EXPECT_EQ(views.close(), 0);
}

// The flags drawn into a white picture of the view's size.
struct FlagPicture {
    HDC dc {};
    HBITMAP bitmap {};
    HGDIOBJ old {};
    RECT client {};
    explicit FlagPicture(CWnd& view)
    {
        ::GetClientRect(view.m_hWnd, &client);
        const HDC screen = ::GetDC(view.m_hWnd);
        dc = ::CreateCompatibleDC(screen);
        bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
        ::ReleaseDC(view.m_hWnd, screen);
        old = ::SelectObject(dc, bitmap);
        const HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
        ::FillRect(dc, &client, white);
        ::DeleteObject(white);
        background = ::GetPixel(dc, 0, 0);
    }
    COLORREF background {};
    ~FlagPicture()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    // The pixels of a box, row by row; empty when the box lies outside.
    std::vector<COLORREF> box(int left, int top, int right, int bottom) const
    {
        std::vector<COLORREF> out;
        for (int y = std::max(top, 0); y < std::min<int>(bottom, client.bottom); ++y)
            for (int x = std::max(left, 0); x < std::min<int>(right, client.right); ++x)
                out.push_back(::GetPixel(dc, x, y));
        return out;
    }
    bool blank(const std::vector<COLORREF>& pixels) const
    {
        for (const COLORREF c : pixels)
            if (c != background)
                return false;
        return true;
    }
};

TEST(MapGuidance, NumberedFlagsOnTheDestinationsInView)
{
    // The flag is 20 x 24 pixels on the screens of 96 pixels an inch and
    // twice that on the 480 x 640 screen of twice the density.
    for (const auto& [screen, k] :
        { std::pair { ShellScreen::Portrait, 1 }, std::pair { ShellScreen::Large, 2 } }) {
        SCOPED_TRACE(k);
        MapViews views(screen);
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
        list->clear();
        // One pixel is a thousandth of a degree; the visible ground is the
        // upper-left 200 × 250 pixels.
        views.mapControl.viewRect = GeoBox { 0.0f, 0.0f, 0.2f, 0.25f };
        const POINT places[] = { { 40, 100 }, { 120, 60 }, { 80, 200 }, { 200, 150 }, { 20, 250 } };
        for (const POINT& p : places)
            list->appendTarget(
                targetAt(views, static_cast<float>(p.x) / 1000.0f, static_cast<float>(p.y) / 1000.0f));

        FlagPicture picture(*view);
        view->drawDestinationFlags(picture.dc);
        // The flag's lower-left corner stands on the destination.
        const int w = 20 * k;
        const int h = 24 * k;
        std::vector<std::vector<COLORREF>> flags;
        for (const POINT& p : places)
            flags.push_back(picture.box(p.x, p.y - h, p.x + w, p.y));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(picture.blank(flags[static_cast<std::size_t>(i)])) << i;
            // Its foot ends 7 pixels right of the destination, its cloth 18.
            const POINT& p = places[static_cast<std::size_t>(i)];
            EXPECT_FALSE(picture.blank(picture.box(p.x + 7 * k - 1, p.y - 1, p.x + 7 * k, p.y))) << i;
            EXPECT_TRUE(picture.blank(picture.box(p.x + 7 * k, p.y - 2 * k, p.x + 8 * k, p.y))) << i;
            EXPECT_FALSE(
                picture.blank(picture.box(p.x + 18 * k - 1, p.y - h + 5 * k, p.x + 18 * k, p.y - h + 6 * k)))
                << i;
            EXPECT_TRUE(
                picture.blank(picture.box(p.x + 18 * k, p.y - h + 3 * k, p.x + 19 * k, p.y - h + 10 * k)))
                << i;
        }
        // On the right and the bottom edge of the visible ground: no flag.
        EXPECT_TRUE(picture.blank(flags[3]));
        EXPECT_TRUE(picture.blank(flags[4]));
        // Each flag carries its own number.
        const std::set<std::vector<COLORREF>> distinct(flags.begin(), flags.begin() + 3);
        EXPECT_EQ(distinct.size(), 3u);

        // Without a visible ground nothing is drawn.
        views.mapControl.viewRect = GeoBox {};
        FlagPicture none(*view);
        view->drawDestinationFlags(none.dc);
        EXPECT_TRUE(none.blank(none.box(0, 0, none.client.right, none.client.bottom)));
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(MapGuidance, DisplaySettingsReachTheMapControlAndThePanels)
{
    struct Case {
        std::int32_t autoZoom;
        const char16_t* profile; // null: unchanged
        int autoOn; // -1: unchanged
    };
    const Case cases[] = { { 0, u"high", 1 }, { 1, u"med", 1 }, { 2, u"low", 1 }, { 3, nullptr, 0 },
        { 4, nullptr, -1 }, { -1, nullptr, -1 } };
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    CTrekkoDoc* doc = views.doc();
    AutoModeSection& autoMode = doc->autoMode();
    autoMode.highZoom = u"high";
    autoMode.medZoom = u"med";
    autoMode.lowZoom = u"low";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoZoom);
        autoMode.autoZoom = c.autoZoom;
        views.mapControl.zoomProfile = u"before";
        views.mapControl.autoZoom = 7;
        view->applyDisplaySettings();
        EXPECT_EQ(views.mapControl.zoomProfile, c.profile ? c.profile : u"before");
        EXPECT_EQ(views.mapControl.autoZoom, c.autoOn < 0 ? 7 : c.autoOn);
    }

    EXPECT_EQ(views.mapControl.showPois, 1);
    EXPECT_EQ(views.mapControl.autoPerspective, 0);
    doc->mapview().showStreetNames = false;
    doc->mapview().showPOIs = false;
    autoMode.north = true;
    autoMode.view3d = true;
    doc->birdview().angle = 40;
    doc->birdview().res = 0.5f;
    doc->birdview().z = 12;
    doc->birdview().d = 90;
    doc->format().hours24 = false;
    RouteInfoSection& info = doc->routeInfo();
    info.showNextEta = false;
    info.showNextDistance = true;
    info.showNextDuration = false;
    info.showCompEta = true;
    info.showCompDistance = false;
    info.showCompDuration = true;
    doc->UpdateAllViews(nullptr, 3, nullptr);
    EXPECT_EQ(views.mapControl.lineNames, 0);
    EXPECT_EQ(views.mapControl.showPois, 0);
    EXPECT_EQ(views.mapControl.northUpNavigating, 1);
    EXPECT_EQ(views.mapControl.autoPerspective, 1);
    EXPECT_EQ(views.mapControl.tilt, 40);
    EXPECT_EQ(views.mapControl.perspectiveScale, 0.5f);
    EXPECT_EQ(views.mapControl.eyeOffset, 12);
    EXPECT_EQ(views.mapControl.eyeDistance, 90);
    EXPECT_FALSE(view->m_nextInfo.showClock);
    EXPECT_TRUE(view->m_nextInfo.showDistance);
    EXPECT_FALSE(view->m_nextInfo.showDuration);
    EXPECT_TRUE(view->m_routeInfo.showClock);
    EXPECT_FALSE(view->m_routeInfo.showDistance);
    EXPECT_TRUE(view->m_routeInfo.showDuration);
    EXPECT_TRUE(view->m_nextInfo.twelveHours);
    EXPECT_TRUE(view->m_routeInfo.twelveHours);
    EXPECT_TRUE(view->m_nextInfo.force);
    EXPECT_EQ(views.close(), 0);
}

TEST(MapGuidance, StackingKeepsTheBottomEdges)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    const RECT next = placeOf(view->m_nextInfo);
    const RECT route = placeOf(view->m_routeInfo);
    view->m_nextInfo.showClock = view->m_nextInfo.showDistance = view->m_nextInfo.showDuration = true;
    view->m_routeInfo.showClock = view->m_routeInfo.showDistance = view->m_routeInfo.showDuration = true;
    view->stackRoutePanels();
    const RECT nextAfter = placeOf(view->m_nextInfo);
    const RECT routeAfter = placeOf(view->m_routeInfo);
    EXPECT_EQ(nextAfter.bottom - nextAfter.top, view->m_nextInfo.measure());
    EXPECT_EQ(routeAfter.bottom - routeAfter.top, view->m_routeInfo.measure());
    // The next panel stands above the route panel in one column: the route
    // panel keeps its bottom, the next panel sits above it with the gap the
    // layout leaves (two pixels), and neither covers the other.
    ASSERT_TRUE(view->m_infoPanelsOverlap);
    ASSERT_LT(next.bottom, route.top);
    EXPECT_EQ(routeAfter.bottom, route.bottom);
    EXPECT_EQ(nextAfter.bottom + 2, routeAfter.top);

    // Back to one item each: both panels return to their bottom edges.
    view->m_nextInfo.showDistance = view->m_nextInfo.showDuration = false;
    view->m_routeInfo.showDistance = view->m_routeInfo.showDuration = false;
    view->stackRoutePanels();
    EXPECT_EQ(placeOf(view->m_nextInfo).bottom, next.bottom);
    EXPECT_EQ(placeOf(view->m_routeInfo).bottom, route.bottom);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
