/*
 * Common behaviour of the application's screens. One set of shared controls (back, main menu,
 * battery window, GPS indicator) serves the views in turn: the view being initialised creates or
 * adopts it, and activate saves and restores its links to that view's own buttons. Arrow keys
 * travel over a per-view registry of buttons by key. Skin changes set flags that the next
 * background erase uses up, handing the finished picture to the translucent buttons. Route
 * calculation runs with the controls disabled and reports a failure in a message box before they
 * are enabled again.
 */
#include "views/baseview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "controls/gpsdlgs.h"
#include "controls/gpsindicator.h"
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/progressdlg.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "controls/volume.h"
#include "foundation/debugtrace.h"
#include "navlib/iadresssearch.h"
#include "navlib/igpsmanager.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "platform/device/sound.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/wprintf.h"
#include "routecalc/calc/routeoptions.h"
#include "views/resource.h"

#include <array>

IMPLEMENT_DYNAMIC(CBaseView, CFormView)

namespace {

// Asks the next paintOverlay of whichever view paints first to renew the background of the shared
// back and main menu buttons and to raise the shared controls. It is one flag for the whole
// program because those controls exist once.
bool g_sharedBackground = false;

// The index of each shared control in m_sharedNeighbours.
enum SharedSlot { kGpsSlot, kMainMenuSlot, kWinSlot, kBackSlot };

// The back slot leaves the switch and shares the final return, so a value outside the enum also
// yields a valid reference.
CLinkedButton& sharedControl(SharedSlot slot)
{
    switch (slot) {
    case kGpsSlot:
        return SharedControls::gps();
    case kMainMenuSlot:
        return SharedControls::mainMenu();
    case kWinSlot:
        return SharedControls::batteryWindow();
    case kBackSlot:
        break;
    }
    return SharedControls::back();
}

// Null while there is no main window or when it is of another class, so callers test the result.
CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// Without a skin the buttons are drawn with an alpha of 1.
float skinAlpha()
{
    CSkin* skin = viewSkin();
    return skin ? skin->btnAlphaNormal : 1.0f;
}

// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr UINT kSharedTextFormat = DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE;

// Longest text of the language library taken as a failure format or as the
// "no details" line.
constexpr int kFailureTextChars = 128;

// Runs the wrapped steps when the scope is left on any path.
template <class F> class ScopeExit {
public:
    explicit ScopeExit(F f)
        : m_f(f)
    {
    }
    ~ScopeExit() { m_f(); }
    // A copy would run the steps a second time when it is destroyed.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

} // namespace

void setSharedBackgroundFlag(bool on) { g_sharedBackground = on; }
bool sharedBackgroundFlag() { return g_sharedBackground; }

// Picks the text for a failed calculation by looking the status up in the rows; a status in no row
// gets the general failure text. With a point the text is a format that takes the point's
// description. For example, status 14 with a point is found in the third row and gives
// IDS_CALC_AT_POINT_13, while status 1 is in no row and gives IDS_CALC_FAILED.
UINT calculationFailureString(int status, bool withPoint)
{
    struct Row {
        std::array<int, 4> statuses;
        UINT withPoint;
        UINT without;
    };
    // Unused slots hold 8, the success status, which never reaches here.
    static constexpr Row kRows[] = {
        { { 2, 3, 8, 8 }, IDS_CALC_AT_POINT_2, IDS_CALC_2 },
        { { 5, 8, 8, 8 }, IDS_CALC_AT_POINT_5, IDS_CALC_5 },
        { { 13, 14, 8, 8 }, IDS_CALC_AT_POINT_13, IDS_CALC_13 },
        { { 16, 19, 8, 8 }, IDS_CALC_AT_POINT_16, IDS_CALC_16 },
        { { 17, 18, 20, 21 }, IDS_CALC_AT_POINT_17, IDS_CALC_17 },
    };
    // Without this test a status of 8 would match the filler of the first row and be reported as
    // IDS_CALC_2.
    if (status != 8)
        for (const Row& row : kRows)
            for (int s : row.statuses)
                if (s == status)
                    return withPoint ? row.withPoint : row.without;
    return IDS_CALC_FAILED;
}

CBaseView::CBaseView(UINT templateId)
    : CFormView(templateId)
    , m_defaultLayoutFile(getLayoutFolder() + u"DefaultLt.ini")
{
    // A new view has its own picture, so the shared buttons must take their background afresh at
    // its first erase.
    g_sharedBackground = true;
}

CBaseView::~CBaseView()
{
    DebugTrace(u"Destructor BaseView\n");
    m_navLib = NavCore();
}

// Null when no document is attached or it is of another class; callers test for it.
CTrekkoDoc* CBaseView::GetDocument() const { return dynamic_cast<CTrekkoDoc*>(m_pDocument); }

void CBaseView::DoDataExchange(CDataExchange*) { }

// The order matters: the navigation core is fetched before the shared controls are created, since
// the GPS indicator is bound to its manager there, and the layouts are loaded once the controls
// have windows. Texts are skipped while no language library is loaded.
void CBaseView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
    if (CMainFrame* frame = mainFrame())
        frame->cancelSignal().connect(this, &CBaseView::onFrameCancel);
    CTrekkoDoc* doc = GetDocument();
    if (doc)
        m_navLib = doc->navLib();
    createSharedControls();
    loadSharedLayouts();
    setBackground();
    if (doc && doc->languageLibrary())
        loadTexts(doc->languageLibrary());
}

void CBaseView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView)
{
    if (activate) {
        bringFrameToFront();
        Invalidate(TRUE);
    }
    CFormView::OnActivateView(activate, activateView, deactiveView);
    // Bringing the frame to the front activates it, which puts the focus on
    // the frame: the focus activate(true) gave back is given again.
    if (activate)
        restoreFocus();
}

void CBaseView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    // Hint 1 means that the skin has changed; it is dealt with here and not passed to the base
    // class.
    if (hint == 1) {
        applySkin();
        return;
    }
    CFormView::OnUpdate(sender, hint, hintObject);
}

// ---------------------------------------------------------------------------
// Shared controls

void CBaseView::applySharedSkin(BOOL redraw)
{
    CLinkedButton& back = SharedControls::back();
    CLinkedButton& mainMenu = SharedControls::mainMenu();
    CColorButton& win = SharedControls::batteryWindow();
    CGpsIndicatorButton& gps = SharedControls::gps();
    win.applySkinAndScheme(redraw);
    gps.applySkinAndScheme(redraw);
    back.applySkin(redraw);
    mainMenu.applySkin(redraw);
    CSkin* skin = viewSkin();
    const HFONT symbols = skin ? skin->symbolsSmallFont() : HFONT();
    for (CSkinButtonWnd* control : std::array<CSkinButtonWnd*, 4> { &back, &mainMenu, &win, &gps }) {
        // Without a skin, or without its small symbol font, the controls keep the font they have;
        // indent and offsets are reset in either case.
        if (symbols)
            control->setFont(symbols);
        control->setTextIndent(0);
        control->setOffsets(0, 0);
    }
    back.setTextFormat(kSharedTextFormat);
    mainMenu.setTextFormat(kSharedTextFormat);
    win.setTextFormat(kSharedTextFormat);
    win.setShorten(false);
}

void CBaseView::createSharedControls()
{
    CLinkedButton& back = SharedControls::back();
    CLinkedButton& mainMenu = SharedControls::mainMenu();
    CColorButton& win = SharedControls::batteryWindow();
    CGpsIndicatorButton& gps = SharedControls::gps();
    // The indicator is created last of the four, so its window handle tells whether the set
    // already exists. The first view creates the windows as its children; a later one just moves
    // them over to itself.
    if (!gps.m_hWnd) {
        const RECT box { 0, 0, 40, 20 };
        back.Create(u"A", WS_CHILD | WS_VISIBLE, box, this, kBackButtonId);
        mainMenu.Create(u"C", WS_CHILD | WS_VISIBLE, box, this, kMainMenuButtonId);
        win.Create(u"L", WS_CHILD | WS_VISIBLE, box, this, kBatteryWindowId);
        gps.Create(u"D", WS_CHILD | WS_VISIBLE, box, this, kGpsIndicatorId);
        mainMenu.setTrackHover(true, FALSE);
        back.setTrackHover(true, FALSE);
        // The indicator is bound to the GPS manager at creation; moving it to another view leaves
        // that binding alone.
        if (m_navLib) {
            zeb::IntfPtr<IGPSManager> manager;
            m_navLib->getGPSManager(manager, true);
            gps.setGpsManager(manager);
            gps.connect();
        }
        applySharedSkin(FALSE);
        mainMenu.setAlpha(skinAlpha(), FALSE);
        back.setAlpha(skinAlpha(), FALSE);
    } else {
        reparentSharedControls(this);
    }
    // The registry belongs to the view, so the shared controls are entered in it whether they were
    // created or only moved.
    registerButton(&back);
    registerButton(&mainMenu);
    registerButton(&gps);
    registerButton(&win);
}

// Windows destroys child windows along with their parent, so the shared controls survive a view
// only if they have been moved to another one first.
void CBaseView::reparentSharedControls(CWnd* view)
{
    SharedControls::back().SetParent(view);
    SharedControls::mainMenu().SetParent(view);
    SharedControls::batteryWindow().SetParent(view);
    SharedControls::gps().SetParent(view);
}

void CBaseView::loadSharedLayouts()
{
    const auto load = [](const std::u16string& file) {
        SharedControls::mainMenu().loadLayout(file.c_str());
        SharedControls::gps().loadLayout(file.c_str());
        SharedControls::back().loadLayout(file.c_str());
        SharedControls::batteryWindow().loadLayout(file.c_str());
    };
    // The default layout goes first and the view's own file second, so that the view's file has
    // the last word. A view without a file of its own keeps the defaults.
    load(m_defaultLayoutFile);
    if (!m_layoutFile.empty())
        load(m_layoutFile);
}

// ---------------------------------------------------------------------------
// Button registry and focus moves

void CBaseView::setUpLinkedButtons(BOOL redraw, const std::function<void(CLinkedButton&)>& adjust)
{
    CSkin* skin = viewSkin();
    const float alpha = skin ? skin->btnAlphaNormal : 1.0f;
    for (CSkinButtonWnd* control : m_controls) {
        // The cast is unchecked: whatever a view puts into m_controls must be a CLinkedButton and
        // not null.
        auto* button = static_cast<CLinkedButton*>(control);
        button->loadLayout(m_layoutFile.c_str());
        button->applySkin(redraw);
        button->setAlpha(alpha, FALSE);
        // Runs after layout, skin and alpha, so what the caller changes here is not overwritten by
        // them.
        if (adjust)
            adjust(*button);
        // A second call for the same buttons would report each of them as a duplicate, because
        // registration refuses a key that is already present, even for the same control.
        registerButton(button);
    }
}

// Returns an empty pointer when the view has no navigation core, so callers test it before use.
zeb::IntfPtr<IAdressSearch> CBaseView::adressSearch()
{
    zeb::IntfPtr<IAdressSearch> search;
    if (m_navLib)
        m_navLib->getAdressSearch(search, true);
    return search;
}

// The first control registered under a key keeps it: emplace does not replace an entry, and the
// later control is reported in a message box and stays unreachable by key.
void CBaseView::registerButton(CLinkedButton* control)
{
    if (!control)
        return;
    const std::u16string& key = control->key();
    if (m_buttons.emplace(key, control).second)
        return;
    const std::u16string text = u"Duplicate Button \"" + key + u"\"";
    ::MessageBoxW(m_hWnd, text.c_str(), u"Error", MB_ICONHAND);
}

void CBaseView::unregisterButton(CLinkedButton* control)
{
    if (!control)
        return;
    // The entry is found by key alone, so the control must still have the key it was registered
    // under.
    if (m_buttons.erase(control->key()) == 0)
        DebugTrace(u"Cant unregister Button \"%s\" - not found!", control->key().c_str());
}

CLinkedButton* CBaseView::findButton(const std::u16string& key) const
{
    const auto found = m_buttons.find(key);
    return found == m_buttons.end() ? nullptr : found->second;
}

// Links between buttons are stored as keys. The search is given this view's registry to resolve
// them, so a link to a key not registered here finds no button.
CLinkedButton* CBaseView::findNeighbour(const CLinkedButton* control, int direction, int depth) const
{
    return findLinkedNeighbour(
        control, direction, [this](const std::u16string& key) { return findButton(key); }, depth);
}

// Returns the button that a key press should act on. If the focus is on the view itself, or on a
// button that is hidden or disabled, it is moved to the GPS indicator and null is returned: that
// key press only brings the focus back, and the next one acts. A focus on any other window is left
// where it is.
CLinkedButton* CBaseView::focusedControl()
{
    const HWND focus = ::GetFocus();
    if (!focus)
        return nullptr;
    // The permanent map knows just the windows that have a C++ object attached; for others it
    // returns null, which the cast passes on.
    auto* button = dynamic_cast<CLinkedButton*>(CWnd::FromHandlePermanent(focus));
    if (focus != m_hWnd && !button)
        return nullptr;
    if (button && button->IsWindowVisible() && button->IsWindowEnabled())
        return button;
    CGpsIndicatorButton& gps = SharedControls::gps();
    if (gps.m_hWnd)
        gps.SetFocus();
    return nullptr;
}

void CBaseView::moveFocus(int direction)
{
    CLinkedButton* from = focusedControl();
    if (!from)
        return;
    if (CLinkedButton* to = findNeighbour(from, direction, 0))
        to->SetFocus();
}

void CBaseView::onKeyUp() { moveFocus(CLinkedButton::kAbove); }
void CBaseView::onKeyDown() { moveFocus(CLinkedButton::kBelow); }
void CBaseView::onKeyRight() { moveFocus(CLinkedButton::kRight); }
void CBaseView::onKeyLeft() { moveFocus(CLinkedButton::kLeft); }

void CBaseView::onKeyReturn()
{
    // Return acts as a click: press and release are posted to the button, so its own mouse
    // handling does the work after this handler has returned.
    if (CLinkedButton* control = focusedControl()) {
        ::PostMessageW(control->m_hWnd, WM_LBUTTONDOWN, 0, 0);
        ::PostMessageW(control->m_hWnd, WM_LBUTTONUP, 0, 0);
    }
}

void CBaseView::onKeyBack() { onBack(); }
void CBaseView::onKeyZoomIn() { }
void CBaseView::onKeyZoomOut() { }

void CBaseView::onKeySettings()
{
    if (CMainFrame* frame = mainFrame())
        frame->switchToPreferencesView(true);
}

// Starts the entry of a new destination. While guidance is running the driver is asked first, and
// any answer but yes leaves both guidance and the current view as they are.
void CBaseView::onKeyDestination()
{
    CWinApp* app = AfxGetApp();
    if (m_navLib) {
        zeb::IntfPtr<IRouting> routing;
        m_navLib->getRouting(routing, true);
        if (routing && routing->isNavigating()) {
            CMsgBoxMin box(this, IDS_STOP_GUIDANCE, 4);
            if (box.DoModal() != IDYES)
                return;
            // Wait cursor calls are counted by the application, so each begin here has its
            // matching end; this pair is closed before the next one opens.
            if (app)
                app->BeginWaitCursor();
            routing->stopGuidance();
            if (app)
                app->EndWaitCursor();
        }
    }
    if (app)
        app->BeginWaitCursor();
    if (CTrekkoDoc* doc = GetDocument()) {
        // Set before the switch, so that the target view finds them already reset when it is
        // shown.
        doc->m_optionsContext = 0;
        doc->m_targetPurpose = 0;
    }
    if (CMainFrame* frame = mainFrame())
        frame->switchToTargetView(true);
    if (app)
        app->EndWaitCursor();
}

void CBaseView::stepVolume(bool louder)
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    // The change is made on a copy and handed back in one update at the end; a step that changes
    // nothing returns before the device, the core or the document is touched.
    VolumeSection copy(doc->volume());
    // The global qualifier is needed: inside this method the plain name would find the member with
    // the same name.
    const int stepped = ::stepVolume(copy.volume, louder);
    if (stepped == copy.volume)
        return;
    copy.volume = stepped;
    waveOutSetVolume(HWAVEOUT(), volumeWord(stepped));
    if (m_navLib) {
        if (louder)
            m_navLib->speakLouder();
        else
            m_navLib->speakQuieter();
    }
    doc->volume().update(copy);
}

void CBaseView::onKeyLouder() { stepVolume(true); }
void CBaseView::onKeyQuieter() { stepVolume(false); }
void CBaseView::onKeyInfo() { }

// Unlike onKeyDestination, this stops guidance without asking the driver and without checking
// whether it is running.
void CBaseView::onMainMenu()
{
    if (m_navLib) {
        zeb::IntfPtr<IRouting> routing;
        m_navLib->getRouting(routing, false);
        if (routing)
            routing->stopGuidance();
    }
    if (CMainFrame* frame = mainFrame())
        frame->switchToMainMenu();
}

void CBaseView::onBack()
{
    if (CMainFrame* frame = mainFrame())
        frame->switchBack();
}

void CBaseView::bringFrameToFront()
{
    if (CMainFrame* frame = mainFrame())
        frame->bringToFront();
}

void CBaseView::enableControls(bool enable)
{
    const BOOL on = enable ? TRUE : FALSE;
    // The loop counts through SharedSlot, so the GPS slot must stay the first enumerator and the
    // back slot the last, with no gaps.
    for (int slot = kGpsSlot; slot <= kBackSlot; ++slot) {
        CLinkedButton& shared = sharedControl(static_cast<SharedSlot>(slot));
        if (shared.m_hWnd)
            shared.EnableWindow(on);
    }
    for (CSkinButtonWnd* control : m_controls)
        if (control && control->m_hWnd)
            control->EnableWindow(on);
    // Everything has just been enabled without distinction; the hook comes last so that a view can
    // disable again what does not fit its state.
    if (enable)
        onControlsEnabled();
}

void CBaseView::onControlsEnabled() { }

void CBaseView::applySkin()
{
    // Both flags must be set before the repaint they are meant for: the erase that follows renders
    // the new background, and paintOverlay then passes it to the controls and clears them.
    m_refreshControlBackgrounds = true;
    g_sharedBackground = true;
    setBackground();
    Invalidate(TRUE);
    applySharedSkin(FALSE);
    SharedControls::mainMenu().setAlpha(skinAlpha(), TRUE);
    SharedControls::back().setAlpha(skinAlpha(), TRUE);
    for (CSkinButtonWnd* control : m_controls) {
        control->applySkin(TRUE);
        control->setAlpha(skinAlpha(), TRUE);
    }
}

void CBaseView::setBackground()
{
    CSkin* skin = viewSkin();
    if (!skin)
        return;
    setBackgroundBitmap(landscapeFlag() ? skin->otherBitmapLandscape() : skin->otherBitmap());
}

// Remembers the bitmap with its size for stretching. A null handle keeps the previous background
// and still counts as success; 0 is returned only for a handle that cannot be read as a bitmap.
// The handle is borrowed and is not deleted here.
int CBaseView::setBackgroundBitmap(HBITMAP bitmap)
{
    if (bitmap) {
        BITMAP info {};
        if (!::GetObjectW(bitmap, sizeof(info), &info))
            return 0;
        m_background = bitmap;
        m_backgroundWidth = info.bmWidth;
        m_backgroundHeight = info.bmHeight;
    }
    if (m_hWnd)
        Invalidate(TRUE);
    return 1;
}

void CBaseView::loadTexts(HMODULE) { }
void CBaseView::onActivate() { }
void CBaseView::onDeactivate() { }

// Called when the view is shown or hidden. The shared controls hold one set of neighbour links,
// which the next view replaces with its own, so each view keeps a copy on leaving and puts it back
// on return. The hooks run first: links changed in onDeactivate are still saved, and saved links
// win over those set in onActivate.
void CBaseView::activate(bool active)
{
    if (!active) {
        onDeactivate();
        for (int slot = kGpsSlot; slot <= kBackSlot; ++slot)
            m_sharedNeighbours[static_cast<std::size_t>(slot)]
                = sharedControl(static_cast<SharedSlot>(slot)).getNeighbours();
        saveFocus();
        // If the view was hidden before this call, the focus has already left its controls; the
        // one noted by OnShowWindow then takes its place. The note is cleared afterwards so that
        // it cannot serve a later hiding.
        if (!m_savedFocus)
            m_savedFocus = m_focusAtHide;
        m_focusAtHide = nullptr;
        return;
    }
    onActivate();
    for (int slot = kGpsSlot; slot <= kBackSlot; ++slot) {
        const CLinkedButton::Neighbours& saved = m_sharedNeighbours[static_cast<std::size_t>(slot)];
        // All keys empty means nothing was saved, as at the first showing; the links loaded from
        // the layout then stay in force.
        bool empty = true;
        for (const std::u16string& key : saved)
            empty = empty && key.empty();
        if (!empty)
            sharedControl(static_cast<SharedSlot>(slot)).setNeighbours(saved);
    }
    restoreFocus();
    SharedControls::back().ShowWindow(SW_SHOW);
    SharedControls::mainMenu().ShowWindow(SW_SHOW);
    SharedControls::gps().ShowWindow(SW_SHOW);
    SharedControls::batteryWindow().ShowWindow(SW_SHOW);
}

void CBaseView::saveFocus()
{
    const HWND focus = ::GetFocus();
    // Only a direct child of this view counts; a focus elsewhere is stored as none.
    m_savedFocus = focus && ::GetParent(focus) == m_hWnd ? focus : HWND();
}

void CBaseView::OnShowWindow(BOOL show, UINT status)
{
    CFormView::OnShowWindow(show, status);
    // Windows sends this message before the window is actually hidden, so the focus can still be
    // on a child here.
    if (!show) {
        const HWND focus = ::GetFocus();
        m_focusAtHide = focus && ::GetParent(focus) == m_hWnd ? focus : HWND();
    }
}

void CBaseView::restoreFocus()
{
    // The control may have been destroyed since its handle was saved.
    if (m_savedFocus && ::IsWindow(m_savedFocus))
        ::SetFocus(m_savedFocus);
}

void CBaseView::onFrameCancel() { }

// ---------------------------------------------------------------------------
// Messages

void CBaseView::OnSize(UINT type, int cx, int cy)
{
    CFormView::OnSize(type, cx, cy);
    // The bitmap is stretched to the client area, so a new size changes the whole picture and not
    // just the uncovered strip.
    if (m_background)
        Invalidate(TRUE);
}

BOOL CBaseView::OnEraseBkgnd(CDC* dc)
{
    // A background the skin could not read (or one gone with an earlier
    // skin) is a plain surface in the skin's colours, under which the
    // translucent buttons still find their backgrounds. Without a skin the
    // default erase runs, so no stale pixels stay.
    BITMAP info {};
    const bool bitmap = m_background && ::GetObjectW(m_background, sizeof(info), &info) != 0;
    CSkin* skin = viewSkin();
    // Past this point there is a readable bitmap or a skin, which is why the fill colour below can
    // use the skin unchecked when there is no bitmap.
    if (!dc || (!bitmap && !skin))
        return CFormView::OnEraseBkgnd(dc);
    RECT client {};
    GetClientRect(&client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;

    CClientDC screen(nullptr);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    // Composed off screen; where no bitmap of the client's size can be had,
    // straight into the view's own DC instead.
    CBitmap canvas;
    const bool buffered = memory.m_hDC && canvas.CreateCompatibleBitmap(&screen, width, height);
    CDC* target = buffered ? &memory : dc;
    const HGDIOBJ oldCanvas = buffered ? ::SelectObject(memory.m_hDC, canvas.m_hObject) : nullptr;
    const HBRUSH fill = ::CreateSolidBrush(bitmap ? dc->GetBkColor() : skin->popupWinSurface);
    ::FillRect(target->m_hDC, &client, fill);
    ::DeleteObject(fill);

    if (bitmap) {
        CDC source;
        source.CreateCompatibleDC(&screen);
        const HGDIOBJ oldSource = ::SelectObject(source.m_hDC, m_background);
        // Scales the picture to the client area without keeping its proportions: a bitmap of 240
        // by 320 in a client of 480 by 320 is doubled in width only.
        target->StretchBlt(
            0, 0, width, height, &source, 0, 0, m_backgroundWidth, m_backgroundHeight, SRCCOPY);
        ::SelectObject(source.m_hDC, oldSource);
    }

    // Must follow the drawing of the picture, because the controls take their backgrounds from
    // this DC.
    paintOverlay(target);

    if (buffered) {
        ::BitBlt(dc->m_hDC, 0, 0, width, height, memory.m_hDC, 0, 0, SRCCOPY);
        ::SelectObject(memory.m_hDC, oldCanvas);
    }
    // Tells Windows that the background is done, so no further erase is requested.
    return TRUE;
}

void CBaseView::paintOverlay(CDC* dc)
{
    // The flag is cleared before the work, so the buttons are refreshed once per request and not
    // at each erase.
    if (g_sharedBackground) {
        g_sharedBackground = false;
        for (CLinkedButton* control : { &SharedControls::mainMenu(), &SharedControls::back() }) {
            if (!control->m_hWnd)
                continue;
            control->setBackground(dc);
            control->Invalidate(TRUE);
        }
        // Each window is put on top in turn, so the main menu button ends up uppermost. The flags
        // make Windows ignore the four zeros for position and size.
        for (CWnd* control : std::array<CWnd*, 4> { &SharedControls::batteryWindow(), &SharedControls::gps(),
                 &SharedControls::back(), &SharedControls::mainMenu() })
            if (control->m_hWnd)
                ::SetWindowPos(control->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    // The same hand-over for the view's own buttons, with a flag per view because each view has
    // its own controls.
    if (m_refreshControlBackgrounds) {
        m_refreshControlBackgrounds = false;
        for (CSkinButtonWnd* control : m_controls)
            if (control->m_hWnd)
                control->setBackground(dc);
    }
}

// Buttons send their commands to their parent, and the shared ones are children of the current
// view, so they are answered here for any view. Other identifiers go on to the base class.
BOOL CBaseView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kBackButtonId:
        onBack();
        return TRUE;
    case kMainMenuButtonId:
        onMainMenu();
        return TRUE;
    default:
        return CFormView::OnCommand(wParam, lParam);
    }
}

void CBaseView::OnWindowPosChanged(WINDOWPOS* pos)
{
    // The scrolling base class can add scroll bars when the size changes, so they are stripped
    // after it has run. The style is written only if one of the bits is set.
    CFormView::OnWindowPosChanged(pos);
    const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    if (style & (WS_VSCROLL | WS_HSCROLL))
        ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
}

// A null brush leaves the control's background unpainted, so the view's picture shows through. It
// is a stock object and need not be deleted.
HBRUSH CBaseView::OnCtlColor(CDC*, CWnd*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

// ---------------------------------------------------------------------------
// Route calculation

std::u16string CBaseView::describeFailurePoint(ITarget& point) const
{
    // The leading break separates the description from the text before it and also marks an empty
    // result: if nothing is added, the "no details" line is used. A point with street Long Lane,
    // number 5, city code 12345 and city Newtown gives a break, then "Long Lane 5" and "12345
    // Newtown" on lines of their own. An object is named only when there is no street.
    std::u16string text = u"\r\n";
    if (point.hasName())
        text += point.getName() + u"\r\n";
    if (point.hasStreet()) {
        text += point.getStreetName();
        if (point.hasHouseNumber())
            text += u" " + point.getHouseNumberText();
        text += u"\r\n";
    } else if (point.hasObject()) {
        text += point.getObjectName() + u"\r\n";
    }
    if (point.hasCity())
        text += point.getCityCode(0) + u" " + point.getCityName() + u"\r\n";
    if (text == u"\r\n")
        text += loadLanguageString(IDS_CALC_NO_DETAILS, kFailureTextChars);
    return text;
}

// Calculates the route list, or with navigate set also starts guidance and switches to the map.
// Returns the routing status: 8 is success, and 0 is also the answer when nothing was started, be
// it for a calculation already running, no document, core or routing, or a cancelled wait for GPS.
int CBaseView::StartRouteCalculation(bool navigate)
{
    // The progress popups pump messages: a key, timer or posted message can
    // come back here while a calculation is on the stack.
    if (CProgressDlg::calculationRunning())
        return 0;
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return 0;

    zeb::IntfPtr<IMapControl> mapControl;
    m_navLib->getMapControl(mapControl, true);
    zeb::IntfPtr<IRouting> routing;
    m_navLib->getRouting(routing, true);
    zeb::IntfPtr<IGPSManager> gps;
    m_navLib->getGPSManager(gps, true);

    enableControls(false);
    if (mapControl)
        mapControl->suspendPointer();
    // Undoes the two steps above on each return from here on, including the one for missing
    // routing. It refers to mapControl, which must stay declared before it so that it is still
    // alive when the guard runs.
    const ScopeExit restore([this, &mapControl] {
        enableControls(true);
        if (mapControl)
            mapControl->resumePointer();
    });
    if (!routing)
        return 0;

    SpeedProfileRecord profile;
    // Route types 4 and 5 share profile 5, type 6 has profile 6, and the others take the profile
    // the driver has active. It must be set before the calculation starts.
    const std::int32_t routeType = routing->getRouteType();
    if (routeType == 4 || routeType == 5)
        doc->speedProfile().getProfile(5, profile);
    else if (routeType == 6)
        doc->speedProfile().getProfile(6, profile);
    else
        doc->speedProfile().getActiveProfile(profile);
    routing->setSpeedProfile(profile);

    zeb::IntfPtr<IRouteManager> list = doc->getRouteManager();
    // Filled by the routing if the failure can be tied to one target; it decides below between the
    // plain text and the one with a description.
    zeb::IntfPtr<ITarget> failing;
    DebugTrace(u"Starting Route Calculation...\n");

    std::int32_t status = 0;
    if (!navigate) {
        CMultiProgressDlg progress(nullptr, IDD_PROGRESS_POPUP);
        progress.Create(IDD_PROGRESS_POPUP, this);
        progress.ShowWindow(SW_SHOW);
        // Paints the popup at once, before the calculation takes over the thread.
        progress.UpdateWindow();
        status = routing->calculateRouteList(list, failing, &progress);
        progress.ShowWindow(SW_HIDE);
        progress.DestroyWindow();
    } else {
        bool waitCancelled = false;
        if (!gps || !gps->hasFix()) {
            CWaitForGpsDlg wait(this, IDS_WAIT_FOR_GPS);
            if (gps)
                gps->positionChanged.connect(&wait, &CWaitForGpsDlg::onGpsInfo);
            const INT_PTR answer = wait.DoModal();
            // The dialog is a local object, so it must be disconnected before it goes out of
            // scope, or a later position would be sent to a dead receiver.
            if (gps)
                gps->positionChanged.disconnect(&wait);
            // Cancelling leaves the status at 0, so the method ends without a message. Any other
            // answer goes on to start navigation, with no second check for a fix.
            waitCancelled = answer == IDCANCEL;
        }
        if (!waitCancelled) {
            CProgressDlg progress(nullptr, IDD_PROGRESS_POPUP);
            progress.Create(IDD_PROGRESS_POPUP, this);
            progress.ShowWindow(SW_SHOW);
            progress.UpdateWindow();
            status = routing->startNavigation(list, failing, &progress);
            progress.ShowWindow(SW_HIDE);
            progress.DestroyWindow();
            if (status == 8) {
                if (mapControl) {
                    mapControl->setNavigationMode(1);
                    mapControl->setRouteList(list);
                }
                // Set before the switch, so that the map view finds it when it is shown.
                doc->m_mapPurpose = 0;
                if (CMainFrame* frame = mainFrame())
                    frame->switchToMapView(true);
            }
        }
    }
    DebugTrace(u"Finished Route Calculation!\n");

    // Success and a cancelled wait need no message. The boxes below still run with the view's
    // controls disabled, since the guard acts only when the method returns.
    if (status != 8 && status != 0) {
        const UINT stringId = calculationFailureString(status, static_cast<bool>(failing));
        if (!failing) {
            CMsgBoxMin box(this, stringId, 0);
            box.DoModal();
        } else {
            // The format comes from the language table: the checked formatter
            // copies a format whose conversions do not match one text.
            const std::u16string format = loadLanguageString(stringId, kFailureTextChars);
            const std::u16string description = describeFailurePoint(*failing);
            const std::u16string message = platform::formatCheckedW(format.c_str(), description.c_str());
            CMsgBoxMin box(this, message, std::u16string(), 0);
            box.DoModal();
        }
    }
    failing = zeb::IntfPtr<ITarget>();
    list = zeb::IntfPtr<IRouteManager>();
    return status;
}
