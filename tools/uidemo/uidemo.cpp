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
// exits 0 (1 when a screenshot cannot be written, 2 when a step of the script
// cannot be carried out). Without it the demo is interactive, which only the
// sdl backend can be; headless without --screenshots is a usage error. The
// views lay their controls out in a column over the client area, so that
// every control is on the screen at every screen size.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/device/sound.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"

namespace {

const char kUsage[] = "usage: uidemo [--root DIR] [--screen WxH] [--backend headless|sdl] [--zoom N] "
                      "[--screenshots DIR]\n";

constexpr UINT kFrameId = 128;
constexpr UINT kFirstViewTemplate = 200;
constexpr UINT kSecondViewTemplate = 201;
constexpr int kTitleText = 1000;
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
    t.items.push_back({ u"STATIC", title, kTitleText, WS_VISIBLE | SS_CENTER, 0, 10, 10, 140, 12 });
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

// A form view that stacks its controls in one column over its client area,
// centred, with even gaps (no wider than two controls' mean height), so that
// the views fit a landscape screen as well as a portrait one.
class CDemoView : public CFormView {
    DECLARE_DYNAMIC(CDemoView)
public:
    CDemoView(UINT templateId, std::vector<int> column)
        : CFormView(templateId)
        , m_column(std::move(column))
    {
    }

protected:
    void OnSize(UINT type, int cx, int cy) override
    {
        CFormView::OnSize(type, cx, cy);
        if (cx <= 0 || cy <= 0)
            return;
        std::vector<std::pair<CWnd*, CRect>> items;
        int total = 0;
        for (int id : m_column)
            if (CWnd* item = GetDlgItem(id)) {
                CRect r;
                item->GetWindowRect(&r);
                items.emplace_back(item, r);
                total += r.Height();
            }
        if (items.empty())
            return;
        const int count = int(items.size());
        const int gap = std::clamp((cy - total) / (count + 1), 0, 2 * total / count);
        int y = gap;
        for (const auto& [item, r] : items) {
            item->MoveWindow(std::max(0, (cx - r.Width()) / 2), y, r.Width(), r.Height());
            y += r.Height() + gap;
        }
    }

private:
    std::vector<int> m_column;
};
IMPLEMENT_DYNAMIC(CDemoView, CFormView)

class CSecondView;

class CFirstView : public CDemoView {
    DECLARE_DYNCREATE(CFirstView)
public:
    CFirstView()
        : CDemoView(
            kFirstViewTemplate, { kTitleText, kSwitchButton, kClockText, kSoundButton, kDialogButton })
    {
    }
    void OnInitialUpdate() override
    {
        CDemoView::OnInitialUpdate();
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
            CDemoView::OnTimer(id);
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
IMPLEMENT_DYNCREATE(CFirstView, CDemoView)

class CSecondView : public CDemoView {
    DECLARE_DYNCREATE(CSecondView)
public:
    CSecondView()
        : CDemoView(kSecondViewTemplate, { kTitleText, kSwitchButton })
    {
    }

protected:
    BOOL OnCmdMsg(UINT id, int code) override
    {
        if (id == static_cast<UINT>(kSwitchButton) && code == BN_CLICKED) {
            static_cast<CDemoFrame*>(GetParentFrame())->SwitchTo(RUNTIME_CLASS(CFirstView));
            return TRUE;
        }
        return CDemoView::OnCmdMsg(id, code);
    }
};
IMPLEMENT_DYNCREATE(CSecondView, CDemoView)

BOOL CFirstView::OnCmdMsg(UINT id, int code)
{
    if (code != BN_CLICKED)
        return CDemoView::OnCmdMsg(id, code);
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
        return CDemoView::OnCmdMsg(id, code);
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
    // Takes the program's own arguments from the command line the framework
    // made (quoted by the device's rules, so a folder may hold blanks) and
    // leaves the framework nothing of them to take for a document.
    bool ParseArguments()
    {
        const std::vector<std::u16string> words = platform::mfc::splitCommandLine(m_lpCmdLine);
        m_lpCmdLine = u"";
        bool screenshots = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == u"--help") {
                std::fputs(kUsage, stdout);
                std::fputs("Runs the application framework's demo: two form views, a clock, a sound and a "
                           "modal dialog\nwith controls. With --screenshots a fixed script under the "
                           "virtual clock saves five PNGs\nin DIR and prints their names; without it the "
                           "demo is interactive (--backend sdl).\n",
                    stdout);
                return false;
            }
            if (words[i] == u"--screenshots") {
                if (i + 1 == words.size())
                    return Usage("--screenshots: the folder is missing");
                m_shotFolder = narrow(words[++i]);
                screenshots = true;
                continue;
            }
            return Usage(narrow(words[i]) + ": unknown argument");
        }
        if (screenshots && m_shotFolder.empty())
            return Usage("--screenshots: the folder is empty");
        if (!screenshots && platform::ui::backend() == platform::ui::Backend::Headless)
            return Usage("the headless backend needs --screenshots DIR (or use --backend sdl)");
        return true;
    }

    bool Usage(const std::string& why)
    {
        std::fprintf(stderr, "uidemo: %s\n", why.c_str());
        std::fputs(kUsage, stderr);
        m_status = 2;
        return false;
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

    // Taps a control at a fraction of its width and height; a control that
    // is missing or not on the screen ends the script.
    void Tap(CWnd* window, const char* name, double fx = 0.5, double fy = 0.5)
    {
        if (!window) {
            Fail(std::string("script: no ") + name + " to tap", 2);
            return;
        }
        CRect r;
        window->GetWindowRect(&r);
        const POINT p { r.left + LONG(fx * (r.Width() - 1)), r.top + LONG(fy * (r.Height() - 1)) };
        HWND hit = WindowFromPoint(p);
        while (hit && hit != window->m_hWnd)
            hit = ::GetParent(hit);
        if (!hit) {
            Fail(std::string("script: the ") + name + " cannot be reached at " + std::to_string(p.x) + ","
                    + std::to_string(p.y),
                2);
            return;
        }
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
            Fail(path + ": cannot be written", 1);
            return;
        }
        std::printf("%s\n", path.c_str());
    }

    // Ends the run with `status`: 1 when a screenshot was not written, 2 when
    // a step of the script could not be carried out.
    void Fail(const std::string& what, int status)
    {
        if (m_status != 0)
            return;
        std::fprintf(stderr, "uidemo: %s\n", what.c_str());
        m_status = status;
        PostQuitMessage(status);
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
            Tap(ViewItem(kSoundButton), "Sound button");
            return true;
        case 2:
            Tap(ViewItem(kSwitchButton), "Next view button");
            return true;
        case 3:
            Shot("view2.png");
            return true;
        case 4:
            Press(kBackKey); // the frame's hot key: back to the first view
            return true;
        case 5:
            Tap(ViewItem(kDialogButton), "Dialog button");
            return true;
        case 6:
            if (platform::mfc::modalStack().empty()) {
                Fail("script: the dialog did not open", 2);
                return true;
            }
            Shot("dialog1.png");
            return true;
        case 7:
            Tap(DialogItem(kNameEdit), "name edit"); // the edit takes the focus
            return true;
        case 8:
            for (char16_t c : std::u16string_view(u"Trekko"))
                platform::ui::injectCharacter(c);
            return true;
        case 9:
            Tap(DialogItem(kLevelSlider), "trackbar", 0.8);
            return true;
        case 10:
            Tap(DialogItem(kCountSpin), "up-down", 0.5, 0.25); // the upper arrow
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
            Tap(DialogItem(IDOK), "OK button");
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
