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
#include "controls/mapcontextdlg.h"
#include "controls/msgboxmin.h"
#include "foundation/critsec.h"
#include "foundation/debugtrace.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"

#include <algorithm>

namespace {

CMainFrame* mapFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// A point of the map window from a mouse message: two signed 16-bit values.
POINT mapPointOf(LPARAM lParam)
{
    return { static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam)) };
}

LPARAM packedPoint(const POINT& point)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

void showEveryItem(CTimeDistanceWidget& panel)
{
    ScopedLockGuard guard(panel.lock());
    panel.showClock = true;
    panel.showDistance = true;
    panel.showDuration = true;
}

} // namespace

// ---------------------------------------------------------------------------
// Buttons and menu commands

BOOL CMapView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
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

void CMapView::showMapMenu() { DebugTrace(u"MapView: map menu\n"); }
void CMapView::stopOrLeave() { DebugTrace(u"MapView: stop or leave\n"); }
void CMapView::openRouteOptions() { DebugTrace(u"MapView: route options\n"); }
void CMapView::newDestination() { DebugTrace(u"MapView: new destination\n"); }
void CMapView::showRouteList() { DebugTrace(u"MapView: route list\n"); }

// ---------------------------------------------------------------------------
// Keys

void CMapView::scrollByHand(int direction)
{
    if (!m_mapControl)
        return;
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
    m_mapControl->setNavigationMode(0);
}

void CMapView::onKeyUp() { scrollByHand(0); }
void CMapView::onKeyDown() { scrollByHand(1); }
void CMapView::onKeyLeft() { scrollByHand(2); }
void CMapView::onKeyRight() { scrollByHand(3); }
void CMapView::onKeyReturn() { showMapMenu(); }

void CMapView::onKeyZoomIn()
{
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
    const int n = std::min<int>(m_zoomLevelCount, static_cast<int>(scales.size()));
    if (n <= 0)
        return 0;
    int i = n - 1;
    while (i > 0 && scales[static_cast<std::size_t>(i)] < scale)
        --i;
    if (direction == ZoomDirection::In && i < n - 1)
        return static_cast<std::uint16_t>(i + 1);
    if (direction == ZoomDirection::Out && i > 0)
        return static_cast<std::uint16_t>(i - 1);
    if (i == n - 1)
        return static_cast<std::uint16_t>(i);
    const double below = scales[static_cast<std::size_t>(i + 1)];
    const double above = scales[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(scale - below < above - scale ? i + 1 : i);
}

void CMapView::zoomIn()
{
    if (!m_mapControl)
        return;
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
    if (routing->isNavigating() && !m_infoTimerRunning) {
        m_infoTimerRunning = ::SetTimer(m_hWnd, kInfoTimerId, kInfoTimerMs, nullptr) != 0;
        showEveryItem(m_nextInfo);
        showEveryItem(m_routeInfo);
        stackRoutePanels();
        onControlsEnabled();
    }
    routing->stopSpeaker();
    routing->requestAdvices();
}

void CMapView::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kInfoTimerId:
        ::KillTimer(m_hWnd, kInfoTimerId);
        m_infoTimerRunning = false;
        applyRouteInfoItems();
        stackRoutePanels();
        onControlsEnabled();
        break;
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
    if (m_holdEnabled) {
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
    if (dx >= -5 && dx <= 5 && dy >= -5 && dy <= 5)
        return;
    // A drag: the map window starts its own from where the stylus went down.
    m_holdEnabled = false;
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
    if (m_holdEnabled && doc && doc->extModule().bound) {
        const FloatPoint place = m_mapControl->screenToGeo(point);
        if (ExtModule::NotifyClickFn click = doc->extModule().notifyClick)
            click(mapMicroDegrees(place.x), mapMicroDegrees(place.y));
    }
    m_mapControl->resumePointer();
    ::KillTimer(m_hWnd, kReleaseTimerId);
    holdRelease(static_cast<UINT>(message.wParam), point.x, point.y);
    m_holdEnabled = true;
    m_holdPending = false;
}

void CMapView::onGpsDialogOpening()
{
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
        if (navigating()) {
            list->appendTarget(target);
            calculateAndGuide();
        } else {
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
        if (list) {
            list->clear();
            list->appendTarget(target);
        }
        doc->setCurrentTarget(target);
        doc->addRecentTarget(target);
        StartRouteCalculation(true);
        break;
    case 5:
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
    default:
        return CRightClickAbleView::OnMessage(message, wParam, lParam, result);
    }
    result = 0;
    return true;
}
