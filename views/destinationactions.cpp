/*
 * Carries out what the user can do with a finished destination: see it on the map, store it, or
 * navigate to it. Each action first passes through checkComplete, which shows the incomplete
 * message and ends the action when the owner's predicate says no. startNavigation then branches on
 * the target purpose held in the document, so that value has to be set before the action runs. The
 * document supplies the route and the recent targets, the frame changes the screen, and the owner
 * view calculates the route.
 */
#include "views/destinationactions.h"

#include "app/mainframe.h"
#include "app/trekkodoc.h"
#include "controls/msgboxmin.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "navlib/navrecords.h"
#include "views/baseview.h"
#include "views/resource.h"

#include <utility>

namespace {

CMainFrame* actionsFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

} // namespace

DestinationActions::DestinationActions(CBaseView& view, Options options)
    : m_view(view)
    , m_options(std::move(options))
{
}

void DestinationActions::showIncompleteMessage()
{
    CMsgBoxMin box(&m_view, IDS_TARGET_INCOMPLETE, 0);
    box.DoModal();
}

bool DestinationActions::checkComplete()
{
    if (!m_options.complete || m_options.complete())
        return true;
    showIncompleteMessage();
    return false;
}

void DestinationActions::showInMap(const zeb::IntfPtr<ITarget>& target)
{
    if (!checkComplete())
        return;
    CTrekkoDoc* doc = m_view.GetDocument();
    if (!doc || !doc->navLib())
        return;
    // Chosen after the early returns, so a wait cursor begun here is matched by the end call
    // below; null leaves both out.
    CWinApp* app = m_options.showMapWaitCursor ? AfxGetApp() : nullptr;
    if (app)
        app->BeginWaitCursor();
    zeb::IntfPtr<IMapControl> mapControl;
    doc->navLib()->getMapControl(mapControl, true);
    if (mapControl)
        mapControl->setRouteList(doc->getRouteManager());
    // Set before the switch, so whatever the switch runs already finds this purpose in the
    // document.
    doc->m_mapPurpose = m_options.showMapPurpose;
    if (CMainFrame* frame = actionsFrame())
        frame->switchToMapView(false);
    if (mapControl)
        mapControl->showTarget(target, 6);
    if (app)
        app->EndWaitCursor();
}

void DestinationActions::save(const zeb::IntfPtr<ITarget>& target)
{
    if (!checkComplete())
        return;
    if (CTrekkoDoc* doc = m_view.GetDocument())
        static_cast<void>(doc->storeTarget(target));
}

void DestinationActions::startNavigation(const zeb::IntfPtr<ITarget>& target)
{
    if (!checkComplete())
        return;
    CTrekkoDoc* doc = m_view.GetDocument();
    CMainFrame* frame = actionsFrame();
    if (!doc || !frame)
        return;
    // Runs before the purpose is read, so a purpose changed by this hook decides the branch below.
    if (m_options.beforeStart)
        m_options.beforeStart();
    switch (doc->m_targetPurpose) {
    case 0:
        if (m_options.recentTargetBeforeOptions)
            static_cast<void>(doc->addRecentTarget(target));
        doc->m_optionsContext = 0;
        frame->switchToRouteOptionsView(true);
        break;
    case 1: {
        // Behind the first open point; with none open the target goes first
        // and every point is open again.
        const zeb::IntfPtr<IRouteManager> route = doc->getRouteManager();
        if (route) {
            const std::int32_t first = route->getFirstUnreachedIndex();
            // With the first open point at index 2, the target is offered index 3 and
            // setReachedBefore gets 3. A negative result counts as not inserted, and the target is
            // appended instead.
            if (route->insertTarget(target, first + 1) < 0)
                route->appendTarget(target);
            route->setReachedBefore(first + 1);
        }
        static_cast<void>(doc->addRecentTarget(target));
        frame->switchToRouteManagerView(true);
        break;
    }
    case 2:
        frame->switchToPreferencesView(true);
        break;
    case 3: {
        static_cast<void>(doc->addRecentTarget(target));
        const zeb::IntfPtr<IRouteManager> route = doc->getRouteManager();
        if (route) {
            // An index of 2 puts the target at 2, ahead of the point that was open first; a
            // negative one becomes 0.
            std::int32_t first = route->getFirstUnreachedIndex();
            if (first < 0)
                first = 0;
            route->insertTarget(target, first);
            route->setReachedBefore(first);
        }
        doc->m_optionsContext = 1;
        // The first call only calculates; the second starts guidance, and only on a found route.
        // The status is that of the last call made, so a failure of either one leads to
        // stopGuidance.
        int status = m_view.StartRouteCalculation(false);
        if (status == kRouteFound)
            status = m_view.StartRouteCalculation(true);
        if (status != kRouteFound && doc->navLib()) {
            zeb::IntfPtr<IRouting> routing;
            doc->navLib()->getRouting(routing, true);
            if (routing)
                routing->stopGuidance();
        }
        break;
    }
    case 4:
        if (m_options.purposeFour)
            m_options.purposeFour();
        break;
    default:
        break;
    }
}
