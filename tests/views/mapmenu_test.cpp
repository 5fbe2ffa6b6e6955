// The map menu: the entries it offers for the state of guidance, stopping
// and leaving, the road sections of the route, the road block ahead, the
// next destination and the simulated drive.
#include "mapmenuhelpers.h"

#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "controls/unittexts.h"
#include "views/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

using testsupport::UiDriver;

namespace {

// The fakes log calls as plain strings, and this counts exact matches in such a log. The log keeps
// growing until a test clears it, so a count covers everything since the last clear, or since the
// fixture was set up if there was none.
int menuCallCount(const std::vector<std::string>& calls, const std::string& name)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Shows the map and marks the view live. The result is null when no map view came up, so each test
// asserts on it before using it.
TestMapView* liveMenuMap(MapViews& views)
{
    TestMapView* view = views.showMap();
    if (view)
        view->live = true;
    return view;
}

// A null handle counts as disabled. A check for "enabled" therefore fails on a window that does
// not exist, but a check for "disabled" passes on one.
bool windowEnabled(HWND window) { return window && ::IsWindowEnabled(window); }

// Each case puts the view into one state, opens the menu, cancels it and compares the ids offered.
// The comparison is between vectors, so the order of the entries matters as well as their
// presence.
TEST(MapMenu, OffersTheEntriesOfTheState)
{
    struct Case {
        const char* name;
        // One value per destination, -1 where no route has been calculated. The list does not own
        // its values: they live as long as `cases` because they are braced directly in that
        // array's initialiser. A Case given a list built elsewhere could be left pointing at dead
        // values.
        std::initializer_list<std::int32_t> legs;
        // How many destinations count as reached.
        int reached;
        bool navigating;
        int mapPurpose;
        bool roadBlock;
        std::vector<int> entries;
    };
    // Entry 9 depends on what is left. While guiding, it is offered with two destinations open but
    // not with one; without guidance, it shows when one of two is reached and goes again when both
    // are. An active road block replaces entry 5 with 6 and 7.
    const Case cases[] = {
        { "no route calculated", { -1, -1 }, 0, false, 0, false, { 1, 3 } },
        { "route, at the start", { 1000, 2000 }, 0, false, 0, false, { 1, 2, 11, 3 } },
        { "route, first reached", { 1000, 2000 }, 1, false, 0, false, { 1, 9, 2, 11, 3 } },
        { "route, all reached", { 1000, 2000 }, 2, false, 0, false, { 1, 2, 11, 3 } },
        { "show-map mode", { 1000, 2000 }, 0, false, 1, false, { 1, 3 } },
        { "guiding, one left", { 1000 }, 0, true, 0, false, { 4, 8, 5, 2, 10, 3 } },
        { "guiding, two left", { 1000, 2000 }, 0, true, 0, false, { 4, 9, 8, 5, 2, 10, 3 } },
        { "guiding, block", { 1000, 2000 }, 0, true, 0, true, { 4, 9, 8, 6, 7, 2, 10, 3 } },
    };
    // All cases share one view, so each must set every part of the state again. A field left out
    // would keep the value of the case before it.
    MapViews views;
    TestMapView* view = liveMenuMap(views);
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRoute(views, c.legs, c.reached);
        views.routing.navigating = c.navigating;
        views.doc()->m_mapPurpose = c.mapPurpose;
        view->m_roadBlockActive = c.roadBlock;
        std::vector<int> ids;
        // The answer has to be queued before the menu opens, because showMapMenu returns only
        // after the popup has ended. Id 0 cancels.
        answerMapMenu(views, ids, 0);
        view->showMapMenu();
        EXPECT_EQ(ids, c.entries);
        // Cancel does nothing.
        EXPECT_EQ(views.routing.navigating, c.navigating);
        EXPECT_EQ(view->m_roadBlockActive, c.roadBlock);
    }

    // The night button acts inside the menu and ends it; no entry runs.
    views.driver().onModal(RUNTIME_CLASS(CMapPopup), { [&views] {
        auto* popup = dynamic_cast<CMapPopup*>(UiDriver::modal());
        // Entry 4, which stops guidance, is selected before the night button is tapped. If closing
        // the menu ran the selected entry, the checks below would notice.
        if (popup)
            popup->selectById(4);
        views.driver().tapControl(static_cast<int>(CMapPopup::kNightId));
    } });
    views.routing.calls.clear();
    view->showMapMenu();
    EXPECT_EQ(views.mapControl.styleVariant, 1);
    // The last case left guidance running with a road block active. Had entry 4 run, guidance
    // would be off, a drive-over call would have lifted the block and another screen would be
    // showing.
    EXPECT_TRUE(views.routing.navigating);
    EXPECT_EQ(views.routing.driveOvers.size(), 0u);
    EXPECT_EQ(views.frame()->GetActiveView(), view);
    EXPECT_EQ(views.close(), 0);
}

// The map purpose decides what stopOrLeave does: with 1 it only leaves the map, otherwise it ends
// guidance and resets the route. Each half has its own fixture, so nothing carries over.
TEST(MapMenu, StopLeavesOrStopsGuidance)
{
    {
        // Show-map mode only goes back, guidance untouched.
        MapViews views;
        TestMapView* view = liveMenuMap(views);
        ASSERT_NE(view, nullptr);
        views.routing.navigating = true;
        views.doc()->m_mapPurpose = 1;
        view->stopOrLeave();
        views.driver().runUntilIdle();
        // The log was not cleared here, so a stop at any time since the fixture was set up would
        // fail this.
        EXPECT_EQ(menuCallCount(views.routing.calls, "stopGuidance"), 0);
        EXPECT_TRUE(views.routing.navigating);
        EXPECT_NE(views.frame()->GetActiveView(), view);
        EXPECT_EQ(views.close(), 0);
    }
    {
        MapViews views;
        TestMapView* view = liveMenuMap(views);
        ASSERT_NE(view, nullptr);
        // The first destination starts as reached, so the later check that none is reached shows
        // that the stop cleared the flag.
        const auto targets = setRoute(views, { 1000, 2000, 3000 }, 1);
        views.routing.navigating = true;
        views.routing.calls.clear();
        // Counts taken before the stop. Resets made while the route was being set up are left out,
        // and each target must gain exactly one.
        std::vector<int> resets;
        for (const auto& target : targets) {
            auto* fake = dynamic_cast<FakeTarget*>(target.get());
            resets.push_back(fake ? fake->routeResets : 0);
        }
        view->stopOrLeave();
        views.driver().runUntilIdle();
        EXPECT_GE(menuCallCount(views.routing.calls, "stopGuidance"), 1);
        EXPECT_FALSE(views.routing.navigating);
        EXPECT_EQ(menuCallCount(views.mapControl.calls, "ClearRoute"), 1);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto* fake = dynamic_cast<FakeTarget*>(targets[i].get());
            ASSERT_NE(fake, nullptr);
            EXPECT_EQ(fake->routeResets, resets[i] + 1);
            EXPECT_FALSE(fake->reached);
        }
        EXPECT_EQ(views.frame()->GetActiveView()->GetRuntimeClass(), viewClassFor(ViewRole::MainMenu));
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(MapMenu, RouteSectionsShowEachSectionsOwnLength)
{
    MapViews views;
    TestMapView* view = liveMenuMap(views);
    ASSERT_NE(view, nullptr);
    // Nothing to show: no popup.
    view->showRouteList();
    // The wait cursor must be balanced on the early way out too, when there is no description and
    // no popup opens.
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);

    views.routing.description.resize(3);
    // Running distances, from which the list must work out the length of each section: 3000 - 1200
    // gives 1800 for the second. The third value is lower than the one before it, so a difference
    // would be -500; it is expected to stand as it is, 2500.
    const std::int32_t running[] = { 1200, 3000, 2500 };
    for (std::size_t i = 0; i < 3; ++i) {
        views.routing.description[i].distance = running[i];
        views.routing.description[i].firstText = u"Road " + std::u16string(1, char16_t(u'A' + i));
        views.routing.description[i].displayText = u"turn";
    }
    // Opens the list once and returns the two texts of each row. The handler copies them while the
    // popup is open, then ends it so that showRouteList can return. If no popup appears, the
    // result is empty and the size check fails.
    auto show = [&] {
        std::vector<std::pair<std::u16string, std::u16string>> rows;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&views, &rows] {
            auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal());
            if (popup) {
                for (int i = 0; i < popup->entryCount(); ++i)
                    rows.emplace_back(popup->entry(i)->text, popup->entry(i)->text2);
            }
            views.driver().endModal(IDCANCEL);
        } });
        view->showRouteList();
        return rows;
    };
    const auto rows = show();
    ASSERT_EQ(rows.size(), 3u);
    const std::int32_t lengths[] = { 1200, 1800, 2500 };
    for (std::size_t i = 0; i < 3; ++i) {
        const std::u16string line = formatDistanceLong(lengths[i]) + u": turn";
        EXPECT_EQ(rows[i].first, line);
        EXPECT_EQ(rows[i].second, line + u" (Road " + std::u16string(1, char16_t(u'A' + i)) + u")");
    }
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);

    // A format from the language table that asks for a number is shown as
    // it stands, never read as one.
    view->m_routeListFormat = u"%d: %s";
    const auto checked = show();
    ASSERT_EQ(checked.size(), 3u);
    // The whole format comes back unexpanded. Even its %s is not filled in once the %d has been
    // found.
    EXPECT_EQ(checked[0].first, u"%d: %s");
    EXPECT_EQ(views.close(), 0);
}

TEST(MapMenu, RoadBlockSetChangedAndLifted)
{
    MapViews views;
    TestMapView* view = liveMenuMap(views);
    ASSERT_NE(view, nullptr);
    setRoute(views, { 1000, 2000 });
    views.routing.navigating = true;
    // The elements the fake routing reports as blocked; after a block is set, the map must hold
    // these two.
    views.routing.blockedElements = { { 0x80000005u, -1, -1, -1 }, { 0x80000009u, -1, -1, -1 } };
    using Call = FakeRouting::DriveOverCall;
    // Returns the drive-over calls since the last look as (distance, flag) pairs and empties the
    // record, so each check sees its own step alone. Distance 0 lifts a block, and flag 1 asks for
    // a new route.
    auto calls = [&views] {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (const Call& c : views.routing.driveOvers)
            out.emplace_back(c.distance, c.flag);
        views.routing.driveOvers.clear();
        return out;
    };
    using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

    // A cancelled distance list changes nothing.
    std::vector<int> ids;
    std::vector<int> distances;
    // Entry 5 opens a second popup, the distance list, from within the menu call. Both answers
    // must be queued before showMapMenu, which does not return until both popups are gone.
    answerMapMenu(views, ids, 5);
    views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&views, &distances] {
        auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal());
        if (popup)
            for (int i = 0; i < popup->entryCount(); ++i)
                distances.push_back(popup->entry(i)->id);
        views.driver().endModal(IDCANCEL);
    } });
    view->showMapMenu();
    // The id of each list entry is its distance in metres, which is why answering with 5000 below
    // picks 5 km.
    EXPECT_EQ(distances,
        std::vector<int>(CMapView::kRoadBlockDistances.begin(), CMapView::kRoadBlockDistances.end()));
    EXPECT_FALSE(view->m_roadBlockActive);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(views.mapControl.elementPath.empty());

    // 5 km: blocked with a new route, the elements on the map; meanwhile the
    // view takes no input and the map stands still.
    bool heldMeanwhile = false;
    // Runs inside the fake's drive-over call, the one moment when the held state can be seen; by
    // the time showMapMenu returns, input is back.
    views.routing.duringDriveOver = [&](IProgressCallback* progress) {
        heldMeanwhile = progress && !windowEnabled(view->m_hWnd) && views.mapControl.pointerSuspended;
    };
    answerMapMenu(views, ids, 5);
    views.answerChoiceById(5000);
    view->showMapMenu();
    EXPECT_TRUE(view->m_roadBlockActive);
    EXPECT_EQ(calls(), (Pairs { { 5000, 1 } }));
    EXPECT_TRUE(heldMeanwhile);
    // Removed so that the later drive-overs, one of which comes without a progress callback, do
    // not overwrite what was recorded.
    views.routing.duringDriveOver = nullptr;
    ASSERT_EQ(views.mapControl.elementPath.size(), 2u);
    EXPECT_EQ(views.mapControl.elementPath[1].id, 0x80000009u);
    EXPECT_FALSE(views.mapControl.pointerSuspended);
    EXPECT_TRUE(windowEnabled(view->m_hWnd));

    // Then 6 and 7 are offered; 7 lifts first without a new route.
    answerMapMenu(views, ids, 7);
    views.answerChoiceById(200);
    view->showMapMenu();
    EXPECT_EQ(ids, (std::vector<int> { 4, 9, 8, 6, 7, 2, 10, 3 }));
    // Changing the distance takes two calls: the old block goes with flag 0, then the new one is
    // set with flag 1. The route is thus calculated once, not twice.
    EXPECT_EQ(calls(), (Pairs { { 0, 0 }, { 200, 1 } }));
    EXPECT_TRUE(view->m_roadBlockActive);

    // 6 lifts.
    answerMapMenu(views, ids, 6);
    view->showMapMenu();
    // With no new block to follow, lifting has to ask for the new route itself, hence flag 1.
    EXPECT_EQ(calls(), (Pairs { { 0, 1 } }));
    EXPECT_FALSE(view->m_roadBlockActive);
    EXPECT_TRUE(windowEnabled(view->m_hWnd));

    // Stop with a block: lifted without progress or a new route, then the
    // guidance stops and the main menu shows.
    view->m_roadBlockActive = true;
    views.routing.calls.clear();
    answerMapMenu(views, ids, 4);
    view->showMapMenu();
    views.driver().runUntilIdle();
    // The block was switched on by setting the flag directly, without a drive-over, so this one
    // pair comes from the stop alone.
    EXPECT_EQ(calls(), (Pairs { { 0, 0 } }));
    EXPECT_EQ(views.routing.lastProgress, nullptr);
    EXPECT_FALSE(views.routing.navigating);
    EXPECT_EQ(views.frame()->GetActiveView()->GetRuntimeClass(), viewClassFor(ViewRole::MainMenu));
    EXPECT_EQ(views.close(), 0);
}

TEST(MapMenu, NextDestinationWhileGuiding)
{
    MapViews views;
    TestMapView* view = liveMenuMap(views);
    ASSERT_NE(view, nullptr);
    const auto targets = setRoute(views, { 1000, 2000, 3000 });
    views.routing.navigating = true;
    views.gps.fix = true;
    // An element is put on the map first, so that finding the path empty afterwards proves it was
    // cleared.
    views.mapControl.elementPath = { BlockedElement {} };
    views.routing.calls.clear();
    std::vector<int> ids;
    answerMapMenu(views, ids, 9);
    view->showMapMenu();
    views.driver().runUntilIdle();
    // Entry 9 marks the first open destination as reached and starts navigation once more for
    // those that remain.
    auto* first = dynamic_cast<FakeTarget*>(targets[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->reached);
    EXPECT_TRUE(views.mapControl.elementPath.empty());
    EXPECT_EQ(views.doc()->m_optionsContext, 1);
    EXPECT_EQ(menuCallCount(views.routing.calls, "startNavigation"), 1);
    EXPECT_EQ(views.close(), 0);
}

// Each entry leaves the map for another screen and may change the document, so each case builds a
// fixture of its own.
TEST(MapMenu, PreferencesNewDestinationAndRouteOptionsSwitchScreens)
{
    struct Case {
        int entry;
        ViewRole role;
    };
    for (const Case& c : { Case { 3, ViewRole::Preferences }, Case { 8, ViewRole::Target },
             Case { 10, ViewRole::RouteOptions } }) {
        SCOPED_TRACE(c.entry);
        MapViews views;
        TestMapView* view = liveMenuMap(views);
        ASSERT_NE(view, nullptr);
        setRoute(views, { 1000 });
        views.routing.navigating = true;
        CTrekkoDoc* doc = views.doc();
        // Known starting values: context 1 and no target. Entry 10 must move the context to 2 and
        // keep the 1 as the previous one, and a target found afterwards can only have come from
        // entry 8.
        doc->m_optionsContext = 1;
        doc->setCurrentTarget(zeb::IntfPtr<ITarget>());
        std::vector<int> ids;
        answerMapMenu(views, ids, c.entry);
        view->showMapMenu();
        views.driver().runUntilIdle();
        EXPECT_EQ(views.frame()->GetActiveView()->GetRuntimeClass(), viewClassFor(c.role));
        // Only the route options remember the context they came from.
        EXPECT_EQ(doc->m_optionsContext, c.entry == 10 ? 2 : 1);
        if (c.entry == 10) {
            EXPECT_EQ(doc->m_prevOptionsContext, 1);
        }
        // A new destination starts from an empty target.
        EXPECT_EQ(!doc->getCurrentTarget().isEmpty(), c.entry == 8);
        if (c.entry == 8) {
            EXPECT_EQ(doc->m_targetPurpose, 3);
        }
        // Going to any of these three screens leaves guidance running.
        EXPECT_TRUE(views.routing.navigating);
        EXPECT_EQ(views.close(), 0);
    }
}

// There are three outcomes: the route is too long and routing is never asked, routing is asked and
// refuses, or the drive starts. Only the last may change the map mode, the map purpose and the
// route list.
TEST(MapMenu, SimulationWithinTheLimitOnly)
{
    struct Case {
        bool imperial;
        std::int32_t total;
        bool starts;
        const char16_t* limitText; // in message 299; null: none shown
        bool refused; // message 111
    };
    // The limit itself is still allowed: 100000 m starts and 100001 m is turned down. In imperial
    // units the limit is 60 miles in whole metres, 60 x 1609.344 = 96560, so 96561 is one metre
    // too many.
    const Case cases[] = {
        { false, 100000, true, nullptr, false },
        { false, 100001, true, u"100km", false },
        { true, 96560, true, nullptr, false },
        { true, 96561, true, u"60mls", false },
        { false, 5000, false, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imperial << " " << c.total << " " << c.starts);
        MapViews views;
        TestMapView* view = liveMenuMap(views);
        ASSERT_NE(view, nullptr);
        setUnitFlags(c.imperial, false);
        setRoute(views, { c.total });
        views.routing.simulationStarts = c.starts;
        // Starts at 1, so that the change to 0 shows a started drive and an unchanged 1 shows one
        // that did not start.
        views.doc()->m_mapPurpose = 1;
        views.lastBoxText.clear();
        bool mapDisabledMeanwhile = false;
        if (c.limitText || c.refused)
            views.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
                if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
                    views.lastBoxText = box->message();
                // Read while the message box is open, because the map is enabled again before
                // startDriveSimulation returns.
                mapDisabledMeanwhile
                    = !windowEnabled(views.mapControl.window) && views.mapControl.pointerSuspended;
                views.driver().endModal(IDOK);
            } });
        view->startDriveSimulation();
        const bool tooLong = c.limitText != nullptr;
        // A route over the limit is stopped before routing hears of it. A refusal comes from
        // routing itself, so there the call is counted.
        EXPECT_EQ(menuCallCount(views.routing.calls, "startSimulation"), tooLong ? 0 : 1);
        if (!tooLong) {
            // The limit is also handed to routing, in metres whichever units are shown.
            EXPECT_EQ(views.routing.simulationLimit, c.imperial ? 96560 : 100000);
        }
        if (tooLong) {
            EXPECT_NE(views.lastBoxText.find(c.limitText), std::u16string::npos);
            EXPECT_TRUE(mapDisabledMeanwhile);
        }
        if (c.refused) {
            EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_SIMULATION_REFUSED));
        }
        const bool started = !tooLong && c.starts;
        EXPECT_EQ(views.mapControl.navigationMode, started ? 1 : 0);
        EXPECT_EQ(views.doc()->m_mapPurpose, started ? 0 : 1);
        // The map takes over the document's route list when the drive starts, and must not hold it
        // in the other cases.
        EXPECT_EQ(views.mapControl.routeList.get() == views.doc()->getRouteManager().get(), started);
        // Restored on every path.
        EXPECT_TRUE(windowEnabled(view->m_hWnd));
        EXPECT_TRUE(windowEnabled(views.mapControl.window));
        EXPECT_FALSE(views.mapControl.pointerSuspended);
        EXPECT_EQ(views.close(), 0);
    }
}

// A simulated drive from where the map was browsing: guidance begins during
// the start, but its panels wait for the drive's first fix, which takes the
// map to the car; they do not show over the place the map showed before.
TEST(MapMenu, ADrivesPanelsShowOnceItsFirstFixHasCome)
{
    MapViews views;
    TestMapView* view = liveMenuMap(views);
    ASSERT_NE(view, nullptr);
    setRoute(views, { 5000 });
    views.routing.simulationStarts = true;
    view->startDriveSimulation();
    // The state change is fired from a worker thread. Joining it before runUntilIdle makes sure
    // the event has been sent by the time the UI thread handles what is waiting.
    std::thread start([&views] {
        bool guiding = true;
        views.routing.navigationStateChanged.fire(guiding);
    });
    start.join();
    views.driver().runUntilIdle();
    ASSERT_TRUE(views.routing.navigating);
    const std::array<CWnd*, 3> panels { &view->m_distanceView, &view->m_toStreet, &view->m_schematicView };
    for (CWnd* panel : panels)
        EXPECT_FALSE(UiDriver::visible(panel->m_hWnd));
    // The Info control is visible, so the map screen is up and the panels are hidden for their own
    // reason, not because their parent is.
    EXPECT_TRUE(UiDriver::visible(view->m_info.m_hWnd));

    std::thread fix([&views] {
        GpsPositionInfo info;
        info.status = 2;
        info.street = u"Südallee";
        info.speed = 30;
        views.gps.emitPosition(info);
    });
    fix.join();
    views.driver().runUntilIdle();
    // No advice has been sent in this test; the position alone brings the panels up.
    EXPECT_TRUE(UiDriver::visible(view->m_distanceView.m_hWnd));
    EXPECT_TRUE(UiDriver::visible(view->m_toStreet.m_hWnd));
    EXPECT_EQ(views.close(), 0);
}

} // namespace
