// The notice that the map data may be out of date, shown before the
// destination screen while the general settings ask for it: a word-wrapped
// notice, an agreement line and two buttons, laid out by "oldmapdlglt.ini".
// OK (and Return on it) answers IDYES, the "do not remind me again" button
// IDNO, Back and the frame's cancel signal IDCANCEL; the caller stops the
// notice only on IDNO.
//
// Created on the caller's stack and run with DoModal. User-interface thread
// only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"

class COldMapDlg : public CPopupDialog {
    DECLARE_DYNAMIC(COldMapDlg)
public:
    explicit COldMapDlg(CWnd* parent);

    const CLayoutLabel& noticeText() const { return m_noticeText; }
    const CLayoutLabel& agreementText() const { return m_agreementText; }
    CLinkedButton& okButton() { return m_okButton; }
    CLinkedButton& noButton() { return m_noButton; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void paintContent(CDC* dc) override;
    void OnPaint() override;
    BOOL OnCmdMsg(UINT id, int code) override;

private:
    void createButton(CLinkedButton& button, UINT id, UINT stringId);

    CLayoutLabel m_noticeText;
    CLayoutLabel m_agreementText;
    CLinkedButton m_okButton;
    CLinkedButton m_noButton;
};
