/*
 * Runs a two-button notice whose wording comes from the language library and whose placing comes
 * from one layout file. The constructor stores the file's path, and OnInitDialog hands it to the
 * buttons and labels before the base class sizes the popup. The buttons are child windows that
 * report clicks through OnCmdMsg, while the labels are drawn by OnPaint over the background the
 * base class has erased.
 */
#include "controls/oldmapdlg.h"

#include "controls/skin.h"
#include "platform/modules/modules.h"
#include "platform/ui/gditext.h"

#include <string>

IMPLEMENT_DYNAMIC(COldMapDlg, CPopupDialog)

namespace {

constexpr UINT kOldMapOkId = 1;
constexpr UINT kOldMapNoId = 2;
// The notice, the agreement line and the two buttons' captions.
constexpr UINT kOldMapNoticeString = 292;
constexpr UINT kOldMapAgreementString = 293;
constexpr UINT kOldMapNoString = 294;
constexpr UINT kOldMapOkString = 295;

// The label of a string number; empty without a language library.
std::u16string oldMapString(UINT id)
{
    IControlsHost* host = controlsHost();
    HINSTANCE library = host ? host->languageLibrary() : nullptr;
    if (!library)
        return {};
    WCHAR buffer[256] {};
    // The buffer holds 255 characters and the closing zero, so a longer string is cut; a length of
    // 0 means the string is missing.
    const int length = LoadStringW(library, id, buffer, 256);
    return length > 0 ? std::u16string(buffer, static_cast<std::size_t>(length)) : std::u16string();
}

} // namespace

COldMapDlg::COldMapDlg(CWnd* parent)
    : CPopupDialog(parent, kPopupTemplateId)
    , m_noticeText(u"static_text")
    , m_agreementText(u"static_agree")
    , m_okButton(u"button_ok")
    , m_noButton(u"button_no")
{
    setLayoutPath(layoutFile(u"oldmapdlglt.ini"));
}

BOOL COldMapDlg::OnInitDialog()
{
    CSkin* skin = CPopupDialog::skin();
    createButton(m_okButton, kOldMapOkId, kOldMapOkString);
    createButton(m_noButton, kOldMapNoId, kOldMapNoString);
    if (skin) {
        m_noButton.setFont(skin->smallBoldFont());
        m_noButton.Invalidate(FALSE);
    }

    const COLORREF textColour = skin ? skin->btnColours[CSkin::kBtnTextNormal] : 0;
    m_noticeText.loadLayout(layoutPath().c_str());
    m_noticeText.setFormat(DT_EXPANDTABS | DT_WORDBREAK);
    m_noticeText.setTextColor(textColour);
    m_noticeText.assignText(oldMapString(kOldMapNoticeString));
    m_agreementText.loadLayout(layoutPath().c_str());
    m_agreementText.setFormat(DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER);
    m_agreementText.setTextColor(textColour);
    m_agreementText.assignText(oldMapString(kOldMapAgreementString));
    if (skin) {
        m_noticeText.setFont(skin->normalFont());
        m_agreementText.setFont(skin->smallFont());
    }

    CPopupDialog::OnInitDialog();
    // The focus is set by hand, and FALSE keeps the dialog manager from giving it to another
    // control.
    m_okButton.SetFocus();
    return FALSE;
}

void COldMapDlg::createButton(CLinkedButton& button, UINT id, UINT stringId)
{
    const std::u16string label = oldMapString(stringId);
    button.Create(label.c_str(), WS_CHILD | WS_VISIBLE, RECT { 0, 0, 40, 20 }, this, id);
    button.loadLayout(layoutPath().c_str());
    CSkin* skin = CPopupDialog::skin();
    button.setAlpha(skin ? skin->btnAlphaNormal : 1.0f, FALSE);
    button.setTextIndent(0);
    button.setTextFormat(DT_CENTER | DT_VCENTER);
    registerButton(&button);
}

// Skips the base class's OnOK, so the cancel signal is disconnected only when
// CPopupDialog::DoModal finishes.
void COldMapDlg::OnOK() { EndDialog(IDYES); }

BOOL COldMapDlg::OnCmdMsg(UINT id, int code)
{
    // The ids 1 and 2 are also IDOK and IDCANCEL, so both clicks are taken before the base class
    // sees them; the answers are IDYES and IDNO instead.
    if (code == BN_CLICKED && id == kOldMapOkId) {
        OnOK();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kOldMapNoId) {
        EndDialog(IDNO);
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void COldMapDlg::paintContent(CDC* dc)
{
    // Runs while the background is being erased, before OnPaint draws the labels, so this surface
    // holds the background without any text.
    m_okButton.setBackground(dc);
    m_noButton.setBackground(dc);
}

void COldMapDlg::OnPaint()
{
    CPaintDC dc(this);
    m_noticeText.paint(&dc);
    m_agreementText.paint(&dc);
}
