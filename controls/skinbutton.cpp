/*
 * Paints owner-drawn buttons whose colours and font come from one skin that all buttons share
 * through a file-level pointer. applySkin copies the colours and borrows the font, setAlpha and
 * setBackground prepare the translucent backing from the parent's picture, and DrawItem puts
 * background, border and caption together from the state it is handed. A button made translucent
 * paints nothing until setBackground has run after setAlpha. The message handlers mostly change
 * flags such as hover, check and default and invalidate the window, so the new look appears at the
 * next DrawItem. The caption is fitted to the button only when text, font or size has changed, if
 * shortening is on.
 */
#include "controls/skinbutton.h"

#include "controls/layoutfile.h"
#include "controls/viewskin.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Not owned. Buttons read it only inside applySkin, so a new pointer changes an existing button
// only when its applySkin runs again. Null selects the system colours.
CSkin* buttonSkinPointer = nullptr;
CSkin* viewSkinPointer = nullptr;

void resetSkinPointers()
{
    buttonSkinPointer = nullptr;
    viewSkinPointer = nullptr;
}

void hookSkinPointerReset()
{
    // The static's initialiser runs once, so the hook is added a single time however often the two
    // setters are called. The comma expression merely gives the static a value to hold.
    static const bool hooked = (platform::ui::addResetHook(&resetSkinPointers), true);
    static_cast<void>(hooked);
}

void frameRect(CDC* dc, const RECT& rect, COLORREF colour)
{
    // FrameRect draws a one-pixel frame just inside the rectangle with a brush rather than a pen.
    // The brush is made for each call and must be deleted here, or every paint would leak one.
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc->GetSafeHdc(), &rect, brush);
    DeleteObject(brush);
}

int rectWidth(const RECT& r) { return r.right - r.left; }
int rectHeight(const RECT& r) { return r.bottom - r.top; }

// The caption's start and end with dots between them, within `room`
// pixels. The start takes up to half of the room left beside the dots, the
// end the rest. A caption whose first part ends with a comma ("Mühlenau,
// Bahnhofstraße 12": a place, then what tells it from others of the town)
// gives its first part a quarter only, or what the rest leaves when that
// fits whole ("Mühl..., Südallee 12"). Blanks at the seam are left out.
template <typename WidthOf>
std::u16string shortenedInMiddle(const std::u16string& text, int room, const WidthOf& widthOf)
{
    const std::u16string_view whole(text);
    const std::u16string_view dots = u"...";
    // The dots are paid for first, and head and tail share what remains. With no room beside them
    // the result is dots alone, at most as many as the text has characters, even if those are
    // wider than the room.
    const int free = room - widthOf(dots);
    if (free <= 0)
        return std::u16string(dots.substr(0, std::min<std::size_t>(dots.size(), text.size())));
    // The longest piece (from the start or from the end) within a width:
    // widths only grow with the length, so it is found by halving.
    const auto longest = [&](int width, bool fromEnd) {
        // `fitting` is a length that fits and `over` one that does not. Zero and size + 1 hold
        // without measuring, so the halving tries only lengths from 1 to the whole size. For 10
        // characters the first try is 5.
        std::size_t fitting = 0;
        std::size_t over = whole.size() + 1;
        while (over - fitting > 1) {
            const std::size_t middle = fitting + (over - fitting) / 2;
            const std::u16string_view piece
                = fromEnd ? whole.substr(whole.size() - middle) : whole.substr(0, middle);
            if (widthOf(piece) <= width)
                fitting = middle;
            else
                over = middle;
        }
        return fitting;
    };
    std::size_t head = longest(free / 2, false);
    // With 80 pixels free and 50 taken from the comma onwards, the first part may use max(20, 30)
    // = 30. If the rest takes 70, it gets max(20, 10) = 20. Capping at `comma` keeps the comma
    // itself out of the head. A comma at the very start has no first part before it and is
    // ignored.
    if (const std::size_t comma = whole.find(u", "); comma != std::u16string_view::npos && comma > 0)
        head = std::min(longest(std::max(free / 4, free - widthOf(whole.substr(comma))), false), comma);
    const int headWidth = widthOf(whole.substr(0, head));
    // The tail is given what the head really uses, not what it was allowed, so pixels the head
    // could not fill go to the end. The cap at the characters after the head keeps any character
    // from showing twice.
    std::size_t tail = std::min(longest(free - headWidth, true), whole.size() - head);
    while (head > 0 && whole[head - 1] == u' ')
        --head;
    // The index is the first character of the tail. Testing `tail > 0` first keeps it inside the
    // text when the tail is empty.
    while (tail > 0 && whole[whole.size() - tail] == u' ')
        --tail;
    return std::u16string(whole.substr(0, head)) + std::u16string(dots)
        + std::u16string(whole.substr(whole.size() - tail));
}

} // namespace

void setViewSkin(CSkin* skin)
{
    // The hook is registered before the pointer is stored, so a reset finds it cleared by
    // resetSkinPointers.
    hookSkinPointerReset();
    viewSkinPointer = skin;
}

CSkin* viewSkin() { return viewSkinPointer; }

void CSkinButtonWnd::setSkin(CSkin* skin)
{
    hookSkinPointerReset();
    buttonSkinPointer = skin;
}

CSkin* CSkinButtonWnd::skin() { return buttonSkinPointer; }

// Takes the skin set at this moment, or the system colours if there is none. No window exists yet,
// so both calls ask for no repaint.
CSkinButtonWnd::CSkinButtonWnd(std::u16string key)
    : m_key(std::move(key))
{
    static_cast<void>(setPressedStyle(0, FALSE));
    applySkin(FALSE);
}

CSkinButtonWnd::~CSkinButtonWnd()
{
    // The window may already be gone, for instance destroyed along with its parent, so the handle
    // is checked before it is destroyed.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow();
}

BOOL CSkinButtonWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    if (!CButton::CreateEx(
            exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu, param))
        return FALSE;
    // A window this object created is attached as well as one it subclasses.
    PreSubclassWindow();
    return TRUE;
}

void CSkinButtonWnd::PreSubclassWindow()
{
    const DWORD style = GetStyle();
    // The type must be read before ModifyStyle replaces it. Bit 2 is set in BS_CHECKBOX (2) and
    // BS_AUTOCHECKBOX (3) but not in BS_PUSHBUTTON (0) or BS_DEFPUSHBUTTON (1). It is also set in
    // BS_OWNERDRAW (11), so a later reading would make every button a check button.
    m_checkMode = (style & 2) != 0;
    m_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

void CSkinButtonWnd::repaint(BOOL redraw)
{
    // Without a window the changed setting simply waits for the first paint. The background is not
    // erased because DrawItem paints it itself.
    if (redraw && m_hWnd)
        Invalidate(FALSE);
}

// Has to run again after each skin load, before the next paint: the font handle belongs to the
// skin, which deletes its fonts when it loads. A translucent button also needs setBackground
// again, since the surface colour is mixed in only there.
void CSkinButtonWnd::applySkin(BOOL redraw)
{
    if (CSkin* skin = buttonSkinPointer) {
        m_colours = skin->btnColours;
        m_font = skin->normalBoldFont();
        m_remeasure = true;
    } else {
        m_colours[CSkin::kBtnTextNormal] = GetSysColor(COLOR_BTNTEXT);
        m_colours[CSkin::kBtnTextFocus] = GetSysColor(COLOR_BTNFACE);
        m_colours[CSkin::kBtnTextPressed] = GetSysColor(COLOR_BTNTEXT);
        m_colours[CSkin::kBtnTextDisabled] = GetSysColor(COLOR_BTNTEXT);
        m_colours[CSkin::kBtnTextShadow] = GetSysColor(COLOR_BTNTEXT);
        // Relies on the order of the enum: the nine entries from the normal border to the disabled
        // surface, the border shadow among them, get one colour.
        for (int i = CSkin::kBtnBorderNormal; i <= CSkin::kBtnSurfaceDisabled; ++i)
            m_colours[static_cast<std::size_t>(i)] = GetSysColor(COLOR_BTNHIGHLIGHT);
    }
    repaint(redraw);
}

void CSkinButtonWnd::setAlpha(float alpha, BOOL redraw)
{
    if (alpha < 1.0f) {
        m_translucent = true;
        // The fraction becomes a whole number out of 255, cut rather than rounded: 0.35 gives
        // 89.25 and so 89. Clearing m_ready stops DrawItem until setBackground has mixed the
        // backing with this alpha.
        m_alpha = static_cast<int>(alpha * 255.0f);
        m_ready = false;
    } else {
        m_translucent = false;
        m_alpha = 255;
        m_ready = true;
    }
    repaint(redraw);
}

// Asks for no repaint, so new offsets show at the next paint that happens for another reason.
void CSkinButtonWnd::setOffsets(int x, int y)
{
    m_shadowOffsetX = x;
    m_shadowOffsetY = y;
}

void CSkinButtonWnd::loadLayout(const WCHAR* layoutFile)
{
    // The present place goes in with the request, and whatever comes back is stored even when
    // there is no window to move yet.
    LayoutPlace held;
    held.position = { m_x, m_y };
    held.size = { m_cx, m_cy };
    const ButtonLayout layout = readButtonLayout(layoutFile, m_key.c_str(), held);
    m_x = layout.place.position.x;
    m_y = layout.place.position.y;
    m_cx = layout.place.size.cx;
    m_cy = layout.place.size.cy;
    if (layout.move && m_hWnd)
        MoveWindow(m_x, m_y, m_cx, m_cy, TRUE);
}

// Returns 0 when the backing was made and a nonzero code when there was nothing to do: an opaque
// button, no parent DC or no window. The piece is taken for the button's present place, so call it
// again after a move or a change of the parent's picture.
int CSkinButtonWnd::setBackground(CDC* parentDc)
{
    if (!m_translucent || !parentDc || !m_hWnd)
        return 5;
    RECT r {};
    GetWindowRect(&r);
    // The window rectangle is in screen coordinates, while the parent's DC is addressed in the
    // parent's client coordinates. Without the conversion the piece would come from the wrong
    // spot.
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&r);
    m_blend.grab(parentDc, r.left, r.top, r.right, r.bottom);
    if (m_alpha < 255)
        m_blend.blend(m_colours[CSkin::kBtnSurfaceNormal], m_alpha);
    m_ready = true;
    Invalidate(FALSE);
    return 0;
}

// The offsets move the caption of a pressed button: style 0 by one pixel right and down, style 1
// by two pixels down. Any other style changes nothing and returns nonzero.
int CSkinButtonWnd::setPressedStyle(int style, BOOL redraw)
{
    if (style == 0) {
        m_pressedOffsetX = 1;
        m_pressedOffsetY = 1;
    } else if (style == 1) {
        m_pressedOffsetX = 0;
        m_pressedOffsetY = 2;
    } else {
        return 6;
    }
    repaint(redraw);
    return 0;
}

void CSkinButtonWnd::setTrackHover(bool on, BOOL redraw)
{
    // This also selects the flat frame in drawBorder. If tracking is turned off while the button
    // is hovered, a later mouse move clears the hover.
    m_trackHover = on;
    repaint(redraw);
}

void CSkinButtonWnd::setDrawFlags(bool border, BOOL redraw)
{
    m_border = border;
    repaint(redraw);
}

void CSkinButtonWnd::SetCheck(BOOL checked, BOOL redraw)
{
    // Plain push buttons ignore the call, so a stray BM_SETCHECK cannot leave them looking
    // pressed.
    if (!m_checkMode)
        return;
    m_checked = checked != FALSE;
    repaint(redraw);
}

void CSkinButtonWnd::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!m_ready || !dis)
        return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    const UINT state = dis->itemState;
    const bool selected = (state & ODS_SELECTED) != 0;
    // A checked check button counts as pressed for as long as it is checked. These three members
    // must be set before the drawing helpers run, which read them to pick their colours.
    m_pressed = selected || (m_checkMode && m_checked);
    m_focused = (state & ODS_FOCUS) != 0;
    m_disabled = (state & ODS_DISABLED) != 0;
    dc->SetBkMode(TRANSPARENT);

    const RECT item = dis->rcItem;
    // The backing holds the normal surface's tint only, so pressed and focused buttons are filled
    // solid unless blendsEveryLook says otherwise. Hover is not tested here: a translucent button
    // under the pointer keeps its backing and changes only its text colour.
    if (m_translucent && (blendsEveryLook() || (!m_pressed && !m_focused)))
        drawBlendedBackground(dc);
    else
        fillBackground(dc, item);
    if (m_border)
        drawBorder(dc, item);

    // A caption is read only as far as any button could show it, so that a
    // huge window text costs no more than a caption of that length.
    std::array<WCHAR, kMaxCaptionChars + 1> buffer {};
    const int length = ::GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    const std::u16string_view text(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
    // Comparing at each paint means that a changed window text needs no message of its own to be
    // noticed, and an unchanged one keeps its earlier fitting.
    if (text != m_caption) {
        m_caption = text;
        m_remeasure = true;
    }
    if (!m_caption.empty()) {
        // One pixel on each side keeps the caption off the frame.
        RECT textRect { item.left + 1, item.top + 1, item.right - 1, item.bottom - 1 };
        drawText(dc, m_caption, textRect, m_pressed, m_disabled);
    }
}

void CSkinButtonWnd::fillBackground(CDC* dc, const RECT& rect)
{
    // The order decides when several states hold: hover and press come first, then focus, then
    // disabled. A disabled button that still has the focus therefore shows the focus surface.
    CSkin::ButtonColour surface = CSkin::kBtnSurfaceNormal;
    if (m_hovered || m_pressed)
        surface = CSkin::kBtnSurfacePressed;
    else if (m_focused)
        surface = CSkin::kBtnSurfaceFocus;
    else if (m_disabled)
        surface = CSkin::kBtnSurfaceDisabled;
    dc->FillSolidRect(&rect, m_colours[surface]);
}

void CSkinButtonWnd::drawBorder(CDC* dc, const RECT& rect)
{
    CSkin::ButtonColour border = CSkin::kBtnBorderNormal;
    if (m_pressed)
        border = CSkin::kBtnBorderPressed;
    else if (m_focused)
        border = CSkin::kBtnBorderFocus;
    else if (m_disabled)
        border = CSkin::kBtnBorderDisabled;
    const COLORREF colour = m_colours[border];

    // Buttons that track hover, and disabled ones, get a flat frame with no shadow line.
    if (m_trackHover || m_disabled) {
        frameRect(dc, rect, colour);
        return;
    }
    // The raised look: the frame on one side of a one-pixel shadow line.
    HPEN pen = CreatePen(PS_SOLID, 1, m_colours[CSkin::kBtnBorderShadow]);
    // The old pen is kept so that it can be put back before DeleteObject, since a pen still
    // selected into a DC cannot be deleted.
    const HGDIOBJ oldPen = dc->SelectObject(HGDIOBJ(pen));
    if (!m_pressed) {
        frameRect(dc, RECT { rect.left, rect.top, rect.right - 1, rect.bottom - 1 }, colour);
        // LineTo leaves out its end point, which is why the last line runs to top - 1. For an item
        // of 80 by 24 at 0,0 the frame covers columns 0 to 78 and rows 0 to 22, and the shadow
        // fills row 23 and column 79 up to row 0.
        dc->MoveTo(rect.left, rect.bottom - 1);
        dc->LineTo(rect.right - 1, rect.bottom - 1);
        dc->LineTo(rect.right - 1, rect.top - 1);
    } else {
        // The mirror image: the frame moves one pixel right and down, and the shadow runs along
        // the top row and the left column, which makes the button look pushed in.
        frameRect(dc, RECT { rect.left + 1, rect.top + 1, rect.right, rect.bottom }, colour);
        dc->MoveTo(rect.right - 1, rect.top);
        dc->LineTo(rect.left, rect.top);
        dc->LineTo(rect.left, rect.bottom);
    }
    dc->SelectObject(oldPen);
    DeleteObject(pen);
}

void CSkinButtonWnd::drawBlendedBackground(CDC* dc) { static_cast<void>(m_blend.draw(dc, 0, 0)); }

void CSkinButtonWnd::drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled)
{
    // The font goes in before any measuring, because every width and height below depends on it.
    // With no font the DC keeps the one it has.
    const HGDIOBJ oldFont = m_font ? dc->SelectObject(HGDIOBJ(m_font)) : HGDIOBJ();

    // A rectangle with no area leaves the request standing, so a button painted before it has a
    // size is fitted once it gets one.
    if (m_remeasure && rect.right > rect.left && rect.bottom > rect.top) {
        m_shownText = caption;
        m_shownTextIndent = m_textIndent;
        if (m_shorten) {
            // Cleared here so that the search below runs once for each change of caption, font or
            // size and not at each paint.
            m_remeasure = false;
            int room = rectWidth(rect) - m_textIndent;
            const auto widthOf = [&](std::u16string_view text) {
                RECT measured = rect;
                dc->DrawText(text.data(), static_cast<int>(text.size()), &measured, m_format | DT_CALCRECT);
                return rectWidth(measured);
            };
            const auto fits = [&](std::size_t prefix) {
                return widthOf(std::u16string_view(m_shownText).substr(0, prefix)) <= room;
            };
            if (m_smallestTextIndent >= 0 && m_smallestTextIndent < m_textIndent) {
                // The indent gives way to a caption that would not fit at it.
                const int whole = widthOf(m_shownText);
                if (whole > room) {
                    // With a width of 100, an indent of 30 and a smallest indent of 5, the room is
                    // 70. A caption 80 wide moves the indent to max(5, 20) = 20 and fits. One 98
                    // wide gets max(5, 2) = 5, which leaves 95, and is still cut. A negative
                    // smallest indent turns this off.
                    m_shownTextIndent = std::max(m_smallestTextIndent, rectWidth(rect) - whole);
                    room = rectWidth(rect) - m_shownTextIndent;
                }
            }
            // The longest prefix that fits: found by doubling the length
            // until it no longer fits and halving the step in between, so a
            // long caption costs a few dozen measurements of about the
            // length shown, never one of its whole length per character.
            const std::size_t length = m_shownText.size();
            std::size_t fitting = 0; // fits (nothing shorter is tried)
            std::size_t over = 1; // the shortest length known not to fit
            // With 20 characters of which 13 fit, lengths 1, 2, 4 and 8 pass and 16 fails, leaving
            // 8 and 16. The halving further down then tries 12, 14 and 13 and stops at 13.
            while (over < length && fits(over)) {
                fitting = over;
                over *= 2;
            }
            // The doubling jumped past the end without trying the whole caption: for 10 characters
            // it stops at 16 after 8 passed. The full length is tested here, and if it fails it
            // becomes the upper bound for the halving. An empty caption counts as fitting.
            if (over >= length) {
                over = length;
                if (length > 0 && fits(length))
                    fitting = length;
            }
            const bool cut = fitting < length;
            if (cut) {
                while (over - fitting > 1) {
                    const std::size_t middle = fitting + (over - fitting) / 2;
                    if (fits(middle))
                        fitting = middle;
                    else
                        over = middle;
                }
                // A caption with line breaks is cut at the end even when the middle is asked for,
                // since a start and an end joined by dots would mix different lines.
                if (!m_shortenInMiddle || m_shownText.find(u'\n') != std::u16string::npos) {
                    m_shownText.resize(fitting);
                    // The dots replace the last characters that fit instead of being added to
                    // them, so the text grows no longer: "Bahnhofstraße" with 8 fitting becomes
                    // "Bahnh...". If fewer than three fit, all of them become dots.
                    const std::size_t dots = m_shownText.size() < 3 ? m_shownText.size() : 3;
                    m_shownText.replace(m_shownText.size() - dots, dots, dots, u'.');
                } else {
                    m_shownText = shortenedInMiddle(m_shownText, room, widthOf);
                }
            }
        }
        if (!(m_format & DT_SINGLELINE)) {
            // A caption of several lines shows the lines that fit whole;
            // the rest is left out rather than cut through the middle.
            for (;;) {
                RECT measured = rect;
                dc->DrawText(m_shownText, &measured, m_format | DT_CALCRECT);
                const std::size_t lineEnd = m_shownText.find_last_of(u'\n');
                // Three lines of 16 pixels in a height of 40 measure 48, so the last goes and 32
                // fits. The last line left is kept even if it is too tall. Each round removes at
                // least the line break, so the loop ends.
                if (rectHeight(measured) <= rectHeight(rect) || lineEnd == std::u16string::npos)
                    break;
                std::size_t cut = lineEnd;
                // A line ending of two characters is removed whole, so that no lone carriage
                // return is left to be drawn.
                if (cut > 0 && m_shownText[cut - 1] == u'\r')
                    --cut;
                m_shownText.erase(cut);
            }
        }
    }

    // The shift comes after the fitting, so pressing moves the caption without changing how it is
    // shortened. Check buttons stay still, as they would otherwise sit displaced for as long as
    // they are checked.
    if (pressed && !m_checkMode) {
        rect.left += m_pressedOffsetX;
        rect.right += m_pressedOffsetX;
        rect.top += m_pressedOffsetY;
        rect.bottom += m_pressedOffsetY;
    }

    if (m_textIndent != 0) {
        RECT measured = rect;
        dc->DrawText(m_shownText, &measured, m_format | DT_CALCRECT);
        const int width = rectWidth(measured);
        const int height = rectHeight(measured);
        const int top = rect.top + (rectHeight(rect) - height) / 2;
        // A caption whose indent may give way stands where it was measured.
        const int left = rect.left + (m_smallestTextIndent >= 0 ? m_shownTextIndent : m_textIndent);
        // The rectangle shrinks to the measured text, so the alignment in the format has no spare
        // width to act on and the indent alone sets the left edge. In a height of 30, a text 16
        // high starts 7 pixels down.
        rect = RECT { left, top, left + width, top + height };
    } else if ((m_format & DT_VCENTER) && !(m_format & DT_SINGLELINE)) {
        // DrawText centres only a single line vertically; a caption that may
        // wrap is centred here as a block, the format still placing it
        // across.
        RECT measured = rect;
        dc->DrawText(m_shownText, &measured, m_format | DT_CALCRECT);
        const int free = rectHeight(rect) - rectHeight(measured);
        // A block 32 high in 40 moves down by 4. One taller than the rectangle stays at the top,
        // so its beginning remains visible.
        if (free > 0)
            rect.top += free / 2;
    }

    COLORREF colour;
    // Disabled wins over hover, press and focus for the text, unlike in fillBackground, and such a
    // caption has no shadow.
    if (disabled) {
        colour = m_colours[CSkin::kBtnTextDisabled];
    } else {
        if (m_hovered || pressed)
            colour = m_colours[CSkin::kBtnTextPressed];
        else if (m_focused)
            colour = m_colours[CSkin::kBtnTextFocus];
        else
            colour = m_colours[CSkin::kBtnTextNormal];
        // The shadow is drawn first so that the caption covers it where the two overlap. A hovered
        // button keeps its shadow; a focused or pressed one loses it.
        if (!m_focused && !pressed && m_shadow) {
            RECT shadow { rect.left + m_shadowOffsetX, rect.top + m_shadowOffsetY,
                rect.right + m_shadowOffsetX, rect.bottom + m_shadowOffsetY };
            dc->SetTextColor(m_colours[CSkin::kBtnTextShadow]);
            dc->DrawText(m_shownText, &shadow, m_format);
        }
    }
    dc->SetTextColor(colour);
    dc->DrawText(m_shownText, &rect, m_format);
    // The skin's font must not stay selected in the DC, because the skin deletes it at its next
    // load.
    if (m_font)
        dc->SelectObject(oldFont);
}

BOOL CSkinButtonWnd::PreTranslateMessage(MSG* msg)
{
    // A double tap acts as two taps.
    if (msg && msg->message == WM_LBUTTONDBLCLK)
        msg->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(msg);
}

BOOL CSkinButtonWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        SetFocus();
        if (m_checkMode) {
            // The owner-draw type replaced the check type, so the button keeps the check state
            // itself. It flips before the parent hears of the click, and a parent that asks with
            // BM_GETCHECK then gets the new state.
            m_checked = !m_checked;
            Invalidate(FALSE);
        }
        // The parent gets the click as well.
        return FALSE;
    }
    return CButton::OnChildNotify(message, wParam, lParam, result);
}

void CSkinButtonWnd::OnLButtonDown(UINT, CPoint)
{
    // The pressed look shows before the button tracks the stylus.
    SendMessage(BM_SETSTATE, TRUE);
    Default();
}

void CSkinButtonWnd::OnMouseMove(UINT, CPoint point)
{
    Default();
    // The high bit means the left button is down. A press that was dragged onto the button starts
    // no hover, but a hover already on goes through the test below, so dragging off can end it.
    if ((GetKeyState(VK_LBUTTON) & 0x8000) && !m_hovered)
        return;
    if (m_trackHover) {
        POINT screen = point;
        ClientToScreen(&screen);
        // While the mouse is captured, moves also arrive for points outside the button, so the
        // window under the pointer is looked up. GetActiveWindow is null when none of this
        // thread's windows is active, and then hover needs m_hoverWhenInactive.
        if (WindowFromPoint(screen) == m_hWnd && (m_hoverWhenInactive || GetActiveWindow())) {
            if (!m_hovered) {
                m_hovered = true;
                Invalidate(FALSE);
            }
            return;
        }
    }
    cancelHover();
}

void CSkinButtonWnd::cancelHover()
{
    // Mouse moves reach this point constantly, and leaving early spares a repaint for each.
    if (!m_hovered)
        return;
    m_hovered = false;
    Invalidate(FALSE);
}

void CSkinButtonWnd::OnKillFocus(CWnd*)
{
    Default();
    // Hover otherwise ends only through a mouse move over this window, which may not come once the
    // focus has gone elsewhere. Cancel mode and deactivation end it for the same reason.
    cancelHover();
}

void CSkinButtonWnd::OnCancelMode()
{
    Default();
    cancelHover();
}

void CSkinButtonWnd::OnActivate(UINT state, CWnd*, BOOL)
{
    Default();
    if (LOWORD(state) == WA_INACTIVE)
        cancelHover();
}

void CSkinButtonWnd::OnEnable(BOOL enable)
{
    Default();
    if (enable)
        return;
    if (CWnd* parent = GetParent()) {
        // A disabled window gets no keyboard input, so the focus is passed on. The search can come
        // back to the button itself when there is no other tab stop, and then the parent takes the
        // focus.
        HWND next = GetNextDlgTabItem(parent->m_hWnd, m_hWnd, FALSE);
        if (next && next != m_hWnd)
            ::SetFocus(next);
        else
            parent->SetFocus();
    }
    cancelHover();
}

void CSkinButtonWnd::OnSize(UINT, int, int)
{
    // The shortened text depends on the width, and the number of whole lines on the height, so
    // both are worked out again at the next paint.
    m_remeasure = true;
    Default();
}

void CSkinButtonWnd::OnSysColorChange()
{
    Default();
    // This matters when no skin is set, as the colours then come from the system. With a skin the
    // same values are copied again.
    applySkin(TRUE);
}

UINT CSkinButtonWnd::OnGetDlgCode()
{
    const UINT code = static_cast<UINT>(Default());
    // A dialog finds its default button through this code. The owner-draw type no longer says
    // whether the button is the default, so the answer comes from m_default.
    return code | (m_default ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

bool CSkinButtonWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case BM_SETSTYLE: {
        // The requested type is recorded before it is replaced, because m_default is the only
        // place where the default mark is kept. Types other than the two push button ones leave it
        // as it was.
        const UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
        if (type == BS_DEFPUSHBUTTON)
            m_default = true;
        else if (type == BS_PUSHBUTTON)
            m_default = false;
        // The button stays owner-drawn whatever style it is given.
        result = DefWindowProc(message, (wParam & ~WPARAM(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
        return true;
    }
    case BM_SETCHECK:
        // The indeterminate state (2) counts as checked, and BM_GETCHECK then reports it as 1.
        SetCheck(wParam == 1 || wParam == 2, TRUE);
        result = 0;
        return true;
    case BM_GETCHECK:
        result = m_checked ? 1 : 0;
        return true;
    default:
        return CButton::OnMessage(message, wParam, lParam, result);
    }
}
