// uidemo: the platform at work. A frame with a document and two form views
// from code-defined templates, switched by their buttons the way the main
// frame switches views (each made once, then hidden and shown); a clock text
// that a one-second timer updates; a button that plays the system sound
// "Asterisk"; and a modal dialog with a tab control, an edit, a trackbar, an
// up-down with its text and a progress bar. The hardware keys are used as
// the programs use them: while active, the frame takes the Back key as a hot
// key that returns to the first view, and the dialog takes it to cancel.
//
//   uidemo [platform options] [--screenshots DIR]
//
// With --screenshots the demo runs a fixed script under the virtual clock:
// start, switch to the second view and back (with the Back key), open the
// dialog, type, move the trackbar, step the up-down, advance three seconds,
// OK. It saves the screen as PNG at each stage, prints the files' names and
// exits 0. Without it the demo is interactive (--backend sdl).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/device/sound.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/input.h"

namespace {

constexpr UINT kFrameId = 128;
constexpr UINT kFirstViewTemplate = 200;
constexpr UINT kSecondViewTemplate = 201;
constexpr int kSwitchButton = 1001;
constexpr int kClockText = 1002;
constexpr int kSoundButton = 1003;
constexpr int kDialogButton = 1004;
constexpr UINT_PTR kClockTimer = 1;

constexpr UINT kDialogTemplate = 300;
constexpr int kTabs = 2001;
constexpr int kNameEdit = 2002;
constexpr int kLevelSlider = 2003;
constexpr int kCountText = 2004;
constexpr int kCountSpin = 2005;
constexpr int kProgress = 2006;
constexpr UINT_PTR kProgressTimer = 2;

// The device's Back key, and the hot-key ids that the frame and the dialog
// register it under while they are active.
constexpr UINT kBackKey = 195;
constexpr int kFrameBackHotKey = 1;
constexpr int kDialogBackHotKey = 2;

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
    if (clock) {
        t.items.push_back({ u"STATIC", u"--:--:--", kClockText, WS_VISIBLE | SS_CENTER, 0, 10, 80, 140, 12 });
        t.items.push_back({ u"BUTTON", u"Sound", kSoundButton, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 40,
            110, 80, 16 });
        t.items.push_back({ u"BUTTON", u"Dialog", kDialogButton, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
            40, 135, 80, 16 });
    }
    return t;
}

platform::mfc::DialogTemplate dialogTemplate()
{
    platform::mfc::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    t.cx = 140;
    t.cy = 122;
    t.fontFace = u"Tahoma";
    t.pointSize = 8;
    t.title = u"Demo dialog";
    const DWORD child = WS_VISIBLE | WS_CHILD;
    t.items = {
        { WC_TABCONTROLW, u"", kTabs, child | WS_TABSTOP, 0, 5, 4, 130, 14 },
        { u"STATIC", u"Name", 0, child, 0, 5, 24, 33, 10 },
        { u"EDIT", u"", kNameEdit, child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 40, 22, 95, 12 },
        { u"STATIC", u"Level", 0, child, 0, 5, 43, 33, 10 },
        { TRACKBAR_CLASSW, u"", kLevelSlider, child | WS_TABSTOP | TBS_AUTOTICKS, 0, 40, 40, 95, 16 },
        { u"STATIC", u"Count", 0, child, 0, 5, 63, 33, 10 },
        { u"STATIC", u"0", kCountText, child, 0, 40, 63, 25, 10 },
        { UPDOWN_CLASSW, u"", kCountSpin, child | UDS_ARROWKEYS | UDS_ALIGNRIGHT, 0, 66, 60, 12, 14 },
        { u"STATIC", u"Progress", 0, child, 0, 5, 82, 33, 10 },
        { PROGRESS_CLASSW, u"", kProgress, child | WS_BORDER, 0, 40, 82, 95, 10 },
        { u"BUTTON", u"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 15, 102, 50, 14 },
        { u"BUTTON", u"Cancel", IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 75, 102, 50, 14 },
    };
    return t;
}

// The dialog: the trackbar sets the progress bar, which a timer also steps;
// the up-down counts in its text. The Back key cancels it while it is active.
class CDemoDialog : public CDialog {
public:
    explicit CDemoDialog(CWnd* parent)
        : CDialog(kDialogTemplate, parent)
    {
    }

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kTabs, m_tabs);
        DDX_Control(dx, kNameEdit, m_name);
        DDX_Control(dx, kLevelSlider, m_level);
        DDX_Control(dx, kCountSpin, m_count);
        DDX_Control(dx, kProgress, m_progress);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_tabs.InsertItem(0, u"General");
        m_tabs.InsertItem(1, u"Sound");
        m_level.SetRange(0, 10);
        m_count.SetRange(0, 9);
        m_count.SetPos(0);
        m_progress.SetStep(5);
        SetTimer(kProgressTimer, 1000);
        return TRUE;
    }
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override
    {
        CDialog::OnActivate(state, other, minimized);
        if (state == WA_INACTIVE)
            UnregisterHotKey(m_hWnd, kDialogBackHotKey);
        else
            RegisterHotKey(m_hWnd, kDialogBackHotKey, 0, kBackKey);
    }
    void OnHotKey(UINT id, UINT modifiers, UINT vk) override
    {
        if (id == UINT(kDialogBackHotKey))
            OnCancel();
        else
            CDialog::OnHotKey(id, modifiers, vk);
    }
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override
    {
        if (scrollBar && scrollBar->GetSafeHwnd() == m_level.GetSafeHwnd())
            m_progress.SetPos(m_level.GetPos() * 10);
        else
            CDialog::OnHScroll(code, pos, scrollBar);
    }
    void OnVScroll(UINT code, UINT pos, CWnd* scrollBar) override
    {
        if (scrollBar && scrollBar->GetSafeHwnd() == m_count.GetSafeHwnd()) {
            const std::u16string text(1, char16_t(u'0' + LOWORD(m_count.GetPos()) % 10));
            SetDlgItemTextW(kCountText, text.c_str());
        } else {
            CDialog::OnVScroll(code, pos, scrollBar);
        }
    }
    void OnTimer(UINT_PTR id) override
    {
        if (id == kProgressTimer)
            m_progress.StepIt();
        else
            CDialog::OnTimer(id);
    }
    void OnOK() override
    {
        UnregisterHotKey(m_hWnd, kDialogBackHotKey);
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        UnregisterHotKey(m_hWnd, kDialogBackHotKey);
        CDialog::OnCancel();
    }

private:
    CTabCtrl m_tabs;
    CEdit m_name;
    CSliderCtrl m_level;
    CSpinButtonCtrl m_count;
    CProgressCtrl m_progress;
};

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

protected:
    // The Back key returns to the first view while the frame is active.
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override
    {
        CFrameWnd::OnActivate(state, other, minimized);
        if (state == WA_INACTIVE)
            UnregisterHotKey(m_hWnd, kFrameBackHotKey);
        else
            RegisterHotKey(m_hWnd, kFrameBackHotKey, 0, kBackKey);
    }
    void OnHotKey(UINT id, UINT modifiers, UINT vk) override;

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
    if (code != BN_CLICKED)
        return CFormView::OnCmdMsg(id, code);
    switch (id) {
    case kSwitchButton:
        static_cast<CDemoFrame*>(GetParentFrame())->SwitchTo(RUNTIME_CLASS(CSecondView));
        return TRUE;
    case kSoundButton:
        PlaySoundW(u"Asterisk", nullptr, 0);
        return TRUE;
    case kDialogButton: {
        CDemoDialog dialog(GetParentFrame());
        dialog.DoModal();
        return TRUE;
    }
    default:
        return CFormView::OnCmdMsg(id, code);
    }
}

void CDemoFrame::OnHotKey(UINT id, UINT modifiers, UINT vk)
{
    if (id == UINT(kFrameBackHotKey))
        SwitchTo(RUNTIME_CLASS(CFirstView));
    else
        CFrameWnd::OnHotKey(id, modifiers, vk);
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
        platform::mfc::registerDialog(kDialogTemplate, dialogTemplate());
        INITCOMMONCONTROLSEX controls { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        InitCommonControlsEx(&controls);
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
                            "under the virtual clock that saves five PNGs.\n");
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

    // A control of the shown view, or of the modal dialog.
    CWnd* ViewItem(int id)
    {
        auto* frame = static_cast<CFrameWnd*>(m_pMainWnd);
        CView* view = frame ? frame->GetActiveView() : nullptr;
        return view ? view->GetDlgItem(id) : nullptr;
    }
    static CWnd* DialogItem(int id)
    {
        const std::vector<CWnd*> modal = platform::mfc::modalStack();
        return modal.empty() ? nullptr : modal.back()->GetDlgItem(id);
    }

    // Taps a window at a fraction of its width and height.
    void Tap(CWnd* window, double fx = 0.5, double fy = 0.5)
    {
        if (!window) {
            Fail("no control to tap");
            return;
        }
        CRect r;
        window->GetWindowRect(&r);
        const POINT p { r.left + LONG(fx * (r.Width() - 1)), r.top + LONG(fy * (r.Height() - 1)) };
        platform::ui::injectStylusDown(p);
        platform::ui::injectStylusUp(p);
    }

    static void Press(UINT key)
    {
        platform::ui::injectKeyDown(key);
        platform::ui::injectKeyUp(key);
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

    // The script: one stage each time the loop has nothing left to do. The
    // dialog's stages run inside its modal loop.
    bool NextStep()
    {
        switch (m_step++) {
        case 0:
            Shot("view1.png");
            return true;
        case 1:
            Tap(ViewItem(kSoundButton));
            return true;
        case 2:
            Tap(ViewItem(kSwitchButton));
            return true;
        case 3:
            Shot("view2.png");
            return true;
        case 4:
            Press(kBackKey); // the frame's hot key: back to the first view
            return true;
        case 5:
            Tap(ViewItem(kDialogButton));
            return true;
        case 6:
            Shot("dialog1.png");
            return true;
        case 7:
            Tap(DialogItem(kNameEdit)); // the edit takes the focus
            return true;
        case 8:
            for (char16_t c : std::u16string_view(u"Trekko"))
                platform::ui::injectCharacter(c);
            return true;
        case 9:
            Tap(DialogItem(kLevelSlider), 0.8);
            return true;
        case 10:
            Tap(DialogItem(kCountSpin), 0.5, 0.25); // the upper arrow
            return true;
        case 11:
            Shot("dialog2.png");
            return true;
        case 12:
        case 13:
        case 14:
            platform::clock().advance(1000);
            return true;
        case 15:
            Tap(DialogItem(IDOK));
            return true;
        case 16:
            Shot("clock.png");
            return true;
        case 17:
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
