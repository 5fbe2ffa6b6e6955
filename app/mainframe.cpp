#include "app/mainframe.h"

#include "app/shellservices.h"
#include "app/shellview.h"
#include "app/trekkodoc.h"
#include "app/viewregistry.h"
#include "controls/popupdialog.h"
#include "controls/progressdlg.h"
#include "foundation/debugtrace.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "platform/ui/calibrationscreen.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <array>
#include <cstring>

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

namespace {

// The identifier of a fixed key: 0xBFFF minus its key code, as the popups
// register theirs.
constexpr int fixedHotKeyId(int vk) { return kFixedHotKeyBase - vk; }

constexpr int kVkReturn = 13;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;

// The arrows and Return, which the frame holds under their fixed identifiers
// unless the key table names them.
constexpr std::array<int, 5> kFixedKeys { kVkUp, kVkDown, kVkLeft, kVkRight, kVkReturn };

bool isFixedKey(int vk) { return vk == kVkReturn || (vk >= kVkLeft && vk <= kVkDown); }

// The key names in the order in which a hot key is matched: when two names
// carry one code, the earlier one wins.
struct KeyOperation {
    const char16_t* name;
    void (IShellView::*operation)();
};
const std::array<KeyOperation, 13> kKeyOperations { {
    { u"Return", &IShellView::onKeyReturn },
    { u"Up", &IShellView::onKeyUp },
    { u"Right", &IShellView::onKeyRight },
    { u"Down", &IShellView::onKeyDown },
    { u"Left", &IShellView::onKeyLeft },
    { u"Back", &IShellView::onKeyBack },
    { u"ZoomIn", &IShellView::onKeyZoomIn },
    { u"ZoomOut", &IShellView::onKeyZoomOut },
    { u"Settings", &IShellView::onKeySettings },
    { u"Destination", &IShellView::onKeyDestination },
    { u"Louder", &IShellView::onKeyLouder },
    { u"Quieter", &IShellView::onKeyQuieter },
    { u"Info", &IShellView::onKeyInfo },
} };

IShellView* shellView(CView* view) { return dynamic_cast<IShellView*>(view); }

} // namespace

CMainFrame::CMainFrame()
{
    m_hardwareKeys.attach(getConfigFolder() + u"prefs.ini");
    m_hardwareKeys.load();
}

CMainFrame::~CMainFrame()
{
    // The window's hot keys went with the window; this covers a frame
    // destroyed while its window still stands.
    if (m_hWnd && IsWindow(m_hWnd))
        unregisterHotKeys();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs)
{
    const BOOL result = CFrameWnd::PreCreateWindow(cs);
    // The frame's own background never paints over its screens: a view made
    // and painted while the one it replaces is still being hidden stays
    // painted.
    cs.style |= WS_CLIPCHILDREN;
    return result;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    // The platform has no input panel; on the device this hides it.
    ::ShowWindow(FindWindowW(u"SipWndClass", nullptr), SW_HIDE);
    // Once the loop runs the frame comes to the front over the whole screen.
    PostMessage(WM_TREKKO_BRINGTOFRONT);
    return 0;
}

int CMainFrame::bringToFront()
{
    SetForegroundWindow();
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return 0;
    main->SetForegroundWindow();
    // The whole screen, in portrait as in landscape.
    main->MoveWindow(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    return 1;
}

CView* CMainFrame::viewFor(const CRuntimeClass* viewClass) const
{
    const auto it = m_views.find(viewClass);
    return it == m_views.end() ? nullptr : it->second;
}

int CMainFrame::switchToView(const CRuntimeClass* viewClass, bool record, bool rewind)
{
    if (!viewClass)
        return 0;
    CView* left = GetActiveView();
    if (left && left->IsKindOf(viewClass)) {
        // Already shown: neither the history nor the activation changes.
        left->ShowWindow(SW_SHOW);
        return 1;
    }
    // The template made the first view, the main menu.
    if (m_views.empty() && left)
        if (const CRuntimeClass* mainMenu = viewClassFor(ViewRole::MainMenu))
            m_views[mainMenu] = left;

    if (left) {
        left->SetDlgCtrlID(0);
        left->ShowWindow(SW_HIDE);
        if (IShellView* shell = shellView(left))
            shell->activate(false);
    }

    CView* view = viewFor(viewClass);
    if (view) {
        view->SetDlgCtrlID(static_cast<int>(AFX_IDW_PANE_FIRST));
    } else {
        CCreateContext context;
        context.m_pNewViewClass = viewClass;
        context.m_pCurrentDoc = left ? left->GetDocument() : GetActiveDocument();
        view = dynamic_cast<CView*>(CreateView(&context, AFX_IDW_PANE_FIRST));
        if (!view) {
            DebugTrace(u"CMainFrame::switchToView: cannot create a view of class %hs\n",
                viewClass->m_lpszClassName ? viewClass->m_lpszClassName : "?");
            // The screen that was left stays.
            if (left) {
                left->SetDlgCtrlID(static_cast<int>(AFX_IDW_PANE_FIRST));
                if (IShellView* shell = shellView(left))
                    shell->activate(true);
                left->ShowWindow(SW_SHOW);
            }
            return 0;
        }
        view->OnInitialUpdate();
        view->Invalidate(TRUE);
        view->UpdateWindow();
        m_views[viewClass] = view;
    }

    if (IShellView* shell = shellView(view)) {
        shell->reparentSharedControls();
        shell->activate(true);
    }
    view->ShowWindow(SW_SHOW);
    SetActiveView(view, TRUE);

    if (!record || !left)
        return 1;
    if (rewind) {
        const auto earliest = std::find(m_history.begin(), m_history.end(), viewClass);
        if (earliest != m_history.end()) {
            m_history.erase(earliest, m_history.end());
            return 1;
        }
    }
    m_history.push_back(left->GetRuntimeClass());
    return 1;
}

int CMainFrame::switchToRole(ViewRole role, bool rewind)
{
    const CRuntimeClass* viewClass = viewClassFor(role);
    if (!viewClass) {
        DebugTrace(u"CMainFrame: no view class for the role %s\n", viewRoleName(role));
        return 0;
    }
    return switchToView(viewClass, true, rewind);
}

int CMainFrame::switchToTargetView(bool rewind) { return switchToRole(ViewRole::Target, rewind); }
int CMainFrame::switchToRouteManagerView(bool rewind) { return switchToRole(ViewRole::RouteManager, rewind); }
int CMainFrame::switchToAdressView(bool rewind) { return switchToRole(ViewRole::Address, rewind); }

int CMainFrame::switchToMapView(bool rewind)
{
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    const int result = switchToRole(ViewRole::Map, rewind);
    if (app)
        app->EndWaitCursor();
    return result;
}

int CMainFrame::switchToRouteOptionsView(bool rewind) { return switchToRole(ViewRole::RouteOptions, rewind); }
int CMainFrame::switchToPOIMainView(bool rewind) { return switchToRole(ViewRole::PoiMain, rewind); }
int CMainFrame::switchToPOINationalView(bool rewind) { return switchToRole(ViewRole::PoiNational, rewind); }
int CMainFrame::switchToPOINearestView(bool rewind) { return switchToRole(ViewRole::PoiNearest, rewind); }
int CMainFrame::switchToPOIOtherView(bool rewind) { return switchToRole(ViewRole::PoiOther, rewind); }
int CMainFrame::switchToPreferencesView(bool rewind) { return switchToRole(ViewRole::Preferences, rewind); }

int CMainFrame::switchBack()
{
    if (m_history.empty())
        return 1;
    const CRuntimeClass* previous = m_history.back();
    m_history.pop_back();
    return switchToView(previous, false, true);
}

int CMainFrame::switchToMainMenu()
{
    const CRuntimeClass* mainMenu = viewClassFor(ViewRole::MainMenu);
    if (!mainMenu) {
        DebugTrace(u"CMainFrame: no view class for the role %s\n", viewRoleName(ViewRole::MainMenu));
        return 0;
    }
    const int result = switchToView(mainMenu, false, false);
    m_history.clear();
    return result;
}

void CMainFrame::emitChanged() { m_cancelSignal.fire(); }

void CMainFrame::registerHotKeys()
{
    RegisterHotKey(m_hWnd, fixedHotKeyId(kVkUp), 0, kVkUp);
    RegisterHotKey(m_hWnd, fixedHotKeyId(kVkDown), 0, kVkDown);
    RegisterHotKey(m_hWnd, fixedHotKeyId(kVkLeft), 0, kVkLeft);
    RegisterHotKey(m_hWnd, fixedHotKeyId(kVkRight), 0, kVkRight);
    RegisterHotKey(m_hWnd, fixedHotKeyId(kVkReturn), 0, kVkReturn);
    for (const auto& [name, code] : m_hardwareKeys.keys) {
        if (isFixedKey(code)) {
            // Taken over from its fixed identifier by its own code.
            UnregisterHotKey(m_hWnd, fixedHotKeyId(code));
            RegisterHotKey(m_hWnd, code, 0, static_cast<UINT>(code));
        } else {
            // Both the press and the release arrive.
            RegisterHotKey(m_hWnd, code, MOD_KEYUP, static_cast<UINT>(code));
        }
    }
}

void CMainFrame::unregisterHotKeys()
{
    for (int vk : kFixedKeys)
        UnregisterHotKey(m_hWnd, fixedHotKeyId(vk));
    for (const auto& [name, code] : m_hardwareKeys.keys)
        UnregisterHotKey(m_hWnd, code);
}

void CMainFrame::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CFrameWnd::OnActivate(state, other, minimized);
    if (state == WA_ACTIVE)
        registerHotKeys();
    else
        unregisterHotKeys();
}

void CMainFrame::OnHotKey(UINT id, UINT modifiers, UINT)
{
    // A key's release is ignored.
    if (modifiers & MOD_KEYUP)
        return;
    CView* active = GetActiveView();
    if (!active || !GetActiveDocument())
        return;
    IShellView* shell = shellView(active);
    if (!shell)
        return;
    for (const KeyOperation& key : kKeyOperations) {
        const auto it = m_hardwareKeys.keys.find(key.name);
        if (it != m_hardwareKeys.keys.end() && it->second >= 0 && static_cast<UINT>(it->second) == id) {
            (shell->*key.operation)();
            return;
        }
    }
    // A fixed arrow identifier whose key the table gave another code.
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == ID_TREKKO_BRINGTOFRONT) {
        bringToFront();
        return TRUE;
    }
    return CFrameWnd::OnCommand(wParam, lParam);
}

void CMainFrame::cleanCache()
{
    if (auto* doc = dynamic_cast<CTrekkoDoc*>(GetActiveDocument()); doc && doc->navLib())
        doc->navLib()->clearCache();
}

// Closing the window only frees cached map data; the program goes on.
void CMainFrame::OnClose() { cleanCache(); }

void CMainFrame::OnDestroy()
{
    bringToFront();
    CFrameWnd::OnDestroy();
}

bool CMainFrame::insideNestedLoop()
{
    return !platform::mfc::modalStack().empty() || CProgressDlg::calculationRunning()
        || platform::ui::calibrationScreenRunning();
}

void CMainFrame::quit()
{
    if (insideNestedLoop()) {
        // The popups close, the calculation ends and the touch calibration
        // is left; the close follows from the application's idle processing.
        m_closePending = true;
        emitChanged();
        platform::ui::cancelCalibrationScreen();
        return;
    }
    m_closePending = false;
    // The document closes and the frame goes with it.
    CFrameWnd::OnClose();
}

bool CMainFrame::closeIfPending()
{
    if (!m_closePending || insideNestedLoop())
        return false;
    m_closePending = false;
    CFrameWnd::OnClose();
    return true;
}

BOOL CMainFrame::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    if (!data || data->cbData == 0 || !data->lpData)
        return TRUE;
    // Our own copy, ended by us: the sender's bytes may lack the zero, be
    // odd in number or sit unaligned. An odd last byte is dropped.
    std::u16string text(data->cbData / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data->lpData, text.size() * sizeof(char16_t));
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos)
        text.resize(end);
    SetForegroundWindow();
    if (CProgressDlg::calculationRunning()) {
        // Not under a running calculation's feet: the latest line waits.
        m_pendingCommand = std::move(text);
        return TRUE;
    }
    carryOutCommand(text);
    return TRUE;
}

bool CMainFrame::runPendingCommand()
{
    if (!m_pendingCommand || CProgressDlg::calculationRunning() || m_commandRunning)
        return false;
    const std::u16string text = std::move(*m_pendingCommand);
    m_pendingCommand.reset();
    carryOutCommand(text);
    return true;
}

void CMainFrame::carryOutCommand(const std::u16string& text)
{
    if (m_commandRunning) {
        // A line arriving while the list of candidates of another is open
        // would replace the command target under its resolution: it waits.
        m_pendingCommand = text;
        return;
    }
    auto* doc = dynamic_cast<CTrekkoDoc*>(GetActiveDocument());
    if (!doc)
        return;
    m_commandRunning = true;
    const bool resolved = doc->processCommand(text);
    m_commandRunning = false;
    if (!resolved)
        return;
    if (doc->navLib()) {
        zeb::IntfPtr<IRouting> routing;
        doc->navLib()->getRouting(routing, false);
        if (routing && routing->isNavigating())
            routing->stopGuidance();
    }
    emitChanged();

    const zeb::IntfPtr<ITarget> target = doc->getCurrentTarget();
    const bool poi = target && target->hasObject();
    const CRuntimeClass* viewClass = viewClassFor(poi ? ViewRole::PoiOther : ViewRole::Address);
    CView* active = GetActiveView();
    if (active && viewClass && active->IsKindOf(viewClass)) {
        // Already shown: it shows the new target.
        if (IShellView* shell = shellView(active))
            shell->activate(true);
    } else {
        switchToView(viewClass, false, false);
    }
    m_history.clear();
    if (const CRuntimeClass* mainMenu = viewClassFor(ViewRole::MainMenu))
        m_history.push_back(mainMenu);
}

bool CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_TREKKO_BRINGTOFRONT:
        result = bringToFront();
        return true;
    case WM_TREKKO_CLEANCACHE:
        cleanCache();
        result = 0;
        return true;
    case WM_TREKKO_QUIT:
        quit();
        result = 0;
        return true;
    default:
        return CFrameWnd::OnMessage(message, wParam, lParam, result);
    }
}
