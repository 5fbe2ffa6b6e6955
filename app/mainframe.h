// The main program's only frame window, made by the document template. It
// owns the screens and the hardware-key table ("HardwareKeys" of
// "prefs.ini"), covers the screen when it comes to the front, and carries
// the cancel signal that closes every open popup. WM_CLOSE and 0x3FF only
// let the navigation core clean its cache; 0x403 closes the document and so
// ends the program. User-interface thread only.
#pragma once

#include "app/prefs/devicesections.h"
#include "controls/controlshost.h"
#include "platform/mfc/afxwin.h"

#include <map>
#include <vector>

// Private messages of the frame.
inline constexpr UINT WM_TREKKO_CLEANCACHE = 0x3FF;
inline constexpr UINT WM_TREKKO_QUIT = 0x403;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Brings the frame and the main window to the front, the main window
    // over the whole screen; 1, or 0 without a main window.
    virtual int bringToFront();

    const HardwareKeysSection& hardwareKeys() const { return m_hardwareKeys; }

protected:
    void OnClose() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void cleanCache();

    IControlsHost::CancelSignal m_cancelSignal;
    std::vector<const CRuntimeClass*> m_history;
    std::map<const CRuntimeClass*, CView*> m_views;
    HardwareKeysSection m_hardwareKeys;
};
