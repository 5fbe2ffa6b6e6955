/*
 * Runs a list popup with an edit above its centre row: text from WM_CHAR or the keypad lands in
 * the edit, and OK searches the entries for it or chooses the selected one, as m_textChanged and
 * m_listValid decide. Showing the input method destroys the rows and the edit and builds them
 * again, so a pointer to the edit must not be kept across showInputPanel() or a focus change, and
 * the keypad is handed the new edit each time. m_listReady and m_layingOut hold off such a layout
 * while the popup is initialising or already laying out.
 */
#include "controls/editpopup.h"

#include "controls/controlshost.h"
#include "controls/resolution.h"
#include "controls/skin.h"
#include "platform/mfc/winctl.h"
#include "platform/text/wtext.h"

IMPLEMENT_DYNAMIC(CEditPopup, CSimplePopup)

namespace {

// The device's input panel: its window class, and its size at the bottom of
// the screen.
constexpr const char16_t* kInputPanelClass = u"SipWndClass";
constexpr int kInputPanelWidth = 240;
constexpr int kInputPanelHeight = 80;

// The edit is never lower than this; the centre row then starts one pixel
// below it.
constexpr int kMinEditHeight = 16;

// Whether `hwnd` is `top` or one of its descendants.
bool isWithin(HWND hwnd, HWND top)
{
    // A null `hwnd`, which GetFocus() gives when no window of the thread has the focus, skips the
    // loop and counts as outside.
    for (HWND w = hwnd; w; w = ::GetParent(w))
        if (w == top)
            return true;
    return false;
}

// Works on one UTF-16 unit at a time, so the result has the length of the input.
std::u16string lowerCased(const std::u16string& text)
{
    std::u16string lower(text);
    for (WCHAR& ch : lower)
        ch = towlower(ch);
    return lower;
}

} // namespace

CEditPopup::CEditPopup(int matchMode, IGeneralSettings* general, CWnd* parent, UINT templateId)
    : CSimplePopup(parent, templateId)
    , m_general(general)
    , m_matchMode(matchMode)
    , m_keypad(CPopupDialog::skin())
{
    setTwoLineCentre(true);
    setLayoutFile(u"EditPopupLt.ini");
    if (IControlsHost* host = controlsHost())
        m_keypad.setLetterTables(host->t9Groups());
}

CEditPopup::~CEditPopup()
{
    // The keypad lets go of the edit before the edit's window is destroyed, so that it holds no
    // pointer to a dead control. destroyRows() keeps the same order.
    m_keypad.setEdit(nullptr);
    if (m_edit && m_edit->GetSafeHwnd())
        m_edit->DestroyWindow();
}

BOOL CEditPopup::OnInitDialog()
{
    // The labels are read before the base class initialises, because the layout it starts and
    // showInputPanel() take their boxes and sizes from them.
    const std::u16string& layout = layoutPath();
    m_listboxT9Label.loadLayout(layout.c_str());
    m_sipSizeLabel.loadLayout(layout.c_str());
    m_listboxLabel.loadLayout(layout.c_str());
    m_itemLabel.loadLayout(layout.c_str());
    m_listButtonLabel.loadLayout(layout.c_str());
    m_okButtonLabel.loadLayout(layout.c_str());
    m_listReady = false;
    // The simple popup first: its base copies the key table, which the hot
    // keys need as soon as the popup is active, and creating the keypad's
    // disabled letter field moves the focus, which activates the popup.
    CSimplePopup::OnInitDialog();
    m_keypad.create(this, m_sipSizeLabel.rect());
    m_keypad.setEdit(m_edit.get());
    m_listReady = true;
    // If the popup is not active yet, nothing is laid out for the input method here; the later
    // activation does it through OnActivate().
    if (::GetActiveWindow() == m_hWnd)
        showInputPanel(true);
    // With fewer than two entries there is nothing to step through, so typing starts at once;
    // otherwise OK has the focus and the arrow keys move the list.
    if (entryCount() < 2 && m_edit)
        focusEdit();
    else
        okButton().SetFocus();
    // With entries and nothing typed, the first OK chooses at once instead of searching.
    m_listValid = entryCount() > 0;
    return FALSE;
}

void CEditPopup::layoutList(const RECT& list, int buttonRight, int buttonBottom, int okWidth, int okHeight,
    int itemWidth, int itemHeight, int gap, int indent)
{
    // Stored before the base class lays out, because createCentreRow() reads it while the rows are
    // being made.
    m_itemHeight = itemHeight;
    CSimplePopup::layoutList(
        list, buttonRight, buttonBottom, okWidth, okHeight, itemWidth, itemHeight, gap, indent);
}

CWnd* CEditPopup::createCentreRow(const RECT& rect)
{
    // With rect.top 100 and a row height of 20 the edit's box runs from 100 to 119 and the centre
    // row starts at 120. With a height of 12 the box would be 11 high, so it is stretched to 100
    // to 116 and the centre row starts at 117.
    RECT editRect { rect.left, rect.top, rect.right, rect.top + m_itemHeight - 1 };
    int centreTop = rect.top + m_itemHeight;
    if (editRect.bottom - editRect.top < kMinEditHeight) {
        editRect.bottom = rect.top + kMinEditHeight;
        centreTop = rect.top + kMinEditHeight + 1;
    }
    // The edit's window is one pixel smaller on each side than its box; paintEditFrame() draws its
    // frame in that gap.
    editRect = RECT { editRect.left + 1, editRect.top + 1, editRect.right - 1, editRect.bottom - 1 };

    if (m_edit && m_edit->GetSafeHwnd())
        m_edit->DestroyWindow();
    m_edit = std::make_unique<CPopupEdit>();
    // ES_MULTILINE is needed although there is one line: an edit control takes a formatting
    // rectangle from SetRectNP() only in that style.
    if (m_edit->Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_NOHIDESEL, editRect, this, kEditId)) {
        // Room to the right, so the one line never wraps.
        RECT format {};
        m_edit->GetRect(&format);
        format.left += 6;
        format.right += 100;
        m_edit->SetRectNP(&format);
        if (CSkin* s = skin())
            m_edit->SendMessage(WM_SETFONT, static_cast<WPARAM>(s->normalFont().id()), FALSE);
    }

    CWnd* centre = CSimplePopup::createCentreRow(RECT { rect.left, centreTop, rect.right, rect.bottom });
    // DT_NOPREFIX shows an "&" in an entry as it is instead of underlining the next character. The
    // class is checked first because the static_cast checks nothing.
    if (centre && centre->IsKindOf(RUNTIME_CLASS(CLinkedButton)))
        static_cast<CSkinButtonWnd*>(centre)->setTextFormat(DT_NOPREFIX);
    return centre;
}

void CEditPopup::destroyRows()
{
    // After this m_edit is null until createCentreRow() makes the next one, which is why the other
    // methods test it before use.
    m_keypad.setEdit(nullptr);
    if (m_edit && m_edit->GetSafeHwnd())
        m_edit->DestroyWindow();
    m_edit.reset();
    CSimplePopup::destroyRows();
}

void CEditPopup::refreshCentre()
{
    if (rowsBelow().empty())
        return;
    const ListEntry* selected = entry(selection());
    // The centre row is the front one of rowsBelow(). Without a selected entry its text is
    // emptied.
    setRowText(rowsBelow().front().get(), selected ? selected->text2 : std::u16string(), selected != nullptr);
}

void CEditPopup::relayoutList(const RECT& list)
{
    destroyRows();
    // These layout boxes serve as sizes: right is taken as the width and bottom as the height, so
    // the built-in OK box { 0, 0, 44, 54 } means 44 by 54.
    const RECT& button = m_listButtonLabel.rect();
    const RECT& ok = m_okButtonLabel.rect();
    const RECT& item = m_itemLabel.rect();
    layoutList(
        list, button.right, button.bottom, ok.right, ok.bottom, item.right, item.bottom, 2, rowIndent());
}

void CEditPopup::focusEdit()
{
    // m_edit is read again in each round. If the first SetFocus() led to a new layout, the second
    // round focuses the new edit; if not, the GetFocus() test ends the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_edit || !m_edit->GetSafeHwnd() || ::GetFocus() == m_edit->GetSafeHwnd())
            return;
        m_edit->SetFocus();
    }
}

void CEditPopup::restoreEditText(const std::u16string& text)
{
    if (!m_edit || !m_edit->GetSafeHwnd())
        return;
    m_edit->SetWindowText(text);
    m_edit->SetSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
}

void CEditPopup::showInputPanel(bool show)
{
    // This holds for hiding too: a deactivation that arrives during a layout changes nothing.
    if (!m_listReady || m_layingOut)
        return;
    const HWND panel = FindWindowW(kInputPanelClass, nullptr);
    if (!show) {
        if (panel)
            ::ShowWindow(panel, SW_HIDE);
        m_keypad.show(false);
        return;
    }

    // While the popup is activated the focus may still be in the window
    // that was active before; the rows refreshed below put a moved focus
    // back, which must not be a window outside the popup.
    const HWND focus = ::GetFocus();
    if (!isWithin(focus, m_hWnd) && ::GetActiveWindow() == m_hWnd)
        ::SetFocus(m_hWnd);
    // Disabling the empty rows moves the focus, which must not lay the list
    // out again while it is being laid out.
    m_layingOut = true;
    // Focus and text are read before relayoutList() destroys the edit they belong to; both are
    // given to the new edit further down.
    const bool editFocused = m_edit && m_edit->GetSafeHwnd() && ::GetFocus() == m_edit->GetSafeHwnd();
    const std::u16string text = m_edit && m_edit->GetSafeHwnd() ? m_edit->GetWindowText() : std::u16string();
    if (m_general && m_general->usesSipPanel()) {
        m_keypad.show(false);
        relayoutList(m_listboxLabel.rect());
        refreshRows();
        m_keypad.setEdit(m_edit.get());
        restoreEditText(text);
        Invalidate();
        if (panel) {
            const bool landscape = controlsHost() && controlsHost()->isLandscape();
            // Room kept free below the panel in portrait. With a screen height of 320 and 20 still
            // 20 after scaling, the panel's top is 320 - 20 - 80 = 220 and its bottom 300.
            int above = landscape ? 0 : 20;
            theResolution().scaleY(above);
            ::MoveWindow(panel, 0, theResolution().screenHeight() - above - kInputPanelHeight,
                kInputPanelWidth, kInputPanelHeight, FALSE);
            ::SetWindowLongW(
                panel, GWL_STYLE, ::GetWindowLongW(panel, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION));
            ::ShowWindow(panel, SW_SHOW);
        }
    } else {
        if (panel)
            ::ShowWindow(panel, SW_HIDE);
        relayoutList(m_listboxT9Label.rect());
        refreshRows();
        m_keypad.show(true);
        // relayoutList() detached the keypad from the old edit through destroyRows(), so this has
        // to follow it.
        m_keypad.setEdit(m_edit.get());
        m_keypad.setLetterSpacing(1);
        restoreEditText(text);
        // This branch runs at every activation; a mode key sent while digits are already on could
        // switch them off again.
        if (m_startInDigits && !m_keypad.digitMode())
            m_keypad.onKey(CT9Keypad::kModeKeyId);
        Invalidate();
    }
    // Cleared before focusEdit(), so that an activation caused by the focus change can still lay
    // the list out.
    m_layingOut = false;
    if (editFocused)
        focusEdit();
}

void CEditPopup::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    // A tap that activates the popup (WA_CLICKACTIVE) brings the input
    // method back as any other activation does.
    showInputPanel(LOWORD(state) != WA_INACTIVE);
    CSimplePopup::OnActivate(state, other, minimized);
}

void CEditPopup::OnChar(UINT ch, UINT, UINT)
{
    // The focus comes first because it may replace the edit; m_edit is tested and used only
    // afterwards.
    focusEdit();
    if (!m_edit || !m_edit->GetSafeHwnd())
        return;
    m_edit->SendMessage(WM_CHAR, ch, 1);
    m_textChanged = true;
    SetTimer(m_timerId, kCommitDelayMs);
}

void CEditPopup::OnTimer(UINT_PTR id)
{
    if (id != m_timerId) {
        CSimplePopup::OnTimer(id);
        return;
    }
    m_keypad.commit();
    // A window timer repeats until it is killed; this makes it fire once after the last character.
    KillTimer(m_timerId);
}

bool CEditPopup::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kFitToScreenMessage) {
        fitToScreen();
        result = 0;
        return true;
    }
    // Sets the same flag as OnChar(), so the next OK searches instead of choosing.
    if (message == kEditChangedMessage) {
        m_textChanged = true;
        result = 0;
        return true;
    }
    return CSimplePopup::OnMessage(message, wParam, lParam, result);
}

BOOL CEditPopup::OnCmdMsg(UINT id, int code)
{
    // The keypad's ids are taken as one unbroken range, both ends included. Another control with
    // an id inside it would never reach the base class.
    if (code == BN_CLICKED && id >= CT9Keypad::kFirstKeyId && id <= CT9Keypad::kBackspaceId) {
        m_keypad.onKey(id);
        return TRUE;
    }
    return CSimplePopup::OnCmdMsg(id, code);
}

void CEditPopup::onOk()
{
    // With the entries "Anna" and "Berta" and "be" typed, the first OK goes on to the search and
    // selects "Berta"; the second finds m_textChanged false and m_listValid true and chooses it.
    if (!m_textChanged && m_listValid) {
        CSimplePopup::onOk();
        return;
    }
    m_textChanged = false;
    enableList(false);
    m_typedText = m_edit && m_edit->GetSafeHwnd() ? m_edit->GetWindowText() : std::u16string();
    filter();
    // Presses made during the search are dropped before the buttons work again; a queued second OK
    // would otherwise choose an entry the driver has not seen yet.
    flushInput();
    enableList(true);
    m_keypad.setSearchState(m_typedText, m_listValid ? 1 : 0);
    if (m_listValid)
        okButton().SetFocus();
    else
        focusEdit();
    // Comes last because the search state and the focus above need the result of filter(). After a
    // search without a match, another OK with no new typing chooses the entry that is still
    // selected.
    if (entryCount() > 0)
        m_listValid = true;
}

void CEditPopup::filter()
{
    m_listValid = false;
    const std::u16string typed = lowerCased(m_typedText);
    for (int i = 0; i < entryCount(); ++i) {
        const std::u16string text = lowerCased(entry(i)->text);
        // A mode other than 0 means "contains": "str" finds "Main Street" there, but not in mode
        // 0. An empty typed text matches the first entry in both.
        const bool match = m_matchMode == 0
            ? text.compare(0, typed.size(), typed) == 0 && text.size() >= typed.size()
            : text.find(typed) != std::u16string::npos;
        if (match) {
            m_listValid = true;
            // moveSelection() takes a distance: from entry 5 to a match at 2 it is -3. Without a
            // match the selection stays where it was.
            moveSelection(i - selection());
            break;
        }
    }
    refreshRows();
}

void CEditPopup::onCentreRow()
{
    // Calls the base class directly, so the centre row chooses the selected entry even when typed
    // text has not been searched for yet.
    if (m_listValid)
        CSimplePopup::onOk();
}

void CEditPopup::enableList(bool enable)
{
    const BOOL on = enable ? TRUE : FALSE;
    for (const auto& row : rowsAbove())
        if (row && row->GetSafeHwnd())
            row->EnableWindow(on);
    for (const auto& row : rowsBelow())
        if (row && row->GetSafeHwnd())
            row->EnableWindow(on);
    for (CWnd* button : { static_cast<CWnd*>(&okButton()), static_cast<CWnd*>(&upButton()),
             static_cast<CWnd*>(&downButton()) })
        if (button->GetSafeHwnd())
            button->EnableWindow(on);
}

void CEditPopup::flushInput()
{
    MSG msg {};
    // The null window means every window of this thread, and the key range includes WM_CHAR, so
    // characters typed ahead go as well.
    while (PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYLAST, PM_REMOVE)) { }
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, 0x0209, PM_REMOVE)) { }
}

void CEditPopup::onKeyUp()
{
    // From the edit, one press both leaves it for OK and moves the list, so no press is lost on
    // the focus change. onKeyDown() mirrors this.
    if (m_edit && m_edit->GetSafeHwnd() && ::GetFocus() == m_edit->GetSafeHwnd()) {
        okButton().SetFocus();
        onUp();
        return;
    }
    CSimplePopup::onKeyUp();
}

void CEditPopup::onKeyDown()
{
    if (m_edit && m_edit->GetSafeHwnd() && ::GetFocus() == m_edit->GetSafeHwnd()) {
        okButton().SetFocus();
        onDown();
        return;
    }
    CSimplePopup::onKeyDown();
}

void CEditPopup::OnCancel()
{
    // Stopped before the popup closes, so that no late commit reaches the keypad.
    KillTimer(m_timerId);
    CSimplePopup::OnCancel();
}

void CEditPopup::OnPaint()
{
    CPaintDC dc(this);
    paintEditFrame(&dc);
}

void CEditPopup::paintEditFrame(CDC* dc)
{
    if (!m_edit || !m_edit->GetSafeHwnd())
        return;
    RECT frame {};
    m_edit->GetWindowRect(&frame);
    ScreenToClient(&frame);
    // Grows the edit's rectangle by the pixel that createCentreRow() took off, since the frame
    // lies on the popup and not in the edit's own window.
    frame = RECT { frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1 };
    CSkin* s = skin();
    HBRUSH brush = CreateSolidBrush(s ? s->btnColours[CSkin::kBtnBorderFocus] : RGB(0, 0, 0));
    ::FrameRect(dc->GetSafeHdc(), &frame, brush);
    DeleteObject(brush);
}

void CEditPopup::paintContent(CDC* dc)
{
    CSimplePopup::paintContent(dc);
    m_keypad.paintContent(dc);
}
