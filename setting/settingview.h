// The setting program's one screen: a close button, the battery line with
// its gauge, and a tab control with four pages (backlight level, touch
// calibration, suspend time-outs, battery). The view makes the pages'
// controls itself, places them from the tab control's size when it is first
// activated, shows those of the selected page only, and turns what the user
// does into the device operations (devicecontrol.h, foundation/backlight.h).
//
// Its texts come from the document's language table; the page that was
// selected when the close button ended the program is the first one of the
// next start ("setting.ini" [Application] "LastTab"). User-interface thread
// only.
#pragma once

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxwin.h"
#include "setting/batterystatewnd.h"

#include <map>
#include <memory>
#include <string>

namespace setting {

class CSettingDoc;

class CSettingView : public CFormView {
    DECLARE_DYNCREATE(CSettingView)
public:
    CSettingView();
    ~CSettingView() override;

    CSettingDoc* GetDocument() const;
    void OnInitialUpdate() override;

    // Sends the view the tab control's TCN_SELCHANGE, as a click on a tab
    // would: the selected page's controls show, the others hide.
    void announceSelection();
    // Places every page control, the gauge and the battery line from the tab
    // control's window rectangle, hidden, above their siblings; then
    // announces the selection.
    void layoutPages();

    CBatteryStateWnd& batteryWindow() { return m_battery; }
    CTabCtrl& tabs() { return m_tabs; }
    // A page's control by its id; null when there is none.
    CWnd* pageControl(int page, int id) const;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    void onSelectionChange();
    void onGauge(int gaugeClass);
    void writeLevelLabel(int level);
    void writeTimeoutLine(int lineId, int minutes);
    // A text of the language table, at most `max` characters; empty without
    // a table.
    std::u16string text(UINT id, int max = 255) const;

    CBatteryStateWnd m_battery; // control 1008
    CTabCtrl m_tabs; // control 1000
    // Page number (0 to 3) to the page's controls by id; the view made them
    // and deletes them.
    std::map<int, std::map<int, CWnd*>> m_pages;
};

} // namespace setting
