#include "controls/msgboxmin.h"

#include "controls/layoutfile.h"
#include "controls/resolution.h"
#include "controls/skin.h"
#include "foundation/debugtrace.h"
#include "platform/modules/modules.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "platform/ui/winuser.h"

IMPLEMENT_DYNAMIC(CMsgBoxMin, CPopupDialog)

namespace {

constexpr UINT kMsgBoxCancelFlag = 1;
constexpr UINT kMsgBoxYesNoFlag = 4;
constexpr UINT kMsgBoxGoOnFlag = 8;

constexpr UINT kMsgBoxFirstId = 1;
constexpr UINT kMsgBoxSecondId = 2;

constexpr UINT kMsgBoxTextFormat = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

// The buttons' captions: Cancel and OK, No and Yes, quit and go on.
constexpr UINT kMsgBoxCancelString = 103;
constexpr UINT kMsgBoxOkString = 102;
constexpr UINT kMsgBoxNoString = 49;
constexpr UINT kMsgBoxYesString = 48;
constexpr UINT kMsgBoxQuitString = 310;
constexpr UINT kMsgBoxGoOnString = 309;

// The string numbers of the two labels (0 for no first button), and the
// built-in English labels for a language library that lacks them.
struct MsgBoxLabels {
    UINT first;
    UINT second;
    const char16_t* firstBuiltIn;
    const char16_t* secondBuiltIn;
};

MsgBoxLabels msgBoxLabels(UINT flags)
{
    if (flags & kMsgBoxCancelFlag)
        return { kMsgBoxCancelString, kMsgBoxOkString, u"Cancel", u"OK" };
    if (flags & kMsgBoxYesNoFlag)
        return { kMsgBoxNoString, kMsgBoxYesString, u"No", u"Yes" };
    if (flags & kMsgBoxGoOnFlag)
        return { kMsgBoxQuitString, kMsgBoxGoOnString, u"Quit", u"Continue" };
    return { 0, kMsgBoxOkString, nullptr, u"OK" };
}

// A label of the language library, or the built-in one without it.
std::u16string msgBoxLabel(HINSTANCE library, UINT id, const char16_t* builtIn)
{
    WCHAR text[64] {};
    if (library && LoadStringW(library, id, text, 64) > 0)
        return text;
    return builtIn;
}

HINSTANCE msgBoxLanguage()
{
    IControlsHost* host = controlsHost();
    return host ? host->languageLibrary() : nullptr;
}

// The box's own layout for a file that cannot hold it: the shipped one of
// each orientation, in the design units of that orientation.
struct MsgBoxDesign {
    SIZE design;
    RECT box; // x, y, cx, cy
    RECT area;
    RECT first;
    RECT second;
};

constexpr MsgBoxDesign kMsgBoxPortrait { { 240, 320 }, { 10, 90, 220, 140 }, { 12, 12, 196, 76 },
    { 12, 98, 94, 30 }, { 114, 98, 94, 30 } };
constexpr MsgBoxDesign kMsgBoxLandscape { { 320, 240 }, { 40, 30, 240, 160 }, { 12, 12, 216, 96 },
    { 12, 118, 104, 30 }, { 124, 118, 104, 30 } };

SIZE msgBoxScreenSize() { return SIZE { GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) }; }

// A design rectangle (x, y, cx, cy) on a screen of `screen` pixels, scaled
// edge by edge as every layout value is.
RECT msgBoxScaled(const RECT& design, SIZE from, SIZE screen)
{
    const float fx = static_cast<float>(screen.cx) / static_cast<float>(from.cx);
    const float fy = static_cast<float>(screen.cy) / static_cast<float>(from.cy);
    return RECT { CResolution::scaleValue(design.left, fx), CResolution::scaleValue(design.top, fy),
        CResolution::scaleValue(design.left + design.right, fx),
        CResolution::scaleValue(design.top + design.bottom, fy) };
}

bool msgBoxEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool msgBoxInside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

bool msgBoxOverlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether `window` lies in the box's window tree.
bool msgBoxHolds(HWND box, HWND window)
{
    for (HWND w = window; w; w = ::GetParent(w))
        if (w == box)
            return w != window;
    return false;
}

void msgBoxMoveDown(RECT& r, int by)
{
    r.top += by;
    r.bottom += by;
}

} // namespace

CMsgBoxMin::CMsgBoxMin(CWnd* parent, const std::u16string& text, const std::u16string& caption, UINT flags)
    : CPopupDialog(parent, kPopupTemplateId)
    , m_message(text)
    , m_caption(caption)
    , m_flags(flags)
    , m_firstButton(u"first_button")
    , m_secondButton(u"second_button")
{
    setLayoutPath(layoutFile(u"msgboxminlt.ini"));
}

CMsgBoxMin::CMsgBoxMin(CWnd* parent, UINT stringId, UINT flags)
    : CPopupDialog(parent, kPopupTemplateId)
    , m_flags(flags)
    , m_firstButton(u"first_button")
    , m_secondButton(u"second_button")
{
    if (HINSTANCE library = msgBoxLanguage()) {
        WCHAR buffer[256] {};
        const int length = LoadStringW(library, stringId, buffer, 256);
        if (length > 0)
            m_message.assign(buffer, static_cast<std::size_t>(length));
    }
    setLayoutPath(layoutFile(u"msgboxminlt.ini"));
}

BOOL CMsgBoxMin::OnInitDialog()
{
    // A box always has its buttons: labels the language library lacks (or
    // every label, without one) are the built-in English ones, so that a
    // box can be answered even when the program has no texts.
    HINSTANCE library = msgBoxLanguage();
    const MsgBoxLabels labels = msgBoxLabels(m_flags);
    if (labels.first != 0)
        createButton(
            m_firstButton, kMsgBoxFirstId, msgBoxLabel(library, labels.first, labels.firstBuiltIn).c_str());
    createButton(
        m_secondButton, kMsgBoxSecondId, msgBoxLabel(library, labels.second, labels.secondBuiltIn).c_str());

    // The base takes the box from loadLayout below, which also places the
    // message and the buttons.
    CPopupDialog::OnInitDialog();
    placeContents();
    m_secondButton.SetFocus();
    return FALSE;
}

void CMsgBoxMin::createButton(CLinkedButton& button, UINT id, const WCHAR* label)
{
    button.Create(label, WS_CHILD | WS_VISIBLE, RECT { 0, 0, 40, 20 }, this, id);
    button.setTextIndent(0);
    button.setTextFormat(DT_CENTER | DT_VCENTER);
    CSkin* skin = CPopupDialog::skin();
    button.setAlpha(skin ? skin->btnAlphaNormal : 1.0f, FALSE);
    button.loadLayout(layoutPath().c_str());
    registerButton(&button);
}

// The box as the layout file places it: the box in screen pixels, the
// message area and the buttons (placed from the file when they were created)
// in the box's client coordinates.
CMsgBoxMin::Place CMsgBoxMin::placeFromFile()
{
    Place place;
    place.box = readLayoutRect(layoutPath().c_str(), u"size");
    place.area = readLayoutRect(layoutPath().c_str(), u"message_area");
    RECT* rects[] = { &place.first, &place.second };
    CLinkedButton* buttons[] = { &m_firstButton, &m_secondButton };
    for (int i = 0; i < 2; ++i) {
        if (!buttons[i]->GetSafeHwnd())
            continue;
        buttons[i]->GetWindowRect(rects[i]);
        ScreenToClient(rects[i]);
    }
    return place;
}

CMsgBoxMin::Place CMsgBoxMin::builtInPlace(SIZE screen) const
{
    const MsgBoxDesign& design = screen.cx > screen.cy ? kMsgBoxLandscape : kMsgBoxPortrait;
    Place place;
    place.box = msgBoxScaled(design.box, design.design, screen);
    place.area = msgBoxScaled(design.area, design.design, screen);
    if (m_firstButton.GetSafeHwnd())
        place.first = msgBoxScaled(design.first, design.design, screen);
    if (m_secondButton.GetSafeHwnd())
        place.second = msgBoxScaled(design.second, design.design, screen);
    return place;
}

// The message measured at the area's width, in the font it is painted in.
RECT CMsgBoxMin::measureMessage(const RECT& area)
{
    RECT measured = area;
    CClientDC dc(this);
    CSkin* skin = CPopupDialog::skin();
    HFONT font = skin ? skin->normalFont() : nullptr;
    const HGDIOBJ oldFont = font ? dc.SelectObject(HGDIOBJ(font)) : HGDIOBJ();
    dc.DrawText(m_message, &measured, DT_CALCRECT | kMsgBoxTextFormat);
    if (font)
        dc.SelectObject(oldFont);
    return measured;
}

// A shorter message is centred vertically in the area, keeping its whole
// height; a longer one makes the box, and both buttons with it, move down by
// the missing height.
void CMsgBoxMin::fitMessage(Place& place, const RECT& measured)
{
    RECT& area = place.area;
    const int h = measured.bottom - measured.top;
    const int available = area.bottom - area.top;
    if (h < available) {
        const int middle = (area.top + area.bottom) / 2;
        area = RECT { measured.left, middle - h / 2, measured.right, middle - h / 2 + h };
    } else if (h > available) {
        const int missing = h - available;
        place.box.bottom += missing;
        area = measured;
        msgBoxMoveDown(place.first, missing);
        msgBoxMoveDown(place.second, missing);
    }
}

// Why the box cannot hold its text and its buttons on the screen; null when
// it can. The message is fitted into `place` on the way.
const char16_t* CMsgBoxMin::placeFault(Place& place, SIZE screen)
{
    const RECT whole { 0, 0, screen.cx, screen.cy };
    if (!layoutBoxShowable(place.box, screen) || !msgBoxInside(place.box, whole))
        return u"the box does not lie on the screen";
    const RECT client { 0, 0, place.box.right - place.box.left, place.box.bottom - place.box.top };
    const bool text = !m_message.empty();
    if (text
        && (msgBoxEmpty(RECT { place.area.left, 0, place.area.right, 1 })
            || !msgBoxInside(place.area, client)))
        return u"the message area does not lie in the box";
    CLinkedButton* buttons[] = { &m_firstButton, &m_secondButton };
    const RECT* rects[] = { &place.first, &place.second };
    for (int i = 0; i < 2; ++i) {
        if (!buttons[i]->GetSafeHwnd())
            continue;
        if (msgBoxEmpty(*rects[i]) || !msgBoxInside(*rects[i], client))
            return u"a button does not lie in the box";
    }

    if (text) {
        const RECT measured = measureMessage(place.area);
        if (measured.right > place.area.right)
            return u"the message is wider than its area";
        fitMessage(place, measured);
    } else {
        place.area = RECT {};
    }
    if (!msgBoxInside(place.box, whole))
        return u"the message makes the box leave the screen";

    for (int i = 0; i < 2; ++i) {
        CLinkedButton* button = buttons[i];
        if (!button->GetSafeHwnd())
            continue;
        const RECT& r = *rects[i];
        if (text && msgBoxOverlap(r, place.area))
            return u"a button covers the message";
        if (i == 0 && m_secondButton.GetSafeHwnd() && msgBoxOverlap(r, place.second))
            return u"the buttons overlap";
        // The caption within the button's frame, on one line.
        RECT caption { 0, 0, r.right - r.left - 2, r.bottom - r.top - 2 };
        RECT needed = caption;
        CClientDC dc(button);
        const HGDIOBJ oldFont = button->font() ? dc.SelectObject(HGDIOBJ(button->font())) : HGDIOBJ();
        dc.DrawText(button->GetWindowText(), &needed, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        if (button->font())
            dc.SelectObject(oldFont);
        if (needed.right - needed.left > caption.right || needed.bottom - needed.top > caption.bottom)
            return u"a button is too small for its caption";
    }
    return nullptr;
}

// The built-in layout is held to the screen: a box the message makes taller
// than the room below it moves up, and one taller than the screen keeps its
// buttons on it and cuts the message.
void CMsgBoxMin::clampToScreen(Place& place, SIZE screen)
{
    int excess = place.box.bottom - screen.cy;
    if (excess <= 0)
        return;
    const int up = excess < place.box.top ? excess : static_cast<int>(place.box.top);
    place.box.top -= up;
    place.box.bottom -= up;
    excess -= up;
    if (excess <= 0)
        return;
    place.box.bottom -= excess;
    place.area.bottom -= excess;
    msgBoxMoveDown(place.first, -excess);
    msgBoxMoveDown(place.second, -excess);
}

void CMsgBoxMin::loadLayout()
{
    const SIZE screen = msgBoxScreenSize();
    Place place = placeFromFile();
    m_builtIn = false;
    if (const char16_t* fault = placeFault(place, screen)) {
        place = builtInPlace(screen);
        fitMessage(place, measureMessage(place.area));
        clampToScreen(place, screen);
        m_builtIn = true;
        DebugTrace(u"message box: %s: %s, using the built-in layout (%d,%d)-(%d,%d)\r\n",
            layoutPath().c_str(), fault, static_cast<int>(place.box.left), static_cast<int>(place.box.top),
            static_cast<int>(place.box.right), static_cast<int>(place.box.bottom));
    }
    m_place = place;
    setPopupRect(place.box);
}

void CMsgBoxMin::placeContents()
{
    CLinkedButton* buttons[] = { &m_firstButton, &m_secondButton };
    const RECT* rects[] = { &m_place.first, &m_place.second };
    for (int i = 0; i < 2; ++i) {
        if (!buttons[i]->GetSafeHwnd())
            continue;
        const RECT& r = *rects[i];
        buttons[i]->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
    if (m_builtIn && m_firstButton.GetSafeHwnd()) {
        m_firstButton.setNeighbours({ u"", u"second_button", u"second_button", u"" });
        m_secondButton.setNeighbours({ u"first_button", u"", u"", u"first_button" });
    }
    m_messageArea = m_place.area;
    Invalidate();
}

// The focused button is kept over a deactivation, as the dialog manager
// keeps a dialog's focus: a box that another window took the activation from
// (the frame coming to the front while the start notice is shown) gets its
// focused button back, so Return still presses it.
void CMsgBoxMin::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    const bool active = LOWORD(state) != WA_INACTIVE;
    if (!active) {
        const HWND focus = ::GetFocus();
        if (msgBoxHolds(m_hWnd, focus))
            m_keptFocus = focus;
    }
    CPopupDialog::OnActivate(state, other, minimized);
    if (!active)
        return;
    HWND keep = m_keptFocus && ::IsWindow(m_keptFocus) ? m_keptFocus : m_secondButton.GetSafeHwnd();
    if (keep && msgBoxHolds(m_hWnd, keep) && !msgBoxHolds(m_hWnd, ::GetFocus()))
        ::SetFocus(keep);
}

void CMsgBoxMin::paintContent(CDC* dc)
{
    if (m_firstButton.GetSafeHwnd())
        m_firstButton.setBackground(dc);
    if (m_secondButton.GetSafeHwnd())
        m_secondButton.setBackground(dc);
}

void CMsgBoxMin::OnPaint()
{
    CPaintDC dc(this);
    CSkin* skin = CPopupDialog::skin();
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc.SetTextColor(skin ? skin->btnColours[CSkin::kBtnTextNormal] : 0);
    HFONT font = skin ? skin->normalFont() : nullptr;
    const HGDIOBJ oldFont = font ? dc.SelectObject(HGDIOBJ(font)) : HGDIOBJ();
    RECT area = m_messageArea;
    dc.DrawText(m_message, &area, kMsgBoxTextFormat);
    if (font)
        dc.SelectObject(oldFont);
    dc.SetTextColor(oldColour);
    dc.SetBkMode(oldMode);
}

BOOL CMsgBoxMin::OnCmdMsg(UINT id, int code)
{
    if (code != BN_CLICKED || (id != kMsgBoxFirstId && id != kMsgBoxSecondId))
        return CPopupDialog::OnCmdMsg(id, code);
    const bool question = (m_flags & (kMsgBoxYesNoFlag | kMsgBoxGoOnFlag)) != 0;
    if (id == kMsgBoxFirstId) {
        if (m_flags & kMsgBoxCancelFlag)
            OnCancel();
        else if (question)
            EndDialog(IDNO);
        // A box without a first button ignores the command.
        return TRUE;
    }
    if (question)
        EndDialog(IDYES);
    else
        OnOK();
    return TRUE;
}
