// A second navigation program for the tests of the hand-over between two
// processes: the application shell with stub views and a fake navigation
// core, started like the program.
//
//   trekkopeer --root DIR --program PATH [--pause-startup] [--unresolved]
//              [--stall-copydata MS] [--peer-timeout MS] [command line...]
//
// A command line resolves to a target named as the line (the navigation
// core's doubles); with --unresolved every line resolves to nothing, so the
// frame's message box waits, unanswered, for the user. --stall-copydata
// keeps every WM_COPYDATA that long before the frame sees it; --peer-timeout
// sets how long a request to another process waits.
// It prints one line for each of these, flushed at once:
//   "starting"   paused inside its start-up (with --pause-startup), while the
//                start-up mutex is held: a line on stdin lets it go on;
//   "not started"  the single-instance check ended it (another instance was
//                starting, or took its command line);
//   "ready"      started: the frame stands and listens to other processes;
//   "copydata <dwData> <byte count> <hex bytes>"  for every WM_COPYDATA that
//                reaches its frame after the start;
//   "ended"      its end (after ExitInstance).
// Once ready, the end of stdin asks its frame to close the program (0x403).
#include "app/mainframe.h"
#include "app/trekkoapp.h"
#include "platform/files/program.h"
#include "platform/text/codepage.h"
#include "platform/ui/handover.h"
#include "platform/ui/winuser.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "testsupport/navlib/faketarget.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reads stdin up to the end of a line; false at its end.
bool readLine()
{
    char c = 0;
    ssize_t got = 0;
    while ((got = read(0, &c, 1)) == 1)
        if (c == '\n')
            return true;
    return false;
}

WNDPROC g_frameProc = nullptr;

int g_stallMs = 0;

LRESULT loggingFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        if (g_stallMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_stallMs));
        const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::string line = "copydata " + std::to_string(record ? record->dwData : 0) + " "
            + std::to_string(record ? record->cbData : 0) + " ";
        const auto* bytes = record ? static_cast<const unsigned char*>(record->lpData) : nullptr;
        for (DWORD i = 0; bytes && i < record->cbData; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            line += hex;
        }
        say(line);
    }
    return CallWindowProcW(g_frameProc, hwnd, message, wParam, lParam);
}

class TrekkoPeerApp : public CTrekkoApp {
public:
    TrekkoPeerApp()
        : CTrekkoApp(makeWiring())
    {
    }

    BOOL InitApplication() override
    {
        // The peer's own option comes first; the rest is the command line.
        std::vector<std::u16string> words = platform::mfc::splitCommandLine(m_lpCmdLine ? m_lpCmdLine : u"");
        std::size_t taken = 0;
        for (;;) {
            if (taken < words.size() && words[taken] == u"--pause-startup") {
                s_pause = true;
                taken += 1;
            } else if (taken < words.size() && words[taken] == u"--unresolved") {
                s_unresolved = true;
                taken += 1;
            } else if (taken + 1 < words.size() && words[taken] == u"--stall-copydata") {
                g_stallMs = std::stoi(platform::toUtf8(words[taken + 1]));
                taken += 2;
            } else if (taken + 1 < words.size() && words[taken] == u"--peer-timeout") {
                platform::ui::setPeerTimeoutMs(
                    static_cast<std::uint32_t>(std::stoul(platform::toUtf8(words[taken + 1]))));
                taken += 2;
            } else {
                break;
            }
        }
        if (taken > 0) {
            words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(taken));
            m_commandLine = platform::mfc::joinCommandLine(words);
            m_lpCmdLine = m_commandLine.c_str();
        }
        const BOOL result = CTrekkoApp::InitApplication();
        if (!result)
            say("not started");
        return result;
    }

    BOOL InitInstance() override
    {
        if (!CTrekkoApp::InitInstance())
            return FALSE;
        if (m_pMainWnd)
            g_frameProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                m_pMainWnd->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&loggingFrameProc)));
        say("ready");
        // The end of stdin closes the program the way its Quit does.
        const HWND frame = m_pMainWnd ? m_pMainWnd->m_hWnd : HWND();
        m_watcher = std::thread([frame] {
            while (readLine()) { }
            PostMessageW(frame, WM_TREKKO_QUIT, 0, 0);
        });
        return TRUE;
    }

    int ExitInstance() override
    {
        const int result = CTrekkoApp::ExitInstance();
        if (m_watcher.joinable())
            m_watcher.join();
        say("ended");
        return result;
    }

private:
    static TrekkoWiring makeWiring()
    {
        TrekkoWiring wiring;
        wiring.registerViews = testsupport::registerStubViews;
        wiring.createCore = [](std::int32_t) {
            if (s_pause) {
                say("starting");
                readLine();
            }
            auto* core = new (std::nothrow) FakeNavLibCore;
            if (core) {
                const std::u16string program = platform::programPath();
                core->programFolder = program.substr(0, program.find_last_of(u'\\') + 1);
                // A command line of its own start resolves to a target
                // named as the line, so no message waits for an answer.
                core->makeStoredTarget = [] {
                    auto* stored = new (std::nothrow) FakeStoredTarget;
                    if (stored && s_unresolved)
                        stored->toTargetStatus = kResolveNothing;
                    return zeb::IntfPtr<IStoredTarget>(
                        zeb::adopt<zeb::RefCntPtr<FakeStoredTarget, STModel>>(stored));
                };
                core->makeTarget = [] {
                    return zeb::IntfPtr<ITarget>(
                        zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(new (std::nothrow) FakeTarget));
                };
            }
            return TrekkoWiring::NavCore(core);
        };
        return wiring;
    }

    static inline bool s_pause = false;
    static inline bool s_unresolved = false;
    std::u16string m_commandLine;
    std::thread m_watcher;
};

TrekkoPeerApp theApp;

} // namespace
