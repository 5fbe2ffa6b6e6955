// The backend that shows the screen, and the hooks through which a UI test
// driver steers a user-interface thread that would otherwise wait.
//
// The headless backend has nothing but the screen buffer. Under the real
// clock a waiting thread simply waits. Under the virtual clock nothing
// becomes due by itself, so a GetMessageW or WaitMessage with nothing to
// retrieve first asks the idle hook for the next scripted step; with none,
// it waits up to a real-time grace for a message from another thread, then
// reports "user-interface thread idle with nothing to do" to the failure
// hook and returns as if WM_QUIT had arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class Backend { Headless, Sdl };

Backend backend();
void setBackend(Backend backend);
// Parses "headless" or "sdl"; false for anything else.
[[nodiscard]] bool parseBackend(const char* text, Backend& backend);

// Runs the next scripted step; false when there is none.
using IdleHook = std::function<bool()>;
// Receives a failure the test cannot otherwise see.
using FailureHook = std::function<void(std::u16string_view text)>;

// Both return the previous hook. Without a failure hook the text goes to
// the debug output.
IdleHook setIdleHook(IdleHook hook);
FailureHook setFailureHook(FailureHook hook);
// The real-time grace before an idle thread is reported (default 2000 ms).
void setIdleGraceMs(std::uint32_t ms);

// ---- Interactive backends ----
//
// A backend other than headless lives in a library of its own, which only
// the programs that open a window link; it registers a starter here. The
// program's entry point starts the chosen backend on the user-interface
// thread before the application runs and stops it afterwards.
// A picture read back from the backend's window: rows top to bottom of
// 0x00RRGGBB pixels, at the window's size.
struct HostFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
struct BackendStarter {
    // False with a message for the user when the backend cannot run (no
    // display, say).
    bool (*start)(std::string& error) = nullptr;
    void (*stop)() = nullptr;
    // Presents the screen now and reads the window's picture back; false
    // when it cannot. Null for a backend that cannot read back.
    bool (*readFrame)(HostFrame& frame) = nullptr;
};
void registerBackendStarter(Backend backend, BackendStarter starter);
// Starts the backend chosen by setBackend; the headless one always starts.
[[nodiscard]] bool startBackend(std::string& error);
void stopBackend();
// On the user-interface thread of a started backend: the screen presented
// in the host window, read back from it. False for the headless backend,
// before the start and after the stop.
[[nodiscard]] bool readHostFrame(HostFrame& frame);

// The host's window, as the message wait of the user-interface thread sees
// it: the wait hands the host its turn to pump events (turning them into
// input) and to present the screen, and any thread's post wakes it.
class HostDisplay {
public:
    virtual ~HostDisplay() = default;
    // Handles the host events that are pending and presents the screen when
    // it changed; never blocks.
    virtual void pump() = 0;
    // Waits up to `timeoutMs` for a host event or a wake, then pumps.
    virtual void wait(std::uint32_t timeoutMs) = 0;
    // From any thread, possibly under the window system's lock: ends a
    // wait soon. Must not call back into the window system.
    virtual void wake() = 0;
    // On the user-interface thread: the cursor was set.
    virtual void cursorChanged() = 0;
};
// Makes the calling thread's message wait pump `display` (null: no more).
void setHostDisplay(HostDisplay* display);

// The integer factor by which the host window shows the screen; 0 (the
// default) means 2 for 240x320 and 320x240, 1 for 480x640.
void setZoom(int zoom);
int zoom();
// Parses a factor from 1 to 8; false for anything else.
[[nodiscard]] bool parseZoom(const char* text, int& zoom);

// What the host window's close button does. Without an action it posts
// WM_CLOSE to the application's main window.
using HostCloseAction = std::function<void()>;
HostCloseAction setHostCloseAction(HostCloseAction action);
HostCloseAction hostCloseAction();

inline constexpr std::u16string_view kIdleFailureText = u"user-interface thread idle with nothing to do";

} // namespace platform::ui
