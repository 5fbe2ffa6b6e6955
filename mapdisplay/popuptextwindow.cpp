/*
 * Shows a text in a small popup window near a point and hides it again when a timer runs out.
 * showText drives it: setting the window text makes onSetText measure and resize the window, place
 * then positions it by the new size, and the timer is started before the window appears. onPaint
 * reads the text back from the window, so no copy is kept here. The font comes from create, which
 * must have succeeded before a text is shown.
 */
#include "mapdisplay/popuptextwindow.h"

#include "platform/ui/gditext.h"

#include <algorithm>
#include <cstddef>

namespace {

// Shared by measuring and drawing; with different flags the lines could break elsewhere than the
// window was sized for.
constexpr UINT kTextFlags = DT_NOPREFIX | DT_EXTERNALLEADING | DT_NOCLIP | DT_WORDBREAK;
// The longest text drawn, in UTF-16 units.
constexpr int kMaxText = 1024;
constexpr int kDefaultPoints = -12;

} // namespace

PopupTextWindow::PopupTextWindow(HWND parent, COLORREF background)
    : m_parent(parent)
{
    HBRUSH brush = CreateSolidBrush(background);
    WNDCLASSW description {};
    description.style = CS_DBLCLKS | CS_GLOBALCLASS;
    description.hbrBackground = brush ? brush : HBRUSH(GetStockObject(WHITE_BRUSH));
    // The first registration of the shared class wins; a brush it did not
    // take is ours to free.
    if (MessageWindow::registerClass(description, nullptr) == 0 && brush) {
        DeleteObject(brush);
    }
    // The handlers are registered before create, so the new window's messages already find them.
    addHandler(WM_TIMER, this, &PopupTextWindow::onTimer);
    addHandler(WM_PAINT, this, &PopupTextWindow::onPaint);
    addHandler(WM_SETTEXT, this, &PopupTextWindow::onSetText);
    if (parent) {
        create(parent, 0, nullptr);
    }
}

PopupTextWindow::~PopupTextWindow()
{
    hide();
    // Handlers go before the window, so destroying it calls none of them, and the font goes last,
    // when nothing can paint with it.
    removeHandlers(this);
    if (hwnd() && IsWindow(hwnd())) {
        DestroyWindow(hwnd());
    }
    if (m_font) {
        DeleteObject(m_font);
    }
}

bool PopupTextWindow::create(HWND parent, int fontSize, const WCHAR* face)
{
    if (hwnd() && IsWindow(hwnd())) {
        return false;
    }
    m_parent = parent;
    RECT rect { 0, 0, 100, 100 };
    if (parent) {
        GetWindowRect(parent, &rect);
        rect.right -= (rect.right - rect.left) / 5;
        rect.bottom -= (rect.bottom - rect.top) / 2;
    }
    // Kept as the measuring rectangle: its width is where onSetText wraps the text. A parent of
    // 240 x 320 gives 192 x 160.
    m_rect = rect;
    const HWND window = CreateWindowExW(WS_EX_TOPMOST, MessageWindow::className(), u"",
        WS_POPUP | WS_CLIPSIBLINGS | WS_BORDER, 0, 0, rect.right - rect.left, rect.bottom - rect.top, parent,
        nullptr, nullptr, this);
    if (!window) {
        return false;
    }
    // At 96 dpi the default gives a height of 16. A positive fontSize gives a negative height,
    // which Windows matches by character height.
    const int points = fontSize == 0 ? kDefaultPoints : fontSize;
    const HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    LOGFONTW font {};
    // A default size of -12 gives a positive height: the font is matched by
    // cell height rather than character height.
    font.lfHeight = -(points * dpi) / 72;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    if (face) {
        std::size_t n = 0;
        // Stops one short of the array, so the zero from the initialisation still ends a long
        // name.
        while (n + 1 < std::size(font.lfFaceName) && face[n]) {
            font.lfFaceName[n] = face[n];
            ++n;
        }
    } else {
        font.lfPitchAndFamily = FF_SWISS;
    }
    if (m_font) {
        DeleteObject(m_font);
    }
    m_font = CreateFontIndirectW(&font);
    return true;
}

bool PopupTextWindow::showText(POINT point, const WCHAR* text, UINT format)
{
    const HWND window = hwnd();
    if (!window || !IsWindow(window)) {
        return false;
    }
    // Hiding also stops the timer of the previous text, and it comes before the empty-text test,
    // so a null or empty text just takes the window down.
    if (IsWindowVisible(window)) {
        hide();
        UpdateWindow(window);
    }
    if (!text || !text[0]) {
        return false;
    }
    // Must be set before the text, because onSetText measures with it during the SetWindowTextW
    // call.
    m_format = format;
    SetWindowTextW(window, text);
    place(point);
    if (!SetTimer(window, kTimerId, m_displayTime, nullptr)) {
        return false;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return true;
}

void PopupTextWindow::place(POINT point)
{
    const HWND window = hwnd();
    POINT p = point;
    if (m_parent) {
        ClientToScreen(m_parent, &p);
    }
    RECT client {};
    GetClientRect(window, &client);
    RECT own {};
    GetWindowRect(window, &own);
    // A negative screen x centres the window on its magnitude: width 100 and x = -200 give 150, so
    // the window spans 150 to 250.
    if (p.x < 0) {
        p.x = -((own.right - own.left) / 2) - p.x;
    }
    if (m_parent) {
        RECT parent {};
        GetWindowRect(m_parent, &parent);
        // Shifts the window left by what would pass the parent's right edge: x = 200, client width
        // 80 and a parent ending at 240 give an excess of 42 and x = 158.
        const int excess = p.x + client.right + 2 - parent.right;
        if (excess > 0) {
            p.x = std::max(0L, long(p.x - excess));
        }
        // Moves above the point only when the window fits there below the parent's top; otherwise
        // it stays and runs over the bottom.
        if (p.y + client.bottom > parent.bottom && p.y - client.bottom >= parent.top) {
            p.y -= client.bottom;
        }
    }
    SetWindowPos(window, HWND(), p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void PopupTextWindow::hide()
{
    const HWND window = hwnd();
    if (window && IsWindow(window)) {
        KillTimer(window, kTimerId);
        ShowWindow(window, SW_HIDE);
    }
}

void PopupTextWindow::onTimer(UINT, WPARAM wParam, LPARAM, LRESULT*, bool* handled)
{
    if (wParam == kTimerId) {
        hide();
        *handled = true;
    }
}

void PopupTextWindow::onSetText(UINT, WPARAM, LPARAM lParam, LRESULT*, bool*)
{
    const auto* text = reinterpret_cast<const WCHAR*>(lParam);
    const HWND window = hwnd();
    if (!text) {
        return;
    }
    const HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, m_font);
    RECT measured = m_rect;
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | kTextFlags | m_format);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    // The padding has to cover the insets onPaint applies when framed: 12 at the left, 6 at the
    // top and 6 at the bottom.
    const int width = measured.right - measured.left + (m_framed ? 24 : 6);
    const int height = measured.bottom - measured.top + (m_framed ? 12 : 4);
    MoveWindow(window, measured.left, measured.top, width, height, TRUE);
    // Not handled: the default procedure stores the text.
}

void PopupTextWindow::onPaint(UINT, WPARAM, LPARAM, LRESULT*, bool* handled)
{
    *handled = true;
    const HWND window = hwnd();
    PAINTSTRUCT ps {};
    const HDC dc = BeginPaint(window, &ps);
    RECT area {};
    GetClientRect(window, &area);
    if (m_framed) {
        m_frame = area;
        area.left += 12;
        area.top += 6;
        area.bottom -= 6;
        // RoundRect fills with the selected brush; the null brush leaves the erased background as
        // it is.
        const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, m_frame.left, m_frame.top, m_frame.right, m_frame.bottom, 24, 24);
        SelectObject(dc, oldBrush);
    }
    const HGDIOBJ oldFont = SelectObject(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Text beyond kMaxText units is cut here, though onSetText measured all of it.
    WCHAR text[kMaxText + 1] = {};
    GetWindowTextW(window, text, kMaxText + 1);
    DrawTextW(dc, text, -1, &area, m_format | kTextFlags);
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}
