// The options of an unattended run, through the framework's start sequence
// (AfxRunMain) with a small application on virtual time: whenever its loop
// goes idle, the clock moves on by 250 ms.
#include "platform/files/program.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/backend.h"
#include "platform/ui/runoptions.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kIdleStepMs = 250;

struct RunRecord {
    std::uint64_t closedAtMs = 0; // virtual time of WM_CLOSE (0: none)
    std::uint64_t actionAtMs = 0; // virtual time of the host close action (0: none)
    bool shotBeforeClose = false; // the screenshot existed when the close came
    bool modalEnded = false; // the modal loop of InitInstance saw the close
};

RunRecord* g_record = nullptr;
std::string g_shot;
constexpr WORD kRunDialogId = 4730;
CDialog* g_runDialog = nullptr; // the dialog InitInstance shows, while it runs

class RecordingFrame : public CFrameWnd {
protected:
    void OnClose() override
    {
        g_record->closedAtMs = GetTickCount();
        g_record->shotBeforeClose = std::filesystem::exists(g_shot);
        CFrameWnd::OnClose();
    }
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(&r, RGB(255, 0, 0));
        return TRUE;
    }
};

enum class InitLoop {
    None,
    Own, // a GetMessage loop of its own
    Dialog, // a modal dialog (DoModal)
};

// Opens a frame; InitInstance then runs a loop until the main window gets
// its close (or, for a dialog, the program's close action ends it), as a
// start notice does before the program's loop starts.
class RunApp : public CWinApp {
public:
    explicit RunApp(bool modal, InitLoop loop = InitLoop::Own)
        : m_modal(modal)
        , m_loop(loop)
    {
    }
    BOOL InitInstance() override
    {
        auto* frame = new RecordingFrame;
        if (!frame->LoadFrame(0))
            return FALSE;
        m_pMainWnd = frame;
        if (!m_modal)
            return TRUE;
        if (m_loop == InitLoop::Dialog) {
            platform::mfc::DialogTemplate form;
            form.style = WS_POPUP | WS_VISIBLE;
            form.cx = 100;
            form.cy = 60;
            platform::mfc::registerDialog(kRunDialogId, form);
            CDialog dialog(kRunDialogId, m_pMainWnd);
            g_runDialog = &dialog;
            dialog.DoModal();
            g_runDialog = nullptr;
            g_record->modalEnded = true;
            m_pMainWnd->PostMessage(WM_CLOSE);
            return TRUE;
        }
        MSG msg;
        while (!g_record->closedAtMs && !g_record->actionAtMs && GetMessageW(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        g_record->modalEnded = true;
        if (g_record->actionAtMs) // the action only recorded; close as it would
            m_pMainWnd->PostMessage(WM_CLOSE);
        return TRUE;
    }

private:
    bool m_modal;
    InitLoop m_loop;
};

class RunOptionsTest : public ::testing::Test {
protected:
    RunOptionsTest()
    {
        platform::mfc::resetForTests();
        g_record = &m_record;
        g_shot = m_root.path() + "/shot.png";
        platform::ui::setIdleHook([this] {
            if (++m_steps > 400)
                return false;
            m_ui.clock().advance(kIdleStepMs);
            return true;
        });
    }
    ~RunOptionsTest() override
    {
        g_record = nullptr;
        platform::mfc::resetForTests();
    }

    // AfxRunMain on these arguments after "prog"; stdout and stderr kept.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = AfxRunMain(int(args.size()), argv.data());
        m_out = testing::internal::GetCapturedStdout();
        m_err = testing::internal::GetCapturedStderr();
        return status;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_ui;
    RunRecord m_record;
    int m_steps = 0;
    std::string m_out;
    std::string m_err;
};

TEST(RunOptions, PlatformOptionsTakeThemWhole)
{
    testsupport::UiFixture ui;
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::int64_t quitAfter;
        std::string screenshot;
        bool report;
        int left; // arguments left, the program's name included
        std::string error;
    };
    const Case cases[] = {
        { { "--quit-after", "3000", "--screenshot", "a b.png", "--report-startup" }, true, 3000, "a b.png",
            true, 1, "" },
        { { "--quit-after=0", "--screenshot=s.png" }, true, 0, "s.png", false, 1, "" },
        { { "--quit-after", "2147483647" }, true, 2147483647, "", false, 1, "" },
        // A program's own options that merely begin alike stay its own.
        { { "--screenshots", "dir", "--report-startup=1", "--quit-afterwards" }, true, -1, "", false, 5, "" },
        { { "--quit-after", "2147483648" }, false, -1, "", false, 1,
            "--quit-after: 2147483648 is not a time in milliseconds (0 to 2147483647)" },
        { { "--quit-after", "-5" }, false, -1, "", false, 1,
            "--quit-after: -5 is not a time in milliseconds (0 to 2147483647)" },
        { { "--quit-after", "" }, false, -1, "", false, 1,
            "--quit-after:  is not a time in milliseconds (0 to 2147483647)" },
        { { "--screenshot=" }, false, -1, "", false, 1, "--screenshot: the file name is empty" },
        { { "x", "--screenshot" }, false, -1, "", false, 2, "--screenshot: a value is missing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        platform::ui::setRunOptions({});
        std::vector<std::string> words { "prog" };
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = int(words.size());
        std::string error;
        EXPECT_EQ(platform::takePlatformOptions(argc, argv.data(), &error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(argc, c.left);
        const platform::ui::RunOptions got = platform::ui::runOptions();
        EXPECT_EQ(got.quitAfterMs, c.quitAfter);
        EXPECT_EQ(got.screenshot, c.screenshot);
        EXPECT_EQ(got.reportStartup, c.report);
    }
}

TEST_F(RunOptionsTest, QuitAfterClosesLikeTheHostWindowAfterTheScreenshot)
{
    struct Case {
        const char* name;
        bool modal; // the close comes while a loop inside InitInstance runs
        bool hostAction; // the program set a host close action
        InitLoop loop = InitLoop::Own;
    };
    const Case cases[] = {
        { "main loop, WM_CLOSE", false, false },
        { "main loop, host action", false, true },
        { "own loop in InitInstance, WM_CLOSE", true, false },
        { "own loop in InitInstance, host action", true, true },
        { "modal dialog in InitInstance, host action", true, true, InitLoop::Dialog },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_record = RunRecord();
        m_steps = 0;
        std::filesystem::remove(g_shot);
        const std::uint64_t start = m_ui.clock().nowMs();
        // The program's own action closes from the main loop; the modal
        // loop ends on it and closes afterwards.
        if (c.hostAction)
            platform::ui::setHostCloseAction([this, modal = c.modal] {
                m_record.actionAtMs = GetTickCount();
                m_record.shotBeforeClose = std::filesystem::exists(g_shot);
                if (g_runDialog)
                    g_runDialog->EndDialog(IDCANCEL);
                else if (!modal)
                    AfxGetMainWnd()->PostMessage(WM_CLOSE);
            });
        RunApp app(c.modal, c.loop);
        EXPECT_EQ(run({ "--quit-after", "3000", "--screenshot", g_shot, "--report-startup" }), 0) << m_err;
        platform::ui::setHostCloseAction(nullptr);

        const std::uint64_t firedAt = c.hostAction ? m_record.actionAtMs : m_record.closedAtMs;
        EXPECT_GE(firedAt, start + 3000);
        EXPECT_LT(firedAt, start + 3000 + kIdleStepMs + 10);
        EXPECT_EQ(m_record.modalEnded, c.modal);
        // With an action of its own the close is the program's, after the action.
        if (c.hostAction) {
            EXPECT_GE(m_record.closedAtMs, m_record.actionAtMs);
        }
        EXPECT_TRUE(m_record.shotBeforeClose);
        EXPECT_TRUE(std::filesystem::exists(g_shot));
        EXPECT_TRUE(std::regex_match(m_out, std::regex("startup [0-9]+\n"))) << m_out;
        EXPECT_EQ(m_err, "");
        EXPECT_FALSE(platform::ui::runOptionsArmed());
    }
}

// --quit-when-started: the same close, screenshot first, at the first wait
// for input of the run, whatever time has passed; with --quit-after as well,
// the earlier of the two.
TEST_F(RunOptionsTest, QuitWhenStartedClosesAtTheFirstWaitForInput)
{
    struct Case {
        const char* name;
        bool modal;
        std::vector<std::string> more;
        const char* out;
    };
    const Case cases[] = {
        { "main loop", false, {}, "" },
        { "own loop in InitInstance, reported", true, { "--report-startup" }, "startup [0-9]+\n" },
        { "with a later --quit-after", false, { "--quit-after", "60000" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_record = RunRecord();
        m_steps = 0;
        std::filesystem::remove(g_shot);
        const std::uint64_t start = m_ui.clock().nowMs();
        RunApp app(c.modal);
        std::vector<std::string> args = { "--quit-when-started", "--screenshot", g_shot };
        args.insert(args.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(run(args), 0) << m_err;
        EXPECT_GT(m_record.closedAtMs, 0u);
        EXPECT_LE(m_record.closedAtMs, start + kIdleStepMs);
        EXPECT_EQ(m_record.modalEnded, c.modal);
        EXPECT_TRUE(m_record.shotBeforeClose);
        EXPECT_TRUE(std::regex_match(m_out, std::regex(c.out))) << m_out;
        EXPECT_EQ(m_err, "");
        EXPECT_FALSE(platform::ui::runOptionsArmed());
    }
}

TEST_F(RunOptionsTest, ScreenshotWithoutQuitAfterAndAFailedOne)
{
    // Without --quit-after the screen is saved as the main window goes; the
    // run ends by itself here (its frame is closed from the loop).
    m_steps = 0;
    {
        RunApp app(false);
        platform::ui::setIdleHook([this] {
            if (CWnd* main = AfxGetMainWnd(); main && !m_record.closedAtMs)
                main->PostMessage(WM_CLOSE);
            return ++m_steps < 10;
        });
        EXPECT_EQ(run({ "--screenshot", g_shot }), 0) << m_err;
        EXPECT_TRUE(std::filesystem::exists(g_shot));
        EXPECT_FALSE(m_record.shotBeforeClose); // taken after the close began, before the window went
        EXPECT_EQ(m_out, "");
    }

    // A screenshot that cannot be written: one line, and status 1 for a run
    // that would have ended with 0.
    m_record = RunRecord();
    m_steps = 0;
    {
        RunApp app(false);
        platform::ui::setIdleHook([this] {
            m_ui.clock().advance(kIdleStepMs);
            return ++m_steps < 100;
        });
        const std::string bad = m_root.path() + "/missing/shot.png";
        EXPECT_EQ(run({ "--quit-after", "500", "--screenshot", bad }), 1);
        EXPECT_EQ(m_err, "prog: --screenshot: " + bad + ": cannot be written\n");
        EXPECT_GT(m_record.closedAtMs, 0u);
    }

    // A refused option ends the sequence before the application runs; the
    // options of the run before are not carried over.
    m_record = RunRecord();
    {
        RunApp app(false);
        EXPECT_EQ(run({ "--quit-after", "soon" }), 2);
        EXPECT_EQ(m_err, "prog: --quit-after: soon is not a time in milliseconds (0 to 2147483647)\n");
        EXPECT_EQ(m_record.closedAtMs, 0u);
        EXPECT_EQ(platform::ui::runOptions().screenshot, "");
    }
}

} // namespace
