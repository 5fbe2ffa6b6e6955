// A scripted drive on the map view in both orientations: the fake routing
// navigates over three destinations, advices come from one worker thread and
// positions from another; the panels, the information bar and two numbered
// flags are checked and saved as screenshots, then the Info key's full
// display, ZoomIn, an arrow key and a hold on the map whose context popup
// starts guidance to the held place.
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "controls/gpsindicator.h"
#include "controls/mapcontextdlg.h"
#include "controls/sharedcontrols.h"
#include "controls/unittexts.h"
#include "navlib/iroutemanager.h"
#include "navlib/navrecords.h"
#include "testsupport/controls/screencheck.h"
#include "testsupport/guidance/fakeadvice.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

using testsupport::FakeAdvice;
using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// The map window painted with a pattern, then the view's paint handler, as
// after every paint of the map.
void paintGuidedMap(MapViews& views)
{
    const HWND map = views.mapControl.window;
    RECT client {};
    ::GetClientRect(map, &client);
    const HDC dc = ::GetDC(map);
    for (int y = 0; y < client.bottom; y += 16)
        for (int x = 0; x < client.right; x += 16) {
            const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
            const HBRUSH brush = ::CreateSolidBrush(dark ? RGB(96, 128, 92) : RGB(112, 146, 104));
            const RECT cell { x, y, x + 16, y + 16 };
            ::FillRect(dc, &cell, brush);
            ::DeleteObject(brush);
        }
    views.mapControl.afterPainted.fire(dc);
    ::ReleaseDC(map, dc);
    views.driver().runUntilIdle();
}

// What the screen shows in a window's rectangle, row by row.
std::vector<COLORREF> screenPixels(HWND window)
{
    const RECT r = UiDriver::windowRect(window);
    std::vector<COLORREF> out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            out.push_back(UiDriver::pixel(x, y));
    return out;
}

// Guidance starts, and its first advice turns into "Hauptstraße" after
// `distance` metres, 3200 m and `seconds` before the destination; called on
// a worker thread, as the routing object emits.
void startGuidance(MapViews& views, std::uint32_t distance, std::uint32_t seconds)
{
    bool guiding = true;
    views.routing.navigationStateChanged.fire(guiding);
    AdvicePtr advice = FakeAdvice::create({ JunctionPictogram {} });
    auto* fake = static_cast<FakeAdvice*>(advice.get());
    fake->toStreet = u"Hauptstraße";
    fake->distance = distance;
    fake->distanceToDestination = 3200;
    fake->timeToDestination = seconds;
    const IAdvice* a = advice.get();
    views.routing.newAdvice.fire(a);
}

TEST(MapGuidanceWalk, GuidedDriveWithFullInfoKeysAndAHoldInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        ASSERT_TRUE(views.setPref("Mapview", "ShowToolbar", "0"));
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        view->live = true;
        CTrekkoDoc* doc = views.doc();
        FakeMapControl& map = views.mapControl;
        views.gps.fix = true;

        // Three destinations, two of them on the visible ground.
        RECT client {};
        ::GetClientRect(view->m_hWnd, &client);
        map.viewRect = GeoBox { 0.0f, 0.0f, static_cast<float>(client.right) / 1000.0f,
            static_cast<float>(client.bottom) / 1000.0f };
        zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
        // Where no panel covers them.
        const bool wide = views.landscape();
        const POINT places[] = { wide ? POINT { 8, 120 } : POINT { 20, 260 },
            wide ? POINT { 60, 205 } : POINT { 70, 230 }, { client.right + 500, 40 } };
        std::vector<zeb::IntfPtr<ITarget>> targets;
        for (const POINT& p : places) {
            targets.push_back(views.makeTarget());
            targets.back()->setPosition(static_cast<float>(p.x) / 1000.0f, static_cast<float>(p.y) / 1000.0f);
            list->appendTarget(targets.back());
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto* fake = dynamic_cast<FakeTarget*>(targets[i].get());
            ASSERT_NE(fake, nullptr);
            fake->routeDistance = 4000 * static_cast<std::int32_t>(i + 1);
            fake->routeTime = 300 * static_cast<std::int32_t>(i + 1);
        }

        // Guidance in automatic mode, heading up.
        views.routing.navigating = true;
        map.northUpNavigating = 0;
        map.setNavigationMode(1);
        std::thread routing([&views] {
            bool guiding = true;
            views.routing.navigationStateChanged.fire(guiding);
            JunctionPictogram junction;
            junction.kind = 3;
            AdvicePtr advice = FakeAdvice::create({ junction });
            auto* fake = static_cast<FakeAdvice*>(advice.get());
            fake->toStreet = u"A1 Anschlussstelle Nord~(B52)";
            fake->distance = 850;
            fake->distanceToDestination = 3200;
            fake->timeToDestination = 240;
            const IAdvice* a = advice.get();
            views.routing.newAdvice.fire(a);
        });
        std::thread position([&views] {
            GpsPositionInfo info;
            info.status = 2;
            info.street = u"Autobahnkreuz Nord";
            info.speed = 87;
            info.heading = 100;
            views.gps.emitPosition(info);
        });
        routing.join();
        position.join();
        views.driver().runUntilIdle();
        double scale = 12.0;
        map.scale = scale;
        map.scaleChanged.fire(scale);
        paintGuidedMap(views);

        EXPECT_EQ(view->m_toStreet.caption(), u"A1 AS Nord");
        EXPECT_EQ(view->m_fromStreet.caption(), u"AK Nord");
        EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromNaviPlace.rect()));
        EXPECT_EQ(view->m_distanceView.value2(), 850);
        CTimeDistanceWidget probe(u"probe");
        probe.setDistance(3200);
        EXPECT_EQ(view->m_nextInfo.distanceText(), probe.distanceText());
        probe.setDistance(3200 + 12000 + 8000);
        EXPECT_EQ(view->m_routeInfo.distanceText(), probe.distanceText());
        for (const char* key : { "distance", "to", "from", "nextinfo", "routeinfo", "menu", "info" })
            EXPECT_TRUE(UiDriver::visible(view->control(key)->m_hWnd)) << key;
        EXPECT_FALSE(views.screenshot("mapview-guidance").empty());

        // The information bar: scale, compass and speed.
        doc->mapview().showToolbar = true;
        map.settingsChanged.fire();
        map.scaleChanged.fire(scale);
        paintGuidedMap(views);
        EXPECT_TRUE(UiDriver::visible(view->m_infoBar.m_hWnd));
        std::u16string scaleText;
        ASSERT_TRUE(CMapView::scaleText(12.0, view->m_infoBar.lineHeight(), isImperial(), isUs(), scaleText));
        EXPECT_EQ(view->m_infoBar.valueText(1), scaleText);
        EXPECT_EQ(view->m_infoBar.symbolText(2), u"M");
        std::u16string speed;
        formatSpeed(speed, 87);
        EXPECT_EQ(view->m_infoBar.valueText(3), speed);
        EXPECT_FALSE(views.screenshot("mapview-guidance-toolbar").empty());
        // Each of the three cells shows within the bar, portrait's wide bar
        // and landscape's narrow block alike: blanking a cell changes what
        // the screen shows.
        for (int cell = 1; cell <= 3; ++cell) {
            SCOPED_TRACE("cell " + std::to_string(cell));
            const std::vector<COLORREF> shown = screenPixels(view->m_infoBar.m_hWnd);
            const std::u16string value = view->m_infoBar.valueText(cell);
            const std::u16string symbol = view->m_infoBar.symbolText(cell);
            view->m_infoBar.setValueText(cell, u"");
            view->m_infoBar.setSymbolText(cell, u"");
            paintGuidedMap(views);
            EXPECT_NE(screenPixels(view->m_infoBar.m_hWnd), shown);
            view->m_infoBar.setValueText(cell, value);
            view->m_infoBar.setSymbolText(cell, symbol);
            paintGuidedMap(views);
            EXPECT_EQ(screenPixels(view->m_infoBar.m_hWnd), shown);
        }

        // Info: every item of both panels for five seconds.
        const RECT nextBefore = UiDriver::windowRect(view->m_nextInfo.m_hWnd);
        const RECT routeBefore = UiDriver::windowRect(view->m_routeInfo.m_hWnd);
        views.routing.calls.clear();
        ASSERT_TRUE(views.pressKey(u"Info"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(view->m_infoTimerRunning);
        EXPECT_TRUE(view->m_nextInfo.showDuration && view->m_routeInfo.showDistance);
        paintGuidedMap(views);
        // Every item of both panels: they stack without covering each other
        // or the junction picture, and the GPS indicator shows its count.
        EXPECT_EQ(testsupport::layoutFaults(view->m_hWnd), std::vector<std::string>());
        const CGpsIndicatorButton& gps = SharedControls::gps();
        EXPECT_EQ(gps.shownText().empty() ? UiDriver::text(gps.m_hWnd) : gps.shownText(),
            UiDriver::text(gps.m_hWnd));
        EXPECT_FALSE(views.screenshot("mapview-fullinfo").empty());
        views.driver().advance(5000);
        EXPECT_FALSE(view->m_infoTimerRunning);
        // Afterwards the panels stand where they stood, and the junction
        // picture and the distance are back.
        EXPECT_TRUE(sameRect(UiDriver::windowRect(view->m_nextInfo.m_hWnd), nextBefore));
        EXPECT_TRUE(sameRect(UiDriver::windowRect(view->m_routeInfo.m_hWnd), routeBefore));
        EXPECT_TRUE(UiDriver::visible(view->m_distanceView.m_hWnd));
        EXPECT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));
        EXPECT_FALSE(view->m_nextInfo.showDuration);
        EXPECT_EQ(views.routing.calls, (std::vector<std::string> { "stopSpeaker", "requestAdvices" }));

        // ZoomIn and an arrow key take the map out of the automatic mode.
        ASSERT_TRUE(views.pressKey(u"ZoomIn"));
        views.driver().runUntilIdle();
        EXPECT_EQ(map.navigationMode, 0);
        EXPECT_EQ(map.scale, 6.0);
        map.setNavigationMode(1);
        map.followPosition = 1;
        map.settingsChanged.fire();
        map.calls.clear();
        ASSERT_TRUE(views.pressKey(u"Left"));
        views.driver().runUntilIdle();
        EXPECT_EQ(map.calls, std::vector<std::string> { "scrollLeft" });
        EXPECT_EQ(map.followPosition, 0);
        EXPECT_EQ(map.navigationMode, 0);

        // A hold on the map: the context popup, answered with "navigate now".
        map.setNavigationMode(1);
        paintGuidedMap(views);
        zeb::IntfPtr<ITarget> place = views.makeTarget();
        place->setPosition(0.1f, 0.1f);
        map.targetAtPointAnswer = place;
        bool shown = false;
        views.driver().onModal(RUNTIME_CLASS(CMapContextDlg), { [&views, &shown] {
            shown = true;
            EXPECT_FALSE(views.screenshot("mapview-context").empty());
            views.answerChoiceById(4);
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kActionId));
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kOkId));
        } });
        views.routing.calls.clear();
        MapMouseMessage down;
        down.lParam = static_cast<LPARAM>(MAKELONG(100, 120));
        map.mapButtonDown.fire(down);
        EXPECT_EQ(down.handled, 1);
        views.driver().advance(1000);
        EXPECT_FALSE(shown);
        views.driver().advance(58);
        views.driver().runUntilIdle();
        EXPECT_TRUE(shown);
        MapMouseMessage up = down;
        map.mapButtonUp.fire(up);
        EXPECT_EQ(list->getCount(), 1);
        EXPECT_EQ(doc->getCurrentTarget().get(), place.get());
        EXPECT_EQ(std::count(views.routing.calls.begin(), views.routing.calls.end(), "startNavigation"), 1);
        EXPECT_EQ(views.close(), 0);
    }
}

// Guiding over three destinations, in both orientations with the
// information bar hidden and shown: for every combination of the
// route-information switches no control covers another or the vehicle
// arrow at the map's anchor, where the map holds the position heading up.
TEST(MapGuidanceWalk, NoPanelCoversTheArrowOrAnotherForAnyRouteInformation)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        view->live = true;
        CTrekkoDoc* doc = views.doc();
        FakeMapControl& map = views.mapControl;
        zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
        for (int i = 0; i < 3; ++i)
            list->appendTarget(views.makeTarget());
        views.routing.navigating = true;
        map.northUpNavigating = 0;
        map.setNavigationMode(1);
        std::thread drive([&views] { startGuidance(views, 850, 240); });
        drive.join();
        views.driver().runUntilIdle();

        constexpr int kReach = 17;
        RECT origin {};
        ::GetWindowRect(map.window, &origin);
        const RECT arrow { origin.left + map.anchorX - kReach, origin.top + map.anchorY - kReach,
            origin.left + map.anchorX + kReach, origin.top + map.anchorY + kReach };
        RouteInfoSection& info = doc->routeInfo();
        const std::array<bool*, 6> switches { &info.showNextEta, &info.showNextDistance,
            &info.showNextDuration, &info.showCompEta, &info.showCompDistance, &info.showCompDuration };
        for (const bool toolbar : { false, true }) {
            doc->mapview().showToolbar = toolbar;
            for (unsigned mask = 0; mask < 64; ++mask) {
                for (std::size_t i = 0; i < switches.size(); ++i)
                    *switches[i] = (mask >> i) & 1u;
                SCOPED_TRACE("toolbar " + std::to_string(toolbar) + ", switches " + std::to_string(mask));
                view->applyDisplaySettings();
                paintGuidedMap(views);
                EXPECT_EQ(UiDriver::visible(view->m_routeInfo.m_hWnd), (mask >> 3) != 0);
                EXPECT_EQ(testsupport::layoutFaults(view->m_hWnd), std::vector<std::string>());
                EXPECT_EQ(
                    testsupport::coverFaults(view->m_hWnd, arrow, "the arrow"), std::vector<std::string>());
            }
        }
        // The full display shows every item of both panels.
        ASSERT_TRUE(views.pressKey(u"Info"));
        paintGuidedMap(views);
        EXPECT_EQ(testsupport::layoutFaults(view->m_hWnd), std::vector<std::string>());
        EXPECT_EQ(testsupport::coverFaults(view->m_hWnd, arrow, "the arrow"), std::vector<std::string>());
        EXPECT_FALSE(views.screenshot("mapview-fullinfo-arrow").empty());
        EXPECT_EQ(views.close(), 0);
    }
}

// Right after a turn the advice may follow the road (a junction picture of
// kind 11): the distance box shows its arrow glyph and the distance in text.
// At every screen size the number and the unit fit their places whole and
// the arrow stands clear of both.
TEST(MapGuidanceWalk, TheDistanceBesideTheArrowReadsWhole)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape, ShellScreen::Large }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        view->live = true;
        views.routing.navigating = true;
        views.mapControl.setNavigationMode(1);
        for (const std::uint32_t metres : { 700u, 80u, 9500u }) {
            SCOPED_TRACE(std::to_string(metres) + " m");
            std::thread routing([&views, metres] {
                bool guiding = true;
                views.routing.navigationStateChanged.fire(guiding);
                JunctionPictogram follow;
                follow.kind = 11;
                AdvicePtr advice = FakeAdvice::create({ follow });
                auto* fake = static_cast<FakeAdvice*>(advice.get());
                fake->toStreet = u"Hauptstraße";
                fake->distance = metres;
                fake->distanceToDestination = 1600;
                fake->timeToDestination = 200;
                const IAdvice* a = advice.get();
                views.routing.newAdvice.fire(a);
            });
            routing.join();
            views.driver().runUntilIdle();
            paintGuidedMap(views);
            CDigitWidget& box = view->m_distanceView;
            ASSERT_TRUE(UiDriver::visible(box.m_hWnd));
            ASSERT_TRUE(box.hasArrow());
            const RECT client = UiDriver::clientRect(box.m_hWnd);
            const RECT inner { client.left + 2, client.top + 2, client.right - 2, client.bottom - 2 };
            const HDC dc = ::GetDC(box.m_hWnd);
            const CDigitWidget::TextPlaces places = box.textPlaces(dc, inner);
            ::ReleaseDC(box.m_hWnd, dc);
            const auto width = [](const RECT& r) { return r.right - r.left; };
            const auto apart = [](const RECT& a, const RECT& b) {
                return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
            };
            EXPECT_LE(places.numberWidth, width(places.number));
            EXPECT_LE(places.unitWidth, width(places.unit));
            EXPECT_TRUE(apart(places.arrow, places.number));
            EXPECT_TRUE(apart(places.arrow, places.unit));
            for (const RECT* r : { &places.arrow, &places.number, &places.unit }) {
                EXPECT_GE(r->left, inner.left);
                EXPECT_LE(r->right, inner.right);
                EXPECT_GE(r->top, inner.top);
                EXPECT_LE(r->bottom, inner.bottom);
            }
            if (metres == 700u) {
                EXPECT_FALSE(views.screenshot("mapview-distance-arrow").empty());
            }
        }
        EXPECT_EQ(views.close(), 0);
    }
}

// A drive in kilometres, miles chosen on another screen and the map shown
// again, then the end of the drive: every value the map shows follows the
// units at once, and without a position the street and the speed go.
TEST(MapGuidanceWalk, AChangeOfUnitsAndTheEndOfTheDriveLeaveNoOldValues)
{
    MapViews views;
    ASSERT_TRUE(views.setPref("Mapview", "ShowToolbar", "1"));
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    view->live = true;
    CTrekkoDoc* doc = views.doc();
    FakeMapControl& map = views.mapControl;
    views.routing.navigating = true;
    map.setNavigationMode(1);
    map.scale = 12.0;
    std::thread drive([&views] {
        startGuidance(views, 300, 320);
        GpsPositionInfo info;
        info.status = 2;
        info.street = u"Bahnhofstraße";
        info.speed = 36;
        info.heading = 0;
        views.gps.emitPosition(info);
    });
    drive.join();
    views.driver().runUntilIdle();
    map.scaleChanged.fire(map.scale);
    views.paintMap(*view);
    // Each value as the formatters give it in the units in force.
    const auto expected = [&view] {
        std::u16string speed;
        formatSpeed(speed, 36);
        std::u16string scale;
        EXPECT_TRUE(CMapView::scaleText(12.0, view->m_infoBar.lineHeight(), isImperial(), isUs(), scale));
        std::u16string distance;
        formatDistanceShort(distance, 3200);
        return std::vector<std::u16string> { speed, scale, distance };
    };
    const auto shown = [&view] {
        return std::vector<std::u16string> { view->m_infoBar.valueText(3), view->m_infoBar.valueText(1),
            view->m_nextInfo.distanceText() };
    };
    ASSERT_FALSE(isImperial());
    const std::vector<std::u16string> metric = expected();
    EXPECT_EQ(shown(), metric);

    // Miles, chosen while another screen shows, as the preferences do.
    views.frame()->switchToTargetView(true);
    views.driver().runUntilIdle();
    doc->format().meters = false;
    doc->reapplySettings();
    ASSERT_TRUE(isImperial());
    views.frame()->switchBack();
    views.driver().runUntilIdle();
    ASSERT_EQ(views.activeView<TestMapView>(), view);
    const std::vector<std::u16string> imperial = expected();
    EXPECT_NE(imperial, metric);
    EXPECT_EQ(shown(), imperial);

    // The drive ends: guidance stops and the position goes (the GPS manager
    // reports no fix once the simulation has stopped).
    views.routing.navigating = false;
    std::thread end([&views] {
        bool guiding = false;
        views.routing.navigationStateChanged.fire(guiding);
        GpsPositionInfo none;
        none.status = 0;
        views.gps.emitPosition(none);
    });
    end.join();
    views.driver().runUntilIdle();
    EXPECT_EQ(view->m_infoBar.valueText(3), u"");
    EXPECT_EQ(view->m_fromStreet.caption(), u"");
    EXPECT_FALSE(UiDriver::visible(view->m_fromStreet.m_hWnd));
    EXPECT_FALSE(views.screenshot("mapview-drive-ended").empty());
    EXPECT_EQ(views.close(), 0);
}

} // namespace
