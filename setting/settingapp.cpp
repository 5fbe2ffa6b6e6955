#include "setting/settingapp.h"

#include "foundation/backlighttakeover.h"
#include "platform/mfc/commctrl.h"
#include "platform/text/codepage.h"
#include "setting/mainframe.h"
#include "setting/settingdoc.h"
#include "setting/settingresource.h"
#include "setting/settingview.h"

#include <cstdio>

namespace setting {

IMPLEMENT_DYNAMIC(CSettingApp, CWinApp)
IMPLEMENT_DYNAMIC(CAboutDlg, CDialog)

BOOL CSettingApp::InitInstance()
{
    SetRegistryKey(u"Local AppWizard-Generated Applications");
    LoadStdProfileSettings(4);
    // Backlight time-outs that a navigation program which did not end as it
    // should left switched off go back to the user's values.
    giveBackLeftOverBacklight();

    registerSettingResources();
    InitCommonControls();
    AddDocTemplate(new CSingleDocTemplate(
        IDR_MAINFRAME, RUNTIME_CLASS(CSettingDoc), RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CSettingView)));

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    if (!ProcessShellCommand(commandLine))
        return FALSE;

    // Without its texts every tab and line would be blank: the program says
    // which table it lacks and ends instead of showing an empty screen.
    auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    const auto* doc = frame ? dynamic_cast<CSettingDoc*>(frame->GetActiveDocument()) : nullptr;
    if (doc && !doc->hasTexts()) {
        std::fprintf(stderr, "setting: the string table %s is missing or holds none of the program's texts\n",
            platform::toUtf8(doc->m_languageTable).c_str());
        m_noTexts = true;
        return FALSE;
    }

    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}

int CSettingApp::ExitInstance()
{
    // The frame's end posts one more WM_QUIT, after the loop's: it is taken
    // here, so that a later loop of this thread does not end at once.
    const bool hadFrame = m_pMainWnd && IsWindow(m_pMainWnd->m_hWnd);
    CloseAllDocuments(FALSE);
    if (m_pMainWnd && IsWindow(m_pMainWnd->m_hWnd))
        m_pMainWnd->DestroyWindow();
    m_pMainWnd = nullptr;
    if (hadFrame) {
        MSG msg;
        while (PeekMessageW(&msg, HWND(), WM_QUIT, WM_QUIT, PM_REMOVE))
            if (msg.message == WM_QUIT)
                break;
    }
    const int status = CWinApp::ExitInstance();
    return m_noTexts ? 2 : status;
}

BOOL CSettingApp::OnCmdMsg(UINT id, int code)
{
    if (code == 0 && id == ID_APP_ABOUT) {
        OnAppAbout();
        return TRUE;
    }
    return CWinApp::OnCmdMsg(id, code);
}

void CSettingApp::OnAppAbout()
{
    CAboutDlg about(m_pMainWnd);
    static_cast<void>(about.DoModal());
}

CAboutDlg::CAboutDlg(CWnd* parent)
    : CDialog(IDD_ABOUTBOX, parent)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}

} // namespace setting
