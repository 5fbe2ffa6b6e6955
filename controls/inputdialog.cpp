/*
 * Reuses the edit popup as a small prompt: the popup supplies the text field and the typing, and
 * this class hides its list and adds a title and two buttons of its own. The text lives in m_text,
 * which setText fills before the dialog runs, OnInitDialog copies into the field and OnOK reads
 * back. The list is hidden and the field placed again each time the input panel is switched.
 */
#include "controls/inputdialog.h"

#include "controls/langstring.h"
#include "controls/skin.h"
#include "platform/mfc/winctl.h"

#include <tuple>

IMPLEMENT_DYNAMIC(CInputDialog, CEditPopup)

namespace {

constexpr UINT kInputOkString = 102;
constexpr UINT kInputCancelString = 103;
constexpr int kInputCaptionCapacity = 128;
constexpr UINT kDialogButtonFormat = DT_CENTER | DT_VCENTER;

} // namespace

CInputDialog::CInputDialog(int matchMode, IGeneralSettings* general, CWnd* parent, UINT templateId)
    : CEditPopup(matchMode, general, parent, templateId)
{
    setLayoutFile(u"inputdialoglt.ini");
    setFullScreen(false);
}

CInputDialog::~CInputDialog() = default;

void CInputDialog::setText(const std::u16string& text) { m_text = text; }

std::u16string CInputDialog::getText() const { return m_text; }

BOOL CInputDialog::OnInitDialog()
{
    CEditPopup::OnInitDialog();
    m_okCaption = loadLanguageString(kInputOkString, kInputCaptionCapacity);
    m_cancelCaption = loadLanguageString(kInputCancelString, kInputCaptionCapacity);

    CSkin* s = skin();
    const std::u16string& layout = layoutPath();
    const float alpha = s ? s->btnAlphaNormal : 1.0f;
    // The 40 by 20 rectangle only serves creation; loadLayout then takes the real place from the
    // layout file. Without a skin no font is set and the alpha is 1.
    for (auto [button, caption, id] : { std::tuple { &m_okButton, &m_okCaption, kDialogOkId },
             std::tuple { &m_cancelButton, &m_cancelCaption, kDialogCancelId } }) {
        button->Create(caption->c_str(), WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, this, id);
        if (s)
            button->setFont(s->normalFont());
        button->loadLayout(layout.c_str());
        button->setTextIndent(0);
        button->setAlpha(alpha, FALSE);
        button->setTextFormat(kDialogButtonFormat);
        registerButton(button);
    }

    if (s) {
        m_titleLabel.setTextColor(s->btnColours[CSkin::kBtnTextNormal]);
        m_titleLabel.setFont(s->normalFont());
    }
    m_titleLabel.assignText(m_title);
    m_titleLabel.loadLayout(layout.c_str());
    m_titleLabel.setFormat(DT_EXPANDTABS | DT_WORDBREAK);

    // Must come before placeEdit, which takes the field's rectangle from this label.
    m_editLabel.loadLayout(layout.c_str());
    placeEdit();
    if (!m_text.empty())
        restoreEditText(m_text);
    hideListControls();
    focusEdit();
    // FALSE: the focus stays in the field rather than going to the first
    // button.
    return FALSE;
}

void CInputDialog::placeEdit()
{
    CPopupEdit* field = edit();
    if (!field || !field->GetSafeHwnd())
        return;
    field->MoveWindow(&m_editLabel.rect(), TRUE);
    // The text rectangle follows the new size first, then starts 6 pixels
    // in and reaches 100 past the right edge, so the line never wraps.
    field->SetRectNP(nullptr);
    // Read after the reset to the default rectangle, so that repeated calls do not add up the 6
    // and 100 pixels. A default of 0 .. 200 becomes 6 .. 300.
    RECT format {};
    field->GetRect(&format);
    format.left += 6;
    format.right += 100;
    field->SetRectNP(&format);
    Invalidate();
}

void CInputDialog::hideListControls()
{
    for (CWnd* button : { static_cast<CWnd*>(&okButton()), static_cast<CWnd*>(&upButton()),
             static_cast<CWnd*>(&downButton()), static_cast<CWnd*>(&backButton()) })
        if (button->GetSafeHwnd())
            button->ShowWindow(SW_HIDE);
    for (const auto& row : rowsAbove())
        if (row && row->GetSafeHwnd())
            row->ShowWindow(SW_HIDE);
    for (const auto& row : rowsBelow())
        if (row && row->GetSafeHwnd())
            row->ShowWindow(SW_HIDE);
}

void CInputDialog::showInputPanel(bool show)
{
    // The base class goes first, so whatever it does to the list and the field is overridden here.
    CEditPopup::showInputPanel(show);
    hideListControls();
    placeEdit();
}

bool CInputDialog::editFocused() const
{
    const CPopupEdit* field = edit();
    return field && field->GetSafeHwnd() && ::GetFocus() == field->GetSafeHwnd();
}

void CInputDialog::onKeyUp()
{
    // The list above the field is hidden: nothing to go to.
    if (editFocused())
        return;
    CEditPopup::onKeyUp();
}

void CInputDialog::onKeyDown()
{
    if (editFocused()) {
        if (m_okButton.GetSafeHwnd())
            m_okButton.SetFocus();
        return;
    }
    CEditPopup::onKeyDown();
}

void CInputDialog::OnOK()
{
    const CPopupEdit* field = edit();
    // Read before the base class ends the dialog, while the field still exists. A text of 300
    // characters keeps its first 255.
    m_text = field && field->GetSafeHwnd() ? field->GetWindowText() : std::u16string();
    if (m_text.size() > kMaxText)
        m_text.resize(kMaxText);
    CEditPopup::OnOK();
}

void CInputDialog::OnCancel()
{
    m_text.clear();
    CEditPopup::OnCancel();
}

BOOL CInputDialog::OnCmdMsg(UINT id, int code)
{
    // These numbers are the reverse of Windows' IDOK (1) and IDCANCEL (2), so both clicks are
    // handled here before the base class could take Cancel for OK.
    if (code == BN_CLICKED && id == kDialogCancelId) {
        OnCancel();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kDialogOkId) {
        OnOK();
        return TRUE;
    }
    return CEditPopup::OnCmdMsg(id, code);
}

void CInputDialog::OnPaint()
{
    // CPaintDC also validates the window; without it Windows would keep sending WM_PAINT. The base
    // class's OnPaint is not called.
    CPaintDC dc(this);
    paintEditFrame(&dc);
    m_titleLabel.paint(&dc);
}

void CInputDialog::paintContent(CDC* dc)
{
    static_cast<void>(m_cancelButton.setBackground(dc));
    static_cast<void>(m_okButton.setBackground(dc));
    // The list and its title stay hidden: only the keypad takes the
    // background, so nothing of the list draws under the dialog's title.
    keypad().paintContent(dc);
}
