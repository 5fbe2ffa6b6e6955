// The map view's commands: the map buttons, the keys, the full route
// display, touches on the map (hold, drag, tap), the actions for a held
// place and going on after an intermediate destination.
#include "extmoddouble.h"
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "controls/langstring.h"
#include "controls/mapcontextdlg.h"
#include "controls/mappopup.h"
#include "controls/targetpopup.h"
#include "navlib/iroutemanager.h"
#include "views/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// x goes into the low word and y into the high one, as mouse messages carry them: at(60, 80) is 80
// * 65536 + 60 = 5242940. The casts cut each value to 16 bits.
LPARAM at(int x, int y) { return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))); }

// Stylus messages straight to the map window.
void press(MapViews& views, int x, int y)
{
    ::SendMessageW(views.mapControl.window, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
}
// MK_LBUTTON marks the stylus as still down during the move. SendMessageW returns after the window
// has handled the message, so a test can check the result on the next line.
void move(MapViews& views, int x, int y)
{
    ::SendMessageW(views.mapControl.window, WM_MOUSEMOVE, MK_LBUTTON, at(x, y));
}
void release(MapViews& views, int x, int y)
{
    ::SendMessageW(views.mapControl.window, WM_LBUTTONUP, 0, at(x, y));
}

int count(const std::vector<std::string>& calls, const std::string& name)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Returns null when the map did not come up, so callers assert on the result before they use it.
TestMapView* liveMap(MapViews& views)
{
    TestMapView* view = views.showMap();
    if (view)
        view->live = true;
    return view;
}

TEST(MapCommands, TheMapButtonsSteerTheMapControl)
{
    MapViews views;
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    FakeMapControl& map = views.mapControl;
    struct Case {
        const char* key;
        // Each entry reads its own field of the map control at the time of the call, so one loop
        // can check four different settings.
        std::function<int()> state;
    };
    // The check-mode buttons hand over the check state after the click.
    const Case toggles[] = {
        { "birdview", [&map] { return int(map.perspective); } },
        { "north", [&map] { return int(map.northUpBrowsing); } },
        { "center", [&map] { return int(map.followPosition); } },
        { "auto", [&map] { return int(map.navigationMode); } },
    };
    for (const Case& c : toggles) {
        SCOPED_TRACE(c.key);
        CWnd* button = view->control(c.key);
        ASSERT_NE(button, nullptr);
        // "auto" hides itself once on.
        for (int round = 0; round < (std::strcmp(c.key, "auto") == 0 ? 1 : 2); ++round) {
            // The expected state is worked out before the tap, as the opposite of the button's
            // check at that moment. Two rounds therefore test both directions and end where they
            // began.
            const int after = static_cast<CLinkedButton*>(button)->GetCheck() ? 0 : 1;
            ASSERT_TRUE(views.tapButton(std::u16string(c.key, c.key + std::strlen(c.key))));
            views.driver().runUntilIdle();
            EXPECT_EQ(c.state(), after);
        }
        // The auto button had only one round, so its mode is put back by hand. Firing
        // settingsChanged lets the view take over the values set here; otherwise the buttons would
        // keep showing the old state.
        map.navigationMode = 0;
        map.perspective = 0;
        map.settingsChanged.fire();
    }

    // One command serves both directions, so it is sent twice: 1 becomes 2 and then 1 again.
    map.dragMode = 1;
    view->SendMessage(WM_COMMAND, 1073, 0);
    EXPECT_EQ(map.dragMode, 2);
    view->SendMessage(WM_COMMAND, 1073, 0);
    EXPECT_EQ(map.dragMode, 1);

    // Showing the whole route has to switch off following, or the next position would pull the map
    // away from it.
    map.followPosition = 1;
    view->SendMessage(WM_COMMAND, 1019, 0);
    EXPECT_EQ(map.followPosition, 0);
    EXPECT_EQ(count(map.calls, "showWholeRoute"), 1);

    // The zoom goes to fixed steps and not by a factor: from 150 the next step down is 100, and
    // from there the next step up is 200. A smaller scale means closer in.
    map.scale = 150;
    view->SendMessage(WM_COMMAND, 1076, 0);
    EXPECT_EQ(map.scale, 100);
    view->SendMessage(WM_COMMAND, 1077, 0);
    EXPECT_EQ(map.scale, 200);

    // The map menu's commands: the preferences open; the rest are the map
    // menu's own.
    view->SendMessage(WM_COMMAND, CMapView::kPreferencesId, 0);
    views.driver().runUntilIdle();
    EXPECT_NE(views.frame()->GetActiveView(), view);
    EXPECT_EQ(views.close(), 0);
}

TEST(MapCommands, ArrowAndZoomKeysTakeTheMapByHand)
{
    struct Case {
        const char16_t* key;
        const char* scroll;
    };
    const Case cases[] = { { u"Up", "scrollUp" }, { u"Down", "scrollDown" }, { u"Left", "scrollLeft" },
        { u"Right", "scrollRight" } };
    MapViews views;
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    FakeMapControl& map = views.mapControl;
    for (const Case& c : cases) {
        map.calls.clear();
        // Both modes are switched on before each key and the event brings the buttons in line, so
        // the zeros checked afterwards are the work of the key alone.
        map.followPosition = 1;
        map.navigationMode = 1;
        map.settingsChanged.fire();
        ASSERT_EQ(view->m_center.GetCheck(), 1);
        ASSERT_TRUE(views.pressKey(c.key));
        views.driver().runUntilIdle();
        EXPECT_EQ(map.followPosition, 0);
        // The whole list is compared, so a second scroll or any other call to the map control
        // would fail here as well.
        EXPECT_EQ(map.calls, std::vector<std::string> { c.scroll });
        EXPECT_EQ(map.navigationMode, 0);
        EXPECT_EQ(view->m_center.GetCheck(), 0);
    }

    map.navigationMode = 1;
    map.scale = 150;
    view->onKeyZoomIn();
    EXPECT_EQ(map.navigationMode, 0);
    EXPECT_EQ(map.scale, 100);
    // Zooming in has just switched the mode off, so it is set again to see zooming out do the
    // same.
    map.navigationMode = 1;
    view->onKeyZoomOut();
    EXPECT_EQ(map.navigationMode, 0);
    EXPECT_EQ(map.scale, 200);

    // Back in show-map mode goes back; otherwise it opens the map menu.
    views.doc()->m_mapPurpose = 0;
    bool menuShown = false;
    // Armed before onBack(), as the popup needs someone to close it. Cancelling chooses no
    // command, so the map must still be the active view afterwards.
    views.driver().onModal(RUNTIME_CLASS(CMapPopup), { [&views, &menuShown] {
        menuShown = true;
        views.driver().endModal(IDCANCEL);
    } });
    view->onBack();
    views.driver().runUntilIdle();
    EXPECT_EQ(views.frame()->GetActiveView(), view);
    EXPECT_TRUE(menuShown);
    views.doc()->m_mapPurpose = 1;
    view->onBack();
    views.driver().runUntilIdle();
    EXPECT_NE(views.frame()->GetActiveView(), view);
    EXPECT_EQ(views.close(), 0);
}

TEST(MapCommands, InfoShowsEveryRouteItemForFiveSeconds)
{
    MapViews views;
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    RouteInfoSection& info = views.doc()->routeInfo();
    // The two panels get opposite settings, only the clock in one and only the distance in the
    // other. After the five seconds this shows that each returns to its own settings and not to a
    // common default.
    info.showNextEta = true;
    info.showNextDistance = info.showNextDuration = false;
    info.showCompEta = info.showCompDuration = false;
    info.showCompDistance = true;
    views.doc()->UpdateAllViews(nullptr, 3, nullptr);

    // Not navigating: nothing at all.
    views.routing.calls.clear();
    // Without guidance there is nothing to show or to say, so neither the timer nor the routing
    // may be touched.
    view->onKeyInfo();
    EXPECT_FALSE(view->m_infoTimerRunning);
    EXPECT_TRUE(views.routing.calls.empty());

    views.routing.navigating = true;
    view->onKeyInfo();
    EXPECT_TRUE(view->m_infoTimerRunning);
    for (CTimeDistanceWidget* panel : { &view->m_nextInfo, &view->m_routeInfo }) {
        EXPECT_TRUE(panel->showClock);
        EXPECT_TRUE(panel->showDistance);
        EXPECT_TRUE(panel->showDuration);
    }
    // The speaker is stopped before the advice is requested, so the new announcement does not have
    // to wait behind an old one.
    EXPECT_EQ(views.routing.calls, (std::vector<std::string> { "stopSpeaker", "requestAdvices" }));
    // A second press while it runs only repeats the advice.
    view->onKeyInfo();
    // Two calls from the first press and the same two from the second make four.
    EXPECT_EQ(views.routing.calls.size(), 4u);

    // The limit is bracketed: at 4900 ms everything is still shown, at 5100 ms the panels are back
    // to the settings made above.
    views.driver().advance(4900);
    EXPECT_TRUE(view->m_infoTimerRunning);
    EXPECT_TRUE(view->m_nextInfo.showDuration);
    views.driver().advance(200);
    EXPECT_FALSE(view->m_infoTimerRunning);
    EXPECT_TRUE(view->m_nextInfo.showClock);
    EXPECT_FALSE(view->m_nextInfo.showDistance);
    EXPECT_FALSE(view->m_nextInfo.showDuration);
    EXPECT_FALSE(view->m_routeInfo.showClock);
    EXPECT_TRUE(view->m_routeInfo.showDistance);
    EXPECT_FALSE(view->m_routeInfo.showDuration);
    EXPECT_EQ(views.close(), 0);
}

TEST(MapCommands, PressMoveAndReleaseOnTheMap)
{
    MapViews views;
    // The module double is built on views and stands after it, so it is taken down first. It has
    // to be in place before the map is shown.
    ExtModDouble module(views);
    ASSERT_TRUE(module.installed);
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    FakeMapControl& map = views.mapControl;

    // A press holds the map; a first move within 5 pixels keeps the hold,
    // and later moves are not looked at.
    press(views, 100, 100);
    ASSERT_EQ(map.mouse.size(), 1u);
    // A handled value of 1 keeps the message from the map window, which would otherwise begin to
    // drag at once, while it is not yet known whether this is a hold.
    EXPECT_EQ(map.mouse.back().handled, 1);
    EXPECT_TRUE(map.pointerSuspended);
    EXPECT_TRUE(view->holdRunning());
    EXPECT_TRUE(view->isHoldIndicatorCreated());
    EXPECT_EQ(::GetParent(view->holdIndicator().m_hWnd), map.window);
    move(views, 105, 100);
    // 50 pixels would be far beyond the limit, but the first move has already settled that this is
    // a hold. The message is passed on unhandled and changes nothing.
    move(views, 105, 150);
    EXPECT_TRUE(view->holdRunning());
    EXPECT_EQ(map.mouse.size(), 3u);
    EXPECT_EQ(map.mouse.back().handled, 0);

    // The hold completes over no address: string 112.
    views.answerMsgBox(IDOK);
    // The time runs just far enough for the hold to complete. The message box then comes up while
    // the queue is being worked off, so its answer is queued beforehand.
    views.driver().advance(1058);
    views.driver().runUntilIdle();
    EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_NO_PLACE_THERE));
    EXPECT_FALSE(views.lastBoxText.empty());
    // Without a release the map is let go after ten seconds.
    EXPECT_TRUE(map.pointerSuspended);
    views.driver().advance(10000);
    EXPECT_FALSE(map.pointerSuspended);
    release(views, 105, 150);
    // The release after a completed hold still reaches the module as one click, even though the
    // map has been let go already. The record is cleared so that the drag below starts from none.
    EXPECT_EQ(ExtModDouble::clicks().size(), 1u);
    ExtModDouble::clear();

    // A move of 6 pixels turns the press into a drag from the press point.
    map.mouse.clear();
    press(views, 60, 80);
    move(views, 66, 80);
    EXPECT_FALSE(view->holdRunning());
    EXPECT_FALSE(map.pointerSuspended);
    // One press and one move give three messages, because the view sends the press again: the map
    // window was kept from the first one and needs a button-down at 60, 80 to drag from there, not
    // from 66, 80.
    ASSERT_EQ(map.mouse.size(), 3u);
    EXPECT_EQ(map.mouse[1].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(map.mouse[1].handled, 1);
    EXPECT_EQ(map.mouse[2].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(map.mouse[2].lParam, at(60, 80));
    EXPECT_EQ(map.mouse[2].handled, 0); // the map window drags
    move(views, 90, 80);
    // A release after a drag tells the module nothing.
    release(views, 90, 80);
    EXPECT_TRUE(ExtModDouble::clicks().empty());
    // Once the stylus is up, the next press may become a hold again.
    EXPECT_TRUE(view->m_holdEnabled);

    // A tap: the module gets the place in microdegrees, longitude first.
    press(views, 30, 45);
    release(views, 30, 45);
    // The map double counts a pixel as a thousandth of a degree, so x = 30 is 0.030 degrees or
    // 30000 microdegrees, and y = 45 is 45000.
    EXPECT_EQ(ExtModDouble::clicks(), (std::vector<std::pair<int, int>> { { 30000, 45000 } }));
    EXPECT_FALSE(view->holdRunning());
    EXPECT_FALSE(map.pointerSuspended);

    // In perspective every press is handled, the one after a drag too.
    map.perspective = 1;
    map.mouse.clear();
    press(views, 50, 50);
    // A first move of 50 pixels downwards starts a drag just as one sideways does. The press sent
    // again is marked as handled here, unlike in the flat view above, so the map window does not
    // drag.
    move(views, 50, 100);
    ASSERT_EQ(map.mouse.size(), 3u);
    EXPECT_EQ(map.mouse[0].handled, 1);
    EXPECT_EQ(map.mouse[2].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(map.mouse[2].handled, 1);
    release(views, 50, 100);
    EXPECT_EQ(views.close(), 0);
}

// Holds the map at a point and answers the context popup with an action
// (0: cancel; -1: OK with the action the popup kept).
void holdAndChoose(MapViews& views, int action)
{
    // The popup opens while the queue runs further down, so its handler must be armed before the
    // press.
    views.driver().onModal(RUNTIME_CLASS(CMapContextDlg), { [&views, action] {
        if (action == 0) {
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kCancelId));
            return;
        }
        if (action > 0) {
            // Tapping the action button opens the choice, so the answer has to be ready before the
            // tap.
            views.answerChoiceById(action);
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kActionId));
        }
        views.driver().tapControl(static_cast<int>(CMapContextDlg::kOkId));
    } });
    // 1100 ms is a little more than a hold needs. The release comes only after the popup has
    // closed and ends this press, so the next hold starts from a clean state.
    press(views, 120, 150);
    views.driver().advance(1100);
    views.driver().runUntilIdle();
    release(views, 120, 150);
}

TEST(MapCommands, ActionsForAHeldPlace)
{
    MapViews views;
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    CTrekkoDoc* doc = views.doc();
    zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
    FakeRouting& routing = views.routing;
    views.gps.fix = true;
    std::vector<zeb::IntfPtr<ITarget>> abc;
    // Builds the list A, B, C anew with the first reached entries ticked off, and empties the call
    // records so that the counts below belong to one action. It returns the place P, so that a
    // test can compare the object itself.
    const auto reset = [&](bool navigating, int reached) {
        list->clear();
        abc.clear();
        for (const char16_t* name : { u"A", u"B", u"C" }) {
            abc.push_back(views.makeTarget());
            abc.back()->setName(name);
            list->appendTarget(abc.back());
        }
        for (int i = 0; i < reached; ++i)
            list->markFirstUnreachedReached();
        routing.navigating = navigating;
        routing.calls.clear();
        views.mapControl.calls.clear();
        zeb::IntfPtr<ITarget> place = views.makeTarget();
        // The position matches the point that holdAndChoose() presses: 120 and 150 pixels at a
        // thousandth of a degree each.
        place->setPosition(0.12f, 0.15f);
        place->setName(u"P");
        views.mapControl.targetAtPointAnswer = place;
        return place;
    };
    const auto names = [&list] {
        std::u16string out;
        for (std::int32_t i = 0; i < list->getCount(); ++i)
            out += list->getTarget(i)->getName();
        return out;
    };
    const auto reachedIndex = [&list] { return list->getFirstUnreachedIndex(); };

    // Cancelled: nothing changes.
    reset(false, 1);
    holdAndChoose(views, 0);
    EXPECT_EQ(names(), u"ABC");
    EXPECT_TRUE(routing.calls.empty());

    // 1: stored under a name the driver gives.
    reset(false, 1);
    bool asked = false;
    views.driver().onModal(RUNTIME_CLASS(CRouteNameDialog), { [&] {
        asked = true;
        views.driver().endModal(IDCANCEL);
    } });
    holdAndChoose(views, 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(names(), u"ABC");
    // The action is remembered although the name dialog was cancelled, since the choice itself had
    // been made.
    EXPECT_EQ(doc->general().lastMapAction, 1);

    // 2 while not navigating: after the next destination, the route cleared.
    reset(false, 1);
    // A is reached, so B is next and P goes in behind it. The first unreached index moves from 1
    // to 2, from B to P.
    holdAndChoose(views, 2);
    EXPECT_EQ(names(), u"ABPC");
    EXPECT_EQ(reachedIndex(), 2);
    EXPECT_EQ(count(views.mapControl.calls, "ClearRoute"), 1);
    EXPECT_TRUE(routing.calls.empty());

    // 2 while navigating: the last destination, and a new route and guidance.
    reset(true, 1);
    // The same action gives another order under guidance: P goes to the end instead of behind B,
    // and the route is calculated anew instead of being cleared.
    holdAndChoose(views, 2);
    EXPECT_EQ(names(), u"ABCP");
    EXPECT_EQ(count(routing.calls, "calculateRouteList"), 1);
    EXPECT_EQ(count(routing.calls, "startNavigation"), 1);
    EXPECT_EQ(doc->m_optionsContext, 1);

    // 3 while navigating: the next destination.
    reset(true, 1);
    holdAndChoose(views, 3);
    EXPECT_EQ(names(), u"APBC");
    EXPECT_EQ(reachedIndex(), 1);
    EXPECT_EQ(count(routing.calls, "startNavigation"), 1);

    // 3 kept from the last hold, now without guidance: the route is cleared.
    reset(false, 2);
    // No action is chosen here; the popup offers the 3 of the hold before. With A and B reached, C
    // at index 2 is next, and P is put in front of it.
    holdAndChoose(views, -1);
    EXPECT_EQ(names(), u"ABPC");
    EXPECT_EQ(reachedIndex(), 2);
    EXPECT_EQ(count(views.mapControl.calls, "ClearRoute"), 1);
    EXPECT_TRUE(routing.calls.empty());

    // 3 and 2 with every destination reached: first, and all open again.
    reset(true, 3);
    // reset() does not touch the calculation status, so the failure set here lasts until it is
    // replaced by hand further down.
    routing.calculationStatus = 5;
    views.answerMsgBox(IDOK);
    holdAndChoose(views, 3);
    EXPECT_EQ(names(), u"PABC");
    // With nothing left to reach there is no next destination to go by. P moves to the front and
    // the index returns to 0, so A, B and C are to be visited again as well.
    EXPECT_EQ(reachedIndex(), 0);
    // The route failed: guidance stops.
    EXPECT_EQ(count(routing.calls, "calculateRouteList"), 1);
    EXPECT_EQ(count(routing.calls, "startNavigation"), 0);
    EXPECT_EQ(count(routing.calls, "stopGuidance"), 1);
    routing.calculationStatus = 8;
    reset(false, 3);
    holdAndChoose(views, 2);
    EXPECT_EQ(names(), u"PABC");
    EXPECT_EQ(reachedIndex(), 0);

    // 4: the only destination, guidance at once.
    zeb::IntfPtr<ITarget> place = reset(false, 1);
    views.mapControl.elementPath = { BlockedElement {} };
    holdAndChoose(views, 4);
    EXPECT_EQ(names(), u"P");
    // The pointers are compared, so the current target has to be the very object the map gave for
    // the point, not a copy with the same name.
    EXPECT_EQ(doc->getCurrentTarget().get(), place.get());
    EXPECT_EQ(doc->m_optionsContext, 0);
    EXPECT_TRUE(views.mapControl.elementPath.empty());
    // The complete list shows that no list route is calculated for a single destination: the
    // profile is set and guidance starts.
    EXPECT_EQ(routing.calls, (std::vector<std::string> { "setSpeedProfile", "startNavigation" }));
    views.driver().runUntilIdle();

    // 5: points of interest near the place.
    place = reset(false, 1);
    holdAndChoose(views, 5);
    views.driver().runUntilIdle();
    EXPECT_EQ(doc->getCurrentTarget().get(), place.get());
    EXPECT_EQ(doc->m_targetPurpose, 4);
    EXPECT_EQ(views.frame()->GetActiveView()->GetRuntimeClass(), viewClassFor(ViewRole::PoiNearest));
    // Looking for places nearby only sets the current target and leaves the planned route alone.
    EXPECT_EQ(names(), u"ABC");
    EXPECT_EQ(views.close(), 0);
}

TEST(MapCommands, DriveOverGoesOnAfterAnIntermediateDestination)
{
    for (const bool driveOver : { true, false }) {
        SCOPED_TRACE(driveOver);
        MapViews views;
        // The preference is written before the map is shown, and the check on the document below
        // makes sure that it was read.
        ASSERT_TRUE(views.setPref("routing", "driveover", driveOver ? "1" : "0"));
        TestMapView* view = liveMap(views);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(views.doc()->routing().driveOver, driveOver);
        zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
        list->appendTarget(views.makeTarget());
        list->appendTarget(views.makeTarget());
        views.gps.fix = true;
        views.routing.navigating = true;
        views.routing.calls.clear();
        // The event fires on a thread of its own. join() handles no messages, so a handler that
        // waited for this thread would hang here; the work has to be posted and is done in
        // runUntilIdle().
        std::thread routingThread([&views] { views.routing.intermediateDestinationReached.fire(); });
        routingThread.join();
        views.driver().runUntilIdle();
        EXPECT_EQ(count(views.routing.calls, "startNavigation"), driveOver ? 1 : 0);
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(MapCommands, FrameCancelAndTheGpsPopupHoldTheMap)
{
    MapViews views;
    TestMapView* view = liveMap(views);
    ASSERT_NE(view, nullptr);
    views.routing.navigating = true;
    // The path gets one element so that its removal can be seen: cancelling has to end the
    // guidance and also lift the blocked stretch.
    views.mapControl.elementPath = { BlockedElement {} };
    view->onFrameCancel();
    EXPECT_EQ(count(views.routing.calls, "stopGuidance"), 1);
    EXPECT_TRUE(views.mapControl.elementPath.empty());

    // The two events come as a pair. If the closing one were not handled, the map would stay deaf
    // to the stylus after the popup.
    SharedControls::gps().statusDialogOpening.fire();
    EXPECT_TRUE(views.mapControl.pointerSuspended);
    SharedControls::gps().statusDialogClosed.fire();
    EXPECT_FALSE(views.mapControl.pointerSuspended);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
