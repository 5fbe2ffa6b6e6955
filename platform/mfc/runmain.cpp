// The start sequence of a program of the framework, and the close that
// --quit-after and --quit-when-started ask for.
#include <csignal>
#include <cstdio>

#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/runoptions.h"

#include <string>

namespace {

// While the program has no window to close yet, the close is tried again.
constexpr UINT kQuitRetryMs = 100;

// The pending thread timer of the close; user-interface thread only.
UINT_PTR g_quitTimer = 0;

// The window the host's close button closes: the framework's main window,
// else the top-most visible top-level window.
HWND closableWindow()
{
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        return main->GetSafeHwnd();
    for (HWND top : platform::ui::childWindows(HWND()))
        if (IsWindowVisible(top))
            return top;
    return HWND();
}

void quitAfterFired(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(HWND(), id);
    g_quitTimer = 0;
    const HWND window = closableWindow();
    if (!window) {
        g_quitTimer = SetTimer(HWND(), 0, kQuitRetryMs, &quitAfterFired);
        return;
    }
    platform::ui::takeRunScreenshot();
    if (platform::ui::HostCloseAction action = platform::ui::hostCloseAction())
        action();
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
}

// --quit-when-started: the close of --quit-after, due at once.
void quitWhenStarted()
{
    if (g_quitTimer)
        KillTimer(HWND(), g_quitTimer);
    g_quitTimer = SetTimer(HWND(), 0, 0, &quitAfterFired);
}

} // namespace

int AfxRunMain(int argc, char** argv)
{
    platform::ui::markProgramStart();
    // A file size limit is a full card: a write past it fails with EFBIG and
    // is told like any other, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string name = argc > 0 && argv[0] ? argv[0] : "program";
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // The run options are this run's own, also for a second run in the
    // same process.
    platform::ui::setRunOptions({});
    std::string error;
    if (!platform::takePlatformOptions(argc, argv, &error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    // A root that is not the device's fails here, before any window, in one
    // line rather than in message boxes and an empty screen.
    if (std::string why; platform::programFolderRequired() && !platform::checkProgramFolder(why)) {
        std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), platform::deviceRoot().c_str(), why.c_str());
        return 2;
    }
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "%s: no application object\n", name.c_str());
        return 2;
    }
    if (!platform::ui::startBackend(error)) {
        std::fprintf(stderr, "%s: cannot start the user interface: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    platform::ui::armRunOptions(name);
    const platform::ui::RunOptions run = platform::ui::runOptions();
    if (run.quitAfterMs >= 0)
        g_quitTimer = SetTimer(HWND(), 0, static_cast<UINT>(run.quitAfterMs), &quitAfterFired);
    platform::ui::setStartedAction(run.quitWhenStarted ? &quitWhenStarted : nullptr);
    int status = app->RunMain(argc, argv);
    platform::ui::setStartedAction(nullptr);
    if (g_quitTimer)
        KillTimer(HWND(), g_quitTimer);
    g_quitTimer = 0;
    if (platform::ui::disarmRunOptions() && status == 0)
        status = 1;
    platform::ui::stopBackend();
    return status;
}
