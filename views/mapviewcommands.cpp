// The map view's commands: the ten map buttons and the map menu's commands,
// the hardware keys, the zoom levels, the five-second full route display,
// touches on the map (a tap told to the outside module, a drag handed to the
// map window, a tap-and-hold that offers actions for the place) and the
// private messages the view posts itself. User-interface thread only, but
// for onDestinationReached, which runs on the routing object's thread and
// only posts.
#include "views/mapview.h"

#include "app/mainframe.h"
#include "app/trekkodoc.h"
#include "controls/langstring.h"
#include "controls/mapcontextdlg.h"
#include "controls/mappopup.h"
#include "controls/msgboxmin.h"
#include "controls/progressdlg.h"
#include "controls/simplepopup.h"
#include "controls/unittexts.h"
#include "foundation/critsec.h"
#include "foundation/debugtrace.h"
#include "mapdisplay/schematicview.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "platform/text/wprintf.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Why a drive cannot be simulated, where it is not the route's fault.
constexpr UINT IDS_SIMULATION_NOT_WRITTEN = 329; // the drive's GPS file cannot be written
constexpr UINT IDS_SIMULATION_NO_POSITION = 330; // the drive's replay gives no position

// Gives null when there is no main window or it is of another class, so each caller tests the
// result and leaves the screen as it is in that case.
CMainFrame* mapFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// A point of the map window from a mouse message: two signed 16-bit values.
POINT mapPointOf(LPARAM lParam)
{
    // The cast to a signed 16-bit value comes before the widening, so a point left of or above the
    // window stays negative: the word 0xFFFB reads as -5, not as 65531.
    return { static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam)) };
}

// The reverse of mapPointOf. Each coordinate keeps its low 16 bits, so -5 is packed as 0xFFFB and
// is read back as -5.
LPARAM packedPoint(const POINT& point)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

void showEveryItem(CTimeDistanceWidget& panel)
{
    // The three flags are written directly and not through a locked setter, so the widget's lock
    // is taken here and held until all three are set. The panel's new height is not applied here;
    // the caller stacks the panels afterwards.
    ScopedLockGuard guard(panel.lock());
    panel.showClock = true;
    panel.showDistance = true;
    panel.showDuration = true;
}

// The road sections of the route: a simple popup whose centre row shows the
// selected section's two lines.
class CRouteSectionsPopup : public CSimplePopup {
public:
    explicit CRouteSectionsPopup(CWnd* parent)
        : CSimplePopup(parent, IDD_PROGRESS_POPUP)
    {
        setTwoLineCentre(true);
        setLayoutFile(u"simplepopupmultilt.ini");
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Buttons and menu commands

BOOL CMapView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // These commands need the map control. Without it their numbers match nothing in the second
    // switch either and go to the base class.
    if (m_mapControl) {
        // The check-mode buttons have toggled before they notify.
        switch (id) {
        case 1111:
            m_mapControl->setPerspective(m_birdview.GetCheck() ? 1 : 0);
            return TRUE;
        case 1071:
            m_mapControl->setNorthUpBrowsing(m_north.GetCheck() ? 1 : 0);
            return TRUE;
        case 1072:
            m_mapControl->setFollowPosition(m_center.GetCheck() ? 1 : 0);
            return TRUE;
        case 1075:
            m_mapControl->setNavigationMode(m_auto.GetCheck() ? 1 : 0);
            return TRUE;
        case 1073:
            // Mode 1 changes to 2, and whatever else the control reports changes to 1.
            m_mapControl->setDragMode(m_mapControl->getDragMode() == 1 ? 2 : 1);
            return TRUE;
        case 1019:
            m_mapControl->setFollowPosition(0);
            m_mapControl->showWholeRoute();
            return TRUE;
        default:
            break;
        }
    }
    switch (id) {
    case 1076:
        zoomIn();
        return TRUE;
    case 1077:
        zoomOut();
        return TRUE;
    case 1078:
        showMapMenu();
        return TRUE;
    case 1079:
        showFullRouteInfo();
        return TRUE;
    case kStopOrLeaveId:
        stopOrLeave();
        return TRUE;
    case kPreferencesId:
        if (CMainFrame* frame = mapFrame())
            frame->switchToPreferencesView(true);
        return TRUE;
    case kRouteOptionsId:
        openRouteOptions();
        return TRUE;
    case kNewDestinationId:
        newDestination();
        return TRUE;
    case kRouteListId:
        showRouteList();
        return TRUE;
    default:
        return CRightClickAbleView::OnCommand(wParam, lParam);
    }
}

void CMapView::showMapMenu()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    const bool guiding = navigating();
    // Stays false without a route list, with a total distance of zero or less, and in show-map
    // mode (purpose 1).
    bool hasRoute = false;
    // The destination entry 9 goes on to: the first open one while
    // browsing (not when the route starts there), the one after the next
    // while guiding.
    zeb::IntfPtr<ITarget> target;
    if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager()) {
        hasRoute = list->getTotalDistance() > 0 && doc->m_mapPurpose != 1;
        if (!guiding) {
            // Index 0 leaves the target null, so the menu gets no destination to go on to.
            if (list->getFirstUnreachedIndex() != 0)
                list->getFirstUnreached(target);
        } else if (list->getRemainingCount() > 0) {
            list->getTargetAfterFirstUnreached(target);
        }
    }

    int choice = 0;
    {
        // The popup lives in this inner block, so it is gone before the chosen command opens a
        // popup of its own or switches the view. The chosen entry comes from the popup, so its id
        // is copied out before the block ends.
        CMapPopup popup(this);
        popup.fillList(guiding, target, hasRoute, m_roadBlockActive);
        popup.setSelection(0);
        // Day, night and sound act inside the popup and end it with Cancel.
        if (popup.DoModal() != IDOK)
            return;
        const ListEntry* chosen = popup.getResult();
        if (!chosen)
            return;
        choice = chosen->id;
    }
    // The menu is done with the target, so its reference is dropped before a command runs that may
    // change the route list.
    target = zeb::IntfPtr<ITarget>();

    switch (choice) {
    case 1:
    case 4:
        // A block in force is lifted before guidance is stopped. Called with 6 and false,
        // blockRoadAhead asks for no distance, shows no progress and passes 0 metres and a
        // recalculation flag of 0 to the routing object.
        if (m_roadBlockActive)
            blockRoadAhead(6, false);
        stopOrLeave();
        break;
    case 2:
        showRouteList();
        break;
    case 3:
        if (CMainFrame* frame = mapFrame())
            frame->switchToPreferencesView(true);
        break;
    case 5:
    case 6:
    case 7:
        // The menu's entry numbers are the choice numbers of blockRoadAhead, so they are passed on
        // unchanged; renumbering one side means renumbering the other.
        blockRoadAhead(choice, true);
        break;
    case 8:
        newDestination();
        break;
    case 9:
        goToNextDestination();
        break;
    case 10:
        openRouteOptions();
        break;
    case 11:
        startDriveSimulation();
        break;
    default:
        break;
    }
}

void CMapView::stopOrLeave()
{
    CTrekkoDoc* doc = GetDocument();
    if (doc && doc->m_mapPurpose == 1) {
        // The base class is called directly, as the view's own onBack does for purpose 1. For
        // other purposes that onBack opens the map menu, whose entries 1 and 4 lead back to this
        // method.
        CRightClickAbleView::onBack();
        return;
    }
    zeb::IntfPtr<IRouting> routing;
    if (m_navLib)
        m_navLib->getRouting(routing, false);
    if (routing && routing->isNavigating()) {
        DebugTrace(u"stopNavigation...\n");
        routing->stopGuidance();
        DebugTrace(u"... stopNavigation complete\n");
        routing = zeb::IntfPtr<IRouting>();
        if (m_mapControl)
            m_mapControl->ClearRoute();
        // Every point drops its leg and is open again; holders elsewhere
        // share the points and see it too.
        if (zeb::IntfPtr<IRouteManager> list = doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>()) {
            const std::int32_t count = list->getCount();
            for (std::int32_t i = 0; i < count; ++i)
                if (zeb::IntfPtr<ITarget> point = list->getTarget(i))
                    point->resetRoute();
            // The destinations themselves stay in the list; what goes is the calculated legs and
            // the record of which points were reached.
            list->clearReached();
        }
        onMainMenu();
        return;
    }
    if (CMainFrame* frame = mapFrame())
        frame->switchBack();
}

void CMapView::openRouteOptions()
{
    CTrekkoDoc* doc = GetDocument();
    if (doc) {
        // The old context has to be saved before the next line overwrites it.
        doc->m_prevOptionsContext = doc->m_optionsContext;
        doc->m_optionsContext = 2;
    }
    if (CMainFrame* frame = mapFrame())
        frame->switchToRouteOptionsView(false);
}

void CMapView::newDestination()
{
    CTrekkoDoc* doc = GetDocument();
    if (doc) {
        zeb::IntfPtr<ITarget> target;
        // A fresh target becomes the current one, so the target screen does not start from the
        // previous choice. Without the core the pointer stays null and is handed on as null.
        // Target and purpose are both set before the switch, ready for the screen that opens.
        if (m_navLib)
            m_navLib->TargetFactory(target);
        doc->setCurrentTarget(target);
        doc->m_targetPurpose = 3;
    }
    if (CMainFrame* frame = mapFrame())
        frame->switchToTargetView(true);
}

void CMapView::showRouteList()
{
    std::vector<RouteDescriptionRecord> records;
    {
        // The routing reference and the wait cursor both end with this block, before the popup
        // waits for the user. The description is made for the list the map control shows, which
        // need not be the document's list.
        zeb::IntfPtr<IRouting> routing;
        if (m_navLib)
            m_navLib->getRouting(routing, false);
        CWinApp* app = AfxGetApp();
        if (app)
            app->BeginWaitCursor();
        if (routing && m_mapControl) {
            zeb::IntfPtr<IRouteManager> shown;
            m_mapControl->getRouteList(shown);
            routing->getRouteDescription(shown, records);
        }
        if (app)
            app->EndWaitCursor();
    }
    // Reached without a routing object, without a map control or with a route that has no
    // sections; no empty popup is opened.
    if (records.empty())
        return;

    CRouteSectionsPopup popup(this);
    std::int32_t previous = 0;
    for (const RouteDescriptionRecord& record : records) {
        // Each record holds the distance from the start; a section shows its
        // own length, or the running distance where that goes backwards.
        const auto length = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(record.distance) - static_cast<std::uint32_t>(previous));
        // Running distances of 300, 1200, 1000 and 1500 show as 300, 900, 1000 and 500: the third
        // difference is -200, so the running distance stands in, and the fourth is taken from 1000
        // again. The subtraction is done unsigned because a signed overflow would be undefined.
        const std::u16string distance = formatDistanceLong(length < 0 ? record.distance : length);
        previous = record.distance;
        std::u16string line = platform::formatCheckedW(
            m_routeListFormat.c_str(), distance.c_str(), record.displayText.c_str());
        // The second line contains the finished first line, so it has to be built before the first
        // is moved into the entry. Both formats take two strings in this order, which translated
        // texts must keep.
        std::u16string detail = platform::formatCheckedW(
            m_routeListDetailFormat.c_str(), line.c_str(), record.firstText.c_str());
        popup.addEntry(new ListEntry(std::move(line), std::move(detail)));
    }
    popup.DoModal();
}

void CMapView::goToNextDestination()
{
    CTrekkoDoc* doc = GetDocument();
    // While browsing nothing is marked as reached, so the calculation heads for the first open
    // destination; while guiding, that one is passed first.
    if (doc && navigating())
        if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager())
            list->markFirstUnreachedReached();
    if (m_mapControl)
        m_mapControl->clearHighlights();
    if (doc)
        doc->m_optionsContext = 1;
    StartRouteCalculation(true);
}

void CMapView::blockRoadAhead(int choice, bool withProgress)
{
    std::int32_t distance = 0;
    UINT caption = 0;
    // Choices 5 and 7 ask for a distance, while 6 keeps the 0 set above. Cancelling the popup
    // returns before the block flag, the window or the routing object is touched, so a block in
    // force stays as it was.
    if (choice == 5 || choice == 7) {
        CSimplePopup popup(this, IDD_PROGRESS_POPUP);
        for (const std::int32_t metres : kRoadBlockDistances) {
            std::u16string text;
            formatDistanceShort(text, metres);
            auto* entry = new ListEntry(std::move(text));
            // The entry's id carries the metres, so the distance is read back from it and not from
            // the text, which is formatted for display.
            entry->id = metres;
            popup.addEntry(entry);
        }
        if (popup.DoModal() != IDOK)
            return;
        const ListEntry* chosen = popup.getResult();
        distance = chosen ? chosen->id : 0;
        m_roadBlockActive = true;
        caption = IDS_ROAD_BLOCK_SET;
    } else if (choice == 6) {
        m_roadBlockActive = false;
        caption = IDS_ROAD_BLOCK_LIFT;
    } else {
        return;
    }

    // The view takes no input and the map stands still while the core works.
    EnableWindow(FALSE);
    // There is no return between here and the end of the method. An early exit added in between
    // would leave the view disabled and the map's pointer suspended.
    if (m_mapControl)
        m_mapControl->suspendPointer();
    std::unique_ptr<CSimpleProgressDlg> progress;
    if (withProgress) {
        progress = std::make_unique<CSimpleProgressDlg>(caption, nullptr, IDD_PROGRESS_POPUP);
        progress->Create(IDD_PROGRESS_POPUP, this);
        progress->ShowWindow(SW_SHOW);
        progress->UpdateWindow();
    }
    std::vector<BlockedElement> blocked;
    {
        zeb::IntfPtr<IRouting> routing;
        if (m_navLib)
            m_navLib->getRouting(routing, false);
        if (routing) {
            // Changing a block takes two calls: the old one is lifted with distance 0 and
            // recalculation flag 0, then the new one is set. For 2000 metres with progress that is
            // driveOver(0, ..., 0) and then driveOver(2000, ..., 1), so a new route is asked for
            // once. The elements returned by the first call are dropped.
            if (choice == 7) {
                std::vector<BlockedElement> lifted;
                routing->driveOver(0, progress.get(), 0, lifted);
            }
            routing->driveOver(distance, progress.get(), withProgress ? 1 : 0, blocked);
        }
    }
    // Without a routing object the vector is still empty, and the map is given an empty path.
    if (m_mapControl)
        m_mapControl->setElementPath(blocked);
    if (progress) {
        progress->ShowWindow(SW_HIDE);
        progress->DestroyWindow();
        progress.reset();
    }
    if (m_mapControl)
        m_mapControl->resumePointer();
    EnableWindow(TRUE);
}

void CMapView::startDriveSimulation()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->m_optionsContext = 0;
    if (m_mapControl)
        m_mapControl->clearHighlights();
    zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
    // Fetched once and captured by value below, so the same window is disabled and enabled again.
    // It is null without a map control, and then just the view is switched.
    const HWND mapWindow = m_mapControl ? m_mapControl->getWindow() : nullptr;
    if (m_mapControl)
        m_mapControl->suspendPointer();
    // No tap or key reaches the view or the map while the drive starts.
    auto enableWindows = [this, mapWindow](BOOL enable) {
        EnableWindow(enable);
        if (mapWindow)
            ::EnableWindow(mapWindow, enable);
    };
    enableWindows(FALSE);

    const std::int32_t limit = isImperial() ? kSimulationLimitImperial : kSimulationLimit;
    const std::int32_t total = list ? list->getTotalDistance() : -1;
    // A route of exactly 100000 metres is still accepted and one of 100001 is refused; in imperial
    // units the last accepted length is 96560. Without a route list the total is -1, which passes
    // here and leaves the decision to startSimulation.
    if (total > limit) {
        std::u16string limitText;
        formatDistanceShort(limitText, limit);
        const std::u16string format = loadLanguageString(IDS_SIMULATION_TOO_LONG, 256);
        CMsgBoxMin box(
            this, platform::formatCheckedW(format.c_str(), limitText.c_str()), std::u16string(), 0);
        box.DoModal();
    } else {
        CProgressDlg progress(nullptr, IDD_PROGRESS_POPUP);
        progress.Create(IDD_PROGRESS_POPUP, this);
        progress.ShowWindow(SW_SHOW);
        progress.UpdateWindow();
        zeb::IntfPtr<IRouting> routing;
        if (m_navLib)
            m_navLib->getRouting(routing, false);
        // Raised before the start because the position handler runs on another thread and may get
        // the first fix before startSimulation returns. Raised afterwards, the flag could miss
        // that fix and keep the guidance panels waiting.
        m_awaitingDriveFix = true;
        if (!routing || !routing->startSimulation(list, limit, &progress)) {
            // No drive has started, so no first fix of it will come to clear the flag; it is taken
            // back here.
            m_awaitingDriveFix = false;
            // The general text also covers a missing routing object; the two more exact reasons
            // need the object to ask.
            UINT why = IDS_SIMULATION_REFUSED;
            if (routing && routing->simulationRefusal() == IRouting::SimulationRefusal::FileNotWritten)
                why = IDS_SIMULATION_NOT_WRITTEN;
            else if (routing && routing->simulationRefusal() == IRouting::SimulationRefusal::NoPosition)
                why = IDS_SIMULATION_NO_POSITION;
            CMsgBoxMin box(this, why, 0);
            box.DoModal();
        } else {
            if (m_mapControl) {
                m_mapControl->setNavigationMode(1);
                m_mapControl->setRouteList(list);
            }
            // Ends show-map mode, so that Back opens the map menu during the drive and does not
            // leave the view.
            doc->m_mapPurpose = 0;
        }
        // Input is given back while the progress popup is still up. The same call after the branch
        // changes nothing on this path, but it is the one that enables the windows again when the
        // route was too long.
        enableWindows(TRUE);
        progress.ShowWindow(SW_HIDE);
        progress.DestroyWindow();
    }
    enableWindows(TRUE);
    if (m_mapControl)
        m_mapControl->resumePointer();
}

// ---------------------------------------------------------------------------
// Keys

void CMapView::scrollByHand(int direction)
{
    if (!m_mapControl)
        return;
    // The button can be asked for its state once its window exists. If the map was following the
    // position, that is switched off before the scroll, and the controls are decided anew so that
    // the button agrees.
    if (m_center.m_hWnd && m_center.GetCheck()) {
        m_mapControl->setFollowPosition(0);
        onControlsEnabled();
    }
    switch (direction) {
    case 0:
        m_mapControl->scrollUp();
        break;
    case 1:
        m_mapControl->scrollDown();
        break;
    case 2:
        m_mapControl->scrollLeft();
        break;
    default:
        m_mapControl->scrollRight();
        break;
    }
    // Done for each arrow key, whether or not the map was following the position.
    m_mapControl->setNavigationMode(0);
}

void CMapView::onKeyUp() { scrollByHand(0); }
void CMapView::onKeyDown() { scrollByHand(1); }
void CMapView::onKeyLeft() { scrollByHand(2); }
void CMapView::onKeyRight() { scrollByHand(3); }
void CMapView::onKeyReturn() { showMapMenu(); }

void CMapView::onKeyZoomIn()
{
    // The zoom key ends the automatic mode before it zooms. The zoom buttons call zoomIn and
    // zoomOut straight from OnCommand and leave the mode alone.
    if (m_mapControl)
        m_mapControl->setNavigationMode(0);
    zoomIn();
}

void CMapView::onKeyZoomOut()
{
    if (m_mapControl)
        m_mapControl->setNavigationMode(0);
    zoomOut();
}

void CMapView::onKeyInfo()
{
    // The key does nothing without guidance. The info button has no such test: there
    // showFullRouteInfo leaves the panels alone but still asks for the advices again.
    if (navigating())
        showFullRouteInfo();
}

void CMapView::onBack()
{
    CTrekkoDoc* doc = GetDocument();
    if (doc && doc->m_mapPurpose == 1)
        CRightClickAbleView::onBack();
    else
        showMapMenu();
}

void CMapView::bringFrameToFront()
{
    m_redrawFlags = static_cast<std::uint8_t>(m_redrawFlags & kRedrawWin);
    CRightClickAbleView::bringFrameToFront();
}

void CMapView::onFrameCancel()
{
    zeb::IntfPtr<IRouting> routing;
    if (m_navLib)
        m_navLib->getRouting(routing, false);
    // Guidance stops and the highlights go, but unlike stopOrLeave this keeps the calculated legs
    // and the reached marks of the route list.
    if (routing && routing->isNavigating()) {
        routing->stopGuidance();
        if (m_mapControl)
            m_mapControl->clearHighlights();
    }
    CRightClickAbleView::onFrameCancel();
}

// ---------------------------------------------------------------------------
// Zoom

std::uint16_t CMapView::levelFor(double scale, ZoomDirection direction) const
{
    const auto& scales = CZoomBarWidget::kScales;
    // The configured count may be larger than the table, so the smaller of the two bounds the
    // index. A count of 0 gives level 0.
    const int n = std::min<int>(m_zoomLevelCount, static_cast<int>(scales.size()));
    if (n <= 0)
        return 0;
    // The search runs from the last, finest level towards 0 and stops at the first scale not
    // smaller than the given one. If the scales were 8, 4, 2 and 1, a scale of 4 would stop at
    // level 1, from where In gives 2 and Out gives 0. A scale beyond the coarsest ends at level 0.
    int i = n - 1;
    while (i > 0 && scales[static_cast<std::size_t>(i)] < scale)
        --i;
    if (direction == ZoomDirection::In && i < n - 1)
        return static_cast<std::uint16_t>(i + 1);
    if (direction == ZoomDirection::Out && i > 0)
        return static_cast<std::uint16_t>(i - 1);
    // At the finest level there is no entry i + 1 to compare with, so this return has to come
    // before the two reads below. It also answers In when the map is already at the last level.
    if (i == n - 1)
        return static_cast<std::uint16_t>(i);
    const double below = scales[static_cast<std::size_t>(i + 1)];
    const double above = scales[static_cast<std::size_t>(i)];
    // With neighbouring scales 4 and 2, a scale of 2.5 is 0.5 from the finer and 1.5 from the
    // coarser, so the finer level wins. A scale of 3 is equally far from both and gets the coarser
    // one.
    return static_cast<std::uint16_t>(scale - below < above - scale ? i + 1 : i);
}

void CMapView::zoomIn()
{
    if (!m_mapControl)
        return;
    // The level is worked out from the map's present scale and not from the stored level, because
    // the map can stand at a scale between two levels.
    m_zoomLevel = levelFor(m_mapControl->getScale(), ZoomDirection::In);
    m_zoomBar.setLevel(static_cast<std::int16_t>(m_zoomLevel), true);
}

void CMapView::zoomOut()
{
    if (!m_mapControl)
        return;
    m_zoomLevel = levelFor(m_mapControl->getScale(), ZoomDirection::Out);
    m_zoomBar.setLevel(static_cast<std::int16_t>(m_zoomLevel), true);
}

// ---------------------------------------------------------------------------
// The full route display and the timers

void CMapView::showFullRouteInfo()
{
    m_redrawFlags = static_cast<std::uint8_t>(m_redrawFlags & kRedrawInfo);
    zeb::IntfPtr<IRouting> routing;
    if (m_navLib)
        m_navLib->getRouting(routing, false);
    if (!routing)
        return;
    // A second press within the five seconds does not restart the timer, so the time counts from
    // the first one; the advices below are requested on each press. If the timer cannot be set the
    // flag stays false, and the next press tries again.
    if (routing->isNavigating() && !m_infoTimerRunning) {
        m_infoTimerRunning = ::SetTimer(m_hWnd, kInfoTimerId, kInfoTimerMs, nullptr) != 0;
        showEveryItem(m_nextInfo);
        showEveryItem(m_routeInfo);
        // More items change the height of the panels, so they are stacked anew before the controls
        // are decided.
        stackRoutePanels();
        onControlsEnabled();
    }
    // Running speech is cut off first, so that the repeated advice does not come on top of it.
    routing->stopSpeaker();
    routing->requestAdvices();
}

void CMapView::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kInfoTimerId:
        ::KillTimer(m_hWnd, kInfoTimerId);
        // A Windows timer repeats until it is killed, so it is stopped first and serves as a
        // single shot. Then the items chosen in the settings replace the full set, with the same
        // stacking and control update as when the display was opened.
        m_infoTimerRunning = false;
        applyRouteInfoItems();
        stackRoutePanels();
        onControlsEnabled();
        break;
    // Comes ten seconds after a press that was followed by neither a drag nor a release, both of
    // which kill this timer. Without it a lost release would leave the map's pointer suspended.
    case kReleaseTimerId:
        ::KillTimer(m_hWnd, kReleaseTimerId);
        if (m_mapControl)
            m_mapControl->resumePointer();
        break;
    default:
        CRightClickAbleView::OnTimer(id);
        break;
    }
}

// ---------------------------------------------------------------------------
// Touches on the map

void CMapView::onMapPress(MapMouseMessage& message)
{
    if (!m_mapControl)
        return;
    const POINT point = mapPointOf(message.lParam);
    m_pressPoint = point;
    // False from the start of a drag until the release. The press that onMapMove sends to the map
    // window may arrive here again; it then skips this block, is not marked as handled by it, and
    // the map window can begin its drag.
    if (m_holdEnabled) {
        // Created at the first press that needs it, as a child of the map window, and kept for
        // later presses.
        if (!isHoldIndicatorCreated())
            createHoldIndicator(CWnd::FromHandle(m_mapControl->getWindow()));
        m_mapControl->suspendPointer();
        ::SetTimer(m_hWnd, kReleaseTimerId, kReleaseTimerMs, nullptr);
        holdPress(static_cast<UINT>(message.wParam), point.x, point.y);
        message.handled = 1;
        m_holdPending = true;
    }
    // The map is never dragged in perspective.
    if (m_mapControl->isPerspective())
        message.handled = 1;
}

void CMapView::onMapMove(MapMouseMessage& message)
{
    if (!m_holdEnabled || !m_holdPending || !m_mapControl)
        return;
    // Only the first move after a press decides.
    m_holdPending = false;
    const POINT point = mapPointOf(message.lParam);
    const int dx = point.x - m_pressPoint.x;
    const int dy = point.y - m_pressPoint.y;
    // The tolerance is five pixels each way, bounds included. After a press at (100, 100) a first
    // move to (105, 95) still counts as a tap or hold, while (106, 100) starts a drag. After a
    // small first move the later ones are ignored until the next press.
    if (dx >= -5 && dx <= 5 && dy >= -5 && dy <= 5)
        return;
    // A drag: the map window starts its own from where the stylus went down.
    m_holdEnabled = false;
    // The hold is switched off, the pointer resumed and the timer killed before the press is sent
    // below. SendMessage returns after the map window has dealt with it, so these states must
    // already be right. The press carries the original point, so the drag includes the distance
    // moved so far.
    m_mapControl->resumePointer();
    ::KillTimer(m_hWnd, kReleaseTimerId);
    holdMove(static_cast<UINT>(message.wParam), point.x, point.y);
    message.handled = 1;
    ::SendMessageW(m_mapControl->getWindow(), WM_LBUTTONDOWN, message.wParam, packedPoint(m_pressPoint));
}

void CMapView::onMapRelease(MapMouseMessage& message)
{
    if (!m_mapControl)
        return;
    const POINT point = mapPointOf(message.lParam);
    CTrekkoDoc* doc = GetDocument();
    // A drag has cleared the hold flag, so its release is not reported as a click. The module gets
    // the place in millionths of a degree: 13.5 becomes 13500000.
    if (m_holdEnabled && doc && doc->extModule().bound) {
        const FloatPoint place = m_mapControl->screenToGeo(point);
        if (ExtModule::NotifyClickFn click = doc->extModule().notifyClick)
            click(mapMicroDegrees(place.x), mapMicroDegrees(place.y));
    }
    m_mapControl->resumePointer();
    ::KillTimer(m_hWnd, kReleaseTimerId);
    holdRelease(static_cast<UINT>(message.wParam), point.x, point.y);
    // Makes the next press a possible tap or hold again; without this the first drag would switch
    // the hold off for good.
    m_holdEnabled = true;
    m_holdPending = false;
}

void CMapView::onGpsDialogOpening()
{
    // Has its counterpart in onGpsDialogClosed, which must follow for the map to take the pointer
    // again.
    if (m_mapControl)
        m_mapControl->suspendPointer();
}

void CMapView::onGpsDialogClosed()
{
    if (m_mapControl)
        m_mapControl->resumePointer();
}

// ---------------------------------------------------------------------------
// The hold and the actions for a place

void CMapView::onHoldCompleted(POINT point)
{
    zeb::IntfPtr<ITarget> target;
    if (m_mapControl) {
        CWinApp* app = AfxGetApp();
        if (app)
            app->BeginWaitCursor();
        m_mapControl->targetAtScreenPoint(target, point);
        if (app)
            app->EndWaitCursor();
    }
    // The wait cursor has ended by now, so neither the action popup nor the message box opens
    // under it.
    if (target) {
        runMapContext(target);
        return;
    }
    CMsgBoxMin box(this, IDS_NO_PLACE_THERE, 0);
    box.DoModal();
}

void CMapView::calculateAndGuide()
{
    CTrekkoDoc* doc = GetDocument();
    if (doc)
        doc->m_optionsContext = 1;
    int status = StartRouteCalculation(false);
    // Only status 8 leads on: the first call must return it before the second is made, and the
    // second must return it too for guidance to be left running. Whatever else either call returns
    // ends in stopGuidance below.
    if (status == 8)
        status = StartRouteCalculation(true);
    if (status == 8)
        return;
    zeb::IntfPtr<IRouting> routing;
    if (m_navLib)
        m_navLib->getRouting(routing, false);
    if (routing)
        routing->stopGuidance();
}

void CMapView::runMapContext(const zeb::IntfPtr<ITarget>& target)
{
    CTrekkoDoc* doc = GetDocument();
    if (!m_contextDialog || !doc || !target)
        return;
    m_contextDialog->setPosition(target);
    if (m_contextDialog->DoModal() != IDOK)
        return;
    // The dialog is a member used for each place, so its action is read right after it closes with
    // OK; a cancelled dialog has returned above and changed nothing in the route.
    const int action = m_contextDialog->getAction();
    zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
    switch (action) {
    case 1:
        doc->storeTarget(target);
        break;
    case 2:
        doc->addRecentTarget(target);
        if (!list)
            break;
        // While guiding, the place goes to the end of the list and the route is calculated at
        // once. While browsing the list changes and the drawn route, which no longer fits it, is
        // cleared without a new calculation.
        if (navigating()) {
            list->appendTarget(target);
            calculateAndGuide();
        } else {
            // The place goes directly behind the first open destination: index 1 gives position 2.
            // An index of -1 gives position 0. If the insertion is refused with -1, the place is
            // appended.
            const std::int32_t next = list->getFirstUnreachedIndex() + 1;
            if (list->insertTarget(target, next) == -1)
                list->appendTarget(target);
            list->setReachedBefore(next);
            if (m_mapControl)
                m_mapControl->ClearRoute();
            Invalidate();
        }
        break;
    case 3: {
        if (!list)
            break;
        // Here the place takes the position of the first open destination and so comes before it:
        // at index 2 the new one becomes 2 and the old one moves to 3. A negative index is raised
        // to 0, the front of the list.
        const std::int32_t next = std::max(list->getFirstUnreachedIndex(), 0);
        list->insertTarget(target, next);
        list->setReachedBefore(next);
        doc->addRecentTarget(target);
        if (navigating()) {
            calculateAndGuide();
        } else {
            if (m_mapControl)
                m_mapControl->ClearRoute();
            Invalidate();
        }
        break;
    }
    case 4:
        doc->m_optionsContext = 0;
        if (m_mapControl)
            m_mapControl->clearHighlights();
        // The list is emptied before the place is added, so it becomes the single destination of
        // the new route.
        if (list) {
            list->clear();
            list->appendTarget(target);
        }
        doc->setCurrentTarget(target);
        doc->addRecentTarget(target);
        StartRouteCalculation(true);
        break;
    case 5:
        // Both values are set before the switch, so that the search screen finds the place and the
        // purpose when it opens.
        doc->setCurrentTarget(target);
        doc->m_targetPurpose = 4;
        if (CMainFrame* frame = mapFrame())
            frame->switchToPOINearestView(true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Intermediate destinations and the private messages

void CMapView::onDestinationReached()
{
    // With the setting off nothing is posted. Posting returns at once, so the routing thread does
    // not wait for the calculation that WM_MAP_GO_ON starts on the user-interface thread.
    if (m_driveOver && m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_GO_ON, 0, 0);
}

bool CMapView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_MAP_HOLD_COMPLETED:
        onHoldCompleted(mapPointOf(lParam));
        break;
    case WM_MAP_GO_ON:
        StartRouteCalculation(true);
        break;
    case WM_MAP_GUIDANCE_STATE:
        placeStreets(wParam != 0);
        break;
    case WM_MAP_SCHEMATIC:
        showSchematic(wParam != 0);
        break;
    // Unlike WM_MAP_SCHEMATIC, this message is not read for a flag: the drawer is asked at this
    // moment whether the second picture is valid. Without a drawer the answer is no.
    case WM_MAP_PICTURE_CHANGED: {
        zeb::IntfPtr<ISchematicViewDrawer> drawer;
        if (m_navLib)
            m_navLib->getSchematicViewDrawer(drawer, false);
        showSchematic(drawer && drawer->isSecondaryValid());
        break;
    }
    // Both messages have the controls decided anew on the user-interface thread, since the
    // position handler runs on another one.
    case WM_MAP_POSITION_ENDED:
    case WM_MAP_DRIVE_FIX:
        onControlsEnabled();
        break;
    default:
        return CRightClickAbleView::OnMessage(message, wParam, lParam, result);
    }
    // Reached by the messages handled above; all others have returned with the base class's own
    // result.
    result = 0;
    return true;
}
