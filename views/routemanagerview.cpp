/*
 * Drives the route screen: it turns button clicks into changes of the document's route manager and
 * shows the result in five summaries and a header line. Activation fetches the manager, then
 * refreshes summaries, header and button states. Commands change the route or the selection and
 * repeat the refreshes their change calls for. The selection is a zero-based index kept as a pair,
 * m_selected and m_lastOpen; a difference between the two tells refreshSummaries that the driver
 * moved it. The screen-switching commands first store a purpose or context number in the document,
 * then ask the main frame to switch.
 */
#include "views/routemanagerview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/skin.h"
#include "controls/targetpopup.h"
#include "controls/unittexts.h"
#include "controls/viewskin.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/routemanagerimpl.h"
#include "platform/files/fileapi.h"
#include "platform/mfc/afx.h"
#include "platform/text/wprintf.h"
#include "views/resource.h"

IMPLEMENT_DYNCREATE(CRouteManagerView, CBaseView)

namespace {

constexpr std::int32_t kRouteSecondsPerDay = 86400;
constexpr std::int32_t kRouteSecondsPerHour = 3600;
constexpr UINT kRouteSymbolFormat = DT_CENTER | DT_VCENTER;
constexpr UINT kRouteWordFormat = DT_WORDBREAK | DT_NOPREFIX;
constexpr int kRouteWordIndent = 18;
constexpr float kRouteCenterAlpha = 0.5f;
// Longest language text taken as a message or a message format.
constexpr int kRouteMessageChars = 256;

// Null when there is no main window or it is of another class, so each caller tests the result
// before switching views.
CMainFrame* routeFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// Runs the wrapped steps when the scope is left on any path.
template <class F> class RouteScopeExit {
public:
    // Holds its own copy of the steps. Whatever they capture by reference must outlive this
    // object; onLoadRoute captures its pointer by value.
    explicit RouteScopeExit(F f)
        : m_f(f)
    {
    }
    ~RouteScopeExit() { m_f(); }
    // Copying is ruled out because each copy would run the steps once more when it is destroyed.
    RouteScopeExit(const RouteScopeExit&) = delete;
    RouteScopeExit& operator=(const RouteScopeExit&) = delete;

private:
    F m_f;
};

} // namespace

// The folder path is kept without a trailing separator; onSaveRoute adds one when it builds a file
// path. The five summaries are left out of the control list, so the loops over m_controls pass
// them by and this class lays out, skins and paints them itself.
CRouteManagerView::CRouteManagerView()
    : CBaseView(IDD_ROUTEMANAGER_VIEW)
    , m_routesFolder(getConfigFolder() + u"Routes")
{
    m_layoutFile = getLayoutFolder() + kLayoutFileName;
    // The control list, in the order the skin and the enabling walk it.
    for (CLinkedButton* control : { &m_newTarget, &m_showMap, &m_loadRoute, &m_saveRoute, &m_calcRoute,
             &m_startNavi, &m_deleteTarget, &m_scrollUp, &m_scrollDown, &m_moveUp, &m_moveDown })
        addControl(control);
}

// The manager holder is declared first and would be destroyed last of this class's members;
// emptying it here lets go of the route before the labels and buttons are destroyed.
CRouteManagerView::~CRouteManagerView() { m_routeManager = zeb::IntfPtr<IRouteManager>(); }

// The result points into the member arrays, so it stays valid as long as the view does and must
// not be deleted.
CRouteSummaryButton* CRouteManagerView::summary(const std::u16string& key)
{
    for (CRouteSummaryButton& button : m_upperSummaries)
        if (button.key() == key)
            return &button;
    for (CRouteSummaryButton& button : m_lowerSummaries)
        if (button.key() == key)
            return &button;
    return nullptr;
}

// A missing manager counts as an empty route. The range checks in step and refreshSummaries and
// the enabling rules therefore need no separate test for it.
std::int32_t CRouteManagerView::routeCount() { return m_routeManager ? m_routeManager->getCount() : 0; }

// Creates the child windows with a common placeholder rectangle; OnInitialUpdate loads the layout
// for each of them afterwards. The ids here are the ones OnCommand switches on, so a new button
// needs an entry in both places. The two labels are not in the table: the header label is painted
// in OnDraw.
void CRouteManagerView::createControls()
{
    const RECT box { 0, 0, 40, 20 };
    const struct {
        CLinkedButton* button;
        UINT id;
    } buttons[] = {
        { &m_upperSummaries[0], IDC_RM_TOP2 },
        { &m_upperSummaries[1], IDC_RM_TOP1 },
        { &m_lowerSummaries[0], IDC_RM_CENTER },
        { &m_lowerSummaries[1], IDC_RM_BOTTOM1 },
        { &m_lowerSummaries[2], IDC_RM_BOTTOM2 },
        { &m_scrollUp, IDC_RM_SCROLLUP },
        { &m_scrollDown, IDC_RM_SCROLLDOWN },
        { &m_moveUp, IDC_RM_MOVEUP },
        { &m_moveDown, IDC_RM_MOVEDOWN },
        { &m_deleteTarget, IDC_RM_DELETETARGET },
        { &m_startNavi, IDC_RM_STARTNAVI },
        { &m_showMap, IDC_RM_SHOWMAP },
        { &m_saveRoute, IDC_RM_SAVEROUTE },
        { &m_newTarget, IDC_RM_NEWTARGET },
        { &m_loadRoute, IDC_RM_LOADROUTE },
        { &m_calcRoute, IDC_RM_CALCROUTE },
    };
    for (const auto& b : buttons)
        b.button->Create(u"", WS_CHILD | WS_VISIBLE, box, this, b.id);
}

// Styles the controls in passes, where later passes override earlier ones: first every listed
// control is set up as a symbol button, then the two word buttons get a text font and indent, and
// finally landscape turns the map button back into a symbol. Changing the order of the passes
// would leave buttons with the wrong font or format.
void CRouteManagerView::OnInitialUpdate()
{
    // The windows exist before the view base loads the texts into them.
    createControls();
    CBaseView::OnInitialUpdate();
    CSkin* skin = viewSkin();
    const bool landscape = landscapeFlag();
    const float alpha = skin ? skin->btnAlphaNormal : 1.0f;
    const HFONT symbols = skin ? skin->symbolsNormalFont() : HFONT();

    for (CSkinButtonWnd* control : m_controls) {
        control->loadLayout(m_layoutFile.c_str());
        control->applySkin(FALSE);
        control->setAlpha(alpha, FALSE);
        if (symbols)
            control->setFont(symbols);
        control->setTextIndent(0);
        control->setTextFormat(kRouteSymbolFormat);
        registerButton(dynamic_cast<CLinkedButton*>(control));
    }
    // Their captions are words.
    for (CLinkedButton* control : { &m_showMap, &m_startNavi }) {
        if (skin)
            control->setFont(skin->normalBoldFont());
        control->setTextIndent(kRouteWordIndent);
        control->setTextFormat(kRouteWordFormat);
    }
    const struct {
        CLinkedButton* button;
        const char16_t* glyph;
    } glyphs[] = { { &m_calcRoute, u"P" }, { &m_loadRoute, u"R" }, { &m_saveRoute, u"S" },
        { &m_deleteTarget, u"O" }, { &m_newTarget, u"e" }, { &m_moveUp, u"g" }, { &m_moveDown, u"f" },
        { &m_scrollUp, u"c" }, { &m_scrollDown, u"b" } };
    // Set after the base call, so these glyphs replace any caption given to the buttons while the
    // texts were loaded. The start button is absent from the table and keeps the words from
    // loadTexts.
    for (const auto& g : glyphs)
        g.button->SetWindowText(g.glyph);
    if (landscape) {
        m_showMap.SetWindowText(u"n");
        if (symbols)
            m_showMap.setFont(symbols);
        m_showMap.setTextIndent(0);
        m_showMap.setTextFormat(kRouteSymbolFormat);
    }

    for (CLayoutLabel* label : { &m_headerLabel, &m_spareLabel }) {
        label->loadLayout(m_layoutFile.c_str());
        if (skin) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->smallFont());
        }
    }
    m_spareLabel.setText(u"");
    m_headerLabel.setFrame(true);

    // The summaries need the same steps as the listed controls but start fully transparent. The
    // one detailed summary, "center", keeps its font in landscape while the four short ones get
    // the small bold one.
    const auto placeSummary = [&](CRouteSummaryButton& button) {
        button.loadLayout(m_layoutFile.c_str());
        button.applySkin(FALSE);
        button.setAlpha(0.0f, FALSE);
        button.setDrawFlags(false, TRUE);
        if (landscape && !button.detailed() && skin)
            button.setFont(skin->smallBoldFont());
    };
    for (CRouteSummaryButton& button : m_upperSummaries)
        placeSummary(button);
    for (CRouteSummaryButton& button : m_lowerSummaries)
        placeSummary(button);
    // Must follow the loop above, which sets the alpha of every summary to 0.
    m_lowerSummaries[0].setAlpha(kRouteCenterAlpha, FALSE);

    // Also the focus the activation that follows gives back.
    m_newTarget.SetFocus();
    m_savedFocus = m_newTarget.m_hWnd;
}

// Can run before the windows exist, hence the handle tests. The header is rebuilt at the end
// because its text is composed from the strings loaded here and would otherwise keep the previous
// language.
void CRouteManagerView::loadTexts(HMODULE library)
{
    const auto load = [library](UINT id) {
        WCHAR buffer[kRouteMessageChars] {};
        // LoadStringW gives 0 for a missing string, which becomes an empty text here, as does a
        // null library. A longer text is cut to 255 characters, since the terminator takes one of
        // the 256 places.
        const int length = library ? LoadStringW(library, id, buffer, kRouteMessageChars) : 0;
        return std::u16string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
    };
    m_routeText = load(IDS_ROUTE);
    m_timePrefix = load(IDS_ROUTE_TIME);
    m_notCalculatedText = load(IDS_CALC_NO_DETAILS);
    m_saveTitle = load(IDS_ROUTE_NAME_TITLE);
    // In landscape the map button keeps its map glyph.
    if (m_showMap.m_hWnd && !landscapeFlag())
        m_showMap.SetWindowText(load(IDS_SHOW_MAP).c_str());
    if (m_startNavi.m_hWnd)
        m_startNavi.SetWindowText(load(IDS_START_NAVIGATION).c_str());
    refreshHeader();
}

void CRouteManagerView::applySkin()
{
    CBaseView::applySkin();
    CSkin* skin = viewSkin();
    const bool landscape = landscapeFlag();
    // The summaries are not in the control list: the base leaves them, and
    // their transparency stays as it is.
    for (CRouteSummaryButton* button : { &m_upperSummaries[0], &m_upperSummaries[1], &m_lowerSummaries[0],
             &m_lowerSummaries[1], &m_lowerSummaries[2] }) {
        button->applySkin(TRUE);
        if (landscape && !button->detailed() && skin)
            button->setFont(skin->smallBoldFont());
    }
    if (!skin)
        return;
    // Gives every listed control the symbol font, the word buttons included; the lines after it
    // put the text fonts back, so they must stay below this loop.
    for (CSkinButtonWnd* control : m_controls)
        control->setFont(skin->symbolsNormalFont());
    m_showMap.setFont(landscape ? skin->symbolsNormalFont() : skin->normalFont());
    m_startNavi.setFont(skin->normalFont());
    m_spareLabel.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
    m_spareLabel.setFont(skin->normalFont());
    m_headerLabel.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
    m_headerLabel.setFont(skin->smallFont());
}

// The manager has to be fetched before the refreshes, which read the route through it. Without a
// document the previous holder stays in use. Leaving the screen changes nothing here, so the
// selection is still there on return.
void CRouteManagerView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    if (CTrekkoDoc* doc = GetDocument())
        m_routeManager = doc->getRouteManager();
    refreshSummaries();
    refreshHeader();
    onControlsEnabled();
}

// A calculation needs two points, the other route commands one. Loading depends on the folder
// instead: it is enabled when listRoutes succeeds, and the names themselves are discarded. The
// folder is therefore read on every call, which is why a route just saved can enable the load
// button.
void CRouteManagerView::onControlsEnabled()
{
    const std::int32_t count = routeCount();
    m_calcRoute.EnableWindow(count >= 2);
    for (CLinkedButton* control : { &m_saveRoute, &m_deleteTarget, &m_scrollUp, &m_scrollDown, &m_moveUp,
             &m_moveDown, &m_showMap, &m_startNavi })
        control->EnableWindow(count >= 1);
    std::vector<std::u16string> names;
    const bool haveFiles = m_routeManager && m_routeManager->listRoutes(m_routesFolder.c_str(), names);
    m_loadRoute.EnableWindow(haveFiles);
}

// Hands the summaries the background they draw over while the refresh flag is set. This class has
// to do it because they are not in m_controls.
void CRouteManagerView::paintOverlay(CDC* dc)
{
    if (m_refreshControlBackgrounds) {
        for (CRouteSummaryButton& button : m_upperSummaries)
            if (button.m_hWnd)
                button.setBackground(dc);
        for (CRouteSummaryButton& button : m_lowerSummaries)
            if (button.m_hWnd)
                button.setBackground(dc);
    }
    CBaseView::paintOverlay(dc);
}

// The label is painted after the base so that it lies on top of what the base has drawn. Its frame
// colour is read from the skin at each draw, which is why applySkin does not set it.
void CRouteManagerView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    if (!dc)
        return;
    if (CSkin* skin = viewSkin())
        m_headerLabel.setFrameColor(skin->btnColours[CSkin::kBtnBorderNormal]);
    m_headerLabel.paint(dc);
}

// During guidance the way back leads to the map instead of the place the base would go to. Without
// a library, a routing object or running guidance the base decides.
void CRouteManagerView::onBack()
{
    if (m_navLib) {
        zeb::IntfPtr<IRouting> routing;
        m_navLib->getRouting(routing, true);
        if (routing && routing->isNavigating()) {
            if (CTrekkoDoc* doc = GetDocument())
                doc->m_mapPurpose = 0;
            if (CMainFrame* frame = routeFrame())
                frame->switchToMapView(true);
            return;
        }
    }
    CBaseView::onBack();
}

// Clicks on a summary move the selection to the point it shows: "top1" is two before the centre,
// so it steps by -2. The scroll buttons take the focus back after their step. A click on the
// centre is consumed without effect, since that point is already selected.
BOOL CRouteManagerView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) != BN_CLICKED)
        return CBaseView::OnCommand(wParam, lParam);
    switch (LOWORD(wParam)) {
    case IDC_RM_NEWTARGET:
        onNewTarget();
        return TRUE;
    case IDC_RM_SHOWMAP:
        onShowMap();
        return TRUE;
    case IDC_RM_LOADROUTE:
        onLoadRoute();
        return TRUE;
    case IDC_RM_SAVEROUTE:
        onSaveRoute();
        return TRUE;
    case IDC_RM_CALCROUTE:
        onCalcRoute();
        return TRUE;
    case IDC_RM_STARTNAVI:
        onStartNavi();
        return TRUE;
    case IDC_RM_SCROLLUP:
        step(-1);
        m_scrollUp.SetFocus();
        return TRUE;
    case IDC_RM_SCROLLDOWN:
        step(1);
        m_scrollDown.SetFocus();
        return TRUE;
    case IDC_RM_TOP2:
        step(-1);
        return TRUE;
    case IDC_RM_TOP1:
        step(-2);
        return TRUE;
    case IDC_RM_BOTTOM1:
        step(1);
        return TRUE;
    case IDC_RM_BOTTOM2:
        step(2);
        return TRUE;
    case IDC_RM_CENTER:
        return TRUE;
    case IDC_RM_MOVEUP:
        onMoveUp();
        return TRUE;
    case IDC_RM_MOVEDOWN:
        onMoveDown();
        return TRUE;
    case IDC_RM_DELETETARGET:
        onDeleteTarget();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Commands

void CRouteManagerView::onNewTarget()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return;
    // The document receives a target object fresh from the factory, so the choice on the next
    // screen does not start from the one made before.
    zeb::IntfPtr<ITarget> target;
    m_navLib->TargetFactory(target);
    doc->setCurrentTarget(target);
    // The target chosen next is added to the route.
    doc->m_targetPurpose = 1;
    if (CMainFrame* frame = routeFrame())
        frame->switchToTargetView(true);
}

// The map is given the route before it is asked to show the whole of it. The switch to the map
// view takes place even when no library or map control is available.
void CRouteManagerView::onShowMap()
{
    if (m_navLib) {
        zeb::IntfPtr<IMapControl> map;
        m_navLib->getMapControl(map, true);
        if (map) {
            map->setRouteList(m_routeManager);
            map->setNavigationMode(0);
            map->setPerspective(0);
            map->showWholeRoute();
        }
    }
    if (CTrekkoDoc* doc = GetDocument())
        doc->m_mapPurpose = 0;
    if (CMainFrame* frame = routeFrame())
        frame->switchToMapView(true);
}

void CRouteManagerView::onCalcRoute()
{
    if (CTrekkoDoc* doc = GetDocument())
        doc->m_optionsContext = 3;
    if (CMainFrame* frame = routeFrame())
        frame->switchToRouteOptionsView(true);
}

void CRouteManagerView::onStartNavi()
{
    // Makes the selected point the start of guidance: with index 2 selected, the points 0 and 1
    // count as reached.
    if (m_routeManager)
        m_routeManager->setReachedBefore(m_selected);
    if (CTrekkoDoc* doc = GetDocument())
        doc->m_optionsContext = routeCount() >= 2 ? 1 : 0;
    if (CMainFrame* frame = routeFrame())
        frame->switchToRouteOptionsView(true);
}

// A step that would leave the route is dropped whole, not shortened: from index 1, a step of -2
// gives -1 and the selection stays at 1. With an empty route every index is refused. m_lastOpen is
// left alone on purpose, because the difference is what refreshSummaries recognises as a move by
// the driver.
void CRouteManagerView::step(int d)
{
    if (d == 0)
        return;
    const int next = m_selected + d;
    if (next < 0 || next >= routeCount())
        return;
    m_selected = next;
    refreshSummaries();
}

// The selection follows the moved point: with A, B, C and C selected at index 2, a successful move
// gives A, C, B and step(-1) selects index 1, still C. The index test comes first, so the manager
// is not asked to move the first point. The header is refreshed as well, since the order of the
// points can affect the totals.
void CRouteManagerView::onMoveUp()
{
    if (m_routeManager && m_selected > 0 && m_routeManager->moveTargetUp(m_selected))
        step(-1);
    refreshSummaries();
    refreshHeader();
    m_moveUp.SetFocus();
}

// Mirror of onMoveUp: the last point is not moved, and the selection goes up by one only after the
// manager reports success.
void CRouteManagerView::onMoveDown()
{
    if (m_routeManager && m_selected < routeCount() - 1 && m_routeManager->moveTargetDown(m_selected))
        step(1);
    refreshSummaries();
    refreshHeader();
    m_moveDown.SetFocus();
}

void CRouteManagerView::onDeleteTarget()
{
    // The result is used as the number of points left; a negative one means nothing was removed,
    // and then the selection and the display stay as they are.
    const std::int32_t count = m_routeManager ? m_routeManager->removeTargetAt(m_selected) : -1;
    if (count >= 0) {
        // Keeps the selection inside the shortened route. Deleting index 2 of three points leaves
        // count 2, so index 1 becomes selected; deleting index 1 leaves the selection at 1, now on
        // the point that followed.
        if (count == 0)
            m_selected = 0;
        else if (m_selected >= count)
            m_selected = count - 1;
        refreshSummaries();
        refreshHeader();
    }
    m_deleteTarget.SetFocus();
    onControlsEnabled();
}

// ---------------------------------------------------------------------------
// Summaries and header

void CRouteManagerView::refreshSummaries()
{
    const std::int32_t count = routeCount();
    if (m_routeManager) {
        // With a manager, both indices are equal when this block ends, so a difference on entry
        // means m_selected was changed since. Equal indices let the selection follow the route: at
        // 1 and 1, with point 2 the first unreached, both become 2. A negative answer leaves them
        // unchanged.
        if (m_selected == m_lastOpen) {
            const std::int32_t open = m_routeManager->getFirstUnreachedIndex();
            if (open >= 0)
                m_selected = m_lastOpen = open;
        } else {
            // The driver moved the selection: the route starts there now.
            m_routeManager->setReachedBefore(m_selected);
            m_lastOpen = m_selected;
        }
    }
    // Each summary gets the point at the zero-based index and the number shown for it, which
    // counts from one. When there is nothing to show, an empty holder replaces the former point
    // and the button is disabled, so it cannot be clicked to step outside the route.
    const auto show = [this](CRouteSummaryButton& button, int index, int number, bool shown) {
        zeb::IntfPtr<ITarget> point;
        if (shown && m_routeManager)
            point = m_routeManager->getTarget(index);
        button.setTarget(point, number);
        if (button.m_hWnd)
            button.EnableWindow(shown);
    };
    // Walks backwards from the selection. With index 3 selected of five points, "top2" gets index
    // 2 as number 3 and "top1" index 1 as number 2. With index 0 selected, k is 0 and -1 and both
    // stay empty.
    for (std::size_t i = 0; i < m_upperSummaries.size(); ++i) {
        const int k = m_selected - static_cast<int>(i);
        show(m_upperSummaries[i], k - 1, k, k >= 1 && k < count);
    }
    // Walks forwards from the selection itself. With index 3 of five points, "center" gets index 3
    // as number 4, "bottom1" index 4 as number 5, and "bottom2" would need index 5 and stays
    // empty.
    for (std::size_t i = 0; i < m_lowerSummaries.size(); ++i) {
        const int k = m_selected + static_cast<int>(i);
        show(m_lowerSummaries[i], k, k + 1, k < count);
    }
    for (CRouteSummaryButton& button : m_upperSummaries)
        if (button.m_hWnd)
            button.Invalidate(TRUE);
    for (CRouteSummaryButton& button : m_lowerSummaries)
        if (button.m_hWnd)
            button.Invalidate(TRUE);
    // The route on the map no longer matches the list.
    if (m_navLib) {
        zeb::IntfPtr<IMapControl> map;
        m_navLib->getMapControl(map, true);
        if (map)
            map->ClearRoute();
    }
}

// Either total below zero makes the whole route count as not calculated, so a known distance is
// not shown without its time.
std::u16string CRouteManagerView::headerText(std::int32_t metres, std::int32_t seconds,
    const std::u16string& route, const std::u16string& timePrefix, const std::u16string& notCalculated)
{
    if (metres < 0 || seconds < 0)
        return platform::formatW(u" %s: %s", route.c_str(), notCalculated.c_str());
    std::u16string distance;
    formatDistanceShort(distance, metres);
    std::u16string text = platform::formatW(u" %s: %s ", route.c_str(), distance.c_str()) + timePrefix;
    const std::int64_t shown = atLeastOneMinute(seconds);
    if (shown < kRouteSecondsPerDay)
        return text + CTimeSpan(shown).Format(u" %H h %M min");
    // From a day on the time is shown to the nearest hour.
    const std::int64_t hours = (std::int64_t(seconds) + kRouteSecondsPerHour / 2) / kRouteSecondsPerHour;
    return text + CTimeSpan(hours * kRouteSecondsPerHour).Format(u" %D d %H h");
}

// Without a manager both totals are -1 and the header says that nothing is calculated. Only the
// label's own rectangle is invalidated, and only once the window exists, because loadTexts can
// call this earlier.
void CRouteManagerView::refreshHeader()
{
    const std::int32_t metres = m_routeManager ? m_routeManager->getTotalDistance() : -1;
    const std::int32_t seconds = m_routeManager ? m_routeManager->getTotalTime() : -1;
    m_headerLabel.assignText(headerText(metres, seconds, m_routeText, m_timePrefix, m_notCalculatedText));
    if (m_hWnd) {
        const RECT area = m_headerLabel.rect();
        InvalidateRect(&area, TRUE);
    }
}

// ---------------------------------------------------------------------------
// Route files

void CRouteManagerView::showMessage(UINT stringId)
{
    CMsgBoxMin box(this, stringId, 0);
    box.DoModal();
}

// Builds one line each for the name, the street or object, and the town. The object name is used
// only when there is no street, a house number only with a street, and a town code only with a
// town. A street "Main Street", number "5" and town "Anytown" give "Main Street 5" and "Anytown"
// on two lines.
std::u16string CRouteManagerView::describeMissingPoint(const IStoredTarget& point) const
{
    std::u16string text = u"\r\n";
    if (!point.m_Name.empty())
        text += point.m_Name + u"\r\n";
    if (!point.m_StreetName.empty()) {
        text += point.m_StreetName;
        if (!point.m_HouseNumberText.empty())
            text += u" " + point.m_HouseNumberText;
        text += u"\r\n";
    } else if (!point.m_ObjectName.empty()) {
        text += point.m_ObjectName + u"\r\n";
    }
    if (!point.m_CityName.empty()) {
        if (!point.m_CityCode.empty())
            text += point.m_CityCode + u" ";
        text += point.m_CityName + u"\r\n";
    }
    // Only the opening line break is there, so no field had a text; the general text stands in for
    // the details.
    if (text == u"\r\n")
        text += m_notCalculatedText;
    return text;
}

// Cancelling the list leaves the current route untouched. Once a load has been tried, the map,
// selection and display are reset whether it succeeded or not, so that they show what the manager
// now holds.
void CRouteManagerView::onLoadRoute()
{
    CTrekkoDoc* doc = GetDocument();
    std::vector<std::u16string> names;
    if (!m_routeManager || !m_routeManager->listRoutes(m_routesFolder.c_str(), names)) {
        showMessage(IDS_NO_ROUTE_FILES);
        return;
    }
    CTargetPopup popup(names, doc ? &doc->general() : nullptr, this);
    if (popup.DoModal() != IDOK)
        return;
    // The entry is reached through the popup, which stays alive to the end of this function and so
    // covers the use in loadRoute.
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;

    zeb::IntfPtr<IStoredTarget> missing;
    std::int32_t loaded = 0;
    {
        CWinApp* app = AfxGetApp();
        if (app)
            app->BeginWaitCursor();
        const RouteScopeExit endWait([app] {
            if (app)
                app->EndWaitCursor();
        });
        loaded = m_routeManager->loadRoute(m_routesFolder.c_str(), chosen->text3.c_str(), missing);
    }
    // Zero means failure, and the holder tells the two kinds apart: empty when the file could not
    // be used, filled with the stored point when that point was not found.
    if (loaded == 0) {
        if (!missing) {
            showMessage(IDS_ROUTE_UNREADABLE);
        } else {
            // The format comes from the language table: the checked formatter
            // copies one whose conversions do not match one text.
            const std::u16string format = loadLanguageString(IDS_ROUTE_POINT_NOT_FOUND, kRouteMessageChars);
            const std::u16string details = describeMissingPoint(*missing);
            CMsgBoxMin box(
                this, platform::formatCheckedW(format.c_str(), details.c_str()), std::u16string(), 0);
            box.DoModal();
        }
    }
    if (m_navLib) {
        zeb::IntfPtr<IMapControl> map;
        m_navLib->getMapControl(map, true);
        if (map) {
            map->clearHighlights();
            map->ClearRoute();
        }
    }
    // If m_lastOpen was 3, the refresh sees a moved selection and starts the route at index 0. If
    // it was already 0, the selection goes to the first point not yet reached.
    m_selected = 0;
    refreshSummaries();
    refreshHeader();
    onControlsEnabled();
}

// Every way out updates the buttons, since the folder's content decides whether loading is
// possible.
void CRouteManagerView::onSaveRoute()
{
    CTrekkoDoc* doc = GetDocument();
    CInputDialog dialog(0, doc ? &doc->general() : nullptr, this);
    dialog.setTitle(m_saveTitle);
    if (dialog.DoModal() != IDOK) {
        onControlsEnabled();
        return;
    }
    const std::u16string name = dialog.getText();
    // A name that is not a plain file name could reach outside the routes
    // folder: it is refused before any file is looked at.
    if (!RouteManagerImpl::isPlainFileName(name)) {
        showMessage(IDS_ROUTE_NOT_STORED);
        onControlsEnabled();
        return;
    }
    // This path serves only to detect an existing file; the manager gets folder and name
    // separately.
    const std::u16string path = m_routesFolder + u"\\" + name + u".rte";
    bool store = true;
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const std::u16string format = loadLanguageString(IDS_ROUTE_OVERWRITE, kRouteMessageChars);
        CMsgBoxMin box(this, platform::formatCheckedW(format.c_str(), name.c_str()), std::u16string(), 4);
        store = box.DoModal() == IDYES;
    }
    // Declining to overwrite clears the flag and ends quietly, with nothing written. A missing
    // manager is reported like a failed write.
    if (store && (!m_routeManager || !m_routeManager->storeRoute(m_routesFolder.c_str(), name.c_str())))
        showMessage(IDS_ROUTE_NOT_STORED);
    onControlsEnabled();
}
