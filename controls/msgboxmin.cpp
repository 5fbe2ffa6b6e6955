#include "controls/msgboxmin.h"

#include "controls/layoutfile.h"
#include "controls/skin.h"
#include "platform/modules/modules.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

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

// The string numbers of the two labels; 0 for no first button.
struct MsgBoxLabels {
    UINT first;
    UINT second;
};

MsgBoxLabels msgBoxLabels(UINT flags)
{
    if (flags & kMsgBoxCancelFlag)
        return { kMsgBoxCancelString, kMsgBoxOkString };
    if (flags & kMsgBoxYesNoFlag)
        return { kMsgBoxNoString, kMsgBoxYesString };
    if (flags & kMsgBoxGoOnFlag)
        return { kMsgBoxQuitString, kMsgBoxGoOnString };
    return { 0, kMsgBoxOkString };
}

HINSTANCE msgBoxLanguage()
{
    IControlsHost* host = controlsHost();
    return host ? host->languageLibrary() : nullptr;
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
    HINSTANCE library = msgBoxLanguage();
    if (!library) {
        // No labels, so no buttons and no text; the popup's own
        // initialisation still takes the key table, or Back could not end
        // the box.
        CPopupDialog::OnInitDialog();
        return FALSE;
    }

    const MsgBoxLabels labels = msgBoxLabels(m_flags);
    WCHAR first[64] {};
    WCHAR second[64] {};
    if (labels.first != 0)
        LoadStringW(library, labels.first, first, 64);
    LoadStringW(library, labels.second, second, 64);

    if (labels.first != 0)
        createButton(m_firstButton, kMsgBoxFirstId, first);
    createButton(m_secondButton, kMsgBoxSecondId, second);

    CPopupDialog::OnInitDialog();
    layoutMessageArea();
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

void CMsgBoxMin::layoutMessageArea()
{
    // An area that cannot be shown in the box is the box's whole client area.
    RECT client {};
    GetClientRect(&client);
    RECT area
        = readLayoutBox(layoutPath().c_str(), u"message_area", SIZE { client.right, client.bottom }, client);

    // Measured with the font the text is painted in.
    RECT measured = area;
    {
        CClientDC dc(this);
        CSkin* skin = CPopupDialog::skin();
        HFONT font = skin ? skin->normalFont() : nullptr;
        const HGDIOBJ oldFont = font ? dc.SelectObject(HGDIOBJ(font)) : HGDIOBJ();
        dc.DrawText(m_message, &measured, DT_CALCRECT | kMsgBoxTextFormat);
        if (font)
            dc.SelectObject(oldFont);
    }
    const int h = measured.bottom - measured.top;
    const int available = area.bottom - area.top;

    if (h < available) {
        const int middle = (area.top + area.bottom) / 2;
        area = RECT { measured.left, middle - h / 2, measured.right, middle + h / 2 };
    } else if (h > available) {
        const int missing = h - available;
        RECT box = popupRect();
        box.bottom += missing;
        MoveWindow(box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
        area = measured;
        for (CLinkedButton* button : { &m_firstButton, &m_secondButton }) {
            if (!button->GetSafeHwnd())
                continue;
            RECT place {};
            button->GetWindowRect(&place);
            ScreenToClient(&place);
            button->SetWindowPos(nullptr, place.left, place.top + missing, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
    }
    m_messageArea = area;
    Invalidate();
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
