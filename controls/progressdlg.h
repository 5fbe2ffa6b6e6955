// The progress popups of a route calculation. The calculation runs on the
// user-interface thread and reports through IProgressCallback, which these
// popups implement; every call into it dispatches the thread's pending
// messages, so the popup repaints and its Cancel button works although no
// message loop runs meanwhile.
//
//   CProgressDlg        one route: title, route text, one bar, Cancel
//   CMultiProgressDlg   a route through several destinations, leg by leg:
//                       adds the leg's destination, a leg counter and a
//                       total bar
//   CSimpleProgressDlg  a caption chosen by the caller and no Cancel
//
// The caller constructs the popup, creates it modeless from template 148,
// shows and updates it, hands its callback to the calculation, then hides
// and destroys it. A popup serves one calculation: once cancelled it stays
// cancelled. User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"
#include "navlib/iprogresscallback.h"

#include <string>

class CProgressDlg : public CPopupDialog, public IProgressCallback {
public:
    CProgressDlg();
    CProgressDlg(CWnd* parent, UINT templateId);
    ~CProgressDlg() override;

    // True while the window of any progress popup exists: the program does
    // not start a second calculation, quit or take a command line meanwhile.
    static bool calculationRunning();
    // Forgets every popup counted; for tests (the window system's reset
    // does it too).
    static void resetCalculationRunning();

    // Removes, translates and dispatches every pending message of the
    // thread.
    static void pumpMessages();

    bool checkCancel() override;
    void setPartCount(std::int32_t count) override;
    void setCurrentPart(std::int32_t part) override;
    void setTotalProgress(std::int32_t percent) override;
    void setPartProgress(std::int32_t percent) override;
    void setRouteText(const char16_t* from, const char16_t* to) override;

    // Sets the cancel flag, pumps and hides the popup.
    void frameCancel() override;
    // Hands the Cancel button the background under it.
    void paintContent(CDC* dc) override;

    // After the popup base's operations: what the derived popups add.
    virtual void paintExtra(CDC* dc);
    virtual int initExtra();

    bool cancelled() const { return m_cancelled; }
    const CLayoutLabel& titleLabel() const { return m_title; }
    const CLayoutLabel& routeLabel() const { return m_route; }
    const CProgressBarLabel& currentBar() const { return m_current; }
    CLinkedButton& cancelButton() { return m_cancel; }

protected:
    BOOL OnInitDialog() override;
    // The Cancel button (id 1): sets the cancel flag and pumps; the popup
    // stays until its caller destroys it.
    BOOL OnCmdMsg(UINT id, int code) override;
    void OnPaint() override;
    void OnDestroy() override;

    void invalidateLabel(const CLayoutLabel& label);
    // The frame and bar colours of a progress bar.
    static void styleBar(CProgressBarLabel& bar);

    CLayoutLabel m_title { u"title" };
    CLayoutLabel m_route { u"route_from" };
    CProgressBarLabel m_current { u"curr_progress" };
    CLinkedButton m_cancel { u"cancel" };
    bool m_cancelled = false;

private:
    bool m_counted = false;
};

class CMultiProgressDlg : public CProgressDlg {
public:
    CMultiProgressDlg(CWnd* parent, UINT templateId);

    void setCurrentPart(std::int32_t part) override;
    void setTotalProgress(std::int32_t percent) override;
    void setRouteText(const char16_t* from, const char16_t* to) override;

    void paintExtra(CDC* dc) override;
    int initExtra() override;

    const CLayoutLabel& destinationLabel() const { return m_routeTo; }
    const CLayoutLabel& legLabel() const { return m_legTitle; }
    const CProgressBarLabel& totalBar() const { return m_total; }

private:
    CLayoutLabel m_titleTo { u"title_to" };
    CLayoutLabel m_routeTo { u"route_to" };
    CLayoutLabel m_legTitle { u"curr_title" };
    CLayoutLabel m_totalTitle { u"total_title" };
    CProgressBarLabel m_total { u"total_progress" };
    std::u16string m_legFormat;
};

class CSimpleProgressDlg : public CProgressDlg {
public:
    // The caption is string `captionId` of the language library.
    CSimpleProgressDlg(UINT captionId, CWnd* parent, UINT templateId);

    int initExtra() override;

    const std::u16string& caption() const { return m_caption; }

private:
    std::u16string m_caption;
};
