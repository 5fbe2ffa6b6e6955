// The map view's handlers of the core's threads: the guidance state and the
// schematic availability reach the widgets only once the view's loop runs
// (a worker never changes a window), and advices and positions from two
// threads while the user-interface thread paints the map and hands the
// record to the outside module.
#include "extmoddouble.h"
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "navlib/iroutemanager.h"
#include "navlib/navrecords.h"
#include "testsupport/guidance/fakeadvice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>

using testsupport::FakeAdvice;
using testsupport::UiDriver;

namespace {

// Every figure follows from `metres`, so a check can tell which advice reached the view: 300 gives
// 3000 to the destination, a time of 300 and a progress of 0. The remainder by 10 keeps the
// progress between 0 and 9.
AdvicePtr threadAdvice(std::uint32_t firstKind, std::uint32_t metres)
{
    JunctionPictogram first;
    first.kind = firstKind;
    AdvicePtr advice = FakeAdvice::create({ first });
    auto* fake = static_cast<FakeAdvice*>(advice.get());
    fake->toStreet = u"Ring~1";
    fake->distance = metres;
    fake->distanceToDestination = metres * 10;
    fake->timeToDestination = metres;
    fake->progressPercent = static_cast<std::int16_t>(metres % 10);
    return advice;
}

TEST(MapViewThreads, GuidanceStateAndSchematicWaitForTheViewsLoop)
{
    MapViews views;
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    view->live = true;
    views.routing.navigating = true;
    views.mapControl.navigationMode = 1;
    views.mapControl.settingsChanged.fire();
    views.driver().runUntilIdle();
    ASSERT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));
    ASSERT_TRUE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));
    ASSERT_TRUE(view->m_infoBarShown);
    const RECT& from = view->m_fromPlace.rect();
    // Puts the street at a known start, so that the later checks can tell staying there from
    // moving to one of the bar places. MoveWindow takes a width and height, hence the differences.
    view->m_fromStreet.MoveWindow(from.left, from.top, from.right - from.left, from.bottom - from.top, TRUE);

    // The fired flags are locals of the thread and gone before the loop runs, so whatever the view
    // needs later has to be taken over during the fire itself.
    std::thread core([&views] {
        bool guiding = true;
        views.routing.navigationStateChanged.fire(guiding);
        bool second = false;
        views.drawer.schematicChanged.fire(second);
    });
    // Joining before the loop runs means both signals have fully fired, so the checks below show
    // that firing alone moves and hides nothing.
    core.join();
    // Nothing has moved or changed yet.
    EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromPlace.rect()));
    EXPECT_TRUE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));
    views.driver().runUntilIdle();
    EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromNaviBarPlace.rect()));
    EXPECT_TRUE(sameRect(placeOf(view->m_toStreet), view->m_toBarPlace.rect()));
    EXPECT_TRUE(UiDriver::visible(view->m_schematicView.m_hWnd));
    EXPECT_FALSE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));

    // A motorway junction hides the schematic views.
    std::thread again([&views] {
        const AdvicePtr advice = threadAdvice(11, 300);
        const IAdvice* a = advice.get();
        views.routing.newAdvice.fire(a);
        // Announces a second schematic after the junction, yet both views are expected hidden: the
        // motorway advice outweighs the availability.
        bool second = true;
        views.drawer.schematicChanged.fire(second);
    });
    again.join();
    views.driver().runUntilIdle();
    EXPECT_FALSE(UiDriver::visible(view->m_schematicView.m_hWnd));
    EXPECT_FALSE(UiDriver::visible(view->m_secondSchematicView.m_hWnd));

    // Guidance ends: the street goes to its place beside the bar.
    views.routing.navigating = false;
    std::thread end([&views] {
        bool guiding = false;
        views.routing.navigationStateChanged.fire(guiding);
    });
    end.join();
    views.driver().runUntilIdle();
    EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromBarPlace.rect()));
    EXPECT_EQ(views.close(), 0);
}

// Each worker derives all fields of a signal from its round number, so one recorded paint is
// enough to tell whether its fields belong together.
TEST(MapViewThreads, AdvicesAndPositionsFromTwoThreadsWhileTheMapPaints)
{
    MapViews views;
    ExtModDouble module(views);
    ASSERT_TRUE(module.installed);
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(views.doc()->extModule().bound);
    view->live = true;
    views.routing.navigating = true;
    views.mapControl.navigationMode = 1;
    views.mapControl.viewRect = GeoBox { 0.0f, 0.0f, 0.24f, 0.32f };
    zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
    for (int i = 1; i <= 3; ++i) {
        zeb::IntfPtr<ITarget> target = views.makeTarget();
        // The targets lie at (0.05, 0.08), (0.10, 0.16) and (0.15, 0.24), all inside the view
        // rectangle set above.
        target->setPosition(0.05f * static_cast<float>(i), 0.08f * static_cast<float>(i));
        list->appendTarget(target);
    }
    views.mapControl.settingsChanged.fire();
    // Drops the paints recorded while setting up, since the count is later compared with the laps
    // of the paint loop alone.
    ExtModDouble::clear();

    constexpr int kRounds = 200;
    // Each worker counts itself out after its last fire, so zero means that no further signal will
    // come.
    std::atomic<int> running { 2 };
    std::thread routing([&views, &running] {
        for (int i = 1; i <= kRounds; ++i) {
            // Odd rounds bring the motorway kind 11 and even ones kind 3. Round 200 is even, so
            // the schematic must not be hidden at the end.
            const AdvicePtr advice = threadAdvice(i % 2 ? 11 : 3, static_cast<std::uint32_t>(i));
            const IAdvice* a = advice.get();
            views.routing.newAdvice.fire(a);
        }
        --running;
    });
    std::thread position([&views, &running] {
        for (int i = 1; i <= kRounds; ++i) {
            GpsPositionInfo info;
            info.status = 2;
            info.street = u"Autobahnkreuz Nord";
            info.speed = i;
            // Runs up to 1400, past a full circle; the record is expected to carry it unwrapped.
            info.heading = i * 7;
            info.hdop = 0.5f * static_cast<float>(i);
            info.x = 0.001f * static_cast<float>(i);
            info.y = 0.002f * static_cast<float>(i);
            views.gps.positionChanged.fire(info);
        }
        --running;
    });
    int paints = 0;
    const HWND map = views.mapControl.window;
    // Paints for as long as a worker still fires, and at least three times should both finish
    // early.
    while (running > 0 || paints < 3) {
        const HDC dc = ::GetDC(map);
        views.mapControl.afterPainted.fire(dc);
        ::ReleaseDC(map, dc);
        views.driver().runUntilIdle();
        ++paints;
    }
    routing.join();
    position.join();
    // The last signals may fire after the loop's final run but before its condition is read;
    // without this run they would still be waiting when the checks start.
    views.driver().runUntilIdle();

    EXPECT_EQ(view->m_toStreet.caption(), u"Ring");
    EXPECT_EQ(view->m_fromStreet.caption(), u"AK Nord");
    EXPECT_EQ(view->m_distanceView.value2(), kRounds);
    EXPECT_FALSE(view->m_hideSchematic); // the last junction was no motorway
    EXPECT_FALSE(view->m_distanceView.hasArrow());
    const MapExtPaint record = view->extPaintCopy();
    EXPECT_EQ(record.speed, kRounds);
    EXPECT_EQ(record.heading, kRounds * 7);
    // Comparing bits is exact here, because multiples of 0.5 this small have no rounding in a
    // float: round 200 gives 100.0.
    EXPECT_EQ(record.hdopBits, std::bit_cast<std::uint32_t>(0.5f * kRounds));
    EXPECT_EQ(record.x, mapMicroDegrees(0.001f * kRounds));
    // Every paint reached the module, each with the position fields of one
    // fix, never half of one and half of another.
    const std::vector<ExtPaintRecord> received = ExtModDouble::paints();
    EXPECT_EQ(static_cast<int>(received.size()), paints);
    for (const ExtPaintRecord& r : received) {
        // Puts four bytes together, lowest first: 200, 0, 0, 0 reads as 200. Shifting unsigned
        // values keeps a high top byte from overflowing a signed int.
        const auto word = [&r](std::size_t at) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(r.bytes[at])
                | (static_cast<std::uint32_t>(r.bytes[at + 1]) << 8)
                | (static_cast<std::uint32_t>(r.bytes[at + 2]) << 16)
                | (static_cast<std::uint32_t>(r.bytes[at + 3]) << 24));
        };
        const std::int32_t speed = word(64);
        // Rounds start at 1, so no fix has speed 0.
        if (speed == 0)
            continue; // painted before the first fix
        EXPECT_EQ(word(68), speed * 7);
        // Repeats the worker's float expression, so both sides round alike and can be compared for
        // equality.
        EXPECT_EQ(word(76), mapMicroDegrees(0.001f * static_cast<float>(speed)));
        EXPECT_EQ(word(80), mapMicroDegrees(0.002f * static_cast<float>(speed)));
    }
    // Handling must match firing one for one: merging or dropping queued signals would leave fewer
    // than 200.
    EXPECT_EQ(view->handled["advice"], kRounds);
    EXPECT_EQ(view->handled["position"], kRounds);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
