/*
 * Runs the map screen: it creates the map control's window, lays skinned buttons and information
 * widgets over it and decides which of them can be seen. OnInitialUpdate() builds the widgets from
 * one layout file and connects the signals that last as long as the view; onActivate() and
 * onDeactivate() handle those needed only while it is active. onControlsEnabled() turns the state
 * of guidance, map and document into visibility, positions and check marks. paintOverlay() then
 * brings the controls onto the screen, using m_redrawFlags for those that do not need drawing each
 * time.
 */
#include "views/mapview.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/gpsindicator.h"
#include "controls/langstring.h"
#include "controls/mapcontextdlg.h"
#include "controls/resolution.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "foundation/debugtrace.h"
#include "mapdisplay/schematicview.h"
#include "navlib/igpsmanager.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "platform/mfc/winctl.h"
#include "views/resource.h"

#include <cstdlib>
#include <new>
#include <span>
#include <string_view>

// The destination flag's BMP bytes, embedded at build time.
namespace views {
std::string_view destinationFlagBmp();
}

IMPLEMENT_DYNCREATE(CMapView, CRightClickAbleView)

namespace {

constexpr UINT kButtonTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
// A widget draws its content into its picture in its paint, and the erase
// inside BeginPaint copies the picture to the screen: an erase before the
// paint would show the background alone. The loop paints them next.
constexpr UINT kWidgetRedraw = RDW_INVALIDATE | RDW_ERASE;
// RDW_UPDATENOW paints the control before RedrawWindow returns, so paintOverlay() can clear a
// control's redraw bit straight afterwards. The widgets, without this flag, wait for the message
// loop.
constexpr UINT kButtonRedraw = RDW_INVALIDATE | RDW_UPDATENOW;

// GetWindowRect gives screen coordinates; converting them to the parent's client area makes the
// rectangles of sibling controls comparable with each other and with m_outsideArea. A control
// without a parent keeps screen coordinates.
RECT clientRectOf(CWnd& control)
{
    RECT r {};
    control.GetWindowRect(&r);
    if (CWnd* parent = control.GetParent())
        parent->ScreenToClient(&r);
    return r;
}

// This helper and the two after it pass over a control that has no window, so callers can run
// through whole lists without testing each handle.
void showIf(CWnd& control, bool shown)
{
    if (control.m_hWnd)
        control.ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

void enable(CWnd& control, bool enabled)
{
    if (control.m_hWnd)
        control.EnableWindow(enabled ? TRUE : FALSE);
}

void redraw(CWnd& control, UINT flags)
{
    if (control.m_hWnd)
        control.RedrawWindow(nullptr, nullptr, flags);
}

} // namespace

// ---------------------------------------------------------------------------
// CMapButton

CMapButton::CMapButton(std::u16string key)
    : CLinkedButton(std::move(key))
{
}

// Puts the skin's separate map-button colours into the general button colour slots; only the two
// shadow slots take the general shadow colour. Without a skin the base class decides. The font is
// set before remeasure() so that the measuring works with the new one.
void CMapButton::applySkin(BOOL redraw)
{
    CSkin* skin = CSkinButtonWnd::skin();
    if (!skin) {
        CSkinButtonWnd::applySkin(redraw);
        return;
    }
    const COLORREF shadow = skin->btnColours[CSkin::kBtnBorderShadow];
    setColour(CSkin::kBtnTextNormal, skin->mapbtnTextNormal);
    setColour(CSkin::kBtnTextFocus, skin->mapbtnTextFocus);
    setColour(CSkin::kBtnTextPressed, skin->mapbtnTextPressed);
    setColour(CSkin::kBtnTextDisabled, skin->mapbtnTextDisabled);
    setColour(CSkin::kBtnTextShadow, shadow);
    setColour(CSkin::kBtnBorderNormal, skin->mapbtnBorderNormal);
    setColour(CSkin::kBtnBorderFocus, skin->mapbtnBorderFocus);
    setColour(CSkin::kBtnBorderPressed, skin->mapbtnBorderPressed);
    setColour(CSkin::kBtnBorderDisabled, skin->mapbtnBorderDisabled);
    setColour(CSkin::kBtnBorderShadow, shadow);
    setColour(CSkin::kBtnSurfaceNormal, skin->mapbtnSurfaceNormal);
    setColour(CSkin::kBtnSurfaceFocus, skin->mapbtnSurfaceFocus);
    setColour(CSkin::kBtnSurfacePressed, skin->mapbtnSurfacePressed);
    setColour(CSkin::kBtnSurfaceDisabled, skin->mapbtnSurfaceDisabled);
    setFont(skin->normalFont());
    remeasure();
}

// ---------------------------------------------------------------------------
// Construction

CMapView::CMapView()
    : CRightClickAbleView(IDD_MAP_VIEW)
    , m_schematicView(u"schematic", false)
    , m_secondSchematicView(u"schematic2", true)
    , m_distanceView(u"distance")
    , m_nextInfo(u"nextinfo")
    , m_routeInfo(u"routeinfo")
    , m_toStreet(u"to")
    , m_fromStreet(u"from")
    , m_fromPlace(u"from")
    , m_fromBarPlace(u"frombar")
    , m_fromNaviPlace(u"fromnavi")
    , m_fromNaviBarPlace(u"fromnavibar")
    , m_toPlace(u"to")
    , m_toBarPlace(u"tobar")
    , m_menuPlace(u"menu")
    , m_largeMenuPlace(u"largemenu")
    , m_mapPlace(u"map")
    , m_infoBlockPlace(u"infoblock")
    , m_nextInfoPlace(u"nextinfo")
    , m_routeInfoPlace(u"routeinfo")
    , m_infoBar(u"infobar")
    , m_zoomBar(u"zoomwin")
    , m_birdview(u"birdview")
    , m_route(u"route")
    , m_menu(u"menu")
    , m_info(u"info")
    , m_zoomOut(u"zoomout")
    , m_zoomIn(u"zoomin")
    , m_pan(u"pan")
    , m_north(u"north")
    , m_center(u"center")
    , m_auto(u"auto")
{
    // The bitmap is found only if registerMapViewResources() has run before the view is
    // constructed.
    const HBITMAP flag = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDB_DESTINATION_FLAG));
    m_flagBitmap = MaskedBitmap(flag, MaskedBitmap::kTopLeftKey);
    // The loaded handle belongs to this constructor and is deleted here, so m_flagBitmap must not
    // depend on it afterwards.
    if (flag)
        ::DeleteObject(flag);
    m_layoutFile = getLayoutFolder() + u"mapviewlt.ini";
    for (CMapButton* button : controlOrder())
        addControl(button);
}

// Signals are disconnected first, while m_navLib can still hand out the objects that fire them;
// only then are the core and the map control let go. A handler called after this point would work
// on a destroyed view.
CMapView::~CMapView()
{
    DebugTrace(u"Destructor MapView\n");
    delete m_contextDialog;
    m_contextDialog = nullptr;
    // The permanent rows. The signals of the routing object, the GPS
    // manager and the drawer are fired on worker threads: disconnecting
    // waits for a running handler, and nothing here holds a lock those
    // handlers take.
    if (m_mapControl)
        m_mapControl->settingsChanged.disconnect(this);
    // The false argument asks for an object only if it exists already, so that closing the view
    // does not create a drawer, routing object or GPS manager just to disconnect from it.
    if (m_navLib) {
        zeb::IntfPtr<ISchematicViewDrawer> drawer;
        m_navLib->getSchematicViewDrawer(drawer, false);
        if (drawer)
            drawer->schematicChanged.disconnect(this);
        zeb::IntfPtr<IRouting> routing;
        m_navLib->getRouting(routing, false);
        if (routing) {
            routing->newAdvice.disconnect(this);
            routing->navigationStateChanged.disconnect(this);
            routing->intermediateDestinationReached.disconnect(this);
        }
        zeb::IntfPtr<IGPSManager> gps;
        m_navLib->getGPSManager(gps, false);
        if (gps)
            gps->positionChanged.disconnect(this);
    }
    m_navLib = NavCore();
    m_flagBitmap.release();
    m_mapControl = zeb::IntfPtr<IMapControl>();
}

// The shared list for adding, laying out, skinning and painting the buttons. A new button belongs
// here, with the array size raised, and also needs its line in DoDataExchange() and its entry in
// kButtons.
std::array<CMapButton*, 10> CMapView::controlOrder()
{
    return { &m_auto, &m_center, &m_north, &m_pan, &m_zoomIn, &m_zoomOut, &m_menu, &m_info, &m_route,
        &m_birdview };
}

// The widgets that are drawn with a captured background, as opposed to the buttons. applySkin()
// gives them the skin's transparency and paintOverlay() renews their backgrounds; a widget left
// out of this list would get neither.
std::array<CSkinWidget*, 9> CMapView::widgets()
{
    return { &m_distanceView, &m_nextInfo, &m_routeInfo, &m_fromStreet, &m_toStreet, &m_infoBar,
        &m_schematicView, &m_secondSchematicView, &m_zoomBar };
}

// The numbers must agree with the ids in kButtons, from which registerMapViewResources() builds
// the form; each member is tied to its window by that id.
void CMapView::DoDataExchange(CDataExchange* dx)
{
    CRightClickAbleView::DoDataExchange(dx);
    DDX_Control(dx, 1111, m_birdview);
    DDX_Control(dx, 1019, m_route);
    DDX_Control(dx, 1078, m_menu);
    DDX_Control(dx, 1079, m_info);
    DDX_Control(dx, 1077, m_zoomOut);
    DDX_Control(dx, 1076, m_zoomIn);
    DDX_Control(dx, 1073, m_pan);
    DDX_Control(dx, 1071, m_north);
    DDX_Control(dx, 1072, m_center);
    DDX_Control(dx, 1075, m_auto);
}

// The layout rectangle holds edges while MoveWindow wants a size: left 10, top 20, right 60,
// bottom 35 becomes a window at 10, 20 that is 50 wide and 15 high.
void CMapView::moveTo(CWnd& control, const CLayoutLabel& place)
{
    if (!control.m_hWnd)
        return;
    const RECT& r = place.rect();
    control.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Having no core or no routing object counts as not navigating. The question never creates the
// routing object, so it can be asked at any stage of the view's life.
bool CMapView::navigating()
{
    if (!m_navLib)
        return false;
    zeb::IntfPtr<IRouting> routing;
    m_navLib->getRouting(routing, false);
    return routing && routing->isNavigating();
}

// ---------------------------------------------------------------------------
// Initialisation

void CMapView::OnInitialUpdate()
{
    CRightClickAbleView::OnInitialUpdate();
    setHoldMessage(kHoldMessage, 0, 0, true);
    setIndicatorMapsToParent(true);

    // With nothrow a failed allocation leaves a null pointer instead of an exception, so code that
    // uses the dialog must test it. The destructor can delete it either way.
    m_contextDialog = new (std::nothrow) CMapContextDlg(this);

    const WCHAR* layout = m_layoutFile.c_str();
    // The widgets are created empty and without WS_VISIBLE: loadLayout() supplies each one's
    // place, and onControlsEnabled() later decides whether it appears. This avoids showing a
    // half-built screen.
    const RECT none { 0, 0, 0, 0 };
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    if (m_navLib)
        m_navLib->getSchematicViewDrawer(drawer, true);
    m_schematicView.setDrawer(drawer);
    m_schematicView.Create(nullptr, u"SchematicView", WS_CHILD, none, this, kSchematicId);
    m_schematicView.loadLayout(layout);
    m_secondSchematicView.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(drawer));
    m_secondSchematicView.Create(
        nullptr, u"SecondarySchematicView", WS_CHILD, none, this, kSecondSchematicId);
    m_secondSchematicView.loadLayout(layout);

    m_distanceView.Create(nullptr, u"DistanceView", WS_CHILD, none, this, kDistanceId);
    m_distanceView.loadLayout(layout);

    // The panels repeat the spoken advice when tapped; the routing object is
    // made here so that it is there for them.
    zeb::IntfPtr<IRouting> routing;
    if (m_navLib)
        m_navLib->getRouting(routing, true);
    m_nextInfo.Create(nullptr, u"NextInfo", WS_CHILD, none, this, kNextInfoId);
    m_nextInfo.loadLayout(layout);
    m_nextInfo.setText(u"IJ");
    m_routeInfo.Create(nullptr, u"RouteInfo", WS_CHILD, none, this, kRouteInfoId);
    m_routeInfo.loadLayout(layout);
    m_routeInfo.setText(u"GH");

    // The two panels share a column when their left edges are no further
    // apart than the wider one is wide.
    m_nextInfoPlace.loadLayout(layout);
    m_routeInfoPlace.loadLayout(layout);
    const RECT next = m_nextInfoPlace.rect();
    const RECT route = m_routeInfoPlace.rect();
    // With left edges 0 and 0 and widths 80 and 100, the distance 0 is within 100 and the panels
    // overlap. With left edges 0 and 160 and both 80 wide, 160 exceeds 80 and they count as
    // separate columns.
    const int widest = std::max(next.right - next.left, route.right - route.left);
    m_infoPanelsOverlap = std::abs(next.left - route.left) <= widest;
    // The vertical gap the layout leaves between the panels: a bottom edge at 124 and a top edge
    // at 130 give 6. Panels that touch or overlap in the layout give 0, never a negative gap.
    m_stackGap = std::max(0, static_cast<int>(route.top - next.bottom));

    m_fromStreet.Create(nullptr, u"FromStreet", WS_CHILD, none, this, kFromStreetId);
    m_toStreet.Create(nullptr, u"FromStreet", WS_CHILD, none, this, kToStreetId);
    m_fromStreet.loadLayout(layout);
    m_toStreet.loadLayout(layout);

    // These labels serve as named rectangles for moveTo(): the street panels and the menu button
    // have several places, chosen by whether guidance runs and whether the information bar is
    // shown.
    for (CLayoutLabel* place : { &m_fromPlace, &m_fromBarPlace, &m_fromNaviPlace, &m_fromNaviBarPlace,
             &m_toPlace, &m_toBarPlace, &m_menuPlace, &m_largeMenuPlace })
        place->loadLayout(layout);
    // Needed when the view opens during guidance, because onControlsEnabled() moves this panel
    // only at the moment the information bar appears or disappears.
    if (navigating())
        moveTo(m_fromStreet, m_infoBarShown ? m_fromNaviBarPlace : m_fromNaviPlace);

    m_infoBar.Create(nullptr, u"", WS_CHILD, none, this, kInfoBarId);
    m_infoBar.loadLayout(layout);
    m_infoBar.setSymbolText(1, u"C");
    m_infoBar.setSymbolText(2, u"K");
    m_infoBar.setSymbolText(3, u"");

    m_infoBlockPlace.loadLayout(layout);
    if (landscapeFlag()) {
        // Beside the map the bar's block is narrow and three lines tall: its
        // cells stand one under the other there.
        moveTo(m_infoBar, m_infoBlockPlace);
        m_infoBar.layoutMode = 1;
    }

    for (CMapButton* button : controlOrder()) {
        button->loadLayout(layout);
        button->applySkin(TRUE);
        button->setTextIndent(0);
        button->setOffsets(0, 0);
        button->setTextFormat(kButtonTextFormat);
        registerButton(button);
    }

    // Must come before the zoom bar is set up, which is handed this control. The result can stay
    // null, so every later use of m_mapControl tests it.
    if (m_navLib)
        m_navLib->getMapControl(m_mapControl, true);

    m_zoomBar.Create(nullptr, u"zoomwin", WS_CHILD, none, this, kZoomBarId);
    m_zoomBar.loadLayout(layout);
    m_zoomBar.setMapControl(m_mapControl, m_zoomLevelCount);

    // These five buttons show a state of the map. Their marks are set by onControlsEnabled() from
    // what the map control reports.
    for (CMapButton* button : { &m_birdview, &m_auto, &m_center, &m_north, &m_pan })
        button->setCheckMode(true);

    const CResolution& resolution = theResolution();
    const int screenWidth = resolution.screenWidth();
    const int screenHeight = resolution.screenHeight();
    m_mapPlace.loadLayout(layout);
    const RECT& map = m_mapPlace.rect();
    if (m_mapControl) {
        // An all-zero rectangle means that the map takes the whole screen. m_outsideArea is then
        // left alone, and while it is empty the later tests find no strip beside the map.
        if (map.left == 0 && map.top == 0 && map.right == 0 && map.bottom == 0) {
            m_mapControl->create(m_hWnd, 0, 0, screenWidth, screenHeight);
        } else {
            m_mapControl->create(m_hWnd, map.left, map.top, map.right, map.bottom);
            // On a screen of 320 by 240 with the map ending at 240, the strip runs from 240, 0 to
            // 321, 241. The extra pixel keeps the area non-empty even if the map reaches the right
            // edge of the screen, so the anchor below then uses the map's own size.
            m_outsideArea = { map.right, 0, screenWidth + 1, screenHeight + 1 };
        }
        // The position is held in the middle of the map, a third up from its
        // bottom: where the map leaves a strip of the screen beside it
        // (landscape), the middle of the map, not of the screen.
        int lift = 8;
        resolution.scaleY(lift);
        const int mapWidth = m_outsideArea.right > m_outsideArea.left ? map.right - map.left : screenWidth;
        const int mapHeight = m_outsideArea.right > m_outsideArea.left ? map.bottom - map.top : screenHeight;
        // The height is divided before it is doubled, so the remainder is dropped: for a map of
        // 240 by 320 and a lift of 8, x is 120 and y is 106 * 2 - 8 = 204.
        m_mapControl->setPointerAnchor(mapWidth / 2, (mapHeight / 3) * 2 - lift);
        // The map's names keep clear of the flags drawn over it.
        HDC screen = ::GetDC(nullptr);
        // The mark depends on the screen's resolution; 96 dots per inch is assumed when no screen
        // context can be had. The context is borrowed from the system and must be released again.
        m_mapControl->setDestinationMark(destinationMark(screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96));
        if (screen)
            ::ReleaseDC(nullptr, screen);
        if (CTrekkoDoc* doc = GetDocument()) {
            const MapviewSection& prefs = doc->mapview();
            m_mapControl->setPointerColour(static_cast<COLORREF>(prefs.arrowMovingMap));
            m_mapControl->setPointerColourNavigating(static_cast<COLORREF>(prefs.arrowNavigation));
            m_mapControl->setShowMarker(prefs.showRawGPS ? 1 : 0);
            m_mapControl->setMarkerColour(static_cast<COLORREF>(prefs.rawGPS));
        }
    }
    {
        // m_extPaint is written under m_extLock; the inner block releases the lock as soon as both
        // sizes are stored, so that they change together.
        ScopedLockGuard guard(m_extLock);
        m_extPaint.screenWidth = screenWidth;
        m_extPaint.screenHeight = screenHeight;
    }
    if (CTrekkoDoc* doc = GetDocument())
        m_extBound = doc->extModule().bound;

    // The rows for the life of the view.
    if (m_mapControl)
        m_mapControl->settingsChanged.connect(this, &CMapView::onControlsEnabled);
    // Connected only after the widgets, buttons and map exist, because handlers may run on a
    // worker thread from here on. Each connection needs its counterpart in the destructor, so a
    // new one must be added in both places.
    if (drawer)
        drawer->schematicChanged.connect(this, &CMapView::onSchematicAvailable);
    if (routing) {
        routing->newAdvice.connect(this, &CMapView::onNewAdvice);
        routing->navigationStateChanged.connect(this, &CMapView::onGuidanceState);
    }
    if (m_navLib) {
        zeb::IntfPtr<IGPSManager> gps;
        m_navLib->getGPSManager(gps, true);
        if (gps)
            gps->positionChanged.connect(this, &CMapView::onPosition);
    }
    if (routing)
        routing->intermediateDestinationReached.connect(this, &CMapView::onDestinationReached);

    // Hint 3 makes OnUpdate() apply the display settings, so the opening view takes the same path
    // as an update sent with that hint.
    OnUpdate(nullptr, 3, nullptr);
    applySkin();
    stackRoutePanels();
    if (landscapeFlag())
        m_menu.SetWindowText(u"A");
    m_auto.SetFocus();

    CDC* dc = GetDC();
    paintOverlay(dc);
    ReleaseDC(dc);
}

void CMapView::loadTexts(HMODULE)
{
    m_routeListFormat = loadLanguageString(IDS_ROUTE_LIST_LINE, 63);
    m_routeListDetailFormat = loadLanguageString(IDS_ROUTE_LIST_DETAIL, 63);
}

// The settings are applied before the base class passes the update on, so whatever it does already
// works with the new values. Other hints go straight to the base.
void CMapView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    if (hint == 3)
        applyDisplaySettings();
    CRightClickAbleView::OnUpdate(sender, hint, hintObject);
}

// Setting all bits makes the next paintOverlay() draw the controls it otherwise leaves out, such
// as the menu button beside the map in landscape. This happens on gaining and on losing
// activation.
void CMapView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView)
{
    m_redrawFlags = 0xFF;
    CRightClickAbleView::OnActivateView(activate, activateView, deactiveView);
}

// ---------------------------------------------------------------------------
// Activation

void CMapView::activate(bool active)
{
    CRightClickAbleView::activate(active);
    if (active) {
        // The keys and the map menu serve instead of Back and Main Menu.
        SharedControls::back().ShowWindow(SW_HIDE);
        SharedControls::mainMenu().ShowWindow(SW_HIDE);
        // HWND_TOP raises these controls above their siblings, the map window among them, while
        // the two flags keep their size and position.
        for (CWnd* control : std::array<CWnd*, 5> {
                 &SharedControls::gps(), &SharedControls::batteryWindow(), &m_menu, &m_info, &m_route })
            if (control->m_hWnd)
                ::SetWindowPos(
                    control->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        // Has to follow the loop, which shows the info and route buttons without any condition;
        // this call hides them again where the state does not allow them, such as info without
        // guidance.
        onControlsEnabled();
        // The units may have changed while the view was hidden: the scale
        // and the speed are formatted anew (the panels format when painted).
        if (m_mapControl)
            onScaleChanged(m_mapControl->getScale());
        showSpeed();
        return;
    }
    setSharedBackgroundFlag(true);
    // On leaving, the visible part of the map is stored as text in the general settings. With no
    // document or no map control the earlier value stays.
    CTrekkoDoc* doc = GetDocument();
    if (doc && m_mapControl)
        doc->general().lastVisibleArea = m_mapControl->getViewRectText();
}

// The GPS indicator is shared with other views, so its signals and those of the map are connected
// only while this view is active. Without a map control the GPS signals are still connected, and
// onDeactivate() follows the same split.
void CMapView::onActivate()
{
    CRightClickAbleView::onActivate();
    CGpsIndicatorButton& gps = SharedControls::gps();
    gps.statusDialogOpening.connect(this, &CMapView::onGpsDialogOpening);
    gps.statusDialogClosed.connect(this, &CMapView::onGpsDialogClosed);
    if (!m_mapControl)
        return;
    m_mapControl->pictureReady.connect(this, &CMapView::onMapPictured);
    m_mapControl->afterPainted.connect(this, &CMapView::onMapPainted);
    m_mapControl->mapButtonDown.connect(this, &CMapView::onMapPress);
    m_mapControl->mapMouseMove.connect(this, &CMapView::onMapMove);
    m_mapControl->mapButtonUp.connect(this, &CMapView::onMapRelease);
    m_mapControl->scaleChanged.connect(this, &CMapView::onScaleChanged);
}

// Undoes onActivate() in the opposite order: the connections go first and the base class comes
// last. A signal connected there and missing here would still reach the view while it is inactive.
void CMapView::onDeactivate()
{
    CGpsIndicatorButton& gps = SharedControls::gps();
    gps.statusDialogOpening.disconnect(this);
    gps.statusDialogClosed.disconnect(this);
    if (m_mapControl) {
        m_mapControl->pictureReady.disconnect(this);
        m_mapControl->afterPainted.disconnect(this);
        m_mapControl->mapButtonDown.disconnect(this);
        m_mapControl->mapMouseMove.disconnect(this);
        m_mapControl->mapButtonUp.disconnect(this);
        m_mapControl->scaleChanged.disconnect(this);
    }
    CRightClickAbleView::onDeactivate();
}

// ---------------------------------------------------------------------------
// Skin

void CMapView::applySkin()
{
    CRightClickAbleView::applySkin();
    CSkin* skin = viewSkin();
    if (!skin)
        return;
    for (CSkinWidget* widget : widgets()) {
        widget->applySkin(skin);
        widget->setAlpha(skin->mapElemAlpha);
    }
    m_fromStreet.setFont(skin->largeBoldFont());
    m_toStreet.setFont(skin->largeBoldFont());
    m_infoBar.setFont(skin->normalFont());
    m_infoBar.setSecondFont(skin->symbolsTinyFont());
    for (CTimeDistanceWidget* panel : { &m_nextInfo, &m_routeInfo }) {
        panel->setFont(skin->normalFont());
        panel->setSecondFont(skin->symbolsTinyFont());
    }
    const bool landscape = landscapeFlag();
    for (CMapButton* button : controlOrder()) {
        const bool beside = button == &m_menu || button == &m_info;
        // Replaces the normal font that CMapButton::applySkin() sets, because the captions are
        // characters of the symbol fonts. Skinning a button again without this step would show
        // them as plain letters.
        button->setFont(beside ? skin->symbolsSmallFont() : skin->symbolsNormalFont());
        // In landscape "menu" and "info" stand beside the map: opaque.
        button->setAlpha(beside && landscape ? 1.0f : skin->mapbtnAlphaNormal, FALSE);
    }
}

// Deliberately empty, so no skin bitmap is set: the map window fills the view, and OnEraseBkgnd()
// takes care of the strip beside it.
void CMapView::setBackground() { }

// ---------------------------------------------------------------------------
// The control update

void CMapView::onControlsEnabled()
{
    // Visibility and check marks are worked out afresh from the current state, so the method can
    // be called repeatedly. Only the places of the bar, the street panels and the shifted widgets
    // depend on an earlier call, through m_infoBarShown.
    const bool navigatingNow = navigating();
    // A drive's panels wait until the map has gone to the car.
    const bool guiding = navigatingNow && !m_awaitingDriveFix;
    const bool autoMode = m_mapControl && m_mapControl->isNavigationMode() != 0;
    const bool perspective = m_mapControl && m_mapControl->isPerspective();
    CTrekkoDoc* doc = GetDocument();
    const bool showPlace = doc && doc->m_mapPurpose == 1;
    // The controls for moving the map by hand. They are hidden in the perspective view, and in
    // automatic mode as well unless a place is being shown.
    std::array<CWnd*, 7> planOnly { &m_pan, &m_north, &m_center, &m_zoomIn, &m_zoomOut, &m_zoomBar,
        &m_route };

    if (showPlace) {
        // A place is shown, not a guidance: no guidance panels.
        for (CWnd* panel : std::array<CWnd*, 7> { &m_schematicView, &m_secondSchematicView, &m_distanceView,
                 &m_nextInfo, &m_routeInfo, &m_fromStreet, &m_toStreet })
            showIf(*panel, false);
        showIf(m_auto, true);
        showIf(m_birdview, true);
        for (CWnd* control : planOnly)
            showIf(*control, !perspective);
        enable(m_auto, false);
        enable(m_route, false);
    } else {
        // Undoes the disabling done while a place was shown. The route button gets its own state
        // at the end of this branch, depending on whether the map has a route.
        enable(m_auto, true);
        showIf(m_auto, !autoMode);
        showIf(m_birdview, !autoMode);
        for (CWnd* control : planOnly)
            showIf(*control, !autoMode && !perspective);

        showIf(m_distanceView, guiding);
        showIf(m_toStreet, guiding);
        // Outside guidance this panel remains as long as it has a text, unlike the other guidance
        // panels.
        showIf(m_fromStreet, guiding || !m_fromStreet.caption().empty());
        zeb::IntfPtr<ISchematicViewDrawer> drawer;
        if (m_navLib)
            m_navLib->getSchematicViewDrawer(drawer, false);
        // A junction picture needs running guidance, a drawer that reports this particular picture
        // as valid, and m_hideSchematic not set. The main and the secondary picture are judged
        // separately.
        showIf(m_schematicView, guiding && drawer && drawer->isMainValid() && !m_hideSchematic);
        showIf(m_secondSchematicView, guiding && drawer && drawer->isSecondaryValid() && !m_hideSchematic);

        if (!guiding || !autoMode) {
            showIf(m_nextInfo, false);
            showIf(m_routeInfo, false);
        } else {
            zeb::IntfPtr<IRouteManager> list = doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>();
            // With a remaining count of 0 the route panel stays hidden in both branches below and
            // only the next panel can appear; from 1 on both can be shown.
            const bool multi = list && list->getRemainingCount() > 0;
            m_nextInfo.setText(multi ? u"IJ" : u"GH");
            // Normally a panel appears if at least one of its three items is switched on in the
            // settings. While the timer runs, those settings are passed over and the full display
            // is shown.
            if (!m_infoTimerRunning) {
                const RouteInfoSection* info = doc ? &doc->routeInfo() : nullptr;
                const bool next
                    = info && (info->showNextEta || info->showNextDuration || info->showNextDistance);
                const bool whole
                    = info && (info->showCompEta || info->showCompDuration || info->showCompDistance);
                showIf(m_nextInfo, next);
                showIf(m_routeInfo, multi && whole);
            } else {
                showIf(m_nextInfo, true);
                showIf(m_routeInfo, multi);
                // Every item of both panels needs more room than the column
                // has below the junction pictures: for the few seconds of
                // the full display they give way to the panels.
                for (CWnd* junction :
                    std::array<CWnd*, 3> { &m_schematicView, &m_secondSchematicView, &m_distanceView }) {
                    const RECT j = clientRectOf(*junction);
                    for (CWnd* panel : std::array<CWnd*, 2> { &m_nextInfo, &m_routeInfo }) {
                        const RECT p = clientRectOf(*panel);
                        // The comparisons are strict, so touching edges do not count: a junction
                        // picture from 150 to 250 and a panel starting at 250 can both stay. At
                        // 249 the picture is hidden.
                        const bool covered
                            = j.left < p.right && p.left < j.right && j.top < p.bottom && p.top < j.bottom;
                        if (covered && panel->IsWindowVisible())
                            showIf(*junction, false);
                    }
                }
            }
        }
        enable(m_route, m_mapControl && m_mapControl->hasRoute());
    }

    // The information bar lies at the bottom of the map, and the panels'
    // layout rectangles assume it hidden: in portrait they move up by its
    // height while it is shown.
    const bool toolbar = doc && doc->mapview().showToolbar;
    const bool portrait = !landscapeFlag();
    int lift = 2;
    theResolution().scaleY(lift);
    RECT bar {};
    if (m_infoBar.m_hWnd)
        m_infoBar.GetClientRect(&bar);
    // The panels move by slightly less than the bar's height: a bar of 22 and a scaled lift of 2
    // give 20. The client size can be read even while the bar is hidden.
    const int d = (bar.bottom - bar.top) - lift;
    const std::array<CSkinWidget*, 5> shifted { &m_distanceView, &m_schematicView, &m_secondSchematicView,
        &m_nextInfo, &m_routeInfo };
    // Both branches act only when the setting differs from m_infoBarShown. Without that test every
    // call would move the panels by another d, and they would creep across the map.
    if (!toolbar && m_infoBarShown) {
        showIf(m_infoBar, false);
        m_infoBarShown = false;
        moveTo(m_fromStreet, navigatingNow ? m_fromNaviPlace : m_fromPlace);
        moveTo(m_toStreet, m_toPlace);
        if (portrait) {
            for (CSkinWidget* widget : shifted)
                widget->moveBy(0, d);
            m_panelShift += d;
        }
    } else if (toolbar && !m_infoBarShown) {
        showIf(m_infoBar, true);
        m_infoBarShown = true;
        moveTo(m_fromStreet, navigatingNow ? m_fromNaviBarPlace : m_fromBarPlace);
        moveTo(m_toStreet, m_toBarPlace);
        if (portrait) {
            for (CSkinWidget* widget : shifted)
                widget->moveBy(0, -d);
            // Keeps the sum of all moves: with d = 20 it goes from 0 to -20 when the bar appears
            // and back to 0 when it goes. The widget moves and this sum must change together.
            m_panelShift -= d;
        }
    }

    m_northUp = m_mapControl && m_mapControl->isNorthUp() != 0;
    if (m_mapControl) {
        m_auto.SetCheck(autoMode, TRUE);
        m_center.SetCheck(m_mapControl->getFollowPosition() != 0, TRUE);
        m_north.SetCheck(m_mapControl->isNorthUp() != 0, TRUE);
        m_birdview.SetCheck(perspective, TRUE);
        m_pan.SetCheck(m_mapControl->getDragMode() == 1, TRUE);
    }

    showIf(m_info, navigatingNow);
    // The menu button changes its rectangle together with the info button: the large one applies
    // only while info is hidden.
    moveTo(m_menu, navigatingNow ? m_menuPlace : m_largeMenuPlace);
    // Places and marks may have changed, so the controls that are drawn only on request are
    // requested as well.
    m_redrawFlags = 0xFF;
}

// ---------------------------------------------------------------------------
// Painting

void CMapView::paintOverlay(CDC* dc)
{
    // Widgets are redrawn only when their backgrounds are renewed. m_refreshControlBackgrounds has
    // them captured here from the given context; m_backgroundsFromMap asks for the redraw alone
    // and is used up by this call.
    const bool fresh = m_refreshControlBackgrounds || m_backgroundsFromMap;
    m_backgroundsFromMap = false;
    for (CSkinWidget* widget : widgets()) {
        if (!widget->m_hWnd || !fresh)
            continue;
        if (m_refreshControlBackgrounds)
            captureWidgetBackground(*widget, dc);
        redraw(*widget, kWidgetRedraw);
    }
    CRightClickAbleView::paintOverlay(dc);

    const bool landscape = landscapeFlag();
    // Buttons lying over the map are redrawn at every call. In landscape, menu and info stand
    // outside it and are skipped until their bit is set, which saves needless drawing.
    for (CMapButton* button : controlOrder()) {
        if (landscape && (button == &m_info || button == &m_menu)) {
            // Beside the map: redrawn only when asked for.
            const std::uint8_t bit = button == &m_info ? kRedrawInfo : kRedrawMenu;
            if (!(m_redrawFlags & bit))
                continue;
            m_redrawFlags = static_cast<std::uint8_t>(m_redrawFlags & ~bit);
        }
        redraw(*button, kButtonRedraw);
    }
    // The shared GPS and battery controls follow the bit rule in both orientations. Each branch
    // clears only its own bit, so requests for other controls survive.
    if (m_redrawFlags & kRedrawGps) {
        redraw(SharedControls::gps(), kButtonRedraw);
        m_redrawFlags = static_cast<std::uint8_t>(m_redrawFlags & ~kRedrawGps);
    }
    if (m_redrawFlags & kRedrawWin) {
        redraw(SharedControls::batteryWindow(), kButtonRedraw);
        m_redrawFlags = static_cast<std::uint8_t>(m_redrawFlags & ~kRedrawWin);
    }
}

// A widget beside the map has no map picture behind it and takes its background from a black
// bitmap instead. The left edge decides: with the strip starting at 240, a widget at 240 gets
// black and one at 239 gets the map.
void CMapView::captureWidgetBackground(CSkinWidget& widget, CDC* map)
{
    const bool strip = m_outsideArea.right > m_outsideArea.left && m_outsideArea.bottom > m_outsideArea.top;
    const bool beside = strip && widget.m_hWnd && clientRectOf(widget).left >= m_outsideArea.left;
    if (!beside) {
        widget.captureBackground(map);
        return;
    }
    RECT client {};
    GetClientRect(&client);
    // The black bitmap has the size of the whole view, so a widget can capture at its usual
    // position. It is kept between calls and filled again only when the view's size changes.
    if (m_outsideBlack.width() != client.right || m_outsideBlack.height() != client.bottom)
        m_outsideBlack.fill(client.right, client.bottom, RGB(0, 0, 0));
    // If drawing cannot begin, nothing is captured in this call; endDraw() belongs only to a
    // successful beginDraw().
    if (CDC* black = m_outsideBlack.beginDraw()) {
        widget.captureBackground(black);
        m_outsideBlack.endDraw();
    }
}

// Returning TRUE tells Windows that the background is done, so no default erase flashes up before
// the map is painted. In portrait nothing is drawn here at all.
BOOL CMapView::OnEraseBkgnd(CDC* dc)
{
    // The map window covers the rest; in landscape the strip beside it is
    // black.
    if (landscapeFlag() && dc) {
        const HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
        ::FillRect(dc->m_hDC, &m_outsideArea, black);
        ::DeleteObject(black);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Resources

void registerMapViewResources()
{
    // Must run before the first CMapView is constructed: its constructor names this form by
    // IDD_MAP_VIEW and loads the flag bitmap registered below.
    platform::mfc::DialogTemplate form;
    form.style = WS_CHILD;
    form.cx = 160;
    form.cy = 212;
    // Plain push buttons: the skinned button makes itself owner-drawn when
    // it is attached, and an owner-drawn style would make every one a check
    // button there.
    for (const CMapView::MapButtonEntry& entry : CMapView::kButtons) {
        platform::mfc::DialogItem item;
        item.className = u"BUTTON";
        item.text = entry.text;
        item.id = static_cast<WORD>(entry.id);
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        // Every button starts with the same size and no position of its own; loadLayout() in
        // OnInitialUpdate() gives it its real place.
        item.cx = 20;
        item.cy = 12;
        form.items.push_back(item);
    }
    platform::mfc::registerDialog(static_cast<WORD>(IDD_MAP_VIEW), form);

    const std::string_view flag = views::destinationFlagBmp();
    platform::mfc::registerBitmap(
        IDB_DESTINATION_FLAG, std::span<const BYTE>(reinterpret_cast<const BYTE*>(flag.data()), flag.size()));
}
