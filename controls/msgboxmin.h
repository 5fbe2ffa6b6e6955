// The program's own message box: a small popup with a word-wrapped message
// and one or two skinned buttons, laid out by "msgboxminlt.ini" of the layout
// folder. Every message the driver sees goes through it.
//
// The flags choose the buttons and what they answer; the first row that
// applies wins (labels are string numbers of the language library):
//
//   flags           first button        second button
//   1 set           103 -> IDCANCEL      102 -> IDOK
//   else 4 set      49  -> IDNO          48  -> IDYES
//   else 8 set      310 -> IDNO          309 -> IDYES
//   else            none                 102 -> IDOK
//
// A command 1 without a first button (the dialog manager's Enter) is
// ignored. Back and the frame's cancel signal end any box with IDCANCEL.
// The box starts with the focus on the second button and keeps its focused
// button while another window is active.
//
// The message area of the layout file holds the text: a shorter text is
// centred vertically in it; a longer one makes the box and both buttons move
// down by the missing height. A layout file that cannot place the box so
// that it shows its whole text and its buttons (missing, damaged, too small)
// gives way to the built-in layout. A label the language library lacks
// (every label, without one) is the built-in English one, so the box can
// always be answered.
//
// Created on the caller's stack and run with DoModal, which returns the
// answer. User-interface thread only.
#pragma once

#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"

#include <string>

class CMsgBoxMin : public CPopupDialog {
    DECLARE_DYNAMIC(CMsgBoxMin)
public:
    // The caption is kept but not shown.
    CMsgBoxMin(CWnd* parent, const std::u16string& text, const std::u16string& caption, UINT flags);
    // The message is string `stringId` of the language library (empty
    // without one, or when the library lacks it); no caption.
    CMsgBoxMin(CWnd* parent, UINT stringId, UINT flags);

    const std::u16string& message() const { return m_message; }
    const std::u16string& caption() const { return m_caption; }
    UINT flags() const { return m_flags; }
    // Where the message is drawn, in client coordinates, once laid out.
    const RECT& messageArea() const { return m_messageArea; }
    CLinkedButton& firstButton() { return m_firstButton; }
    CLinkedButton& secondButton() { return m_secondButton; }

    // Places the box, the message and the buttons: from the layout file
    // when the box so placed lies on the screen and holds the text and both
    // buttons apart and whole (the text may make it grow), else from the
    // built-in layout of the screen's orientation, held to the screen, with
    // one debug line.
    void loadLayout() override;

protected:
    BOOL OnInitDialog() override;
    void paintContent(CDC* dc) override;
    void OnPaint() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;

private:
    // The box in screen pixels; the message area and the buttons in its
    // client coordinates (empty for a button the box does not have).
    struct Place {
        RECT box {};
        RECT area {};
        RECT first {};
        RECT second {};
    };

    void createButton(CLinkedButton& button, UINT id, const WCHAR* label);
    Place placeFromFile();
    Place builtInPlace(SIZE screen) const;
    RECT measureMessage(const RECT& area);
    static void fitMessage(Place& place, const RECT& measured);
    const char16_t* placeFault(Place& place, SIZE screen);
    static void clampToScreen(Place& place, SIZE screen);
    void placeContents();

    std::u16string m_message;
    std::u16string m_caption;
    UINT m_flags = 0;
    CLinkedButton m_firstButton;
    CLinkedButton m_secondButton;
    RECT m_messageArea {};
    Place m_place;
    bool m_builtIn = false;
    // The button that had the focus when the box was last deactivated.
    HWND m_keptFocus {};
};
