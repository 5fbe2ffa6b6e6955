// uidemo: the application framework at work. A frame with a document and two
// form views from code-defined templates, switched by their buttons the way
// the main frame switches views (each made once, then hidden and shown), and
// a clock text that a one-second timer updates.
//
//   uidemo [platform options] [--screenshots DIR]
//
// With --screenshots the demo runs a fixed script under the virtual clock,
// pressing only the buttons: start, switch to the second view and back,
// advance three seconds; it saves the screen as PNG after each stage, prints
// the files' names and exits 0.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/input.h"

namespace {

constexpr UINT kFrameId = 128;
constexpr UINT kFirstViewTemplate = 200;
constexpr UINT kSecondViewTemplate = 201;
constexpr int kSwitchButton = 1001;
constexpr int kClockText = 1002;
constexpr UINT_PTR kClockTimer = 1;

std::string narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

platform::mfc::DialogTemplate viewTemplate(const char16_t* title, const char16_t* button, bool clock)
{
    platform::mfc::DialogTemplate t;
    t.style = WS_CHILD | DS_SETFONT;
    t.cx = 160;
    t.cy = 200;
    t.fontFace = u"Tahoma";
    t.pointSize = 8;
    t.items.push_back({ u"STATIC", title, 1000, WS_VISIBLE | SS_CENTER, 0, 10, 10, 140, 12 });
    t.items.push_back(
        { u"BUTTON", button, kSwitchButton, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 40, 40, 80, 16 });
    if (clock)
        t.items.push_back({ u"STATIC", u"--:--:--", kClockText, WS_VISIBLE | SS_CENTER, 0, 10, 80, 140, 12 });
    return t;
}

class CDemoDoc : public CDocument {
    DECLARE_DYNCREATE(CDemoDoc)
};
IMPLEMENT_DYNCREATE(CDemoDoc, CDocument)

class CDemoFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CDemoFrame)
public:
    // Makes the view of that class once; afterwards hides the current view
    // and shows that one in the pane.
    void SwitchTo(const CRuntimeClass* viewClass)
    {
        CView* old = GetActiveView();
        if (old && old->GetRuntimeClass() == viewClass)
            return;
        CView*& view = m_views[viewClass];
        if (!view) {
            CCreateContext context;
            context.m_pNewViewClass = viewClass;
            context.m_pCurrentDoc = GetActiveDocument();
            if (old)
                old->SetDlgCtrlID(0);
            view = static_cast<CView*>(CreateView(&context, AFX_IDW_PANE_FIRST));
            if (!view) {
                if (old)
                    old->SetDlgCtrlID(static_cast<int>(AFX_IDW_PANE_FIRST));
                return;
            }
            view->OnInitialUpdate();
        } else if (old) {
            old->SetDlgCtrlID(0);
            view->SetDlgCtrlID(static_cast<int>(AFX_IDW_PANE_FIRST));
        }
        if (old) {
            m_views[old->GetRuntimeClass()] = old;
            old->ShowWindow(SW_HIDE);
        }
        view->ShowWindow(SW_SHOW);
        SetActiveView(view);
        RecalcLayout();
    }

private:
    std::map<const CRuntimeClass*, CView*> m_views;
};
IMPLEMENT_DYNCREATE(CDemoFrame, CFrameWnd)

class CSecondView;

class CFirstView : public CFormView {
    DECLARE_DYNCREATE(CFirstView)
public:
    CFirstView()
        : CFormView(kFirstViewTemplate)
    {
    }
    void OnInitialUpdate() override
    {
        CFormView::OnInitialUpdate();
        ShowTime();
        SetTimer(kClockTimer, 1000);
    }

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kSwitchButton, m_switch);
        DDX_Control(dx, kClockText, m_clock);
    }
    void OnTimer(UINT_PTR id) override
    {
        if (id == kClockTimer)
            ShowTime();
        else
            CFormView::OnTimer(id);
    }
    BOOL OnCmdMsg(UINT id, int code) override;

private:
    void ShowTime()
    {
        const CTime now = CTime::GetCurrentTime();
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.GetHour(), now.GetMinute(), now.GetSecond());
        const std::string s(text);
        m_clock.SetWindowText(std::u16string(s.begin(), s.end()));
    }
    CButton m_switch;
    CStatic m_clock;
};
IMPLEMENT_DYNCREATE(CFirstView, CFormView)

class CSecondView : public CFormView {
    DECLARE_DYNCREATE(CSecondView)
public:
    CSecondView()
        : CFormView(kSecondViewTemplate)
    {
    }

protected:
    BOOL OnCmdMsg(UINT id, int code) override
    {
        if (id == static_cast<UINT>(kSwitchButton) && code == BN_CLICKED) {
            static_cast<CDemoFrame*>(GetParentFrame())->SwitchTo(RUNTIME_CLASS(CFirstView));
            return TRUE;
        }
        return CFormView::OnCmdMsg(id, code);
    }
};
IMPLEMENT_DYNCREATE(CSecondView, CFormView)

BOOL CFirstView::OnCmdMsg(UINT id, int code)
{
    if (id == static_cast<UINT>(kSwitchButton) && code == BN_CLICKED) {
        static_cast<CDemoFrame*>(GetParentFrame())->SwitchTo(RUNTIME_CLASS(CSecondView));
        return TRUE;
    }
    return CFormView::OnCmdMsg(id, code);
}

class CUiDemoApp : public CWinApp {
public:
    CUiDemoApp()
        : CWinApp(u"uidemo")
    {
    }

    BOOL InitApplication() override
    {
        platform::setDefaultProgramPath(u"\\Windows\\uidemo.exe");
        return TRUE;
    }

    BOOL InitInstance() override
    {
        if (!ParseArguments())
            return FALSE;
        platform::modules::registerProgramStrings({ { kFrameId, u"uidemo\nDemo" } });
        platform::mfc::registerDialog(kFirstViewTemplate, viewTemplate(u"First view", u"Next view", true));
        platform::mfc::registerDialog(kSecondViewTemplate, viewTemplate(u"Second view", u"Back", false));
        if (!m_shotFolder.empty()) {
            platform::clock().installVirtualClock();
            platform::ui::setIdleHook([this] { return NextStep(); });
        }
        AddDocTemplate(new CSingleDocTemplate(
            kFrameId, RUNTIME_CLASS(CDemoDoc), RUNTIME_CLASS(CDemoFrame), RUNTIME_CLASS(CFirstView)));
        CCommandLineInfo info;
        ParseCommandLine(info);
        if (!ProcessShellCommand(info)) {
            std::fprintf(stderr, "uidemo: the frame could not be made\n");
            m_status = 2;
            return FALSE;
        }
        return TRUE;
    }

    int ExitInstance() override
    {
        platform::ui::setIdleHook(nullptr);
        return m_status;
    }

private:
    bool ParseArguments()
    {
        std::vector<std::u16string> words;
        std::u16string_view rest = m_lpCmdLine;
        while (!rest.empty()) {
            const std::size_t space = rest.find(u' ');
            if (space != 0)
                words.emplace_back(rest.substr(0, space));
            if (space == std::u16string_view::npos)
                break;
            rest.remove_prefix(space + 1);
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == u"--help") {
                std::printf("usage: uidemo [--root DIR] [--screen WxH] [--backend headless|sdl] "
                            "[--screenshots DIR]\nRuns the framework demo; with --screenshots a fixed script "
                            "under the virtual clock that saves three PNGs.\n");
                return false;
            }
            if (words[i] == u"--screenshots" && i + 1 < words.size()) {
                m_shotFolder = narrow(words[++i]);
                continue;
            }
            std::fprintf(stderr,
                "usage: uidemo [--root DIR] [--screen WxH] [--backend headless|sdl] "
                "[--screenshots DIR]\n");
            m_status = 2;
            return false;
        }
        return true;
    }

    // Taps the middle of the shown view's button.
    void TapSwitch()
    {
        auto* frame = static_cast<CFrameWnd*>(m_pMainWnd);
        CView* view = frame ? frame->GetActiveView() : nullptr;
        CWnd* button = view ? view->GetDlgItem(kSwitchButton) : nullptr;
        if (!button) {
            Fail("no button to press");
            return;
        }
        CRect r;
        button->GetWindowRect(&r);
        const POINT middle = r.CenterPoint();
        platform::ui::injectStylusDown(middle);
        platform::ui::injectStylusUp(middle);
    }

    void Shot(const char* name)
    {
        const std::string path = m_shotFolder + "/" + name;
        if (!platform::ui::saveScreenPng(path)) {
            Fail("cannot write " + path);
            return;
        }
        std::printf("%s\n", path.c_str());
    }

    void Fail(const std::string& what)
    {
        std::fprintf(stderr, "uidemo: %s\n", what.c_str());
        m_status = 1;
        PostQuitMessage(1);
    }

    // The script: one stage each time the loop has nothing left to do.
    bool NextStep()
    {
        switch (m_step++) {
        case 0:
            Shot("view1.png");
            return true;
        case 1:
            TapSwitch();
            return true;
        case 2:
            Shot("view2.png");
            return true;
        case 3:
            TapSwitch();
            return true;
        case 4:
        case 5:
        case 6:
            platform::clock().advance(1000);
            return true;
        case 7:
            Shot("clock.png");
            return true;
        case 8:
            if (m_pMainWnd)
                m_pMainWnd->PostMessage(WM_CLOSE);
            return true;
        default:
            return false;
        }
    }

    std::string m_shotFolder;
    int m_step = 0;
    int m_status = 0;
};

CUiDemoApp theApp;

} // namespace
