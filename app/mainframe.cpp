#include "app/mainframe.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "navlib/inavlibcore.h"
#include "platform/ui/winuser.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

CMainFrame::CMainFrame()
{
    m_hardwareKeys.attach(getConfigFolder() + u"prefs.ini");
    m_hardwareKeys.load();
}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) { return CFrameWnd::PreCreateWindow(cs); }

int CMainFrame::bringToFront()
{
    SetForegroundWindow();
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return 0;
    main->SetForegroundWindow();
    // The whole screen, in portrait as in landscape.
    main->MoveWindow(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    return 1;
}

void CMainFrame::cleanCache()
{
    if (auto* doc = dynamic_cast<CTrekkoDoc*>(GetActiveDocument()); doc && doc->navLib())
        doc->navLib()->clearCache();
}

// Closing the window only frees cached map data; the program goes on.
void CMainFrame::OnClose() { cleanCache(); }

bool CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_TREKKO_CLEANCACHE:
        cleanCache();
        result = 0;
        return true;
    case WM_TREKKO_QUIT:
        CFrameWnd::OnClose();
        result = 0;
        return true;
    default:
        return CFrameWnd::OnMessage(message, wParam, lParam, result);
    }
}
