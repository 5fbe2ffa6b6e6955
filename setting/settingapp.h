// The setting program's application object: one document template (the
// document, the frame and the settings view) and the about box.
#pragma once

#include "platform/mfc/afxwin.h"

namespace setting {

class CSettingApp : public CWinApp {
    DECLARE_DYNAMIC(CSettingApp)
public:
    // The profile key and recent-file list, the template, the command line's
    // shell command (the document, the frame and the view), then the main
    // window shown; FALSE when the shell command fails, and FALSE with one
    // line on stderr when the language table is missing or holds none of
    // the program's texts (the exit status is then 2).
    BOOL InitInstance() override;
    // Ends what the loop left: the frame (the views are gone with the
    // program's end) and the document. 2 after a start without texts.
    int ExitInstance() override;
    // ID_APP_ABOUT opens the about box.
    BOOL OnCmdMsg(UINT id, int code) override;

    void OnAppAbout();

private:
    bool m_noTexts = false;
};

// The about box: template 100, centred on its owner.
class CAboutDlg : public CDialog {
    DECLARE_DYNAMIC(CAboutDlg)
public:
    explicit CAboutDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};

} // namespace setting
