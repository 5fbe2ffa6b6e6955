// The menu of the point-of-interest search: near the current position, in
// the whole map, or in a chosen city. "nearest" is enabled only while the
// receiver has a fix; the view follows the GPS manager's position signal
// while it is shown.
//
// Layout "PoiMainViewlt.ini": label "poi", buttons "nearest", "national"
// and "other".
//
// The position signal is fired on the position thread. There onGpsState
// only posts the status to the view (WM_POI_GPS_STATE), which enables the
// button on the user-interface thread; it never waits for that thread,
// which may itself be waiting for the signal in onDeactivate. Called on the
// user-interface thread it sets the button at once.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"
#include "views/baseview.h"

#include <atomic>

class IGPSManager;
struct GpsPositionInfo;

class CPOIMainView : public CBaseView {
    DECLARE_DYNCREATE(CPOIMainView)
public:
    CPOIMainView();
    // Lets go of the position signal first.
    ~CPOIMainView() override;

    void OnInitialUpdate() override;
    // The GPS manager's last position info decides "nearest".
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    void onActivate() override;
    void onDeactivate() override;
    void activate(bool active) override;

    // "nearest" enabled exactly for status 2 (fix). Any thread.
    void onGpsState(const GpsPositionInfo& info);

    void OnNearest();
    void OnNational();
    void OnOther();

    const CLayoutLabel& label() const { return m_label; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    void setNearest(std::int32_t status);
    void disconnectGps();

    CLayoutLabel m_label { u"poi" };
    CLinkedButton m_nearest { u"nearest" };
    CLinkedButton m_national { u"national" };
    CLinkedButton m_other { u"other" };
    // The GPS manager connected to while shown.
    zeb::IntfPtr<IGPSManager> m_gpsManager;
    // Where the position thread posts; null once the window is gone.
    std::atomic<HWND> m_window { HWND() };
    const DWORD m_uiThread;
};
