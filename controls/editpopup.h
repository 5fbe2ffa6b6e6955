// The list popup with a text field: a simple popup whose centre holds a
// one-line edit above the centre row. The driver types a name, with the
// device's input panel or with the on-screen T9 keypad, and presses OK: the
// first OK moves the selection to the first entry whose text matches the
// typed text (match mode 0: begins with it; 1: contains it; both without
// regard to case), the second OK chooses the selected entry. The centre row
// shows the selected entry's text2.
//
// "usesippanel" of the general settings chooses the input method each time
// the popup is activated: the input panel with the list in "listbox", or the
// keypad in "sipsize" with the list shrunk to "listboxt9" (sections of
// "EditPopupLt.ini", besides the simple popup's). This platform has no
// input panel window, so with "usesippanel" 1 the list is laid out for it
// and characters arrive as WM_CHAR (the sdl backend's keyboard, or a test's
// typing).
//
// Every typed character goes into the edit and (re)starts the 700 ms timer
// that commits the keypad's pending letter. User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/popupedit.h"
#include "controls/simplepopup.h"
#include "controls/t9keypad.h"

#include <memory>
#include <string>

class IGeneralSettings;

class CEditPopup : public CSimplePopup {
    DECLARE_DYNAMIC(CEditPopup)
public:
    static constexpr UINT kEditId = 1708;
    static constexpr UINT_PTR kCommitTimerId = 2;
    static constexpr UINT kCommitDelayMs = 700;
    // Asks the popup to cover the screen again.
    static constexpr UINT kFitToScreenMessage = 0x401;

    // The general settings are not owned; without them the keypad is used.
    CEditPopup(int matchMode, IGeneralSettings* general, CWnd* parent, UINT templateId = kPopupTemplateId);
    ~CEditPopup() override;

    // When the keypad is shown, it starts in digit mode (for numbers).
    void setStartInDigits(bool on) { m_startInDigits = on; }
    bool startInDigits() const { return m_startInDigits; }
    int matchMode() const { return m_matchMode; }
    int pageSize() const { return m_pageSize; }
    const std::u16string& typedText() const { return m_typedText; }
    bool listValid() const { return m_listValid; }
    bool textChanged() const { return m_textChanged; }
    // The text field; null before the window exists.
    CPopupEdit* edit() const { return m_edit.get(); }
    CT9Keypad& keypad() { return m_keypad; }
    const CLayoutLabel& listboxT9Label() const { return m_listboxT9Label; }
    const CLayoutLabel& sipSizeLabel() const { return m_sipSizeLabel; }
    const CLayoutLabel& listboxLabel() const { return m_listboxLabel; }

    // The simple popup's operations.
    void onOk() override;
    void refreshCentre() override;
    void onCentreRow() override;
    void layoutList(const RECT& list, int buttonRight, int buttonBottom, int okWidth, int okHeight,
        int itemWidth, int itemHeight, int gap, int indent) override;
    CWnd* createCentreRow(const RECT& rect) override;
    void destroyRows() override;
    void paintContent(CDC* dc) override;
    void onKeyUp() override;
    void onKeyDown() override;

    // Own virtual operations, in slot order.
    // Lays the list out for the input method and shows it (true), or hides
    // the input panel and the keypad (false). The edit is made anew; its
    // text, and the focus when it had it, stay.
    virtual void showInputPanel(bool show);
    // Enables or disables the rows and the OK, up and down buttons.
    virtual void enableList(bool enable);
    // Drops every key and mouse message still queued.
    virtual void flushInput();
    // Selects the first entry matching the typed text; listValid tells
    // whether there was one.
    virtual void filter();

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    BOOL OnCmdMsg(UINT id, int code) override;

    void setListValid(bool valid) { m_listValid = valid; }
    // The text the next filter() looks for; onOk() sets it from the edit.
    void setTypedText(const std::u16string& text) { m_typedText = text; }
    IGeneralSettings* generalSettings() const { return m_general; }
    // Destroys the rows and lays the list out again in `list`, with the
    // sizes of the layout file.
    void relayoutList(const RECT& list);
    // The edit's text back with the caret at its end.
    void restoreEditText(const std::u16string& text);
    // Gives the edit the focus. Focusing a child activates a popup that is
    // not active yet, which lays the list out again with a new edit: that
    // one gets the focus then.
    void focusEdit();
    // The one-pixel frame around the edit, in the skin's focused border
    // colour.
    void paintEditFrame(CDC* dc);

private:
    IGeneralSettings* m_general;
    std::unique_ptr<CPopupEdit> m_edit;
    int m_matchMode;
    int m_pageSize = 10;
    std::u16string m_typedText;
    bool m_listValid = false;
    bool m_textChanged = false;
    bool m_startInDigits = false;
    // The list, the keypad and OK have built-in boxes (those of the
    // portrait layout) for missing or damaged ones, so the list, the edit
    // and the keypad can always be seen and answered.
    CLayoutLabel m_listboxT9Label { u"listboxt9", RECT { 2, 36, 238, 164 } };
    CLayoutLabel m_sipSizeLabel { u"sipsize", RECT { 2, 196, 238, 296 } };
    CT9Keypad m_keypad;
    UINT_PTR m_timerId = kCommitTimerId;
    // The list sizes of the layout file, read with the list.
    CLayoutLabel m_listboxLabel { u"listbox", RECT { 2, 36, 238, 218 } };
    CLayoutLabel m_itemLabel { u"listboxitem" };
    CLayoutLabel m_listButtonLabel { u"listboxbutton" };
    CLayoutLabel m_okButtonLabel { u"okbutton", RECT { 0, 0, 44, 54 } };
    // The row height of the last layout, for the edit above the centre row.
    int m_itemHeight = 0;
    // Set once the initialisation has laid the list out: an activation
    // before that (the popup's first focus change activates it) lays
    // nothing out, the initialisation does it at its end.
    bool m_listReady = false;
    bool m_layingOut = false;
};
