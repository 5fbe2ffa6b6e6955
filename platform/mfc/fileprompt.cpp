/*
 * Builds a small modal dialog in code and turns its outcome into an OpenFileAnswer. The
 * constructor settles the starting path and the template, OnInitDialog copies the path into the
 * edit, and OnOK copies it back once it passes the existence check. runOpenFilePrompt reads the
 * path only after DoModal has returned IDOK, so a cancelled prompt gives an untouched default
 * answer.
 */
#include "platform/mfc/fileprompt.h"

#include "platform/kernel/diagnostics.h"
#include "platform/mfc/afxwin.h"

namespace platform::mfc {
namespace {

class COpenFilePrompt : public CDialog {
public:
    COpenFilePrompt(const OpenFileCall& call)
        : m_path(call.initialFolder.empty() ? u"\\" : call.initialFolder)
    {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
        t.cx = 140;
        t.cy = 62;
        t.fontFace = u"Tahoma";
        t.pointSize = 8;
        t.title = call.title.empty() ? u"Open" : call.title;
        const DWORD child = WS_CHILD | WS_VISIBLE;
        t.items = {
            { u"STATIC", t.title, 0, child, 0, 5, 5, 130, 10 },
            { u"EDIT", u"", WORD(kOpenFilePathEdit), child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 5,
                20, 130, 12 },
            { u"BUTTON", u"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 15, 40, 50, 14 },
            { u"BUTTON", u"Cancel", IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 75, 40, 50, 14 },
        };
        // The bytes live in a member so that the template pointer handed on below stays valid
        // until DoModal has built the window.
        m_template = t.toBytes();
        InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), nullptr);
    }

    const std::u16string& path() const { return m_path; }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemTextW(kOpenFilePathEdit, m_path.c_str());
        return TRUE;
    }
    void OnOK() override
    {
        const std::u16string path = GetDlgItemTextW(kOpenFilePathEdit);
        // Returning without CDialog::OnOK keeps the dialog open with the typed text, and m_path
        // still holds the last accepted value.
        if (!openFilePathExists(path)) {
            MessageBeep(MB_ICONEXCLAMATION);
            return;
        }
        m_path = path;
        CDialog::OnOK();
    }

private:
    std::vector<BYTE> m_template;
    std::u16string m_path;
};

} // namespace

OpenFileAnswer runOpenFilePrompt(const OpenFileCall& call)
{
    COpenFilePrompt prompt(call);
    OpenFileAnswer answer;
    if (prompt.DoModal() == IDOK) {
        answer.ok = true;
        answer.path = prompt.path();
    }
    return answer;
}

} // namespace platform::mfc
