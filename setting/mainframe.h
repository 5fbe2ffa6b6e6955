// The setting program's frame: the main window over the whole screen that
// holds the one view. Posting 0x8AF2 to it ends the program; while the touch
// calibration screen runs, it ends the screen first and comes back after.
#pragma once

#include "platform/mfc/afxwin.h"

namespace setting {

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    // Puts the frame and the main window in front, and the main window at
    // 0, 0 with the size of the screen.
    virtual void bringToFront();
    // Destroys the window of each view of the active document, in view
    // order, then posts WM_QUIT (code 0).
    virtual void quit();

protected:
    int OnCreate(LPCREATESTRUCT cs) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

} // namespace setting
