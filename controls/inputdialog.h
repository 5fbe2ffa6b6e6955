// Asks for one line of text (a route or target name, a number): a title, a
// text field, OK and Cancel, typed with the input panel or the on-screen
// keypad exactly as in the edit popup, whose list it keeps hidden. It is not
// full screen: it takes section "size" of "inputdialoglt.ini", which also
// places "title", "edit", "ok" and "cancel" and the edit popup's "sipsize".
//
// OK keeps the typed text (at most 255 characters, empty allowed) and ends
// with IDOK; Cancel, Back and the frame's signal end with IDCANCEL and an
// empty text. While the text field has the focus, Down moves the focus to OK
// and Up does nothing.
//
//   CInputDialog dialog(0, general, parent);
//   dialog.setTitle(u"Route name");
//   dialog.setText(current);
//   if (dialog.DoModal() == IDOK) use(dialog.getText());
//
// User-interface thread only.
#pragma once

#include "controls/editpopup.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"

#include <string>

class CInputDialog : public CEditPopup {
    DECLARE_DYNAMIC(CInputDialog)
public:
    static constexpr UINT kDialogCancelId = 1;
    static constexpr UINT kDialogOkId = 2;
    // The longest text OK keeps.
    static constexpr std::size_t kMaxText = 255;

    CInputDialog(int matchMode, IGeneralSettings* general, CWnd* parent, UINT templateId = kPopupTemplateId);
    ~CInputDialog() override;

    void setTitle(const std::u16string& title) { m_title = title; }
    const std::u16string& title() const { return m_title; }
    CPopupButton& dialogOkButton() { return m_okButton; }
    CPopupButton& dialogCancelButton() { return m_cancelButton; }
    const CLayoutLabel& editLabel() const { return m_editLabel; }

    void paintContent(CDC* dc) override;
    void showInputPanel(bool show) override;
    void onKeyUp() override;
    void onKeyDown() override;

    // Own virtual operations, in slot order.
    // The initial text, before DoModal.
    virtual void setText(const std::u16string& text);
    // After IDOK the entered text; empty after IDCANCEL.
    virtual std::u16string getText() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    BOOL OnCmdMsg(UINT id, int code) override;

private:
    // Hides the list's rows and its OK, up, down and back buttons.
    void hideListControls();
    // Puts the edit on the "edit" rectangle, its text 6 pixels in.
    void placeEdit();
    bool editFocused() const;

    CLayoutLabel m_titleLabel { u"title" };
    CLayoutLabel m_editLabel { u"edit" };
    CPopupButton m_cancelButton { u"cancel" };
    CPopupButton m_okButton { u"ok" };
    std::u16string m_title;
    std::u16string m_cancelCaption;
    std::u16string m_okCaption;
    std::u16string m_text;
};
