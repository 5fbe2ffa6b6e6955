// The BUTTON and STATIC window classes.
#include <mutex>
#include <unordered_map>

#include "platform/mfc/winctl.h"

namespace platform::mfc {
// Window procedures for push buttons, check boxes and static text, and the call that registers
// both classes with the edit and dialog classes. Per-window state (check, pushed, focus, font)
// lives in two maps keyed by the window's id, guarded by one mutex. Input goes through press and
// release: press starts tracking and takes the capture, mouse moves update the pushed look, and
// release ends it and may send BN_CLICKED to the parent. Painting works on a copy of the state,
// because the parent is asked for a brush or to draw the button and may send messages back.
void registerDialogClass();
void registerEditClass();
} // namespace platform::mfc

namespace {

using platform::mfc::hdcFromParam;
using platform::mfc::toParam;

// tracking means a press is in progress; pushed is how the button looks now. Dragging the mouse
// outside clears pushed while tracking stays true, so moving back in pushes the button again.
struct ButtonState {
    int check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    bool tracking = false;
    HFONT font;
};

// Guards both maps. The mutex is not recursive: code that holds it must not call buttonState,
// changeButton or staticFont, nor send a message whose handler does.
std::mutex& controlStateLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::uint32_t, ButtonState>& buttons()
{
    static std::unordered_map<std::uint32_t, ButtonState> b;
    return b;
}

std::unordered_map<std::uint32_t, HFONT>& staticFonts()
{
    static std::unordered_map<std::uint32_t, HFONT> f;
    return f;
}

void resetControls()
{
    std::lock_guard guard(controlStateLock());
    buttons().clear();
    staticFonts().clear();
}

// Returns a copy, so the caller can send messages with the lock free. The lookup inserts a default
// record for a window not seen before, so no creation message has to set one up.
ButtonState buttonState(HWND hwnd)
{
    std::lock_guard guard(controlStateLock());
    return buttons()[hwnd.id()];
}

// Runs f on the stored record under the lock. f should touch nothing but the record and its
// captures; redraws and notifications belong after the call.
template <class F> void changeButton(HWND hwnd, F f)
{
    std::lock_guard guard(controlStateLock());
    f(buttons()[hwnd.id()]);
}

// Grows r on all four sides; negative amounts shrink it. { 0, 0, 80, 24 } with -3, -3 becomes { 3,
// 3, 77, 21 }.
void inflate(RECT& r, int dx, int dy)
{
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// The id goes in the low word, the code in the high word and the control's handle in lParam. The
// parent's handler may destroy the control before this returns, so each caller here makes it its
// last step.
void notifyParent(HWND hwnd, WORD code)
{
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(
            parent, WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID(hwnd)), code), static_cast<LPARAM>(toParam(hwnd)));
}

void drawPlainButton(HWND hwnd, HDC dc, const ButtonState& st)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    const DWORD type = styleOf(hwnd) & BS_TYPEMASK;
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    HBRUSH brush;
    // The parent picks the background through WM_CTLCOLORBTN; without a parent, or with an answer
    // of 0, the button face colour is used.
    if (HWND parent = GetParent(hwnd))
        brush = HBRUSH::fromId(static_cast<std::uint32_t>(
            SendMessageW(parent, WM_CTLCOLORBTN, toParam(dc), static_cast<LPARAM>(toParam(hwnd)))));
    if (!brush)
        brush = GetSysColorBrush(COLOR_BTNFACE);
    HGDIOBJ oldFont = st.font ? SelectObject(dc, st.font) : HGDIOBJ();
    SetBkMode(dc, TRANSPARENT);
    // Comes after WM_CTLCOLORBTN, so a text colour the parent set in dc is replaced here.
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Room for the terminating zero, which the resize then drops: "OK" has length 2, gets a buffer
    // of 3 and ends as 2 characters.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    FillRect(dc, &r, brush);
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        // The box is 12 pixels, or the full height of a lower control, centred vertically: at
        // height 20 it starts 4 pixels down.
        const int box = std::min<int>(12, r.bottom - r.top);
        RECT b { r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box, 0 };
        b.bottom = b.top + box;
        FillRect(dc, &b, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &b, HBRUSH(GetStockObject(BLACK_BRUSH)));
        if (st.check == BST_CHECKED) {
            // LineTo leaves out its end point, which is why the two strokes have different
            // offsets. In a box from 0 to 12 the first covers 2,2 to 9,9 and the second 9,2 to
            // 2,9, a symmetric cross.
            MoveToEx(dc, b.left + 2, b.top + 2, nullptr);
            LineTo(dc, b.right - 2, b.bottom - 2);
            MoveToEx(dc, b.right - 3, b.top + 2, nullptr);
            LineTo(dc, b.left + 1, b.bottom - 2);
        }
        RECT t { b.right + 4, r.top, r.right, r.bottom };
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (st.focus) {
            inflate(t, 1, 0);
            FrameRect(dc, &t, GetSysColorBrush(COLOR_BTNSHADOW));
        }
    } else {
        // Frame, face, centred text and the focus mark.
        if (st.pushed)
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
        FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        // A second frame one pixel further in gives the default button its thicker border.
        if (type == BS_DEFPUSHBUTTON) {
            RECT inner = r;
            inflate(inner, -1, -1);
            FrameRect(dc, &inner, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
        RECT t = r;
        if (st.pushed) {
            t.left += 2;
            t.top += 2;
        }
        DrawTextW(
            dc, text.c_str(), static_cast<int>(text.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (st.focus) {
            RECT f = r;
            inflate(f, -3, -3);
            FrameRect(dc, &f, GetSysColorBrush(COLOR_BTNSHADOW));
        }
    }
    // Takes the control's font out of the DC again; GDI does not want a font deleted while it is
    // selected.
    if (oldFont)
        SelectObject(dc, oldFont);
}

// Plain buttons are painted here; BS_OWNERDRAW ones are handed to the parent as WM_DRAWITEM, and
// without a parent nothing is drawn. dis can live on the stack because SendMessageW returns after
// the parent has finished with it.
void drawButton(HWND hwnd, HDC dc, UINT action)
{
    const ButtonState st = buttonState(hwnd);
    if ((styleOf(hwnd) & BS_TYPEMASK) != BS_OWNERDRAW) {
        drawPlainButton(hwnd, dc, st);
        return;
    }
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    DRAWITEMSTRUCT dis {};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = action;
    // The flags combine: a pushed button with the focus gives ODS_SELECTED | ODS_FOCUS, 0x0001 |
    // 0x0010 = 0x0011.
    dis.itemState = (st.pushed ? ODS_SELECTED : 0) | (st.focus ? ODS_FOCUS : 0)
        | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED) | (st.check == BST_CHECKED ? ODS_CHECKED : 0);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    GetClientRect(hwnd, &dis.rcItem);
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Owner-drawn buttons are drawn at once for a change of state; the others
// are repainted.
void redrawButton(HWND hwnd, UINT action)
{
    // Drawing directly lets the parent learn from itemAction what changed; through WM_PAINT it
    // would see ODA_DRAWENTIRE. A hidden owner-drawn button is just invalidated.
    if ((styleOf(hwnd) & BS_TYPEMASK) == BS_OWNERDRAW && IsWindowVisible(hwnd)) {
        HDC dc = GetDC(hwnd);
        drawButton(hwnd, dc, action);
        ReleaseDC(hwnd, dc);
        return;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Redraws on a real change alone, as each mouse move during a press comes through here. The redraw
// waits until changeButton has returned, since drawButton takes the same lock.
void setPushed(HWND hwnd, bool pushed)
{
    bool changed = false;
    changeButton(hwnd, [&](ButtonState& s) {
        changed = s.pushed != pushed;
        s.pushed = pushed;
    });
    if (changed)
        redrawButton(hwnd, ODA_SELECT);
}

// The casts to SHORT keep the sign: with the mouse captured, a point left of the window arrives as
// 0xFFFF and must read as -1. The right and bottom edges count as outside.
bool inside(HWND hwnd, LPARAM lParam)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    const int x = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
    const int y = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Ends a press. Without one in progress it does nothing, so a stray button-up or a second call
// cannot produce a click.
void release(HWND hwnd, bool click)
{
    ButtonState st = buttonState(hwnd);
    if (!st.tracking)
        return;
    // Cleared before the capture is let go, so a message caused by ReleaseCapture that leads back
    // here finds no press to end.
    changeButton(hwnd, [](ButtonState& s) { s.tracking = false; });
    if (GetCapture() == hwnd)
        ReleaseCapture();
    setPushed(hwnd, false);
    if (!click)
        return;
    const DWORD type = styleOf(hwnd) & BS_TYPEMASK;
    // Toggled before BN_CLICKED, so a parent that asks for BM_GETCHECK in its handler gets the new
    // state. A BS_CHECKBOX is left for the parent to change.
    if (type == BS_AUTOCHECKBOX) {
        changeButton(
            hwnd, [](ButtonState& s) { s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; });
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    notifyParent(hwnd, BN_CLICKED);
}

void press(HWND hwnd)
{
    // Set before SetCapture and SetFocus, whose messages may already arrive at this window.
    changeButton(hwnd, [](ButtonState& s) { s.tracking = true; });
    SetCapture(hwnd);
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    setPushed(hwnd, true);
}

LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        drawButton(hwnd, dc, ODA_DRAWENTIRE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Claims the background as done; WM_PAINT covers the area itself, which avoids a flash between
    // erasing and drawing.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (buttonState(hwnd).tracking)
            setPushed(hwnd, inside(hwnd, lParam));
        return 0;
    case WM_LBUTTONUP:
        release(hwnd, inside(hwnd, lParam));
        return 0;
    case WM_KEYDOWN:
        // A held space bar repeats WM_KEYDOWN; the tracking test lets the first one through and
        // drops the repeats.
        if (wParam == VK_SPACE && !buttonState(hwnd).tracking)
            press(hwnd);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE)
            release(hwnd, true);
        return 0;
    case WM_CANCELMODE:
        // The press is given up without BN_CLICKED, as it is when the focus is lost.
        release(hwnd, false);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case BM_CLICK:
        // Plays a full press and release through the window procedure. The point 0, 0 lies inside
        // any client area that is not empty, so the release counts as a click.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_GETCHECK:
        return buttonState(hwnd).check;
    case BM_SETCHECK: {
        const DWORD type = styleOf(hwnd) & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_OWNERDRAW) {
            // Keeps the low two bits, so 5 is stored as 1. No BN_CLICKED is sent for a check set
            // this way.
            changeButton(hwnd, [&](ButtonState& s) { s.check = static_cast<int>(wParam) & 3; });
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case BM_GETSTATE: {
        const ButtonState st = buttonState(hwnd);
        // The check value fills the low two bits and the flags sit above it: checked with the
        // focus is 1 | 8 = 9.
        return st.check | (st.pushed ? BST_PUSHED : 0) | (st.focus ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
        setPushed(hwnd, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        // Replaces the low word, where the button styles are, and keeps the window styles above:
        // 0x50010001 with wParam 0 becomes 0x50010000, still a visible child with a tab stop.
        const DWORD style = (styleOf(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_GETDLGCODE:
        // The dialog manager goes by these answers when it moves the default border and when Enter
        // is pressed. A check box reports no push button flag, so Enter on it goes to the default
        // button.
        switch (styleOf(hwnd) & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        default:
            return DLGC_BUTTON;
        }
    case WM_SETFOCUS:
        changeButton(hwnd, [](ButtonState& s) { s.focus = true; });
        redrawButton(hwnd, ODA_FOCUS);
        if (styleOf(hwnd) & BS_NOTIFY)
            notifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        changeButton(hwnd, [](ButtonState& s) { s.focus = false; });
        release(hwnd, false);
        redrawButton(hwnd, ODA_FOCUS);
        if (styleOf(hwnd) & BS_NOTIFY)
            notifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETTEXT: {
        // The default handling stores the text first; the repaint then reads the new one.
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFONT:
        // Keeps the handle and does not own the font; whoever sent it must keep the font alive
        // while the control uses it.
        changeButton(
            hwnd, [&](ButtonState& s) { s.font = HFONT::fromId(static_cast<std::uint32_t>(wParam)); });
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(buttonState(hwnd).font.id());
    case WM_NCDESTROY: {
        std::lock_guard guard(controlStateLock());
        buttons().erase(hwnd.id());
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Uses find rather than [], so asking for the font of a control without one adds no entry.
HFONT staticFont(HWND hwnd)
{
    std::lock_guard guard(controlStateLock());
    auto it = staticFonts().find(hwnd.id());
    return it == staticFonts().end() ? HFONT() : it->second;
}

LRESULT staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r {};
        GetClientRect(hwnd, &r);
        HBRUSH brush;
        if (HWND parent = GetParent(hwnd))
            brush = HBRUSH::fromId(static_cast<std::uint32_t>(
                SendMessageW(parent, WM_CTLCOLORSTATIC, toParam(dc), static_cast<LPARAM>(toParam(hwnd)))));
        // With a brush from the parent, the text colour it set in dc is kept; the default colour
        // goes with the default brush.
        if (!brush) {
            brush = GetSysColorBrush(COLOR_BTNFACE);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        }
        FillRect(dc, &r, brush);
        const HFONT font = staticFont(hwnd);
        HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
        SetBkMode(dc, TRANSPARENT);
        // Comes after the parent's choice, so a disabled control is grey whatever colour the
        // parent set.
        if (!IsWindowEnabled(hwnd))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
        text.resize(
            static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
        const DWORD style = styleOf(hwnd);
        // Long text wraps, and & marks an underlined letter unless SS_NOPREFIX is set.
        UINT format = DT_WORDBREAK | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            format |= DT_CENTER;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT;
            break;
        default:
            format |= DT_LEFT;
            break;
        }
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
        if (old)
            SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (styleOf(hwnd) & SS_NOTIFY)
            notifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE: {
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return message == WM_SETTEXT ? r : 0;
    }
    // The braces end the lock before InvalidateRect; the case goes on below them.
    case WM_SETFONT: {
        std::lock_guard guard(controlStateLock());
        staticFonts()[hwnd.id()] = HFONT::fromId(static_cast<std::uint32_t>(wParam));
    }
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(staticFont(hwnd).id());
    case WM_NCDESTROY: {
        std::lock_guard guard(controlStateLock());
        staticFonts().erase(hwnd.id());
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

namespace platform::mfc {

void registerControlClasses()
{
    // BUTTON stands for the whole set: if it is registered, the other classes and the reset hooks
    // are taken as done, so callers may call this before each window they make.
    WNDCLASSW probe {};
    if (GetClassInfoW(nullptr, u"BUTTON", &probe))
        return;
    WNDCLASSW wc {};
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = buttonProc;
    wc.lpszClassName = u"BUTTON";
    RegisterClassW(&wc);
    wc.lpfnWndProc = staticProc;
    wc.lpszClassName = u"STATIC";
    RegisterClassW(&wc);
    registerEditClass();
    registerDialogClass();
    platform::ui::addResetHook(resetControls);
}

} // namespace platform::mfc
