#include "controls/simplepopup.h"

#include "controls/langstring.h"
#include "controls/skin.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

// ---------------------------------------------------------------------------
// ListEntry

ListEntry::ListEntry(std::u16string text)
    : text(std::move(text))
{
}

ListEntry::ListEntry(std::u16string text, std::u16string text2)
    : text(std::move(text))
    , text2(std::move(text2))
{
}

bool ListEntry::less(const ListEntry& other) const
{
    // Unit by unit, without lower-cased copies; a shorter text that is the
    // start of the other comes first.
    const std::size_t n = std::min(text.size(), other.text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WCHAR a = towlower(text[i]);
        const WCHAR b = towlower(other.text[i]);
        if (a != b)
            return a < b;
    }
    return text.size() < other.text.size();
}

bool ListEntry::equals(const ListEntry& other) const { return text == other.text; }

// ---------------------------------------------------------------------------
// CSimplePopup

IMPLEMENT_DYNAMIC(CSimplePopup, CPopupDialog)

namespace {

// The captions of the buttons: glyphs of the symbol fonts, and the OK word.
constexpr const char16_t* kUpCaption = u"c";
constexpr const char16_t* kDownCaption = u"b";
constexpr const char16_t* kOkCaption = u"Ok";
constexpr const char16_t* kBackCaption = u"A";
constexpr const char16_t* kRenameCaption = u"T";
constexpr const char16_t* kDeleteCaption = u"O";

constexpr UINT kTitleString = 147;
constexpr int kTitleCapacity = 128;

constexpr UINT kRowFormat = DT_NOPREFIX | DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER;
constexpr UINT kColumnFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

int rectHeightOf(const RECT& r) { return r.bottom - r.top; }

// Whether the window is the popup or one of its controls (a popup owned by
// it is neither).
bool isWithinPopup(HWND popup, HWND window)
{
    for (HWND w = window; w; w = ::GetParent(w)) {
        if (w == popup)
            return true;
        if (!(::GetWindowLongW(w, GWL_STYLE) & WS_CHILD))
            return false;
    }
    return false;
}

// A control of the popup's own client area in the popup's coordinates.
RECT childRect(const CWnd& popup, const CWnd& child)
{
    RECT r {};
    child.GetWindowRect(&r);
    popup.ScreenToClient(&r);
    return r;
}

} // namespace

CSimplePopup::CSimplePopup(CWnd* parent, UINT templateId)
    : CPopupDialog(parent, templateId)
    , m_selectionChanged(std::make_unique<SelectionSignal>())
    , m_title(loadLanguageString(kTitleString, kTitleCapacity))
{
    setFullScreen(true);
    setLayoutPath(layoutFile(u"SimplePopupLt.ini"));
}

CSimplePopup::~CSimplePopup()
{
    m_entries.clear();
    destroyRows();
}

void CSimplePopup::setLayoutFile(const std::u16string& name) { setLayoutPath(layoutFile(name)); }

void CSimplePopup::addEntry(ListEntry* entry)
{
    if (entry)
        m_entries.emplace_back(entry);
}

bool CSimplePopup::removeEntry(int index)
{
    if (index < 0 || index >= entryCount())
        return false;
    if (m_result == m_entries[static_cast<std::size_t>(index)].get())
        m_result = nullptr;
    m_entries.erase(m_entries.begin() + index);
    if (m_selection >= entryCount())
        m_selection = entryCount() - 1;
    return true;
}

void CSimplePopup::sortEntries()
{
    std::stable_sort(m_entries.begin(), m_entries.end(),
        [](const std::unique_ptr<ListEntry>& a, const std::unique_ptr<ListEntry>& b) { return a->less(*b); });
}

void CSimplePopup::removeDuplicates()
{
    if (m_entries.empty())
        return;
    // One pass: each entry is kept when its text differs from the last one
    // kept, which is the first of its run.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        if (m_entries[i]->equals(*m_entries[kept - 1])) {
            if (m_result == m_entries[i].get())
                m_result = nullptr;
            m_entries[i].reset();
            continue;
        }
        if (i != kept)
            m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    m_entries.resize(kept);
}

void CSimplePopup::selectByText(const std::u16string& text)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->text == text) {
            m_selection = static_cast<int>(i);
            return;
        }
    }
}

void CSimplePopup::selectById(int id)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->id == id) {
            m_selection = static_cast<int>(i);
            return;
        }
    }
}

void CSimplePopup::setSelection(int index)
{
    if (static_cast<unsigned>(index) < static_cast<unsigned>(m_entries.size()))
        m_selection = index;
}

ListEntry* CSimplePopup::entry(int index) const
{
    if (index < 0 || index >= entryCount())
        return nullptr;
    return m_entries[static_cast<std::size_t>(index)].get();
}

void CSimplePopup::clearEntries()
{
    m_entries.clear();
    m_selection = 0;
    m_result = nullptr;
}

void CSimplePopup::onOk()
{
    if (ListEntry* chosen = entry(m_selection))
        m_result = chosen;
    OnOK();
}

void CSimplePopup::onDelete() { }

void CSimplePopup::onRename() { }

void CSimplePopup::onUp()
{
    moveSelection(-1);
    m_okButton.SetFocus();
}

void CSimplePopup::onDown()
{
    moveSelection(1);
    m_okButton.SetFocus();
}

void CSimplePopup::moveSelection(int delta)
{
    const int target = m_selection + delta;
    if (delta == 0 || target < 0 || target >= entryCount())
        return;
    m_selection = target;
    refreshRows();
    ListEntry* selected = entry(m_selection);
    m_selectionChanged->fire(selected);
}

void CSimplePopup::setRowText(CWnd* row, const std::u16string& text, bool enabled)
{
    if (!row || !row->GetSafeHwnd())
        return;
    row->SetWindowText(text);
    row->EnableWindow(enabled ? TRUE : FALSE);
    row->Invalidate(FALSE);
}

const std::u16string& CSimplePopup::centreText(const ListEntry& e) const
{
    return m_twoLineCentre ? e.text2 : e.text;
}

void CSimplePopup::refreshRows()
{
    // A skinned button hands the focus on when it is disabled, even when it
    // did not have it: the focus stays where it was. A focus outside the
    // popup (a closing popup above it) is not taken back.
    HWND focus = ::GetFocus();
    if (!isWithinPopup(m_hWnd, focus))
        focus = nullptr;
    for (std::size_t i = 0; i < m_rowsAbove.size(); ++i) {
        const ListEntry* e = entry(m_selection - 1 - static_cast<int>(i));
        setRowText(m_rowsAbove[i].get(), e ? e->text : std::u16string(), e != nullptr);
    }
    refreshCentre();
    for (std::size_t j = 1; j < m_rowsBelow.size(); ++j) {
        const ListEntry* e = entry(m_selection + static_cast<int>(j));
        setRowText(m_rowsBelow[j].get(), e ? e->text : std::u16string(), e != nullptr);
    }
    if (focus && ::GetFocus() != focus && ::IsWindow(focus) && ::IsWindowVisible(focus)
        && ::IsWindowEnabled(focus))
        ::SetFocus(focus);
}

void CSimplePopup::refreshCentre()
{
    if (m_rowsBelow.empty())
        return;
    // A selection left outside the list (an emptied list refilled) shows as
    // an empty list rather than reading past it.
    const ListEntry* e = entry(m_selection);
    setRowText(m_rowsBelow.front().get(), e ? centreText(*e) : std::u16string(), e != nullptr);
}

void CSimplePopup::onCentreRow() { onOk(); }

void CSimplePopup::onRow(int delta)
{
    moveSelection(delta);
    m_okButton.SetFocus();
}

void CSimplePopup::onRowAbove10() { onRow(-10); }
void CSimplePopup::onRowAbove9() { onRow(-9); }
void CSimplePopup::onRowAbove8() { onRow(-8); }
void CSimplePopup::onRowAbove7() { onRow(-7); }
void CSimplePopup::onRowAbove6() { onRow(-6); }
void CSimplePopup::onRowAbove5() { onRow(-5); }
void CSimplePopup::onRowAbove4() { onRow(-4); }
void CSimplePopup::onRowAbove3() { onRow(-3); }
void CSimplePopup::onRowAbove2() { onRow(-2); }
void CSimplePopup::onRowAbove1() { onRow(-1); }
void CSimplePopup::onRowBelow1() { onRow(1); }
void CSimplePopup::onRowBelow2() { onRow(2); }
void CSimplePopup::onRowBelow3() { onRow(3); }
void CSimplePopup::onRowBelow4() { onRow(4); }
void CSimplePopup::onRowBelow5() { onRow(5); }
void CSimplePopup::onRowBelow6() { onRow(6); }
void CSimplePopup::onRowBelow7() { onRow(7); }
void CSimplePopup::onRowBelow8() { onRow(8); }
void CSimplePopup::onRowBelow9() { onRow(9); }
void CSimplePopup::onRowBelow10() { onRow(10); }

int CSimplePopup::rowIndent()
{
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? 32 * dpi / 96 : 32;
}

void CSimplePopup::layoutList(
    const RECT& list, int, int, int okWidth, int okHeight, int itemWidth, int itemHeight, int gap, int indent)
{
    m_itemWidth = itemWidth;
    m_itemHeight = itemHeight;
    const int l = list.left;
    const int t = list.top;
    const int r = list.right;
    const int b = list.bottom;
    const int height = b - t;
    const int x = l + itemWidth + gap;

    int okTop = t + (height / 2 - okHeight / 2);
    if (!m_renameDelete) {
        m_okButton.MoveWindow(x, okTop, okWidth, okHeight);
        m_upButton.MoveWindow(x, t, okWidth, (height - 4 - okHeight) / 2);
        const int downTop = okTop + okHeight + 2;
        m_downButton.MoveWindow(x, downTop, okWidth, b - downTop);
    } else {
        const RECT del = childRect(*this, m_deleteButton);
        const RECT ren = childRect(*this, m_renameButton);
        const int columnWidth = r - x;
        if (std::min(del.top, ren.top) < b) {
            // The rename and delete buttons reach into the column: it ends
            // above them.
            const int shortened = height - 2 * (rectHeightOf(del) + 2);
            okTop = t + (shortened / 2 - okHeight / 2);
            m_okButton.MoveWindow(x, okTop, okWidth, okHeight);
            m_upButton.MoveWindow(x, t, columnWidth, (shortened - 4 - okHeight) / 2);
            const int downTop = okTop + okHeight + 2;
            m_downButton.MoveWindow(x, downTop, columnWidth, t + shortened - downTop);
        } else {
            m_okButton.MoveWindow(x, okTop, okWidth, okHeight);
            m_upButton.MoveWindow(x, t, columnWidth, (height - 4 - okHeight) / 2);
            const int downTop = okTop + okHeight + 2;
            m_downButton.MoveWindow(x, downTop, columnWidth, b - downTop);
        }
    }

    // Rows fill the list's height above and below OK; without a row height
    // there are none (the centre row, OK and the arrows still work).
    int above = 0;
    int below = 0;
    if (itemHeight > 0) {
        above = std::clamp((okTop - t) / itemHeight, 0, kMaxRowsPerSide);
        below = std::clamp((height - (okTop - t) - okHeight) / itemHeight, 0, kMaxRowsPerSide);
    }

    const int rowRight = r - okWidth - 2;
    // The other rows stand in from the selected one by the indent, a sixth
    // of the portrait list's rows: their captions start that much further
    // right. A caption that would not fit there moves left, as far as the
    // selected row's caption starts, so that it is cut only when it would
    // not fit in the selected row either; the rows therefore span the list,
    // their surface being the list's own. In a narrower list, beside the
    // landscape keypad, the indent and the rows' caption indent would take
    // 50 of 124 pixels: where the indent takes more than a fifth of the
    // row, every caption starts where the selected row's does, which stands
    // apart by its bold font and its surface, and a caption too long for
    // the row keeps its end ("Mühl..., Ring 12" for "Mühlenau, Ring 12"), so
    // that two places of one town still read apart.
    const bool narrow = indent * 5 > rowRight - l;
    int captionIndent = -1;
    if (CWnd* centre = createCentreRow(RECT { l, okTop, rowRight, okTop + okHeight })) {
        m_rowsBelow.emplace_back(centre);
        if (auto* button = dynamic_cast<CSkinButtonWnd*>(centre)) {
            captionIndent = button->textIndent();
            button->setShortenInMiddle(narrow);
        }
    }
    const auto alignCaption = [captionIndent, indent, narrow](CWnd* row) {
        auto* button = dynamic_cast<CSkinButtonWnd*>(row);
        if (!button)
            return row;
        if (narrow) {
            if (captionIndent >= 0)
                button->setTextIndent(captionIndent);
            button->setShortenInMiddle(true);
        } else {
            button->setTextIndent(indent + button->textIndent());
            if (captionIndent >= 0)
                button->setSmallestTextIndent(captionIndent);
        }
        return row;
    };
    for (int k = 1; k <= above; ++k) {
        const int top = okTop - k * itemHeight;
        if (CWnd* row = createRow(
                RECT { l, top, rowRight, top + itemHeight }, kFirstRowAboveId + static_cast<UINT>(k - 1)))
            m_rowsAbove.emplace_back(alignCaption(row));
    }
    for (int k = 1; k <= below; ++k) {
        const int top = okTop + okHeight + (k - 1) * itemHeight;
        if (CWnd* row = createRow(
                RECT { l, top, rowRight, top + itemHeight }, kFirstRowBelowId + static_cast<UINT>(k - 1)))
            m_rowsBelow.emplace_back(alignCaption(row));
    }
}

CWnd* CSimplePopup::createCentreRow(const RECT& rect)
{
    auto row = std::make_unique<CLinkedButton>(std::u16string());
    if (!row->Create(u"", WS_VISIBLE, rect, this, kCentreRowId))
        return nullptr;
    row->setAlpha(0.5f, FALSE);
    row->setDrawFlags(false, FALSE);
    row->applySkin(FALSE);
    row->setOffsets(0, 0);
    if (m_twoLineCentre) {
        // Wrapped lines are measured against the whole width: an indent
        // would push them past the right edge, and the button would then cut
        // the caption to its first line.
        row->setTextIndent(0);
        row->setTextFormat(DT_NOPREFIX | DT_WORDBREAK);
    } else {
        row->setTextFormat(kRowFormat);
    }
    return row.release();
}

CWnd* CSimplePopup::createRow(const RECT& rect, UINT id)
{
    auto row = std::make_unique<CCharButton>(std::u16string());
    if (!row->Create(u"", WS_VISIBLE, rect, this, id))
        return nullptr;
    row->setAlpha(0.0f, FALSE);
    row->setDrawFlags(false, FALSE);
    row->applySkin(FALSE);
    if (CSkin* s = skin())
        row->setFont(s->normalFont());
    row->setOffsets(0, 0);
    row->setTextFormat(kRowFormat);
    return row.release();
}

void CSimplePopup::destroyRows()
{
    m_rowsAbove.clear();
    m_rowsBelow.clear();
}

BOOL CSimplePopup::OnInitDialog()
{
    CSkin* s = skin();
    const std::u16string& layout = layoutPath();
    const float alpha = s ? s->btnAlphaNormal : 1.0f;

    // The arrows and OK: placed by layoutList, not by their sections.
    struct ColumnButton {
        CCharButton& button;
        const char16_t* caption;
        UINT id;
        bool symbol;
    };
    for (const ColumnButton& c : { ColumnButton { m_upButton, kUpCaption, kUpId, true },
             ColumnButton { m_downButton, kDownCaption, kDownId, true },
             ColumnButton { m_okButton, kOkCaption, kOkId, false } }) {
        c.button.Create(c.caption, WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, this, c.id);
        c.button.applySkin(FALSE);
        if (c.symbol && s)
            c.button.setFont(s->symbolsNormalFont());
        c.button.setAlpha(alpha, FALSE);
        c.button.setDrawFlags(true, FALSE);
        c.button.setTextIndent(0);
        c.button.setTextFormat(kColumnFormat);
    }

    m_backButton.Create(kBackCaption, WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, this, kBackId);
    m_backButton.setTrackHover(true, FALSE);
    m_backButton.setOffsets(0, 0);
    m_backButton.setTextIndent(0);
    m_backButton.setTextFormat(DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
    m_backButton.setAlpha(alpha, FALSE);
    m_backButton.applySkin(FALSE);
    if (s)
        m_backButton.setFont(s->symbolsSmallFont());
    m_backButton.loadLayout(layout.c_str());
    registerButton(&m_backButton);

    m_titleLabel.assignText(m_title);
    if (s) {
        m_titleLabel.setTextColor(s->btnColours[CSkin::kBtnTextNormal]);
        m_titleLabel.setFont(s->normalFont());
    }
    m_titleLabel.loadLayout(layout.c_str());
    m_titleLabel.setFormat(DT_EXPANDTABS | DT_WORDBREAK);

    if (m_renameDelete) {
        for (auto [button, caption, id] : { std::tuple { &m_renameButton, kRenameCaption, kRenameId },
                 std::tuple { &m_deleteButton, kDeleteCaption, kDeleteId } }) {
            button->Create(caption, WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, this, id);
            button->setAlpha(alpha, FALSE);
            button->loadLayout(layout.c_str());
            button->applySkin(FALSE);
            button->setDrawFlags(true, FALSE);
            button->setTextIndent(0);
            button->setTextFormat(kColumnFormat);
            if (s)
                button->setFont(s->symbolsNormalFont());
        }
    }

    m_listboxLabel.loadLayout(layout.c_str());
    m_itemLabel.loadLayout(layout.c_str());
    m_listButtonLabel.loadLayout(layout.c_str());
    m_okButtonLabel.loadLayout(layout.c_str());

    const RECT& button = m_listButtonLabel.rect();
    const RECT& ok = m_okButtonLabel.rect();
    const RECT& item = m_itemLabel.rect();
    layoutList(m_listboxLabel.rect(), button.right, button.bottom, ok.right, ok.bottom, item.right,
        item.bottom, 2, rowIndent());

    // The base first: it copies the key table, which the hot keys need as
    // soon as the popup is active, and a row disabled by refreshRows hands
    // on the focus, which activates the popup.
    CPopupDialog::OnInitDialog();
    refreshRows();
    m_okButton.SetFocus();
    return FALSE;
}

BOOL CSimplePopup::OnCmdMsg(UINT id, int code)
{
    if (code != BN_CLICKED)
        return CPopupDialog::OnCmdMsg(id, code);
    using Handler = void (CSimplePopup::*)();
    static constexpr Handler kAbove[kMaxRowsPerSide] = { &CSimplePopup::onRowAbove1,
        &CSimplePopup::onRowAbove2, &CSimplePopup::onRowAbove3, &CSimplePopup::onRowAbove4,
        &CSimplePopup::onRowAbove5, &CSimplePopup::onRowAbove6, &CSimplePopup::onRowAbove7,
        &CSimplePopup::onRowAbove8, &CSimplePopup::onRowAbove9, &CSimplePopup::onRowAbove10 };
    static constexpr Handler kBelow[kMaxRowsPerSide] = { &CSimplePopup::onRowBelow1,
        &CSimplePopup::onRowBelow2, &CSimplePopup::onRowBelow3, &CSimplePopup::onRowBelow4,
        &CSimplePopup::onRowBelow5, &CSimplePopup::onRowBelow6, &CSimplePopup::onRowBelow7,
        &CSimplePopup::onRowBelow8, &CSimplePopup::onRowBelow9, &CSimplePopup::onRowBelow10 };
    switch (id) {
    case kBackId:
        OnCancel();
        return TRUE;
    case kOkId:
        onOk();
        return TRUE;
    case kUpId:
        onUp();
        return TRUE;
    case kDownId:
        onDown();
        return TRUE;
    case kDeleteId:
        onDelete();
        return TRUE;
    case kRenameId:
        onRename();
        return TRUE;
    case kCentreRowId:
        onCentreRow();
        return TRUE;
    default:
        break;
    }
    if (id >= kFirstRowAboveId && id < kFirstRowAboveId + kMaxRowsPerSide) {
        (this->*kAbove[id - kFirstRowAboveId])();
        return TRUE;
    }
    if (id >= kFirstRowBelowId && id < kFirstRowBelowId + kMaxRowsPerSide) {
        (this->*kBelow[id - kFirstRowBelowId])();
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void CSimplePopup::OnPaint()
{
    // Everything is drawn by the background and the controls.
    CPaintDC dc(this);
}

void CSimplePopup::paintContent(CDC* dc)
{
    m_titleLabel.paint(dc);
    auto hand = [dc](CWnd* wnd) {
        if (!wnd || !wnd->GetSafeHwnd() || wnd->IsKindOf(RUNTIME_CLASS(CEdit)))
            return;
        if (wnd->IsKindOf(RUNTIME_CLASS(CLinkedButton)))
            static_cast<CSkinButtonWnd*>(wnd)->setBackground(dc);
        wnd->Invalidate(FALSE);
    };
    for (const auto& row : m_rowsAbove)
        hand(row.get());
    for (const auto& row : m_rowsBelow)
        hand(row.get());
    hand(&m_backButton);
    hand(&m_upButton);
    hand(&m_okButton);
    hand(&m_downButton);
    if (m_renameDelete) {
        hand(&m_deleteButton);
        hand(&m_renameButton);
    }
}

void CSimplePopup::onKeyUp()
{
    if (m_okButton.GetSafeHwnd() && ::GetFocus() == m_okButton.GetSafeHwnd())
        moveSelection(-1);
    else
        CPopupDialog::onKeyUp();
}

void CSimplePopup::onKeyDown()
{
    if (m_okButton.GetSafeHwnd() && ::GetFocus() == m_okButton.GetSafeHwnd())
        moveSelection(1);
    else
        CPopupDialog::onKeyDown();
}

namespace {

// Hands the key to the window behind the popup, which acts on it once the
// popup has closed.
void forwardHotKey(CWnd& popup, const std::map<std::u16string, int>& keyCodes, const char16_t* name)
{
    const auto it = keyCodes.find(name);
    if (it == keyCodes.end())
        return;
    if (CWnd* parent = popup.GetParent()) {
        const auto code = static_cast<WORD>(it->second);
        parent->PostMessage(
            WM_HOTKEY, static_cast<WPARAM>(it->second), static_cast<LPARAM>(MAKELONG(0, code)));
    }
}

} // namespace

void CSimplePopup::onKeySettings()
{
    forwardHotKey(*this, keyCodes(), u"Settings");
    OnCancel();
}

void CSimplePopup::onKeyDestination()
{
    forwardHotKey(*this, keyCodes(), u"Destination");
    OnCancel();
}
