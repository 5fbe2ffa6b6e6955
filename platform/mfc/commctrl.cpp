// The common controls' window classes: SysTabControl32, msctls_trackbar32,
// msctls_updown32 and msctls_progress32.
#include "platform/mfc/commctrl.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/clock.h"

namespace {

using platform::mfc::toParam;

// Implements four controls as window procedures: tabs, a trackbar, an up-down and a progress bar.
// A handler changes a copy of its control's state, stores it, and then asks for a repaint or tells
// the parent. The lock covers only the table access and is not held while a message is sent,
// because a parent may call back into the same control. For that reason a tap on a tab and an
// arrow step load the state again once the parent has answered. InitCommonControls must register
// the procedures before such windows are created, and WM_NCDESTROY drops a window's entry.
std::mutex& stateLock()
{
    static std::mutex m;
    return m;
}

// The state of every control of one class, by window id. Handlers copy a
// control's state out, work on the copy without the lock (they send
// messages), and store it back.
template <class State> std::unordered_map<std::uint32_t, State>& table()
{
    // Each State type gets a map of its own. The reference is handed out unguarded, so callers
    // must hold stateLock while they use it.
    static std::unordered_map<std::uint32_t, State> t;
    return t;
}

template <class State> State load(HWND hwnd)
{
    std::lock_guard guard(stateLock());
    auto it = table<State>().find(hwnd.id());
    // A window without an entry gets the default state, so the procedures need no WM_CREATE.
    // Reading does not add an entry; only store does.
    return it == table<State>().end() ? State {} : it->second;
}

template <class State> void store(HWND hwnd, const State& st)
{
    std::lock_guard guard(stateLock());
    table<State>()[hwnd.id()] = st;
}

// Runs at WM_NCDESTROY. A store for the same window after this would bring the entry back and
// leave it in the table.
template <class State> void forget(HWND hwnd)
{
    std::lock_guard guard(stateLock());
    table<State>().erase(hwnd.id());
}

// The cast to SHORT keeps the sign, which matters while the mouse is captured and can lie outside
// the window: 0xFFFB is read as -5, not as 65531.
int pointX(LPARAM lParam) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))); }
int pointY(LPARAM lParam) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))); }

bool contains(const RECT& r, int x, int y)
{
    // The right and bottom edges do not belong to the rectangle, so a point between two
    // neighbouring tabs hits only one of them.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

LRESULT notify(HWND hwnd, UINT code, NMHDR* hdr)
{
    // A notification without data of its own uses this local header, which lives long enough
    // because SendMessageW returns only after the parent has handled it.
    NMHDR plain {};
    if (!hdr)
        hdr = &plain;
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    HWND parent = GetParent(hwnd);
    // Without a parent the answer is 0, which tapTab and spinStep take as consent.
    return parent ? SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

// The background a control shares with its parent's static texts.
HBRUSH backgroundBrush(HWND hwnd, HDC dc)
{
    // The default colours are set before the parent is asked, so a parent that changes none of
    // them still leaves a usable pair.
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    HBRUSH brush;
    if (HWND parent = GetParent(hwnd))
        brush = HBRUSH::fromId(static_cast<std::uint32_t>(
            SendMessageW(parent, WM_CTLCOLORSTATIC, toParam(dc), static_cast<LPARAM>(toParam(hwnd)))));
    // The parent's answer is read as a brush id, and 0 leads to the plain button face.
    return brush ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

void frame(HDC dc, const RECT& r, int colour) { FrameRect(dc, &r, GetSysColorBrush(colour)); }

// ---------------------------------------------------------------------------
// Tab control.

struct TabItem {
    std::u16string text;
    LPARAM param = 0;
};

struct TabState {
    std::vector<TabItem> items;
    // -1 means that no tab is selected: there has been none yet, or the selected one was deleted.
    int selected = -1;
    HFONT font;
};

HGDIOBJ fontOrSystem(HFONT font) { return font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT); }

// What of a caption is measured and shown: no row of tabs is wider.
constexpr std::size_t kLongestTabCaption = 512;
// The room beside a caption inside its tab.
constexpr int kTabPadding = 6;

int textWidth(HDC dc, std::u16string_view text)
{
    SIZE size {};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
}

// The widths of tabs that want `wanted` in a row `room` wide: as wanted when
// they all fit; otherwise the narrower ones keep theirs and the wider ones
// share what is left alike, so one long caption cannot push the others out.
std::vector<int> fittedTabWidths(const std::vector<int>& wanted, int room)
{
    long total = 0;
    for (int w : wanted)
        total += w;
    // A window that has no width yet also gets the wanted widths, as there is nothing to share
    // out.
    if (room <= 0 || total <= room)
        return wanted;
    // Indices are sorted instead of the widths, so the result can be written back in tab order.
    // The stable sort lets equal tabs keep their order from left to right.
    std::vector<std::size_t> order(wanted.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
    std::vector<int> widths(wanted.size());
    // Example: wanted 30, 100 and 200 in a room of 181. The first share is 181 / 3 = 60, so 30 is
    // kept and 151 is left. The next share is 75, less than 100, so the last two divide 151 into
    // 76 and 75.
    int left = room;
    std::size_t next = 0;
    for (; next < order.size(); ++next) {
        const int share = left / static_cast<int>(order.size() - next);
        // The widths ascend, so once one exceeds the equal share, those after it do too.
        if (wanted[order[next]] > share)
            break;
        widths[order[next]] = wanted[order[next]];
        left -= wanted[order[next]];
    }
    // The wider ones, the odd pixels going to the first of them.
    const int count = static_cast<int>(order.size() - next);
    // The count is at least 1 here: had every tab fitted its share, the total would not have
    // exceeded the room and the function would have returned above.
    for (std::size_t i = next; i < order.size(); ++i)
        widths[order[i]] = left / count + (static_cast<int>(i - next) < left % count ? 1 : 0);
    return widths;
}

// The tabs side by side in one row along the top, together no wider than
// the control.
std::vector<RECT> tabRects(HWND hwnd, const TabState& st)
{
    std::vector<RECT> rects;
    // Measuring on a memory DC lets taps and TCM_GETITEMRECT find the same rectangles as painting
    // does.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, fontOrSystem(st.font));
    TEXTMETRICW tm {};
    GetTextMetricsW(dc, &tm);
    const int height = tm.tmHeight + 6;
    std::vector<int> wanted;
    for (const TabItem& item : st.items) {
        const std::u16string_view text = std::u16string_view(item.text).substr(0, kLongestTabCaption);
        // Even an empty caption gets a tab 24 pixels wide to tap on, as long as the row has room.
        wanted.push_back(std::max<int>(textWidth(dc, text) + 2 * kTabPadding, 24));
    }
    RECT client {};
    GetClientRect(hwnd, &client);
    int x = 0;
    for (int width : fittedTabWidths(wanted, client.right - client.left)) {
        rects.push_back(RECT { x, 0, x + width, height });
        x += width;
    }
    // The font must be out of the DC before the DC is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return rects;
}

// The caption as it fits `room`: whole, or its longest beginning that fits
// with "…" after it.
std::u16string fittedCaption(HDC dc, const std::u16string& caption, int room)
{
    std::u16string_view text = std::u16string_view(caption).substr(0, kLongestTabCaption);
    // A caption longer than the limit is not returned whole even if its beginning fits, so the
    // reader sees that it was cut.
    if (text.size() == caption.size() && textWidth(dc, text) <= room)
        return caption;
    const auto cutAt = [&](std::size_t length) {
        // Never between the two halves of a surrogate pair.
        if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
        return std::u16string(text.substr(0, length)) + u"\u2026";
    };
    // A binary search: fits is the longest length accepted so far, over the shortest one refused.
    // Five characters start with 0 and 6, so 3 is tried first. Length 0 is accepted without
    // measuring, so the narrowest tab still shows the ellipsis.
    std::size_t fits = 0;
    std::size_t over = text.size() + 1;
    while (over - fits > 1) {
        const std::size_t middle = fits + (over - fits) / 2;
        if (textWidth(dc, cutAt(middle)) <= room)
            fits = middle;
        else
            over = middle;
    }
    return cutAt(fits);
}

void paintTabs(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const TabState st = load<TabState>(hwnd);
    RECT client {};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, backgroundBrush(hwnd, dc));
    const std::vector<RECT> rects = tabRects(hwnd, st);
    RECT body = client;
    // The page's frame starts on the last pixel row of the tabs, so both share one line.
    body.top = rects.empty() ? client.top : rects.front().bottom - 1;
    frame(dc, body, COLOR_BTNSHADOW);
    HGDIOBJ old = SelectObject(dc, fontOrSystem(st.font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool selected = static_cast<int>(i) == st.selected;
        if (selected)
            r.bottom += 1; // open towards the page
        FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_WINDOW : COLOR_BTNFACE));
        frame(dc, rects[i], COLOR_BTNSHADOW);
        if (selected) {
            // Paints over the shared line between the selected tab's side edges, so that tab and
            // page look joined.
            RECT gap { r.left + 1, rects[i].bottom - 1, r.right - 1, rects[i].bottom };
            FillRect(dc, &gap, GetSysColorBrush(COLOR_WINDOW));
        }
        // The rectangles were computed from this same copy of the state, so index i is valid for
        // both lists.
        const std::u16string text = fittedCaption(dc, st.items[i].text, r.right - r.left - 2 * kTabPadding);
        DrawTextW(
            dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

void tapTab(HWND hwnd, int x, int y)
{
    const TabState st = load<TabState>(hwnd);
    const std::vector<RECT> rects = tabRects(hwnd, st);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // A tap on the selected tab, or beside the tabs, sends nothing.
        if (!contains(rects[i], x, y) || static_cast<int>(i) == st.selected)
            continue;
        // The parent may keep the old tab.
        if (notify(hwnd, TCN_SELCHANGING, nullptr))
            return;
        // The parent may have added or deleted tabs during the notice, so the state is read again
        // and the index checked against the present count.
        TabState now = load<TabState>(hwnd);
        if (i < now.items.size()) {
            now.selected = static_cast<int>(i);
            // The new tab is stored before TCN_SELCHANGE goes out, because a parent will typically
            // ask for TCM_GETCURSEL while handling it.
            store(hwnd, now);
            InvalidateRect(hwnd, nullptr, TRUE);
            notify(hwnd, TCN_SELCHANGE, nullptr);
        }
        return;
    }
}

LRESULT tabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintTabs(hwnd);
        return 0;
    // Painting fills the whole client area itself, so erasing it beforehand would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        tapTab(hwnd, pointX(lParam), pointY(lParam));
        return 0;
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item)
            return -1;
        TabState st = load<TabState>(hwnd);
        // An index past the end appends, and a negative one inserts at the front.
        const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(st.items.size()));
        TabItem added;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            added.text = item->pszText;
        if (item->mask & TCIF_PARAM)
            added.param = item->lParam;
        st.items.insert(st.items.begin() + at, added);
        // With nothing selected, the first tab is chosen. Otherwise the selection stays on the
        // same tab: with 1 selected, inserting at 0 or 1 makes it 2.
        if (st.selected < 0)
            st.selected = 0;
        else if (at <= st.selected)
            ++st.selected;
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case TCM_DELETEITEM: {
        TabState st = load<TabState>(hwnd);
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= static_cast<int>(st.items.size()))
            return FALSE;
        st.items.erase(st.items.begin() + at);
        // Deleting the selected tab leaves none selected and sends no notification, so the program
        // has to choose the next one.
        if (at == st.selected)
            st.selected = -1;
        else if (at < st.selected)
            --st.selected;
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(load<TabState>(hwnd).items.size());
    case TCM_GETCURSEL:
        return load<TabState>(hwnd).selected;
    case TCM_SETCURSEL: {
        // Selecting from the program sends no notification.
        TabState st = load<TabState>(hwnd);
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= static_cast<int>(st.items.size()))
            return -1;
        // The caller gets the former index back, or -1 if there was none or the new index is out
        // of range.
        const int previous = st.selected;
        st.selected = at;
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETROWCOUNT:
        return 1;
    case TCM_GETITEMRECT: {
        const std::vector<RECT> rects = tabRects(hwnd, load<TabState>(hwnd));
        const int at = static_cast<int>(wParam);
        if (!lParam || at < 0 || at >= static_cast<int>(rects.size()))
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = rects[static_cast<std::size_t>(at)];
        return TRUE;
    }
    case WM_SETFONT: {
        TabState st = load<TabState>(hwnd);
        // Only the font's id is kept. The control does not delete the font, so whoever made it
        // stays responsible for it.
        st.font = HFONT::fromId(static_cast<std::uint32_t>(wParam));
        store(hwnd, st);
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT:
        return static_cast<LRESULT>(load<TabState>(hwnd).font.id());
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_NCDESTROY:
        forget<TabState>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Trackbar.

struct TrackState {
    int low = 0;
    int high = 100;
    int pos = 0;
    // A press anywhere on the control sets pressed, but only a press on the thumb sets dragging,
    // so dragging never holds without pressed.
    bool dragging = false;
    bool pressed = false;
};

constexpr int kThumbWidth = 10;

struct TrackGeometry {
    int left; // the channel's ends: the thumb's centre at low and at high
    int right;
    RECT thumb;
    int middle;
};

TrackGeometry trackGeometry(HWND hwnd, const TrackState& st)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    TrackGeometry g {};
    // Half a thumb and two pixels stay free at each end, so the thumb remains inside the window at
    // both limits. A client 100 wide gives 7 and 93.
    g.left = client.left + kThumbWidth / 2 + 2;
    g.right = std::max(g.left, client.right - kThumbWidth / 2 - 2);
    g.middle = (client.top + client.bottom) / 2;
    const int span = st.high - st.low;
    // Between 7 and 93, position 50 of 0 to 100 lies at 7 + 50 * 86 / 100 = 50. The product is
    // taken in 64 bits, and an empty range puts the thumb at the left end.
    const int x = span > 0
        ? g.left + static_cast<int>(std::int64_t(st.pos - st.low) * (g.right - g.left) / span)
        : g.left;
    const int half = std::max(4, (client.bottom - client.top) / 3);
    g.thumb = RECT { x - kThumbWidth / 2, g.middle - half, x + kThumbWidth / 2, g.middle + half };
    return g;
}

int trackPosAt(HWND hwnd, const TrackState& st, int x)
{
    const TrackGeometry g = trackGeometry(hwnd, st);
    // A window too narrow for a channel has only one position; without this test the division
    // below would be by zero.
    if (g.right <= g.left)
        return st.low;
    const std::int64_t span = st.high - st.low;
    const std::int64_t offset = std::clamp(x, g.left, g.right) - g.left;
    const std::int64_t width = g.right - g.left;
    // The inverse of the calculation in trackGeometry. Adding half the width rounds to the nearest
    // value: x = 50 gives (43 * 100 + 43) / 86 = 50.
    return st.low + static_cast<int>((offset * span + width / 2) / width);
}

// A page is a fifth of the range, 20 for 0 to 100, and at least 1, so that paging still moves in a
// range such as 0 to 3.
int trackPage(const TrackState& st) { return std::max(1, (st.high - st.low) / 5); }

void paintTrack(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const TrackState st = load<TrackState>(hwnd);
    RECT client {};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, backgroundBrush(hwnd, dc));
    const TrackGeometry g = trackGeometry(hwnd, st);
    RECT channel { g.left - 2, g.middle - 2, g.right + 2, g.middle + 2 };
    FillRect(dc, &channel, GetSysColorBrush(COLOR_WINDOW));
    frame(dc, channel, COLOR_BTNSHADOW);
    if ((GetWindowLongW(hwnd, GWL_STYLE) & TBS_AUTOTICKS) && st.high > st.low) {
        // A tick per value, as long as they stay two pixels apart.
        const int span = st.high - st.low;
        // Twice the span over the width, rounded up: a span of 100 on 86 pixels gives 285 / 86 =
        // 3, so every third value gets a tick.
        const int every = std::max(1, (2 * span + (g.right - g.left) - 1) / std::max(1, g.right - g.left));
        for (int v = st.low; v <= st.high; v += every) {
            const int x = g.left + static_cast<int>(std::int64_t(v - st.low) * (g.right - g.left) / span);
            RECT tick { x, g.thumb.bottom + 1, x + 1, g.thumb.bottom + 4 };
            FillRect(dc, &tick, GetSysColorBrush(COLOR_BTNTEXT));
        }
    }
    FillRect(dc, &g.thumb, GetSysColorBrush(st.pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    FrameRect(dc, &g.thumb, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd, &ps);
}

void trackNotify(HWND hwnd, WORD code, int pos)
{
    // Only these two codes carry the position, cut to 16 bits. For the others, or for a wider
    // range, the parent has to ask with TBM_GETPOS.
    const bool withPos = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_HSCROLL, MAKELONG(code, withPos ? WORD(pos) : WORD(0)),
            static_cast<LPARAM>(toParam(hwnd)));
}

// Moves the thumb, then tells the parent.
void trackMove(HWND hwnd, int pos, WORD code)
{
    TrackState st = load<TrackState>(hwnd);
    // std::clamp requires that its upper bound is not below its lower one. A reversed range
    // therefore holds the thumb at low.
    st.pos = std::clamp(pos, st.low, std::max(st.low, st.high));
    store(hwnd, st);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The position is stored by now, so TBM_GETPOS from the parent's handler returns the new one.
    // The notice is sent even if the clamp left the thumb where it was.
    trackNotify(hwnd, code, st.pos);
}

void setTrackRange(HWND hwnd, int low, int high, bool redraw)
{
    TrackState st = load<TrackState>(hwnd);
    st.low = low;
    st.high = high;
    // The position is drawn into the new range without telling the parent.
    st.pos = std::clamp(st.pos, st.low, std::max(st.low, st.high));
    store(hwnd, st);
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT trackProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintTrack(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        // Makes a dialog leave the arrow keys to the control instead of moving the focus with
        // them.
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // With the capture held, moves and the release still arrive when the pointer leaves the
        // window during a drag.
        SetCapture(hwnd);
        TrackState st = load<TrackState>(hwnd);
        const TrackGeometry g = trackGeometry(hwnd, st);
        const int x = pointX(lParam);
        st.pressed = true;
        if (contains(g.thumb, x, pointY(lParam))) {
            st.dragging = true;
            store(hwnd, st);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        // trackMove loads the state itself, so the pressed flag has to be stored first or it would
        // be lost.
        store(hwnd, st);
        // A press beside the thumb moves one page towards the pointer: at 50 of 0 to 100, a press
        // to the left goes to 30 and sends TB_PAGEUP.
        const bool before = x < (g.thumb.left + g.thumb.right) / 2;
        trackMove(hwnd, st.pos + (before ? -trackPage(st) : trackPage(st)), before ? TB_PAGEUP : TB_PAGEDOWN);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const TrackState st = load<TrackState>(hwnd);
        if (!st.dragging)
            return 0;
        const int pos = trackPosAt(hwnd, st, pointX(lParam));
        // Small moves that still round to the same value send nothing.
        if (pos != st.pos)
            trackMove(hwnd, pos, TB_THUMBTRACK);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CANCELMODE: {
        TrackState st = load<TrackState>(hwnd);
        // A release or cancel without an earlier press, or a second one, has no effect.
        if (!st.pressed)
            return 0;
        const bool dragged = st.dragging;
        st.pressed = st.dragging = false;
        // The flags are cleared before the capture is released and the parent is told, so whatever
        // those calls set off finds the button up.
        store(hwnd, st);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        // A drag ends with TB_THUMBPOSITION and then TB_ENDTRACK; a press on the channel ends with
        // TB_ENDTRACK alone.
        if (dragged)
            trackNotify(hwnd, TB_THUMBPOSITION, st.pos);
        trackNotify(hwnd, TB_ENDTRACK, 0);
        return 0;
    }
    case WM_KEYDOWN: {
        // The targets below may lie outside the range, since trackMove clamps them.
        const TrackState st = load<TrackState>(hwnd);
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
            trackMove(hwnd, st.pos - 1, TB_LINEUP);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            trackMove(hwnd, st.pos + 1, TB_LINEDOWN);
            break;
        case VK_PRIOR:
            trackMove(hwnd, st.pos - trackPage(st), TB_PAGEUP);
            break;
        case VK_NEXT:
            trackMove(hwnd, st.pos + trackPage(st), TB_PAGEDOWN);
            break;
        case VK_HOME:
            trackMove(hwnd, st.low, TB_TOP);
            break;
        case VK_END:
            trackMove(hwnd, st.high, TB_BOTTOM);
            break;
        default:
            break;
        }
        return 0;
    }
    // The same keys as under WM_KEYDOWN, so that each movement by key is closed with TB_ENDTRACK.
    // A key added there belongs here too.
    case WM_KEYUP:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            trackNotify(hwnd, TB_ENDTRACK, 0);
            break;
        default:
            break;
        }
        return 0;
    case TBM_GETPOS:
        return load<TrackState>(hwnd).pos;
    case TBM_GETRANGEMIN:
        return load<TrackState>(hwnd).low;
    case TBM_GETRANGEMAX:
        return load<TrackState>(hwnd).high;
    // A position set by the program is clamped but not reported; wParam only decides about the
    // repaint.
    case TBM_SETPOS: {
        TrackState st = load<TrackState>(hwnd);
        st.pos = std::clamp(static_cast<int>(lParam), st.low, std::max(st.low, st.high));
        store(hwnd, st);
        if (wParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case TBM_SETRANGE:
        // The low word is the minimum and the high word the maximum, both signed 16-bit values.
        // Wider ranges need the two messages below.
        setTrackRange(hwnd, static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
            static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))), wParam != 0);
        return 0;
    case TBM_SETRANGEMIN:
        // Each of these two messages clamps the position at once, even against a half-finished
        // range: with 0 to 100, setting the minimum to 200 first moves the position to 200.
        setTrackRange(hwnd, static_cast<int>(lParam), load<TrackState>(hwnd).high, wParam != 0);
        return 0;
    case TBM_SETRANGEMAX:
        setTrackRange(hwnd, load<TrackState>(hwnd).low, static_cast<int>(lParam), wParam != 0);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_NCDESTROY:
        forget<TrackState>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Up-down control.

constexpr UINT_PTR kRepeatTimer = 1;
// The longer first wait lets a short press make a single step; later ticks follow at the shorter
// interval.
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 100;

enum class Arrow { None, Up, Down };

struct SpinState {
    // The range may run backwards, as it does by default: the up arrow then leads from 100 down to
    // 0.
    int lower = 100;
    int upper = 0;
    int pos = 0;
    // Each entry gives the seconds held and the step from then on: 1 at first, 5 after two
    // seconds, 20 after five.
    std::vector<UDACCEL> accel { { 0, 1 }, { 2, 5 }, { 5, 20 } };
    Arrow pressed = Arrow::None;
    DWORD pressedAt = 0;
};

int spinClamp(const SpinState& st, int v)
{
    // std::clamp needs ordered bounds, so a backward range is sorted here.
    return std::clamp(v, std::min(st.lower, st.upper), std::max(st.lower, st.upper));
}

Arrow arrowAt(HWND hwnd, int y)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    // The split is at the same middle that paintSpin uses, so the arrow pressed is the arrow drawn
    // there.
    return y < (client.top + client.bottom) / 2 ? Arrow::Up : Arrow::Down;
}

// One step of an arrow: the parent hears of it first and may refuse it or
// change the step; then the position moves within the range, and the parent
// gets WM_VSCROLL, refused or not, as on the device.
void spinStep(HWND hwnd, Arrow arrow, UINT increment)
{
    SpinState st = load<SpinState>(hwnd);
    int delta = static_cast<int>(increment) * (arrow == Arrow::Up ? 1 : -1);
    // The up arrow always heads for upper. With lower 100 and upper 0 its step of +1 becomes -1.
    if (st.upper < st.lower)
        delta = -delta;
    NMUPDOWN nm {};
    nm.iPos = st.pos;
    nm.iDelta = delta;
    // The parent receives a pointer to the header inside nm and may write a new iDelta, which is
    // read after the call.
    if (!notify(hwnd, UDN_DELTAPOS, &nm.hdr)) {
        // The parent's handler may have set a new position or range, so the copy from before the
        // notice is out of date.
        st = load<SpinState>(hwnd);
        // The sum is formed in 64 bits and cut to the range of int first, because the parent can
        // put any number into iDelta.
        const int pos = spinClamp(st,
            static_cast<int>(
                std::clamp<std::int64_t>(std::int64_t(st.pos) + nm.iDelta, INT32_MIN, INT32_MAX)));
        if (pos != st.pos) {
            st.pos = pos;
            store(hwnd, st);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    if (HWND parent = GetParent(hwnd))
        SendMessageW(
            parent, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, WORD(st.pos)), static_cast<LPARAM>(toParam(hwnd)));
}

// The increment of the acceleration entry whose time has come.
UINT spinIncrement(const SpinState& st, DWORD heldMs)
{
    UINT increment = st.accel.empty() ? 1 : st.accel.front().nInc;
    // The last entry whose time has passed wins, so the list has to ascend in seconds. Held for
    // 3000 ms, the default list gives 5.
    for (const UDACCEL& a : st.accel)
        if (std::uint64_t(a.nSec) * 1000 <= heldMs)
            increment = a.nInc;
    return increment;
}

void spinRelease(HWND hwnd)
{
    SpinState st = load<SpinState>(hwnd);
    // Releasing twice is harmless, which matters because button up, WM_CANCELMODE and disabling
    // all lead here.
    if (st.pressed == Arrow::None)
        return;
    st.pressed = Arrow::None;
    // The state is stored before the capture is released, so a message caused by that already
    // finds no arrow pressed.
    store(hwnd, st);
    KillTimer(hwnd, kRepeatTimer);
    if (GetCapture() == hwnd)
        ReleaseCapture();
    InvalidateRect(hwnd, nullptr, TRUE);
}

void drawArrow(HDC dc, const RECT& r, bool up, bool pressed, bool enabled)
{
    FillRect(dc, &r, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    const int size = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    // y grows downwards, so the up arrow has its base below the centre and its tip above: with
    // size 5 the base is at cy + 2 and the tip at cy - 3.
    const POINT points[3] = { { cx - size, up ? cy + size / 2 : cy - size / 2 },
        { cx + size, up ? cy + size / 2 : cy - size / 2 },
        { cx, up ? cy - size / 2 - 1 : cy + size / 2 + 1 } };
    HBRUSH brush = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Without a pen, Polygon draws no outline, which would otherwise be black even on a disabled
    // control.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, points, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

void paintSpin(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const SpinState st = load<SpinState>(hwnd);
    RECT client {};
    GetClientRect(hwnd, &client);
    const int middle = (client.top + client.bottom) / 2;
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    drawArrow(
        dc, RECT { client.left, client.top, client.right, middle }, true, st.pressed == Arrow::Up, enabled);
    drawArrow(dc, RECT { client.left, middle, client.right, client.bottom }, false, st.pressed == Arrow::Down,
        enabled);
    EndPaint(hwnd, &ps);
}

LRESULT spinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintSpin(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return (GetWindowLongW(hwnd, GWL_STYLE) & UDS_ARROWKEYS) ? DLGC_WANTARROWS : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SpinState st = load<SpinState>(hwnd);
        // A second press while an arrow is held must not restart the acceleration time or make an
        // extra step.
        if (st.pressed != Arrow::None)
            return 0;
        st.pressed = arrowAt(hwnd, pointY(lParam));
        st.pressedAt = GetTickCount();
        store(hwnd, st);
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The first step comes at once; the timer is started only after the parent has dealt with
        // it.
        spinStep(hwnd, st.pressed, spinIncrement(st, 0));
        SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
        return 0;
    }
    case WM_TIMER: {
        if (wParam != kRepeatTimer)
            return 0;
        const SpinState st = load<SpinState>(hwnd);
        // If the button is released while the parent still handles the first step, the timer
        // starts after spinRelease has tried to stop it. This tick then ends it.
        if (st.pressed == Arrow::None) {
            KillTimer(hwnd, kRepeatTimer);
            return 0;
        }
        // The unsigned difference stays correct when the tick counter wraps round to 0.
        spinStep(hwnd, st.pressed, spinIncrement(st, GetTickCount() - st.pressedAt));
        // Setting the same timer id again replaces the first interval of 500 ms with 100 ms.
        SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
        spinRelease(hwnd);
        return 0;
    case WM_KEYDOWN:
        if ((GetWindowLongW(hwnd, GWL_STYLE) & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN)) {
            const SpinState st = load<SpinState>(hwnd);
            // Keys pass a held time of 0, so a key held down does not speed up the steps.
            spinStep(hwnd, wParam == VK_UP ? Arrow::Up : Arrow::Down, spinIncrement(st, 0));
        }
        return 0;
    case UDM_SETRANGE: {
        SpinState st = load<SpinState>(hwnd);
        // Here the low word is the upper bound and the high word the lower one, the reverse of
        // TBM_SETRANGE. The position is left as it is, and UDM_GETPOS clamps it when asked.
        st.upper = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        st.lower = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        store(hwnd, st);
        return 0;
    }
    case UDM_SETRANGE32: {
        SpinState st = load<SpinState>(hwnd);
        st.lower = static_cast<int>(wParam);
        st.upper = static_cast<int>(lParam);
        store(hwnd, st);
        return 0;
    }
    case UDM_GETRANGE32: {
        const SpinState st = load<SpinState>(hwnd);
        // Either pointer may be null if the caller wants only one bound.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = st.lower;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = st.upper;
        return 0;
    }
    case UDM_SETPOS: {
        SpinState st = load<SpinState>(hwnd);
        const int previous = st.pos;
        st.pos = spinClamp(st, static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))));
        store(hwnd, st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case UDM_GETPOS: {
        // A range set after the position clamps what is reported.
        const SpinState st = load<SpinState>(hwnd);
        return static_cast<LRESULT>(MAKELONG(WORD(spinClamp(st, st.pos)), 1));
    }
    case UDM_SETACCEL: {
        const auto* accel = reinterpret_cast<const UDACCEL*>(lParam);
        if (!accel || wParam == 0)
            return FALSE;
        SpinState st = load<SpinState>(hwnd);
        // The entries are copied, so the caller's array may go after the call. An empty list was
        // refused above.
        st.accel.assign(accel, accel + wParam);
        store(hwnd, st);
        return TRUE;
    }
    case WM_ENABLE:
        // A control disabled while an arrow is held must stop repeating, as the button's release
        // may not reach it any more.
        if (!wParam)
            spinRelease(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_NCDESTROY:
        // The timer is stopped before the state goes, so that no later tick refers to this window.
        KillTimer(hwnd, kRepeatTimer);
        forget<SpinState>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Progress bar.

struct ProgressState {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
};

void paintProgress(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const ProgressState st = load<ProgressState>(hwnd);
    RECT client {};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (st.high > st.low) {
        // One pixel is left free on each side for the frame drawn at the end.
        RECT bar { client.left + 1, client.top + 1, client.right - 1, client.bottom - 1 };
        // The filled part in proportion, multiplied in 64 bits: a bar 100 wide at 50 of 0 to 200
        // gets 100 * 50 / 200 = 25 pixels.
        bar.right = bar.left
            + static_cast<int>(std::int64_t(bar.right - bar.left) * (st.pos - st.low) / (st.high - st.low));
        FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    frame(dc, client, COLOR_BTNSHADOW);
    EndPaint(hwnd, &ps);
}

// Sets the position within the range; the old one.
LRESULT progressMove(HWND hwnd, std::int64_t pos)
{
    ProgressState st = load<ProgressState>(hwnd);
    const int previous = st.pos;
    // The position comes in as 64 bits, so PBM_DELTAPOS and PBM_STEPIT can add near the limits of
    // int without overflow before the clamp.
    st.pos = static_cast<int>(std::clamp<std::int64_t>(pos, st.low, std::max(st.low, st.high)));
    store(hwnd, st);
    if (st.pos != previous)
        InvalidateRect(hwnd, nullptr, TRUE);
    return previous;
}

LRESULT progressRange(HWND hwnd, int low, int high)
{
    ProgressState st = load<ProgressState>(hwnd);
    // The old range is packed into two 16-bit words, so only the low 16 bits of each bound are
    // returned; PBM_GETRANGE gives the full values.
    const LRESULT previous = MAKELONG(WORD(st.low), WORD(st.high));
    st.low = low;
    st.high = high;
    st.pos = std::clamp(st.pos, st.low, std::max(st.low, st.high));
    store(hwnd, st);
    InvalidateRect(hwnd, nullptr, TRUE);
    return previous;
}

LRESULT progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintProgress(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case PBM_SETRANGE:
        // The words are taken without a sign here, unlike those of the trackbar, so the bounds run
        // from 0 to 65535.
        return progressRange(
            hwnd, LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
    case PBM_SETRANGE32:
        return progressRange(hwnd, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
        const ProgressState st = load<ProgressState>(hwnd);
        if (lParam)
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE { st.low, st.high };
        // The return value holds only one bound, the low one if wParam is not zero; the structure
        // receives both.
        return wParam ? st.low : st.high;
    }
    case PBM_SETPOS:
        return progressMove(hwnd, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        // The cast to int lets the wParam carry a negative step.
        return progressMove(hwnd, std::int64_t(load<ProgressState>(hwnd).pos) + static_cast<int>(wParam));
    case PBM_GETPOS:
        return load<ProgressState>(hwnd).pos;
    case PBM_SETSTEP: {
        ProgressState st = load<ProgressState>(hwnd);
        const int previous = st.step;
        st.step = static_cast<int>(wParam);
        store(hwnd, st);
        return previous;
    }
    case PBM_STEPIT: {
        // Past either end the bar starts over from the other one.
        ProgressState st = load<ProgressState>(hwnd);
        const int previous = st.pos;
        std::int64_t pos = std::int64_t(st.pos) + st.step;
        const std::int64_t span = std::int64_t(st.high) - st.low;
        // In a range of 0 to 100, a step of 10 from 95 makes 105 and wraps to 5, and a step of -10
        // from 5 makes -5 and wraps to 95. Landing exactly on an end stays there. An empty range
        // is skipped, as the remainder would divide by zero.
        if (span > 0) {
            if (pos > st.high)
                pos = (pos - st.low) % span + st.low;
            else if (pos < st.low)
                pos = (pos - st.low) % span + st.high;
        }
        progressMove(hwnd, pos);
        return previous;
    }
    case WM_NCDESTROY:
        forget<ProgressState>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void resetCommonControls()
{
    // One lock for all four tables, so no other thread sees some of them emptied and others not.
    std::lock_guard guard(stateLock());
    table<TabState>().clear();
    table<TrackState>().clear();
    table<SpinState>().clear();
    table<ProgressState>().clear();
}

} // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // The size must match exactly. The classes asked for are not looked at: all four are
    // registered together.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    InitCommonControls();
    return TRUE;
}

void InitCommonControls()
{
    WNDCLASSW probe {};
    // The tab class stands for all four, since they are registered in one go. Asking for the class
    // instead of keeping a flag lets them be registered again if the classes have been removed.
    if (GetClassInfoW(nullptr, WC_TABCONTROLW, &probe))
        return;
    const struct {
        const char16_t* name;
        WNDPROC proc;
    } classes[] = {
        { WC_TABCONTROLW, tabProc },
        { TRACKBAR_CLASSW, trackProc },
        { UPDOWN_CLASSW, spinProc },
        { PROGRESS_CLASSW, progressProc },
    };
    for (const auto& c : classes) {
        WNDCLASSW wc {};
        // With CS_DBLCLKS the second press of a quick pair arrives as WM_LBUTTONDBLCLK, which the
        // procedures with buttons treat as another press. CS_GLOBALCLASS makes the classes usable
        // from every module.
        wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClassW(&wc);
    }
    // The state tables outlive the windows' owner, so a reset has to empty them too, or old
    // entries could meet new windows with the same ids.
    platform::ui::addResetHook(resetCommonControls);
}
