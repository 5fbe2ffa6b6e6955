#include "setting/mainframe.h"

#include "platform/ui/calibrationscreen.h"
#include "platform/ui/runoptions.h"
#include "setting/settingresource.h"

namespace setting {

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

void CMainFrame::bringToFront()
{
    SetForegroundWindow();
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return;
    main->SetForegroundWindow();
    // The whole screen, in portrait as in landscape: a fixed 320 x 240 would
    // leave the lower part of every page out of reach on the portrait screen.
    main->MoveWindow(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
}

void CMainFrame::quit()
{
    // An unattended run's picture shows the page, not the emptied frame.
    platform::ui::takeRunScreenshot();
    if (CDocument* doc = GetActiveDocument()) {
        std::vector<HWND> views;
        POSITION pos = doc->GetFirstViewPosition();
        while (pos)
            if (CView* view = doc->GetNextView(pos))
                views.push_back(view->m_hWnd);
        for (HWND view : views)
            if (IsWindow(view))
                ::DestroyWindow(view);
    }
    PostQuitMessage(0);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) { return CFrameWnd::OnCreate(cs) == -1 ? -1 : 0; }

bool CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_SETTING_QUIT) {
        if (platform::ui::calibrationScreenRunning()) {
            // The view that runs the calibration waits for its screen: the
            // screen ends as cancelled, and the quit comes back once the
            // screen's loop has returned.
            platform::ui::cancelCalibrationScreen();
            PostMessage(WM_SETTING_QUIT);
        } else {
            quit();
        }
        result = 0;
        return true;
    }
    return CFrameWnd::OnMessage(message, wParam, lParam, result);
}

} // namespace setting
