/*
 * Turns presses on a grid of child buttons into characters, multi-tap style: quick repeats of one
 * key step through its letters. onKey first settles what the last search left in the edit field,
 * then letterKey picks the key's group, nextChar the character and emitChar sends it to the owner
 * as WM_CHAR. In letter mode the new letter stays selected in the edit, so the next press of the
 * same key overwrites it; another key or commit drops that selection first. create must have made
 * the windows before show or paintContent has an effect.
 */
#include "controls/t9keypad.h"

#include "controls/controlshost.h"
#include "controls/skin.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/winctl.h"

namespace {

constexpr UINT kKeyFormat = DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER | DT_CENTER;
// DT_NOPREFIX keeps an ampersand in a letter group visible instead of underlining the character
// after it. DT_VCENTER works only together with DT_SINGLELINE.
constexpr UINT kFieldFormat = DT_NOPREFIX | DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER | DT_CENTER;

int widthOf(const RECT& r) { return r.right - r.left; }

// The caption of a letter key: the first letters of its group, four on the
// keys with four letters (7 and 9).
std::u16string letterCaption(const std::u16string& group, int keyIndex)
{
    // Index 6 turns "PQRS7" into "PQRS" and index 1 turns "ABC2" into "ABC", which leaves the
    // digit off the caption. A group shorter than the count comes back whole.
    const std::size_t count = keyIndex == 6 || keyIndex == 8 ? 4 : 3;
    return group.substr(0, count);
}

} // namespace

// ---------------------------------------------------------------------------
// CT9LetterField

CT9LetterField::CT9LetterField()
    : CSkinButtonWnd(u"")
{
}

// The field only displays letters; disabled, it takes neither mouse clicks nor the keyboard focus.
void CT9LetterField::PreSubclassWindow()
{
    CSkinButtonWnd::PreSubclassWindow();
    EnableWindow(FALSE);
}

// Sets the window text only when it differs, which spares a repaint when the same key is pressed
// again. The comparison sees at most 255 characters, so a longer text is set again on each call.
void CT9LetterField::setGroup(const std::u16string& text)
{
    std::u16string shown = GetWindowText();
    if (shown.size() > 255)
        shown.resize(255);
    if (shown != text)
        SetWindowText(text);
}

// A negative index removes the mark. An index past the caption's end is accepted here and dropped
// by drawText at the next paint.
bool CT9LetterField::setMark(int index)
{
    m_markIndex = index;
    if (m_hWnd)
        Invalidate(FALSE);
    return index >= 0;
}

// Paints a box behind the marked letter and then lets the base class draw the caption over it; the
// other order would cover the letter.
void CT9LetterField::drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled)
{
    if (m_markIndex >= static_cast<int>(caption.size()))
        m_markIndex = -1;
    if (m_markIndex >= 0) {
        // The measurements need the font the caption is drawn in, or the box would not line up
        // with the letter.
        const HGDIOBJ oldFont = font() ? dc->SelectObject(HGDIOBJ(font())) : HGDIOBJ();
        const auto mark = static_cast<std::size_t>(m_markIndex);
        const auto measure = [&](const std::u16string& text) {
            RECT measured = rect;
            dc->DrawText(text, &measured, textFormat() | DT_CALCRECT);
            return widthOf(measured);
        };
        const int whole = measure(caption);
        const int from = measure(caption.substr(mark));
        const int letter = measure(caption.substr(mark, 1));
        // The caption is centred in the rectangle.
        const int start = rect.left + (widthOf(rect) - whole) / 2;
        // The whole width less the width from the mark onwards is the width of the text before the
        // mark. In a rectangle from 0 to 100, with whole 40, from 24 and letter 12, start is 30,
        // left is 46 and the box runs from 43 to 60.
        const int left = start + (whole - from);
        RECT client {};
        GetClientRect(&client);
        const RECT box { left - 3, client.top + 1, left + letter + 2, client.bottom - 1 };
        dc->FillSolidRect(&box, colour(CSkin::kBtnSurfaceFocus));
        if (font())
            dc->SelectObject(oldFont);
    }
    CSkinButtonWnd::drawText(dc, caption, rect, pressed, disabled);
}

// ---------------------------------------------------------------------------
// CT9Keypad

CT9Keypad::CT9Keypad(CSkin* skin)
    : m_keys { { CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u""),
        CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u""),
        CLinkedButton(u""), CLinkedButton(u""), CLinkedButton(u"") } }
    , m_skin(skin)
    , m_letterTables(defaultLetterTables())
{
}

CT9Keypad::~CT9Keypad() = default;

// One group for each of the keys 1 to 9, in key order. From the second on, a group ends with the
// key's own digit, so stepping past the letters types the digit without leaving letter mode. The
// first holds just a space.
CT9Keypad::LetterTables CT9Keypad::defaultLetterTables()
{
    return { u" ", u"ABC2", u"DEF3", u"GHI4", u"JKL5", u"MNO6", u"PQRS7", u"TUV8", u"WXYZ9" };
}

// The sizes are fixed fractions of the area, cut to whole pixels: an area 300 wide and 100 high
// gives 30, 74, 60, 2, 7 and 4.
CT9Keypad::Metrics CT9Keypad::metricsFor(int width, int height)
{
    return { static_cast<int>(0.3022 * height), static_cast<int>(0.2488 * width),
        static_cast<int>(0.2 * width), static_cast<int>(0.0218 * height), static_cast<int>(0.0244 * width),
        static_cast<int>(0.0147 * width) };
}

// The area is in the owner's client coordinates. The measures are stored even when the owner has
// no window yet, but then no button is made. The buttons are created without WS_VISIBLE and stay
// hidden until show.
void CT9Keypad::create(CWnd* owner, const RECT& area)
{
    m_owner = owner;
    m_area = area;
    const Metrics m = metricsFor(area.right - area.left, area.bottom - area.top);
    m_keyHeight = m.keyHeight;
    m_keyWidth = m.keyWidth;
    m_wideKeyWidth = m.wideKeyWidth;
    m_rowGap = m.rowGap;
    m_columnGap4 = m.columnGap4;
    m_columnGap = m.columnGap;
    if (!owner || !owner->m_hWnd)
        return;

    const int l = area.left;
    const int t = area.top;
    const int kh = m_keyHeight;
    const int kw = m_keyWidth;
    const int gv = m_rowGap;
    const int g = m_columnGap;
    const int gh = m_columnGap4;
    const int kw4 = m_wideKeyWidth;
    // The fourth column has its own gap and width. With l = 0, kw = 74, g = 4, gh = 7 and kw4 = 60
    // the columns span 0 to 74, 78 to 152, 156 to 230 and 237 to 297.
    const int columnLeft[4] = { l, l + kw + g, l + 2 * (kw + g), l + 3 * kw + 2 * g + gh };
    const int columnRight[4] = { l + kw, l + 2 * kw + g, l + 3 * kw + 2 * g, l + 3 * kw + 2 * g + gh + kw4 };
    // With t = 0, kh = 30 and gv = 2 the rows span 0 to 30, 32 to 62, 64 to 92 and 94 to 122.
    const int rowTop[4] = { t, t + kh + gv, t + 2 * kh + 2 * gv, t + 3 * kh + 2 * gv };
    const int rowBottom[4] = { t + kh, t + 2 * kh + gv, t + 3 * kh + gv, t + 4 * kh + gv };
    const auto cell = [&](int column, int row) {
        return RECT { columnLeft[column], rowTop[row], columnRight[column], rowBottom[row] };
    };

    std::array<RECT, kKeyCount> rects {};
    for (int k = 0; k < 9; ++k)
        rects[static_cast<std::size_t>(k)] = cell(k % 3, k / 3);
    // Landscape puts the three extra keys in the fourth column, portrait in a fourth row. Without
    // a host the layout is portrait.
    const bool landscape = controlsHost() && controlsHost()->isLandscape();
    if (landscape) {
        rects[kBackspaceId - kFirstKeyId] = cell(3, 0);
        rects[kModeKeyId - kFirstKeyId] = cell(3, 1);
        rects[kZeroKeyId - kFirstKeyId] = cell(3, 2);
    } else {
        rects[kModeKeyId - kFirstKeyId] = cell(0, 3);
        rects[kZeroKeyId - kFirstKeyId] = cell(1, 3);
        rects[kBackspaceId - kFirstKeyId] = cell(2, 3);
    }

    const float alpha = m_skin ? m_skin->btnAlphaNormal : CSkin().btnAlphaNormal;
    for (int i = 0; i < kKeyCount; ++i) {
        CLinkedButton& button = m_keys[static_cast<std::size_t>(i)];
        button.Create(
            u"", WS_CHILD, rects[static_cast<std::size_t>(i)], owner, kFirstKeyId + static_cast<UINT>(i));
        ::SetWindowPos(button.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        button.setTrackHover(true, FALSE);
        button.applySkin(FALSE);
        button.setAlpha(alpha, FALSE);
        button.setOffsets(0, 0);
        button.setTextIndent(0);
        button.setTextFormat(kKeyFormat);
    }
    // The field lies above the area: with kh = 30 and gv = 2 it reaches from 32 to 15 pixels over
    // the top edge.
    const RECT field { l + 15, t - kh - gv, l + 3 * (kw - 5) + kw4 + gh + 2 * g, t - kh / 2 - gv + 2 };
    m_letterField.Create(u"T9STATE", WS_CHILD, field, owner, kLetterFieldId);
    ::SetWindowPos(m_letterField.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_letterField.setTrackHover(true, FALSE);
    m_letterField.applySkin(FALSE);
    m_letterField.setAlpha(alpha, FALSE);
    m_letterField.setOffsets(0, 0);
    m_letterField.setTextIndent(0);
    m_letterField.setTextFormat(kFieldFormat);

    // Comes last because setKeyCaption measures against the client area of an existing window.
    setCaptions();
}

// The mode key names the mode it switches to, not the current one. Key 1 shows "__" in letter mode
// because its group is a space, which would leave the key blank.
void CT9Keypad::setCaptions()
{
    if (m_digitMode) {
        for (int k = 0; k < 9; ++k)
            setKeyCaption(
                m_keys[static_cast<std::size_t>(k)], std::u16string(1, static_cast<WCHAR>(u'1' + k)));
        setKeyCaption(key(kModeKeyId), u"abc");
    } else {
        setKeyCaption(key(kFirstKeyId), u"__");
        for (int k = 1; k < 9; ++k)
            setKeyCaption(m_keys[static_cast<std::size_t>(k)],
                letterCaption(m_letterTables[static_cast<std::size_t>(k)], k));
        setKeyCaption(key(kModeKeyId), u"123");
    }
    setKeyCaption(key(kZeroKeyId), u"0");
    setKeyCaption(key(kBackspaceId), u"C");
}

void CT9Keypad::setKeyCaption(CLinkedButton& button, const std::u16string& caption)
{
    if (m_skin && button.m_hWnd) {
        const HFONT bold = m_skin->normalBoldFont();
        RECT client {};
        button.GetClientRect(&client);
        RECT measured = client;
        HDC dc = ::GetDC(button.m_hWnd);
        const HGDIOBJ old = ::SelectObject(dc, HGDIOBJ(bold));
        ::DrawTextW(dc, caption.c_str(), -1, &measured, kKeyFormat | DT_CALCRECT);
        ::SelectObject(dc, old);
        ::ReleaseDC(button.m_hWnd, dc);
        // The font is chosen anew for each caption, so a key gets the normal size back when its
        // text becomes shorter. In a client 40 wide, a text of 38 keeps the normal font and one of
        // 39 takes the small one.
        button.setFont(widthOf(measured) > widthOf(client) - 2 ? m_skin->smallBoldFont() : bold);
    }
    button.SetWindowText(caption);
}

void CT9Keypad::show(bool visible)
{
    // Remembered even before the windows exist; toggleMode reads it to decide about the zero key.
    m_visible = visible;
    if (!created())
        return;
    // Relies on the key ids being consecutive up to kBackspaceId. The zero key appears in digit
    // mode only.
    for (UINT id = kFirstKeyId; id <= kBackspaceId; ++id) {
        const bool shown = id == kZeroKeyId ? visible && m_digitMode : visible;
        key(id).ShowWindow(shown ? SW_SHOW : SW_HIDE);
    }
    // The letter field belongs to the keys: it never stays over a hidden
    // keypad.
    if (!visible)
        m_letterField.ShowWindow(SW_HIDE);
}

// Only records the result; the next onKey acts on it once. 0 makes that key start a new text, 1
// puts the searched text back into the edit, and other values leave the edit alone.
void CT9Keypad::setSearchState(const std::u16string& text, int found)
{
    m_searchedText = text;
    m_searchState = found;
}

void CT9Keypad::onKey(UINT id)
{
    // Must be set before letterKey runs, since nextChar compares it with m_lastKey to recognise a
    // repeated press.
    m_currentKey = id;
    if (m_edit && m_edit->m_hWnd) {
        if (m_searchState == 0) {
            // The last search found nothing: the next key starts a new text.
            m_text = m_edit->GetWindowText();
            m_edit->SetSel(0, -1);
            // Backspace keeps the text, so the user can correct a search that found nothing
            // instead of losing it.
            if (id != kBackspaceId)
                m_edit->Clear();
            m_text = m_edit->GetWindowText();
        } else if (m_searchState == 1) {
            m_text = m_searchedText;
        }
        if (m_searchState == 0 || m_searchState == 1) {
            m_edit->SetWindowText(m_text);
            m_edit->SetSel(static_cast<int>(m_text.size()), static_cast<int>(m_text.size()));
            m_edit->SendMessage(EM_SCROLLCARET);
            // Marks the result as used; otherwise each further key would reset the text again.
            m_searchState = -1;
        }
    }
    if ((id >= kFirstKeyId && id < kModeKeyId) || id == kZeroKeyId)
        letterKey(id);
    else if (id == kModeKeyId)
        toggleMode();
    else if (id == kBackspaceId && m_owner && m_owner->m_hWnd)
        m_owner->SendMessage(WM_CHAR, 8, 0);
}

void CT9Keypad::letterKey(UINT id)
{
    if (id == kZeroKeyId) {
        m_digit = u'0';
        m_group.clear();
        m_lastKey = 0;
    } else {
        const int k = static_cast<int>(id - kFirstKeyId);
        m_digit = static_cast<WCHAR>(u'1' + k);
        m_group = m_letterTables[static_cast<std::size_t>(k)];
    }
    // Padding is for display, and nextChar steps by the same distance. With a spacing of 1, "ABC2"
    // becomes "A B C 2 " and the letters stand at 0, 2, 4 and 6.
    if (m_letterSpacing > 0 && !m_group.empty()) {
        std::u16string spaced;
        spaced.reserve(m_group.size() * static_cast<std::size_t>(m_letterSpacing + 1));
        for (WCHAR ch : m_group) {
            spaced += ch;
            spaced.append(static_cast<std::size_t>(m_letterSpacing), u' ');
        }
        m_group = std::move(spaced);
    }
    if (m_letterField.m_hWnd)
        m_letterField.setGroup(m_group);
    if (!m_digitMode && m_group.empty()) {
        // Nothing to type: no letter is pending and the next press starts
        // afresh.
        m_letterIndex = 0;
        m_replace = false;
        m_lastKey = m_currentKey;
        if (m_letterField.m_hWnd)
            m_letterField.setMark(-1);
        return;
    }
    m_pendingChar = nextChar();
    if (!m_digitMode && m_letterField.m_hWnd && !m_letterField.IsWindowVisible())
        m_letterField.ShowWindow(SW_SHOW);
    emitChar();
}

// In letter mode, a repeat within kStepWindowMs of the previous press moves to the next letter and
// wraps at the end: key 2 gives A, B, C, 2, then A. A later repeat starts at the first letter
// again. Digit mode returns the digit and never replaces.
WCHAR CT9Keypad::nextChar()
{
    WCHAR result;
    if (m_digitMode) {
        m_letterIndex = 0;
        m_replace = false;
        result = m_digit;
    } else {
        const DWORD now = GetTickCount();
        if (m_currentKey != m_lastKey) {
            m_letterIndex = 0;
            m_lastPressTime = now;
            m_replace = false;
        } else {
            // The unsigned difference stays right when the tick count wraps to zero.
            if (now - m_lastPressTime < kStepWindowMs) {
                m_lastPressTime = now;
                m_letterIndex += m_letterSpacing + 1;
                if (m_letterIndex >= static_cast<int>(m_group.size()))
                    m_letterIndex = 0;
            } else {
                m_letterIndex = 0;
                m_lastPressTime = now;
            }
            // Replacing means leaving the edit's selection alone. A letter still selected is
            // overwritten; after commit nothing is selected, so the character is inserted at the
            // caret.
            m_replace = true;
        }
        if (m_letterIndex < 0 || m_letterIndex >= static_cast<int>(m_group.size()))
            m_letterIndex = 0;
        result = m_group.empty() ? WCHAR(0) : m_group[static_cast<std::size_t>(m_letterIndex)];
        if (m_letterField.m_hWnd)
            m_letterField.setMark(m_letterIndex);
    }
    m_lastKey = m_currentKey;
    return result;
}

void CT9Keypad::emitChar()
{
    const bool haveEdit = m_edit && m_edit->m_hWnd;
    // A different key collapses the selection to its end, which keeps the previous letter and
    // places the new character after it.
    if (!m_replace && haveEdit) {
        m_selection = m_edit->GetSel();
        const int end = HIWORD(m_selection);
        m_edit->SetSel(end, end);
    }
    if (m_owner && m_owner->m_hWnd)
        m_owner->SendMessage(WM_CHAR, m_pendingChar, 0);
    // SendMessage returns only after the owner has handled the character, so the caret read here
    // reflects the result. With the caret at 3, characters 2 to 3 are selected, ready for a repeat
    // of the key to overwrite.
    if (!m_digitMode && haveEdit) {
        const int caret = LOWORD(m_edit->GetSel());
        if (caret > 0)
            m_edit->SetSel(caret - 1, caret);
    }
}

// Accepts the pending letter by moving the caret behind it without a selection, and hides the
// letter field.
void CT9Keypad::commit()
{
    if (m_edit && m_edit->m_hWnd) {
        m_selection = m_edit->GetSel();
        const int end = HIWORD(m_selection);
        m_edit->SetSel(end, end);
    }
    if (m_letterField.m_hWnd)
        m_letterField.ShowWindow(SW_HIDE);
}

void CT9Keypad::toggleMode()
{
    // Flipped first, because setCaptions and the zero key's visibility depend on the new mode.
    m_digitMode = !m_digitMode;
    if (created()) {
        setCaptions();
        if (m_digitMode)
            m_letterField.ShowWindow(SW_HIDE);
        key(kZeroKeyId).ShowWindow(m_visible && m_digitMode ? SW_SHOW : SW_HIDE);
    }
    if (m_edit && m_edit->m_hWnd) {
        const std::u16string text = m_edit->GetWindowText();
        m_edit->SetWindowText(text);
        // With the caret at the end and nothing selected, a letter pending from letter mode is not
        // overwritten by the next character.
        m_edit->SetSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
    }
}

// The DC must hold the owner's finished background, as each button copies the part beneath itself.
// The result is ignored because an opaque button merely declines the picture.
void CT9Keypad::paintContent(CDC* dc)
{
    if (!created())
        return;
    static_cast<void>(m_letterField.setBackground(dc));
    for (CLinkedButton& button : m_keys)
        static_cast<void>(button.setBackground(dc));
}
