// A second user-interface process for the tests of the hand-over between
// processes.
//   platform_uipeer serve <device root> <title>
//       Makes a hidden top-level window with the title, listens for other
//       processes and prints "ready". Prints "copydata <dwData> <count> <hex>"
//       for each WM_COPYDATA, with at most its first 64 bytes (answering
//       with the byte count + 1000), and
//       "activated" when it becomes active. Ends when stdin closes.
//   platform_uipeer hang <device root> <title>
//       As serve, but its user-interface thread never looks at its queue.
//   platform_uipeer send <device root> <title> <text>
//       Finds the window by title; prints "none" and exits with 3 when there
//       is none. Otherwise sends the text as the command line (UTF-16 with its
//       terminating zero, dwData 0), brings the window to the front and
//       prints "result <result> <last error> <foreground>".
#include "platform/files/deviceroot.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/handover.h"
#include "platform/ui/ui.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

HWND g_window;

LRESULT peerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::printf("copydata %lu %u ", static_cast<unsigned long>(record->dwData), record->cbData);
        const auto* bytes = static_cast<const unsigned char*>(record->lpData);
        for (DWORD i = 0; i < record->cbData && i < 64; ++i)
            std::printf("%02x", bytes[i]);
        std::printf("\n");
        std::fflush(stdout);
        return static_cast<LRESULT>(record->cbData) + 1000;
    }
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
        std::printf("activated\n");
        std::fflush(stdout);
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

int serve(const std::u16string& title, bool pump)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = u"UiPeer";
    if (!RegisterClassW(&wc))
        return 4;
    g_window
        = CreateWindowExW(0, u"UiPeer", title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!g_window)
        return 4;
    // A hung process gives up on its own window's thread soon.
    if (!pump)
        platform::ui::setPeerTimeoutMs(500);
    if (!platform::ui::startPeerListener()) {
        std::printf("refused %u\n", GetLastError());
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // The end of stdin closes the window.
    std::thread watcher([] {
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) { }
        PostMessageW(g_window, WM_CLOSE, 0, 0);
    });
    if (pump) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    }
    watcher.join();
    platform::ui::stopPeerListener();
    return 0;
}

int send(const std::u16string& title, const std::u16string& text)
{
    const HWND target = FindWindowW(nullptr, title.c_str());
    if (!target) {
        std::printf("none\n");
        return 3;
    }
    COPYDATASTRUCT record { 0, static_cast<DWORD>((text.size() + 1) * 2),
        const_cast<char16_t*>(text.c_str()) };
    SetLastError(0);
    const LRESULT result = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    const DWORD error = GetLastError();
    const BOOL foreground = SetForegroundWindow(target);
    std::printf("result %ld %u %d\n", static_cast<long>(result), error, foreground);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    platform::setDeviceRoot(argv[2]);
    const std::string mode = argv[1];
    if (mode == "serve" || mode == "hang")
        return serve(wide(argv[3]), mode == "serve");
    if (mode == "send" && argc == 5)
        return send(wide(argv[3]), wide(argv[4]));
    return 2;
}
