// Objects, windows with virtual handlers, subclassing and reflection, and
// the drawing classes.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/mfc/afxwin.h"
#include "platform/ui/input.h"

// ---------------------------------------------------------------------------
// Run-time classes.

const CRuntimeClass* CObject::GetThisClass()
{
    // The address of this one static object is the identity of the class; IsDerivedFrom compares
    // addresses and not names. CObject has no base, which ends every walk up the chain.
    static const CRuntimeClass rc { "CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr };
    return &rc;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

// A class without a factory function gives nullptr, so callers must check the result.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Walks from this class up through its bases, so a class also counts as derived from itself. For
// CPen the walk visits CPen, CGdiObject and CObject.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base)
            return TRUE;
    return FALSE;
}

// Takes the larger left and top and the smaller right and bottom: spans 0..10 and 5..20 meet in
// 5..10. Disjoint spans such as 0..10 and 20..30 give left 20 and right 10, which is empty and is
// stored as the zero rectangle. The new value is complete before it is assigned, so a or b may be
// this rectangle itself.
BOOL CRect::IntersectRect(const RECT& a, const RECT& b)
{
    *this = CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom));
    if (IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    return TRUE;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CClientDC)

// ---------------------------------------------------------------------------
// The handle maps: permanent objects of the process, temporary wrappers of
// each thread.

namespace {

// Guards permanentWindows(). The mutex is not recursive, so code that holds it must not call
// FromHandlePermanent or Detach, which lock it again.
std::mutex& mapLock()
{
    static std::mutex m;
    return m;
}

// Callers hold mapLock() while they use the map. It is allocated once and never deleted, so the
// map still exists when window objects with static lifetime are destroyed at exit.
std::unordered_map<std::uint32_t, CWnd*>& permanentWindows()
{
    static auto* m = new std::unordered_map<std::uint32_t, CWnd*>;
    return *m;
}

// Wrappers made on demand by the FromHandle functions, keyed by handle id. They only borrow their
// handles, while the destructors of CGdiObject and CDC delete what they hold; a wrapper must
// therefore be detached before it is dropped from here.
struct Temporaries {
    std::map<std::uint32_t, std::unique_ptr<CWnd>> windows;
    std::map<std::uint32_t, std::unique_ptr<CGdiObject>> objects;
    std::map<std::uint32_t, std::unique_ptr<CDC>> dcs;
};

// Each thread has its own set, so no lock is taken, and a wrapper must not be handed to another
// thread.
thread_local Temporaries t_temporaries;

// The message each thread handles now, for Default().
struct Current {
    HWND hwnd;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local Current t_current;

// The object a Create call on this thread attaches to its window.
thread_local CWnd* t_creating = nullptr;

// Nesting depth of BeginWaitCursor on this thread; the cursor changes only on the way from 0 to 1
// and back.
thread_local int t_waitCursor = 0;

// One hook for the whole process, unlike the thread-local state around it. It is read and replaced
// without a lock.
platform::mfc::ModalIdleHook& modalIdleHook()
{
    static platform::mfc::ModalIdleHook h;
    return h;
}

// The windows whose modal loops run on this thread, outermost first.
thread_local std::vector<CWnd*> t_modalStack;
thread_local std::uint64_t t_modalLoopsEnded = 0;

} // namespace

// The two steps that tie a window to its object. attach records the pair in both directions, and
// subclass sends the window's messages through AfxWndProc. attach has to come first: AfxWndProc
// finds the object through the map and gives a message for an unknown window to DefWindowProcW.
struct CWndAccess {
    static void attach(CWnd* wnd, HWND hwnd)
    {
        wnd->m_hWnd = hwnd;
        std::lock_guard guard(mapLock());
        permanentWindows()[hwnd.id()] = wnd;
    }
    static void subclass(CWnd* wnd, HWND hwnd)
    {
        auto old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // A window that already runs AfxWndProc must not record it as its previous procedure:
        // DefWindowProc would call AfxWndProc, which would come back to DefWindowProc without end.
        if (old != &AfxWndProc)
            wnd->m_pfnSuper = old;
    }
};

// Finds only objects that were attached to the window and never makes a wrapper. Dispatch,
// reflection and message translation use it because only such an object can have overridden
// handlers.
CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    std::lock_guard guard(mapLock());
    auto it = permanentWindows().find(hwnd.id());
    return it == permanentWindows().end() ? nullptr : it->second;
}

// Prefers the attached object and otherwise returns this thread's wrapper for the handle, making
// it on first use. Repeated calls give the same wrapper until freeTemporaryObjects runs, so the
// pointer must not be kept beyond that.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd))
        return p;
    std::unique_ptr<CWnd>& temp = t_temporaries.windows[hwnd.id()];
    if (!temp) {
        temp = std::make_unique<CWnd>();
        // The handle is set directly and not through Attach, so the wrapper stays out of the
        // permanent map: it receives no messages, and its destructor leaves the window alone.
        temp->m_hWnd = hwnd;
    }
    return temp.get();
}

BOOL CWnd::Attach(HWND hwnd)
{
    // Keeps the pairing one to one: an object holds at most one window, and a window that already
    // has an object is refused.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd))
        return FALSE;
    CWndAccess::attach(this, hwnd);
    return TRUE;
}

// Ends the pairing and returns the handle without destroying the window. The window procedure is
// not put back here; UnsubclassWindow and the destructor do that.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (h) {
        std::lock_guard guard(mapLock());
        auto it = permanentWindows().find(h.id());
        // A temporary wrapper can hold the same handle as a permanent object, and detaching the
        // wrapper must not remove that object's entry.
        if (it != permanentWindows().end() && it->second == this)
            permanentWindows().erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// Does not destroy the window. Only an attached object has anything to undo; removing its map
// entry keeps later messages from reaching a deleted object.
CWnd::~CWnd()
{
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The window outlives its object only as a plain window.
        if (m_pfnSuper && IsWindow(m_hWnd))
            SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
    }
}

// The last chance to change the creation values, as CreateEx passes on what is left in cs. An
// override that returns FALSE stops the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    // CS_DBLCLKS is what makes Windows send double-click messages, so OnLButtonDblClk works with
    // the default class.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_WINDOW));
    return TRUE;
}

// Turns the rectangle's edges into a position and a size: left 10 and right 110 give x 10 and
// width 100. For a child window the menu argument carries the control id.
BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
    void* context)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent ? parent->m_hWnd : HWND(), HMENU::fromId(id), context);
}

// Makes the window and attaches this object while CreateWindowExW is still running, so that
// OnCreate and the other early messages already reach the overrides. A thread-wide hook does this,
// and t_creating tells it which object is waiting.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    CREATESTRUCTW cs {};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs)) {
        // No window will ever send WM_NCDESTROY here, so the final callback is made directly; a
        // class that deletes itself there is released on this path too.
        PostNcDestroy();
        return FALSE;
    }
    // Creations nest, for instance when a handler makes child windows, so the outer waiting object
    // is put back afterwards.
    CWnd* previous = t_creating;
    t_creating = this;
    platform::ui::CreateHook oldHook = platform::ui::setThreadCreateHook([](HWND hwnd, const CREATESTRUCTW&) {
        if (CWnd* wnd = t_creating) {
            // Cleared at the first window, because the hook stays installed while this window's
            // handlers run; a further window made meanwhile must not be attached to the same
            // object.
            t_creating = nullptr;
            CWndAccess::attach(wnd, hwnd);
            CWndAccess::subclass(wnd, hwnd);
        }
    });
    HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
        cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    platform::ui::setThreadCreateHook(std::move(oldHook));
    // The hook takes this object when the window is made; a window made and
    // refused by WM_NCCREATE or WM_CREATE is destroyed again, and its
    // WM_NCDESTROY has already ended this object's part (a frame or a view
    // is gone by now).
    const bool attached = t_creating != this;
    // The object may have deleted itself by now. The test above only compares addresses, and
    // nothing below touches a member when attached is true and the window is gone.
    t_creating = previous;
    if (!hwnd) {
        if (!attached)
            PostNcDestroy();
        return FALSE;
    }
    return TRUE;
}

// While the window goes down, WM_NCDESTROY leads to OnNcDestroy, which clears m_hWnd and may let
// the object delete itself. The caller must not count on the object afterwards.
BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Takes over an existing window. PreSubclassWindow runs when m_hWnd is already set but messages
// still go to the old procedure, so an override can query the control before its own handlers see
// anything.
BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    PreSubclassWindow();
    CWndAccess::subclass(this, hwnd);
    return TRUE;
}

// FALSE covers a null parent and a missing item as well as a window that Attach refuses.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : HWND();
    return item ? SubclassWindow(item) : FALSE;
}

// Puts the saved procedure back while m_hWnd is still set, then breaks the pairing. With no saved
// procedure the window's own is left as it is.
HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::PreSubclassWindow() { }

// The last call an object gets about its window, after the handle is gone. The base does nothing,
// so a plain CWnd stays with its owner; a class that deletes itself overrides this.
void CWnd::PostNcDestroy() { }

// The window procedure of every subclassed window: it finds the object and runs its WindowProc,
// with the message recorded for Default().
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // A handler can send messages that enter this function again. Restoring the outer message
    // afterwards lets a later Default() in the outer handler pass on the right one.
    const Current saved = t_current;
    t_current = Current { hwnd, message, wParam, lParam };
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // Only thread state is touched from here on, as the handler may have deleted the object wnd
    // points to.
    t_current = saved;
    return result;
}

// Passes the message to the procedure the window had before it was subclassed, which is how a
// BUTTON or EDIT keeps its built-in behaviour. Without one, the system default applies.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the message as it arrived. Changes a handler made to its own arguments are not seen; to
// pass on other values, call DefWindowProc.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

// Whatever OnWndMsg left in result counts only when it returned TRUE; otherwise the default
// procedure supplies the value.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Offers a notification sent to the parent to the control it concerns, so that a control class can
// handle its own messages. FALSE means the control has no attached object or declined, and the
// parent goes on.
BOOL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* control = child ? FromHandlePermanent(child) : nullptr;
    return control ? control->OnChildNotify(message, wParam, lParam, result) : FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

namespace {

// The default branch stands for WM_CTLCOLORSTATIC, the remaining message that OnWndMsg passes in.
UINT ctlColorType(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
        return CTLCOLOR_MSGBOX;
    case WM_CTLCOLOREDIT:
        return CTLCOLOR_EDIT;
    case WM_CTLCOLORLISTBOX:
        return CTLCOLOR_LISTBOX;
    case WM_CTLCOLORBTN:
        return CTLCOLOR_BTN;
    case WM_CTLCOLORDLG:
        return CTLCOLOR_DLG;
    case WM_CTLCOLORSCROLLBAR:
        return CTLCOLOR_SCROLLBAR;
    default:
        return CTLCOLOR_STATIC;
    }
}

CPoint pointOf(LPARAM l) { return CPoint(l); }

} // namespace

// Unpacks a message into the arguments of its typed handler. TRUE means handled, with the value to
// return in *result. A message with its own case does not reach OnMessage, except WM_COMMAND and
// WM_NOTIFY when neither the control nor the handler took them. The typed handlers can report TRUE
// at once because their base versions run the default processing themselves.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    using platform::mfc::hdcFromParam;
    using platform::mfc::hwndFromParam;
    // r and result name the same storage, so a value written by ReflectChildNotify through result
    // is also what r holds.
    LRESULT& r = *result;
    r = 0;
    // Key messages carry the repeat count in the low word and the scan code and state flags in the
    // high word.
    const UINT repeat = LOWORD(static_cast<DWORD_PTR>(lParam));
    const UINT keyFlags = HIWORD(static_cast<DWORD_PTR>(lParam));
    switch (message) {
    case WM_CREATE:
        r = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        OnNcDestroy();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_ERASEBKGND: {
        CDC* dc = CDC::FromHandle(hdcFromParam(static_cast<LONG_PTR>(wParam)));
        r = OnEraseBkgnd(dc);
        return TRUE;
    }
    case WM_SIZE:
        // The casts to SHORT keep the sign of each half: 0xFFFF arrives as -1 and not as 65535.
        OnSize(static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
            static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
        return TRUE;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        return TRUE;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), pointOf(lParam));
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), pointOf(lParam));
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), pointOf(lParam));
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wParam), pointOf(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), pointOf(lParam));
        return TRUE;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam), repeat, keyFlags);
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam), repeat, keyFlags);
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam), repeat, keyFlags);
        return TRUE;
    case WM_SYSKEYDOWN:
        OnSysKeyDown(static_cast<UINT>(wParam), repeat, keyFlags);
        return TRUE;
    case WM_HOTKEY:
        OnHotKey(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
            HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam), FromHandle(hwndFromParam(lParam)), HIWORD(wParam));
        return TRUE;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(hwndFromParam(static_cast<LONG_PTR>(wParam))));
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(hwndFromParam(static_cast<LONG_PTR>(wParam))));
        return TRUE;
    case WM_ENABLE:
        OnEnable(static_cast<BOOL>(wParam));
        return TRUE;
    case WM_CANCELMODE:
        OnCancelMode();
        return TRUE;
    case WM_SETCURSOR:
        r = OnSetCursor(FromHandle(hwndFromParam(static_cast<LONG_PTR>(wParam))),
            LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_GETDLGCODE:
        r = OnGetDlgCode();
        return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HWND control = hwndFromParam(lParam);
        // The control decides on its own colours first. A window that gets the message about
        // itself skips this step, since its OnCtlColor below is the right handler.
        if (control != m_hWnd && ReflectChildNotify(control, message, wParam, lParam, result))
            return TRUE;
        CDC* dc = CDC::FromHandle(hdcFromParam(static_cast<LONG_PTR>(wParam)));
        // The brush goes back to the sender as its id, the form in which handles travel in message
        // values.
        r = static_cast<LRESULT>(OnCtlColor(dc, FromHandle(control), ctlColorType(message)).id());
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        if (dis && ReflectChildNotify(dis->hwndItem, message, wParam, lParam, result)) {
            // Replaces whatever the control stored: the sender is told TRUE once the item has been
            // drawn.
            r = TRUE;
            return TRUE;
        }
        OnDrawItem(static_cast<int>(wParam), dis);
        r = TRUE;
        return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        HWND control = hwndFromParam(lParam);
        // A null handle means the window's own scroll bar, so there is no control to ask.
        if (control && ReflectChildNotify(control, message, wParam, lParam, result))
            return TRUE;
        if (message == WM_HSCROLL)
            OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(control));
        else
            OnVScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(control));
        return TRUE;
    }
    case WM_COPYDATA:
        r = OnCopyData(FromHandle(hwndFromParam(static_cast<LONG_PTR>(wParam))),
            reinterpret_cast<COPYDATASTRUCT*>(lParam));
        return TRUE;
    case WM_SETTINGCHANGE:
        OnSettingChange(static_cast<UINT>(wParam), reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case WM_SYSCOLORCHANGE:
        OnSysColorChange();
        return TRUE;
    case WM_COMMAND: {
        HWND control = hwndFromParam(lParam);
        // Commands from menus and accelerators carry no control handle and go straight to
        // OnCommand.
        if (control && ReflectChildNotify(control, message, wParam, lParam, result))
            return TRUE;
        if (OnCommand(wParam, lParam))
            return TRUE;
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<LPNMHDR>(lParam);
        if (hdr && ReflectChildNotify(hdr->hwndFrom, message, wParam, lParam, result))
            return TRUE;
        if (OnNotify(wParam, lParam, result))
            return TRUE;
        break;
    }
    default:
        break;
    }
    // OnMessage serves the messages without a typed handler. When it returns false, WindowProc
    // runs the default processing.
    return OnMessage(message, wParam, lParam, r) ? TRUE : FALSE;
}

// This and the other message handlers below that call Default() pass the message on unchanged. An
// override that still wants the standard behaviour calls its base version or Default().
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
// The order matters. Default() still needs m_pfnSuper and m_hWnd, so both are cleared after it,
// and PostNcDestroy comes last because an override may delete the object.
void CWnd::OnNcDestroy()
{
    Default();
    // The object lets go of its window; frames and views delete themselves.
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
}
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnHotKey(UINT, UINT, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnCancelMode() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
// The default processing returns a brush id as a plain number, which is turned back into a handle
// here.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return HBRUSH::fromId(static_cast<std::uint32_t>(Default())); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSettingChange(UINT, LPCWSTR) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
// The low word is the command id and the high word the notification code; BN_CLICKED is 0, so a
// button click arrives as code 0. FALSE sends the message on to OnMessage.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
bool CWnd::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

BOOL CCmdTarget::OnCmdMsg(UINT, int) { return FALSE; }

// Only the outermost call sets the cursor, so nested calls need just a matching EndWaitCursor
// each.
void CCmdTarget::BeginWaitCursor()
{
    if (t_waitCursor++ == 0)
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CCmdTarget::EndWaitCursor()
{
    // A call without a matching BeginWaitCursor finds the count at 0 and changes nothing.
    if (t_waitCursor > 0 && --t_waitCursor == 0)
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Offers a message to the window it is meant for and then to each parent, until one of them takes
// it. The walk ends after the first window without WS_CHILD, so owners are not asked: a key in a
// dialog's edit goes to the edit and then the dialog. TRUE means the message must not be
// dispatched.
BOOL AfxPreTranslateMessage(MSG* msg)
{
    for (HWND h = msg->hwnd; h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : HWND()) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(h))
            if (wnd->PreTranslateMessage(msg))
                return TRUE;
    }
    return FALSE;
}

// Runs a nested message loop on this thread until ContinueModal returns FALSE or WM_QUIT arrives.
// EndModalLoop sets the result that is returned; WM_QUIT makes it -1. Each round either does the
// idle work or handles one message.
int CWnd::RunModalLoop(DWORD flags)
{
    m_nFlags |= WF_CONTINUEMODAL | WF_MODALLOOP;
    t_modalStack.push_back(this);
    bool idle = true;
    bool toldIdle = false;
    MSG msg {};
    // The window can be destroyed during the loop, which clears m_hWnd; leaveModal must still get
    // the handle that was given to enterModal.
    const HWND self = m_hWnd;
    // The program's other windows take no taps while the loop runs.
    platform::ui::enterModal(self);
    for (;;) {
        if (!ContinueModal())
            break;
        // Idle work waits for an empty queue. PM_NOREMOVE leaves a waiting message in place for
        // GetMessageW below.
        if (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (flags & MLF_SHOWONIDLE) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                // Dropping the flag makes this happen once, so a window hidden later is not shown
                // again.
                flags &= ~MLF_SHOWONIDLE;
            }
            if (!(flags & MLF_NOIDLEMSG))
                if (HWND owner = GetWindow(self, GW_OWNER))
                    ::SendMessageW(owner, WM_ENTERIDLE, 0, static_cast<LPARAM>(platform::mfc::toParam(self)));
            // The hook runs at the first idle moment of each loop only, after the window has been
            // shown if that was asked for.
            if (!toldIdle) {
                toldIdle = true;
                if (modalIdleHook())
                    modalIdleHook()(this);
            }
            // With idle cleared, the next round blocks in GetMessageW and does not spin. Going
            // round by continue checks ContinueModal first, since the hook or the owner may have
            // ended the loop.
            idle = false;
            continue;
        }
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // Ends this loop and is seen again by the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = -1;
            break;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A new idle period starts only once the queue has run dry, so a burst of messages is
        // followed by one WM_ENTERIDLE and not by one for each message.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            idle = true;
    }
    platform::ui::leaveModal(self);
    // Removes this window wherever it stands in the stack, without relying on it being the last
    // entry.
    t_modalStack.erase(std::remove(t_modalStack.begin(), t_modalStack.end(), this), t_modalStack.end());
    m_nFlags &= ~WF_MODALLOOP;
    ++t_modalLoopsEnded;
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) ? TRUE : FALSE; }

// Stores the result and lets the loop end at its next check. The posted WM_NULL wakes a loop that
// is blocked in GetMessageW, which would otherwise wait for the next real message. A second call
// replaces the result but posts nothing.
void CWnd::EndModalLoop(int result)
{
    m_nModalResult = result;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::SetParent(CWnd* parent)
{
    return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : HWND()));
}

// Climbs while the window has WS_CHILD, so a top-level window returns itself, and its owner is not
// considered.
CWnd* CWnd::GetTopLevelParent() const
{
    HWND h = m_hWnd;
    while (h && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD))
        h = ::GetParent(h);
    return FromHandle(h);
}

// A null after becomes a null handle, which Windows reads as the top of the z-order unless flags
// contain SWP_NOZORDER.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
{
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : HWND(), x, y, cx, cy, flags);
}

// Treats the rectangle as two points, its top-left and bottom-right corners, and maps both in one
// call.
void CWnd::ClientToScreen(LPRECT r) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2);
}
void CWnd::ScreenToClient(LPRECT r) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2);
}

// Picks the area to centre in: the parent's client area for a child, else the alternate window,
// else the owner, else the screen. In a 240 wide area a 140 wide window starts (240 - 140) / 2 =
// 50 from the left edge. A window larger than the area gets a negative offset and overhangs both
// sides.
void CWnd::CenterWindow(CWnd* alternate)
{
    CRect area;
    HWND parent = ::GetParent(m_hWnd);
    const bool child = (GetStyle() & WS_CHILD) != 0;
    // A child is positioned in its parent's client coordinates, which is why this branch takes the
    // client rectangle while the others use screen coordinates.
    if (child && parent)
        ::GetClientRect(parent, &area);
    else if (alternate)
        alternate->GetWindowRect(&area);
    else if (HWND owner = GetWindow(m_hWnd, GW_OWNER))
        ::GetWindowRect(owner, &area);
    else
        area = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    CRect r;
    GetWindowRect(&r);
    ::SetWindowPos(m_hWnd, nullptr, area.left + (area.Width() - r.Width()) / 2,
        area.top + (area.Height() - r.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::RedrawWindow(LPCRECT r, CRgn* region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, r, region ? HRGN(*region) : HRGN(), flags);
}

// Returns a temporary wrapper. The context is borrowed from the window and has to go back through
// ReleaseDC.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

std::u16string CWnd::GetWindowText() const
{
    // One more place than the text length, for the terminating null the call writes. The resize
    // then cuts to the count copied: "OK" uses a buffer of 3 and returns 2 characters.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, font ? platform::mfc::toParam(font->m_hObject) : 0, redraw);
}

// nullptr means that the window reported no font, as a control does that still draws with the
// system font.
CFont* CWnd::GetFont() const
{
    const auto h = HFONT::fromId(static_cast<std::uint32_t>(SendMessage(WM_GETFONT)));
    return h ? CFont::FromHandle(h) : nullptr;
}

// Bits are removed before others are added, so a bit named in both ends up set. FALSE also means
// that the style was already as wanted. Non-zero flags, such as SWP_FRAMECHANGED, are applied
// through SetWindowPos without moving, resizing or restacking the window.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = GetStyle();
    const DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    if (flags)
        ::SetWindowPos(
            m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = GetExStyle();
    const DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (flags)
        ::SetWindowPos(
            m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type)
{
    // Without a caption the application's name is used, or an empty title when there is no
    // application object or it has no name.
    if (!caption)
        caption = AfxGetApp() && AfxGetApp()->m_pszAppName ? AfxGetApp()->m_pszAppName : u"";
    return MessageBoxW(m_hWnd, text, caption, type);
}

// Returns the name of a window class with these properties, registering it when needed; equal
// arguments give the same name. Style 8, cursor id 0, brush id 5 and icon id 0 make "Afx:8:0:5:0".
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    static std::mutex lock;
    static auto* names
        = new std::map<std::tuple<UINT, std::uint32_t, std::uint32_t, std::uint32_t>, std::u16string>;
    std::lock_guard guard(lock);
    const auto key = std::make_tuple(classStyle, cursor.id(), background.id(), icon.id());
    // Entries of a std::map do not move and this one is never freed, so the c_str() returned stays
    // valid after the lock is released.
    std::u16string& name = (*names)[key];
    if (name.empty()) {
        std::string n = "Afx:" + std::to_string(classStyle) + ":" + std::to_string(cursor.id()) + ":"
            + std::to_string(background.id()) + ":" + std::to_string(icon.id());
        name.assign(n.begin(), n.end());
    }
    WNDCLASSW wc {};
    if (!GetClassInfoW(AfxGetInstanceHandle(), name.c_str(), &wc)) {
        wc.style = classStyle;
        // The class itself knows nothing of window objects; messages reach an object only after
        // its window has been subclassed.
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = name.c_str();
        RegisterClassW(&wc);
    }
    return name.c_str();
}

// ---------------------------------------------------------------------------
// Drawing objects.

CGdiObject::~CGdiObject() { DeleteObject(); }

// From here on this object owns the handle, and its destructor deletes it. A null handle gives
// FALSE, which is how the creation functions built on Attach report failure.
BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detaching first leaves m_hObject null, so the destructor does not delete the same object
    // again.
    return ::DeleteObject(Detach());
}

namespace {

// Finds or makes this thread's wrapper for a handle, with the class the caller needs. A handle
// first seen as a plain CGdiObject and later as a CPen gets a new wrapper, and the earlier pointer
// is then no longer valid.
template <class T> T* temporaryObject(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    std::unique_ptr<CGdiObject>& temp = t_temporaries.objects[object.id()];
    if (!temp || !temp->IsKindOf(RUNTIME_CLASS(T))) {
        // The destructor of the replaced wrapper would otherwise delete the drawing object that
        // the new one is about to hold.
        if (temp)
            temp->Detach();
        temp = std::make_unique<T>();
        temp->m_hObject = object;
    }
    return static_cast<T*>(temp.get());
}

} // namespace

// There is no permanent map for drawing objects, so these six return a temporary wrapper and not
// the CPen or CFont the program itself created.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return temporaryObject<CGdiObject>(object); }
CPen* CPen::FromHandle(HPEN pen) { return temporaryObject<CPen>(pen); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return temporaryObject<CBrush>(brush); }
CFont* CFont::FromHandle(HFONT font) { return temporaryObject<CFont>(font); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return temporaryObject<CBitmap>(bitmap); }
CRgn* CRgn::FromHandle(HRGN region) { return temporaryObject<CRgn>(region); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) { return Attach(::CreatePatternBrush(HBITMAP(*bitmap))); }

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc)
{
    HDC screen = dc ? dc->m_hDC : ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    if (!dc)
        ::ReleaseDC(nullptr, screen);
    LOGFONTW lf {};
    // The size is in tenths of a point, and 720 of these make an inch; adding 360 rounds to the
    // nearest pixel. Size 80 at 96 dpi gives (7680 + 360) / 720 = 11, stored as -11: a negative
    // height asks for the character height without internal leading.
    lf.lfHeight = -((pointSize * dpi + 360) / 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Stops one short of the array, so a long name is cut and the zeroed structure still ends it
    // with a null. A null name leaves the field empty.
    for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = faceName[i];
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(static_cast<WORD>(id))); }
BOOL CBitmap::LoadBitmap(LPCWSTR name) { return Attach(::LoadBitmapW(AfxGetResourceHandle(), name)); }
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : HDC(), width, height));
}

// Deletes whatever context is still held. That suits only contexts the object owns, so CPaintDC
// and CClientDC give theirs back and detach before this destructor runs.
CDC::~CDC()
{
    if (m_hDC)
        DeleteDC();
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

// Wraps a context this object does not own. freeTemporaryObjects detaches the wrapper before
// destroying it, so the context survives.
CDC* CDC::FromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    std::unique_ptr<CDC>& temp = t_temporaries.dcs[dc.id()];
    if (!temp) {
        temp = std::make_unique<CDC>();
        temp->m_hDC = dc;
    }
    return temp.get();
}

// Returns the pen that was selected before, as a temporary wrapper, so the caller can select it
// back before deleting its own. The argument must not be null.
CPen* CDC::SelectObject(CPen* pen) { return CPen::FromHandle(HPEN(::SelectObject(m_hDC, pen->m_hObject))); }
CBrush* CDC::SelectObject(CBrush* brush)
{
    return CBrush::FromHandle(HBRUSH(::SelectObject(m_hDC, brush->m_hObject)));
}
CFont* CDC::SelectObject(CFont* font)
{
    return CFont::FromHandle(HFONT(::SelectObject(m_hDC, font->m_hObject)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return CBitmap::FromHandle(HBITMAP(::SelectObject(m_hDC, bitmap->m_hObject)));
}
CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index)));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF color)
{
    // Draw3dRect passes rectangles of negative width; the opaque box is
    // the normalised one.
    const RECT box { std::min(r->left, r->right), std::min(r->top, r->bottom), std::max(r->left, r->right),
        std::max(r->top, r->bottom) };
    // An opaque text call without text fills the box with the background colour, so no brush is
    // needed. The old colour is put back for the caller's later text.
    const COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    const CRect r(x, y, x + cx, y + cy);
    FillSolidRect(&r, color);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight)
{
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

// Draws four one-pixel edges just inside the rectangle. With x 0 and cx 10 the top edge covers
// columns 0 to 8, and the right edge, given as x 10 and width -1, covers column 9. The top-right
// and bottom-left corners thus take the bottomRight colour.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

// Begins painting, so it belongs in the handling of WM_PAINT; the destructor makes the matching
// EndPaint call.
CPaintDC::CPaintDC(CWnd* wnd)
    : m_hWnd(wnd->m_hWnd)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

// EndPaint gives the context back, and Detach then keeps the CDC destructor from deleting it.
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

// A null window gives the context of the whole screen.
CClientDC::CClientDC(CWnd* wnd)
    : m_hWnd(wnd ? wnd->m_hWnd : HWND())
{
    Attach(::GetDC(m_hWnd));
}

// Detach hands over the handle and clears it in one step, so it is released here and not deleted
// by the CDC destructor.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

// ---------------------------------------------------------------------------

namespace platform::mfc {

// Ties an object to a window that was made without CreateEx. Unlike SubclassWindow it does not
// call PreSubclassWindow or test for an earlier pairing, so the caller must pass a window and an
// object that are both unattached.
void attachCreated(CWnd* wnd, HWND hwnd)
{
    CWndAccess::attach(wnd, hwnd);
    CWndAccess::subclass(wnd, hwnd);
}

// Returns the hook that was in place, so a caller can install its own for a while and then put the
// old one back.
ModalIdleHook setModalIdleHook(ModalIdleHook hook)
{
    ModalIdleHook previous = std::move(modalIdleHook());
    modalIdleHook() = std::move(hook);
    return previous;
}

std::vector<CWnd*> modalStack() { return t_modalStack; }

int waitCursorCount() { return t_waitCursor; }

std::uint64_t modalLoopsEnded() { return t_modalLoopsEnded; }

// Ends the life of every wrapper this thread got from FromHandle. The handles are taken out first,
// because destroying the wrappers would otherwise delete the drawing objects and contexts they
// only borrow.
void freeTemporaryObjects()
{
    for (auto& [id, w] : t_temporaries.windows)
        w->m_hWnd = nullptr;
    t_temporaries.windows.clear();
    for (auto& [id, o] : t_temporaries.objects)
        o->Detach();
    t_temporaries.objects.clear();
    for (auto& [id, d] : t_temporaries.dcs)
        d->Detach();
    t_temporaries.dcs.clear();
}

std::size_t temporaryObjectCount()
{
    return t_temporaries.windows.size() + t_temporaries.objects.size() + t_temporaries.dcs.size();
}

// Forgets all pairings of the process but only this thread's wrappers and counters. Objects that
// are still alive keep their m_hWnd, and their destructors then find no map entry and leave the
// window alone.
void resetWindowsForTests()
{
    freeTemporaryObjects();
    {
        std::lock_guard guard(mapLock());
        permanentWindows().clear();
    }
    t_modalStack.clear();
    t_waitCursor = 0;
    t_current = Current {};
}

} // namespace platform::mfc
