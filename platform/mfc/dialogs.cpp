// The dialog manager: dialogs from templates, dialog units, dialog keys.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/lasterror.h"
#include "platform/mfc/winctl.h"
#include "platform/ui/gdiimage.h"

namespace {

// Builds dialog windows from templates and runs their default behaviour.
// CreateDialogIndirectParamW parses the template, turns dialog units into pixels, makes the window
// hidden, adds the controls, sends WM_INITDIALOG and then shows the dialog if the template asks
// for it. One record per dialog, in a locked map, holds the procedure, font, base size, default
// button and result. dialogWndProc offers messages to the procedure and passes what it leaves to
// DefDlgProcW, which drops the record at WM_NCDESTROY. IsDialogMessageW turns Tab, Enter and
// Escape into focus moves, clicks and commands; EndDialog marks the record and leaves the window
// alive.
struct DialogData {
    DLGPROC proc = nullptr;
    HFONT font;
    bool ownsFont = false;
    SIZE base { 8, 16 };
    WORD defId = 0;
    INT_PTR result = 0;
    bool ended = false;
};

std::mutex& dataLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::uint32_t, DialogData>& dialogs()
{
    static std::unordered_map<std::uint32_t, DialogData> d;
    return d;
}

// Copies the record out, so the caller works without the lock. False, with out untouched, for a
// window that has no record.
bool dialogData(HWND hwnd, DialogData& out)
{
    std::lock_guard guard(dataLock());
    auto it = dialogs().find(hwnd.id());
    if (it == dialogs().end())
        return false;
    out = it->second;
    return true;
}

// Runs f under the lock, so f must not send messages or look up dialog data. For an unknown window
// f does not run, which EndDialog uses to detect one.
template <class F> void updateData(HWND hwnd, F f)
{
    std::lock_guard guard(dataLock());
    auto it = dialogs().find(hwnd.id());
    if (it != dialogs().end())
        f(it->second);
}

void resetDialogs()
{
    std::lock_guard guard(dataLock());
    dialogs().clear();
}

// The dialog counts as its own descendant.
bool isDescendant(HWND parent, HWND child)
{
    for (HWND h = child; h; h = GetParent(h))
        if (h == parent)
            return true;
    return false;
}

// a * b / c in 64 bits, rounded to nearest with halves away from zero, for positive b and c: 5 * 6
// / 4 is (30 + 2) / 4 = 8, and -5 gives (-30 - 2) / 4 = -8. A zero c gives 0.
int mulDiv(int a, int b, int c)
{
    return c ? static_cast<int>((std::int64_t(a) * b + (a >= 0 ? c / 2 : -c / 2)) / c) : 0;
}

LRESULT dialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogData data;
    // The procedure runs on a copy, without the lock, so it may call EndDialog or destroy the
    // dialog.
    if (dialogData(hwnd, data) && data.proc) {
        const BOOL handled = data.proc(hwnd, message, wParam, lParam);
        // FALSE is an answer here too: it tells the creating code not to set the focus, so it must
        // not fall through to the default handling.
        if (message == WM_INITDIALOG)
            return handled;
        if (handled)
            return handled;
    }
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

// Goes through the direct children in window order. It tests the child's own style bit and not
// IsWindowVisible, which would fail for each control while the dialog is still hidden.
HWND firstTabStop(HWND dialog)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            return c;
    }
    return nullptr;
}

void setDefaultButton(HWND dialog, WORD id)
{
    WORD old = 0;
    // The ids are swapped under the lock and the buttons told afterwards, as their messages may
    // come back to the dialog.
    updateData(dialog, [&](DialogData& d) {
        old = d.defId;
        d.defId = id;
    });
    // The old button goes back to a plain border if it still reports itself as the default;
    // controls that are no push buttons are left as they are.
    if (old && old != id)
        if (HWND b = GetDlgItem(dialog, old);
            b && (SendMessageW(b, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (HWND b = GetDlgItem(dialog, id); b && (SendMessageW(b, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
        SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// owns tells the caller whether the font was created here and must be deleted; the stock font must
// not be.
HFONT templateFont(const platform::mfc::DialogTemplate& t, bool& owns)
{
    owns = false;
    if (!(t.style & DS_SETFONT) || t.fontFace.empty())
        return HFONT(GetStockObject(SYSTEM_FONT));
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A negative height asks for the character height without the internal leading. 8 points at 96
    // dpi give (768 + 36) / 72 = 11, passed as -11.
    HFONT font = CreateFontW(-mulDiv(t.pointSize, dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, t.fontFace.c_str());
    if (!font)
        return HFONT(GetStockObject(SYSTEM_FONT));
    owns = true;
    return font;
}

} // namespace

namespace platform::mfc {

// The pixel size that dialog units are measured in: the average letter width and the full text
// height of the font. A null font means the system font.
SIZE dialogBaseUnits(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent { 0, 0 };
    GetTextExtentPoint32W(dc, kLetters, 52, &extent);
    TEXTMETRICW tm {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    // Adding half of 52 rounds the average: 338 pixels for the 52 letters are 6.5 each and give
    // 364 / 52 = 7.
    return SIZE { (extent.cx + 26) / 52, tm.tmHeight };
}

} // namespace platform::mfc

LONG GetDialogBaseUnits()
{
    const SIZE s = platform::mfc::dialogBaseUnits(HFONT(GetStockObject(SYSTEM_FONT)));
    return static_cast<LONG>(MAKELONG(WORD(s.cx), WORD(s.cy)));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    DialogData data;
    if (!rect || !dialogData(dialog, data)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With a base of 8 by 16, 50 units across are 100 pixels and 14 down are 28.
    rect->left = mulDiv(rect->left, data.base.cx, 4);
    rect->right = mulDiv(rect->right, data.base.cx, 4);
    rect->top = mulDiv(rect->top, data.base.cy, 8);
    rect->bottom = mulDiv(rect->bottom, data.base.cy, 8);
    return TRUE;
}

HWND CreateDialogIndirectParamW(
    HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    platform::mfc::registerControlClasses();
    platform::mfc::DialogTemplate t;
    if (!dialogTemplate
        || !platform::mfc::parseDialogTemplate(
            std::span<const BYTE>(reinterpret_cast<const BYTE*>(dialogTemplate), 1u << 20), t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool ownsFont = false;
    HFONT font = templateFont(t, ownsFont);
    const SIZE base = platform::mfc::dialogBaseUnits(font);
    // Converts the far edges rather than the size, so controls that touch in the template touch on
    // the screen. With a base width of 7, x 3 and width 3 give 5 to 11, and a neighbour at x 6
    // starts at 11.
    auto toPixels = [&](short x, short y, short cx, short cy) {
        return RECT { mulDiv(x, base.cx, 4), mulDiv(y, base.cy, 8), mulDiv(x + cx, base.cx, 4),
            mulDiv(y + cy, base.cy, 8) };
    };
    RECT r = toPixels(t.x, t.y, t.cx, t.cy);
    if (t.style & DS_CENTER) {
        // Centred on the screen, or in the parent's client area for a child dialog. A width of 300
        // in 1024 starts at (1024 - 300) / 2 = 362.
        RECT area { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        if (parent && (t.style & WS_CHILD))
            GetClientRect(parent, &area);
        const int w = r.right - r.left, h = r.bottom - r.top;
        r.left = area.left + (area.right - area.left - w) / 2;
        r.top = area.top + (area.bottom - area.top - h) / 2;
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so the dialog
    // does not appear half built.
    HWND hwnd = CreateWindowExW(t.exStyle, kDialogClassName, t.title.c_str(), t.style & ~WS_VISIBLE, r.left,
        r.top, r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
    if (!hwnd) {
        // No record owns the font yet, so it has to be deleted here.
        if (ownsFont)
            DeleteObject(font);
        return nullptr;
    }
    {
        // From here on the procedure gets the messages; those sent while CreateWindowExW ran found
        // no record and went to DefDlgProcW.
        std::lock_guard guard(dataLock());
        DialogData& d = dialogs()[hwnd.id()];
        d.proc = dialogProc;
        d.font = font;
        d.ownsFont = ownsFont;
        d.base = base;
    }
    // Needs the record filled above, as the default handling writes to it. Passing the font
    // already stored leaves its ownership as it is.
    if (t.style & DS_SETFONT)
        SendMessageW(hwnd, WM_SETFONT, platform::mfc::toParam(HGDIOBJ(font)), FALSE);
    for (const platform::mfc::DialogItem& item : t.items) {
        const RECT ir = toPixels(item.x, item.y, item.cx, item.cy);
        HWND c = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(),
            item.style | WS_CHILD, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, hwnd,
            HMENU::fromId(item.id), instance, nullptr);
        if (!c) {
            // The record exists by now, so WM_NCDESTROY deletes an owned font along with it.
            DestroyWindow(hwnd);
            return nullptr;
        }
        SendMessageW(c, WM_SETFONT, platform::mfc::toParam(HGDIOBJ(font)), FALSE);
        // The first control that reports itself as the default button supplies the default id.
        // Child dialogs take none from the template.
        if (!(t.style & WS_CHILD) && (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            updateData(hwnd, [&](DialogData& d) {
                if (!d.defId)
                    d.defId = item.id;
            });
    }
    HWND first = firstTabStop(hwnd);
    // The procedure may destroy the dialog while it handles WM_INITDIALOG, hence the IsWindow
    // tests from here on.
    if (SendMessageW(hwnd, WM_INITDIALOG, platform::mfc::toParam(first), initParam) && IsWindow(hwnd)) {
        // Looked up again, because the handler may have hidden, disabled or enabled controls.
        if (HWND f = firstTabStop(hwnd))
            SetFocus(f);
    }
    if (IsWindow(hwnd) && (t.style & WS_VISIBLE))
        ShowWindow(hwnd, SW_SHOWNORMAL);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateDialogParamW(
    HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    HRSRC res = FindResourceW(instance, templateName, RT_DIALOG);
    if (!res)
        return nullptr;
    auto* t = static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(instance, res)));
    return CreateDialogIndirectParamW(instance, t, parent, dialogProc, initParam);
}

// Handles what the dialog procedure left. The WM_CTLCOLOR messages of the controls end here too:
// the answer is a brush id, and the colours are set in the control's DC.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        HDC dc = platform::mfc::hdcFromParam(static_cast<LONG_PTR>(wParam));
        // Asks through the dialog's own window procedure, so the dialog procedure can supply
        // another background.
        auto brush = HBRUSH::fromId(static_cast<std::uint32_t>(SendMessageW(
            dialog, WM_CTLCOLORDLG, wParam, static_cast<LPARAM>(platform::mfc::toParam(dialog)))));
        if (!brush)
            brush = GetSysColorBrush(COLOR_BTNFACE);
        RECT client {};
        GetClientRect(dialog, &client);
        FillRect(dc, &client, brush);
        return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX: {
        HDC dc = platform::mfc::hdcFromParam(static_cast<LONG_PTR>(wParam));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE).id());
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc = platform::mfc::hdcFromParam(static_cast<LONG_PTR>(wParam));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return static_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW).id());
    }
    case WM_CLOSE:
        // Closing becomes a cancel command, and the dialog's handler decides whether it ends;
        // nothing is destroyed here.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL,
            static_cast<LPARAM>(platform::mfc::toParam(GetDlgItem(dialog, IDCANCEL))));
        return 0;
    case WM_SETFONT:
        updateData(dialog, [&](DialogData& d) {
            const HFONT f = HFONT::fromId(static_cast<std::uint32_t>(wParam));
            if (d.ownsFont && d.font != f)
                d.ownsFont = false;
            d.font = f;
        });
        return 0;
    case WM_GETFONT: {
        DialogData d;
        return dialogData(dialog, d) ? static_cast<LRESULT>(d.font.id()) : 0;
    }
    case DM_GETDEFID: {
        DialogData d;
        // The id is in the low word and the marker DC_HASDEFID in the high word, so a caller can
        // tell a default button from the plain 0 for none.
        if (dialogData(dialog, d) && d.defId)
            return static_cast<LRESULT>(MAKELONG(d.defId, DC_HASDEFID));
        return 0;
    }
    case DM_SETDEFID:
        setDefaultButton(dialog, WORD(wParam));
        return TRUE;
    case WM_ACTIVATE:
        // Focus that is already inside the dialog stays. Without a usable tab stop the dialog
        // itself takes it, so that keys still arrive here.
        if (LOWORD(wParam) != WA_INACTIVE && !isDescendant(dialog, GetFocus())) {
            HWND first = firstTabStop(dialog);
            SetFocus(first ? first : dialog);
        }
        return 0;
    case WM_NCDESTROY: {
        DialogData d;
        if (dialogData(dialog, d)) {
            // A font the dialog does not own, such as the stock font, is left alone.
            if (d.ownsFont)
                DeleteObject(d.font);
            std::lock_guard guard(dataLock());
            dialogs().erase(dialog.id());
        }
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

// Records the result and lets the window live; dialogEnded reads the record, and the code that
// runs the loop has to destroy the dialog. A second call replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    bool found = false;
    updateData(dialog, [&](DialogData& d) {
        d.result = result;
        d.ended = true;
        found = true;
    });
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Wakes a loop waiting for the next message.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg)
{
    // FALSE means the message belongs to another window and the caller must dispatch it. After
    // TRUE it has been consumed or dispatched here and must not be dispatched again.
    if (!msg || !dialog || !isDescendant(dialog, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        // Asks the control that gets the key which keys it wants for itself.
        const UINT code = static_cast<UINT>(
            SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
        const UINT vk = static_cast<UINT>(msg->wParam);
        if (code & DLGC_WANTALLKEYS) {
            DispatchMessageW(msg);
            return TRUE;
        }
        if (msg->message == WM_CHAR) {
            // The characters of the dialog keys are consumed with their key.
            if ((vk == u'\t' && !(code & DLGC_WANTTAB)) || vk == u'\r' || vk == 0x1B) {
                return TRUE;
            }
            DispatchMessageW(msg);
            return TRUE;
        }
        switch (vk) {
        case VK_TAB:
            if (!(code & DLGC_WANTTAB)) {
                // GetKeyState is negative while the key is down, so Shift with Tab goes backwards.
                const bool back = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), back ? TRUE : FALSE))
                    SetFocus(next);
                return TRUE;
            }
            break;
        case VK_RETURN: {
            // A focused push button comes before the default one. A check box or text field has
            // neither flag, so Enter there moves on to the default button.
            HWND focus = GetFocus();
            UINT focusCode = focus && isDescendant(dialog, focus)
                ? static_cast<UINT>(SendMessageW(focus, WM_GETDLGCODE, 0, 0))
                : 0;
            if (focus && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                && IsWindowEnabled(focus)) {
                SendMessageW(focus, BM_CLICK, 0, 0);
                return TRUE;
            }
            const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            if (HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID) {
                HWND button = GetDlgItem(dialog, LOWORD(static_cast<DWORD_PTR>(def)));
                if (button && IsWindowEnabled(button)) {
                    SendMessageW(button, BM_CLICK, 0, 0);
                    return TRUE;
                }
            }
            // Without a default button that exists and is enabled, Enter is sent to the dialog as
            // the IDOK command.
            SendMessageW(dialog, WM_COMMAND, IDOK,
                static_cast<LPARAM>(platform::mfc::toParam(GetDlgItem(dialog, IDOK))));
            return TRUE;
        }
        case VK_ESCAPE:
            // Sent as a command whether or not the dialog has an IDCANCEL control, so Escape works
            // without a cancel button.
            SendMessageW(dialog, WM_COMMAND, IDCANCEL,
                static_cast<LPARAM>(platform::mfc::toParam(GetDlgItem(dialog, IDCANCEL))));
            return TRUE;
        default:
            break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing control leaves an empty string, so the caller does not read an unset buffer.
        if (text && maxCount > 0)
            text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, text, maxCount));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    // A missing control gives 0, which the caller cannot tell from a control that answered 0.
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    // A missing control reads as 0, the same as BST_UNCHECKED.
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    HRSRC res = FindResourceW(instance, name, RT_BITMAP);
    if (!res)
        return nullptr;
    // A bitmap resource holds the DIB without the file header that a .bmp file starts with.
    const void* bytes = LockResource(LoadResource(instance, res));
    return platform::ui::loadDibFromBytes(bytes, SizeofResource(instance, res));
}

namespace platform::mfc {

// False with result untouched for a window without a record. For a dialog that still runs it is
// false as well, but result is then set, to 0 as long as EndDialog has not been called.
bool dialogEnded(HWND dialog, INT_PTR& result)
{
    DialogData d;
    if (!dialogData(dialog, d))
        return false;
    result = d.result;
    return d.ended;
}

void registerDialogClass()
{
    WNDCLASSW wc {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = dialogWndProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kDialogClassName;
    // A global class can be found whatever module instance a dialog is created with.
    wc.style |= CS_GLOBALCLASS;
    RegisterClassW(&wc);
    platform::ui::addResetHook(resetDialogs);
}

} // namespace platform::mfc
