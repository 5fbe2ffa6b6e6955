// The EDIT window class: one line of text in a formatting rectangle,
// scrolled sideways to keep the caret in view, with a steady caret and a
// selection. ES_MULTILINE is accepted but the text is never wrapped, and a
// typed CR or LF is dropped. The text itself is the window's text.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/mfc/afxwin.h"

namespace {

using platform::mfc::toParam;

// The limit before EM_LIMITTEXT, and the one EM_LIMITTEXT 0 gives.
constexpr std::size_t kDefaultLimit = 32767;
constexpr std::size_t kLargestLimit = 0x7FFFFFFE;

// What the control remembers for a window besides its text. Handlers work on a copy from stateOf
// and write it back with store. Positions count UTF-16 units, from 0 to the text size.
struct EditState {
    // The selection runs from the anchor to the caret, either way round.
    std::size_t anchor = 0;
    std::size_t caret = 0;
    // Pixels of the text scrolled out at the left of the formatting rectangle.
    int scroll = 0;
    // In client coordinates. It follows the window size until EM_SETRECT or EM_SETRECTNP supplies
    // a rectangle, which ownFormat records.
    RECT format {};
    bool ownFormat = false;
    // Applies to typed characters and EM_REPLACESEL. Text set through WM_SETTEXT is not cut to it.
    std::size_t limit = kDefaultLimit;
    HFONT font;
    bool focus = false;
};

// Guards the map from edits(). It is not recursive and is held just for a single map operation,
// never while a message is sent, since a parent's handler may send messages back to the edit.
std::mutex& editStateLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::uint32_t, EditState>& edits()
{
    static std::unordered_map<std::uint32_t, EditState> e;
    return e;
}

void resetEdits()
{
    std::lock_guard guard(editStateLock());
    edits().clear();
}

DWORD editStyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Insets the client area by one pixel at the left and right. A client width of 100 gives 1 to 99;
// with a width of 1 both edges become 1, so the rectangle is empty but not inverted.
RECT defaultFormat(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    r.left = std::min(r.left + 1, r.right);
    r.right = std::max(r.right - 1, r.left);
    return r;
}

// Returns a copy, so changes are lost unless store is called. A window without an entry gets the
// defaults, and no entry is created for it.
EditState stateOf(HWND hwnd)
{
    std::lock_guard guard(editStateLock());
    auto it = edits().find(hwnd.id());
    if (it != edits().end())
        return it->second;
    return EditState {};
}

// Overwrites the whole entry. Anything that changes the state of the same window between stateOf
// and store is undone here, so calls that may do so belong before the one or after the other.
void store(HWND hwnd, const EditState& st)
{
    std::lock_guard guard(editStateLock());
    edits()[hwnd.id()] = st;
}

std::u16string textOf(HWND hwnd)
{
    // Asks the default procedure directly instead of sending a message to the edit. The extra
    // element makes room for the terminating null, which the resize below drops again.
    std::u16string text(static_cast<std::size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        DefWindowProcW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// Goes past editProc on purpose: its WM_SETTEXT case would reset the caret and scroll position and
// might send EN_CHANGE as well.
void setTextOf(HWND hwnd, const std::u16string& text)
{
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The x offset of every caret position 0 … size in the edit's font.
std::vector<int> caretOffsets(const EditState& st, const std::u16string& text)
{
    // One entry more than the text has units, with x[0] = 0. Extents of 7, 15 and 22 for three
    // characters give 0, 7, 15, 22. If measuring fails the offsets stay zero.
    std::vector<int> x(text.size() + 1, 0);
    if (text.empty())
        return x;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, st.font ? HGDIOBJ(st.font) : GetStockObject(SYSTEM_FONT));
    std::vector<INT> extents(text.size(), 0);
    SIZE size {};
    if (GetTextExtentExPointW(
            dc, text.data(), static_cast<int>(text.size()), 0, nullptr, extents.data(), &size))
        for (std::size_t i = 0; i < text.size(); ++i)
            x[i + 1] = extents[i];
    // The old font goes back before the DC is deleted, so the edit's font is no longer selected in
    // it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return x;
}

int fontHeight(const EditState& st)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, st.font ? HGDIOBJ(st.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// Scrolls so that the caret (one pixel wide) lies inside the formatting
// rectangle, and no further than the text needs. Of a formatting rectangle
// that reaches past the window (an owner's room against wrapping), the part
// within the window counts: the caret stays in view.
void scrollToCaret(HWND hwnd, EditState& st, const std::u16string& text)
{
    const std::vector<int> x = caretOffsets(st, text);
    RECT client {};
    GetClientRect(hwnd, &client);
    const int right = client.right > client.left ? std::min(st.format.right, client.right) : st.format.right;
    const int width = std::max<int>(1, right - st.format.left);
    // The caret may lie past the end if the text has become shorter, so it is clamped before it is
    // used as an index.
    const int at = x[std::min(st.caret, text.size())];
    // Moves just far enough to show the caret. With a width of 100, scroll 0 and the caret at 150,
    // scroll becomes 51 and the caret is drawn at 99, the last visible pixel.
    if (at < st.scroll)
        st.scroll = at;
    else if (at - st.scroll > width - 1)
        st.scroll = at - width + 1;
    // Pulls the text back when it has become shorter: a 50 pixel text in a width of 100 gives
    // scroll 0. The added 1 keeps room for the caret after the last character.
    st.scroll = std::clamp(st.scroll, 0, std::max(0, x.back() - width + 1));
}

// Packs the control id in the low word and the notification code in the high word, as WM_COMMAND
// expects. Without a parent nothing is sent.
void notifyEditParent(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageW(
            parent, WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID(hwnd)), code), static_cast<LPARAM>(toParam(hwnd)));
}

// Replaces the selection with `insert` (cut to the limit when `limited`) and
// puts the caret after it. False when nothing changed.
bool replaceSelection(HWND hwnd, EditState& st, std::u16string_view insert, bool limited)
{
    // Updates the window's text at once but st just in the caller's copy. The caller must store
    // st, and do so before it calls changed().
    std::u16string text = textOf(hwnd);
    const std::size_t from = std::min({ st.anchor, st.caret, text.size() });
    const std::size_t to = std::min(std::max(st.anchor, st.caret), text.size());
    const std::size_t kept = text.size() - (to - from);
    // The replaced part does not count against the limit. With "hello", 1 to 3 selected, a limit
    // of 4 and "abc" inserted, 3 units are kept and 1 fits, giving "halo". With no room left, a
    // selection is still removed.
    if (limited && kept + insert.size() > st.limit)
        insert = insert.substr(0, st.limit > kept ? st.limit - kept : 0);
    if (from == to && insert.empty())
        return false;
    text.replace(from, to - from, insert);
    setTextOf(hwnd, text);
    st.anchor = st.caret = from + insert.size();
    scrollToCaret(hwnd, st, text);
    return true;
}

// Call this after store: an EN_CHANGE handler may ask for the selection at once and must get the
// new one.
void changed(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, TRUE);
    notifyEditParent(hwnd, EN_CHANGE);
}

void paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const EditState st = stateOf(hwnd);
    const std::u16string text = textOf(hwnd);
    RECT client {};
    GetClientRect(hwnd, &client);

    // The parent may choose the colours; the window colours otherwise.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH brush;
    // The parent gets the DC before anything is drawn, so the colours it sets there replace the
    // defaults above. A null brush falls back to the window colour.
    if (HWND parent = GetParent(hwnd))
        brush = HBRUSH::fromId(static_cast<std::uint32_t>(
            SendMessageW(parent, WM_CTLCOLOREDIT, toParam(dc), static_cast<LPARAM>(toParam(hwnd)))));
    if (!brush)
        brush = GetSysColorBrush(COLOR_WINDOW);
    // Comes after the parent's turn, so a disabled edit has grey text whatever colour the parent
    // chose.
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    FillRect(dc, &client, brush);

    HGDIOBJ oldFont = SelectObject(dc, st.font ? HGDIOBJ(st.font) : GetStockObject(SYSTEM_FONT));
    // Drawing is limited to the part of the formatting rectangle inside the client area, as an
    // owner's rectangle may reach beyond it.
    RECT clip = st.format;
    clip.left = std::max(clip.left, client.left);
    clip.top = std::max(clip.top, client.top);
    clip.right = std::min(clip.right, client.right);
    clip.bottom = std::min(clip.bottom, client.bottom);
    // Scrolled text starts left of the rectangle: left 1 and scroll 51 give -50, and the clip
    // hides what sticks out.
    const int originX = st.format.left - st.scroll;
    const int originY = st.format.top;
    SetBkMode(dc, TRANSPARENT);
    if (clip.right > clip.left && clip.bottom > clip.top) {
        ExtTextOutW(
            dc, originX, originY, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);

        const std::vector<int> x = caretOffsets(st, text);
        const std::size_t from = std::min({ st.anchor, st.caret, text.size() });
        const std::size_t to = std::min(std::max(st.anchor, st.caret), text.size());
        const int height = fontHeight(st);
        const bool showSelection = st.focus || (editStyleOf(hwnd) & ES_NOHIDESEL);
        // Draws the selected characters a second time over the normal text. ETO_OPAQUE fills the
        // band with the highlight colour, which the transparent background mode would otherwise
        // leave out.
        if (from < to && showSelection) {
            // The band is cut to the clip, yet the text below is still drawn from the unclipped
            // x[from], so the characters land exactly on the first pass.
            RECT band { originX + x[from], originY, originX + x[to], originY + height };
            band.left = std::max(band.left, clip.left);
            band.right = std::min(band.right, clip.right);
            band.bottom = std::min(band.bottom, clip.bottom);
            if (band.right > band.left) {
                SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                ExtTextOutW(dc, originX + x[from], originY, ETO_CLIPPED | ETO_OPAQUE, &band,
                    text.data() + from, static_cast<UINT>(to - from), nullptr);
            }
        }
        if (st.focus && from == to) {
            // The caret stays on; it does not blink.
            RECT caret { originX + x[from], originY, originX + x[from] + 1, originY + height };
            caret.bottom = std::min(caret.bottom, clip.bottom);
            if (caret.left >= clip.left && caret.left < clip.right)
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

std::size_t positionAt(HWND hwnd, const EditState& st, int clientX)
{
    const std::vector<int> x = caretOffsets(st, textOf(hwnd));
    // Undoes the drawing origin, turning a client coordinate into an offset within the text.
    const int at = clientX - st.format.left + st.scroll;
    std::size_t best = 0;
    // Picks the nearest caret position. With offsets 0, 7, 15 and 22, a click at 10 gives position
    // 1; at 11 it is equally far from 7 and 15, and the strict comparison keeps the earlier one.
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::abs(x[i] - at) < std::abs(x[best] - at))
            best = i;
    return best;
}

void keyDown(HWND hwnd, UINT vk)
{
    EditState st = stateOf(hwnd);
    const std::u16string text = textOf(hwnd);
    const std::size_t from = std::min({ st.anchor, st.caret, text.size() });
    const std::size_t to = std::min(std::max(st.anchor, st.caret), text.size());
    bool textChanged = false;
    switch (vk) {
    case VK_LEFT:
        // With a selection, Left goes to its left edge without stepping further; Right does the
        // same at the right edge. Otherwise the caret moves by one unit and stops at the ends of
        // the text.
        st.caret = from < to ? from : (from > 0 ? from - 1 : 0);
        break;
    case VK_RIGHT:
        st.caret = from < to ? to : std::min(to + 1, text.size());
        break;
    case VK_HOME:
        st.caret = 0;
        break;
    case VK_END:
        st.caret = text.size();
        break;
    case VK_DELETE:
        if (from == to && to < text.size())
            st.caret = to + 1;
        st.anchor = from;
        textChanged = replaceSelection(hwnd, st, u"", false);
        break;
    default:
        // Other keys return before the state is stored or the window redrawn.
        return;
    }
    st.anchor = st.caret;
    // Reads the text again, because the copy taken above is out of date once a key has changed it.
    scrollToCaret(hwnd, st, textOf(hwnd));
    store(hwnd, st);
    if (textChanged)
        changed(hwnd);
    else
        InvalidateRect(hwnd, nullptr, TRUE);
}

void character(HWND hwnd, char16_t ch)
{
    EditState st = stateOf(hwnd);
    bool textChanged = false;
    if (ch == u'\b') {
        const std::u16string text = textOf(hwnd);
        const std::size_t from = std::min({ st.anchor, st.caret, text.size() });
        const std::size_t to = std::min(std::max(st.anchor, st.caret), text.size());
        // Without a selection, Backspace first selects the unit before the caret: a caret at 3
        // selects 2 to 3. At position 0 the range stays empty and nothing changes.
        st.anchor = from == to && from > 0 ? from - 1 : from;
        st.caret = to;
        textChanged = replaceSelection(hwnd, st, u"", false);
    } else if (ch >= 0x20 && ch != 0x7F) {
        textChanged = replaceSelection(hwnd, st, std::u16string_view(&ch, 1), true);
    } else {
        // CR, LF, Tab and the other control characters are not text here.
        return;
    }
    store(hwnd, st);
    if (textChanged)
        changed(hwnd);
}

LRESULT editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        // The default handling runs first, then the entry for this window is created with a
        // rectangle taken from its client area.
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        EditState st;
        st.format = defaultFormat(hwnd);
        store(hwnd, st);
        return r;
    }
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done, because paint fills the whole client area itself; erasing here
        // too would just add flicker.
        return 1;
    case WM_SIZE: {
        EditState st = stateOf(hwnd);
        // A rectangle set by the owner survives resizing; otherwise it is derived from the new
        // size. The caret is brought back into view either way.
        if (!st.ownFormat)
            st.format = defaultFormat(hwnd);
        scrollToCaret(hwnd, st, textOf(hwnd));
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETDLGCODE:
        // Asks a dialog to pass on characters and arrow keys. Tab is not requested, so it remains
        // available for moving between controls.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Must come before stateOf: taking the focus runs WM_SETFOCUS, which stores focus = true,
        // and an older copy stored below would set it back to false.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        EditState st = stateOf(hwnd);
        // The cast to SHORT keeps the sign, so an x of 0xFFFB counts as -5, left of the client
        // area.
        st.anchor = st.caret
            = positionAt(hwnd, st, static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))));
        scrollToCaret(hwnd, st, textOf(hwnd));
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN:
        keyDown(hwnd, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR:
        character(hwnd, static_cast<char16_t>(wParam));
        return 0;
    case WM_SETFOCUS: {
        EditState st = stateOf(hwnd);
        st.focus = true;
        // Stored before the parent is told, so that a handler which sends messages to the edit
        // finds the new state and its changes are not overwritten.
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        notifyEditParent(hwnd, EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        EditState st = stateOf(hwnd);
        st.focus = false;
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        notifyEditParent(hwnd, EN_KILLFOCUS);
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        EditState st = stateOf(hwnd);
        // New text makes the old positions meaningless, so the caret and the scroll position go
        // back to the start.
        st.anchor = st.caret = 0;
        st.scroll = 0;
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        // As on the device, setting the text of a multi-line edit is not
        // reported as a change.
        if (!(editStyleOf(hwnd) & ES_MULTILINE))
            notifyEditParent(hwnd, EN_CHANGE);
        return r;
    }
    case WM_CLEAR: {
        EditState st = stateOf(hwnd);
        // An empty insertion deletes the selection. With no selection nothing changes and the
        // parent is not notified.
        const bool textChanged = replaceSelection(hwnd, st, u"", false);
        store(hwnd, st);
        if (textChanged)
            changed(hwnd);
        return 0;
    }
    case EM_GETSEL: {
        const EditState st = stateOf(hwnd);
        const std::size_t from = std::min(st.anchor, st.caret);
        const std::size_t to = std::max(st.anchor, st.caret);
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(from);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(to);
        // The packed result has 16 bits for each end, so 70000 is reported as 65535. The pointers
        // above deliver the full values.
        return static_cast<LRESULT>(
            MAKELONG(WORD(std::min<std::size_t>(from, 0xFFFF)), WORD(std::min<std::size_t>(to, 0xFFFF))));
    }
    case EM_SETSEL: {
        // -1 as the start drops the selection; -1 as the end (or any value
        // past the text) means the end of the text.
        EditState st = stateOf(hwnd);
        const std::size_t size = textOf(hwnd).size();
        const auto clampTo = [&](LONG_PTR v) {
            return v < 0 ? size : std::min<std::size_t>(static_cast<std::size_t>(v), size);
        };
        if (static_cast<int>(wParam) == -1) {
            st.anchor = st.caret;
        } else {
            // Narrowing to int brings back the sign of a -1 widened by the sender. In a text of 5
            // units, 2 and -1 give anchor 2 and caret 5. A start greater than the end is kept,
            // with the caret in front of the anchor.
            st.anchor = clampTo(static_cast<int>(wParam));
            st.caret = clampTo(static_cast<int>(lParam));
        }
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* insert = reinterpret_cast<LPCWSTR>(lParam);
        EditState st = stateOf(hwnd);
        // A null text counts as empty, so it just removes the selection.
        const bool textChanged = replaceSelection(hwnd, st, insert ? insert : u"", true);
        store(hwnd, st);
        if (textChanged)
            changed(hwnd);
        return 0;
    }
    case EM_SCROLLCARET: {
        EditState st = stateOf(hwnd);
        scrollToCaret(hwnd, st, textOf(hwnd));
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = stateOf(hwnd).format;
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP: {
        // Only multi-line edits take a rectangle of their own.
        if (!(editStyleOf(hwnd) & ES_MULTILINE))
            return 0;
        EditState st = stateOf(hwnd);
        const auto* r = reinterpret_cast<const RECT*>(lParam);
        // A null rectangle hands control back to the default one, which then follows the window
        // size again.
        st.ownFormat = r != nullptr;
        st.format = r ? *r : defaultFormat(hwnd);
        scrollToCaret(hwnd, st, textOf(hwnd));
        store(hwnd, st);
        // EM_SETRECTNP differs in this alone: it changes the state but does not ask for a repaint.
        if (message == EM_SETRECT)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_LIMITTEXT: {
        EditState st = stateOf(hwnd);
        st.limit = wParam ? static_cast<std::size_t>(wParam) : kLargestLimit;
        store(hwnd, st);
        return 0;
    }
    case WM_SETFONT: {
        EditState st = stateOf(hwnd);
        st.font = HFONT::fromId(static_cast<std::uint32_t>(wParam));
        // Offsets depend on the font, so the scroll position is worked out again with the new one.
        scrollToCaret(hwnd, st, textOf(hwnd));
        store(hwnd, st);
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT:
        return static_cast<LRESULT>(stateOf(hwnd).font.id());
    // Drops the state before the default handling, so destroyed windows leave no entries behind in
    // the map.
    case WM_NCDESTROY: {
        {
            std::lock_guard guard(editStateLock());
            edits().erase(hwnd.id());
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

namespace platform::mfc {

void registerEditClass()
{
    WNDCLASSW wc {};
    // CS_DBLCLKS is what makes the window receive WM_LBUTTONDBLCLK, which editProc treats like a
    // single click.
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = editProc;
    wc.lpszClassName = u"EDIT";
    RegisterClassW(&wc);
    // Lets a reset of the window layer discard the state of every edit at once.
    platform::ui::addResetHook(resetEdits);
}

} // namespace platform::mfc

IMPLEMENT_DYNAMIC(CEdit, CWnd)

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Comes first because a window can be created only from a class that is already registered.
    platform::mfc::registerControlClasses();
    return CWnd::Create(u"EDIT", nullptr, style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD from = 0, to = 0;
    // Passes pointers instead of using the return value, which stops at 65535 for either end.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    start = static_cast<int>(from);
    end = static_cast<int>(to);
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    // EM_SETSEL leaves the scroll position alone, so bringing the caret into view takes a second
    // message. It must follow the first, as it scrolls to the caret stored by then.
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}

// The flag is unused, and the insertion is cut to the edit's limit like typed text.
void CEdit::ReplaceSel(LPCWSTR text, BOOL) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
