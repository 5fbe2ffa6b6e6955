// Shared state of the window system: windows, classes, queues and timers
// under one lock. Only the files of platform/ui include this.
#pragma once

#include <array>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/ui/backend.h"
#include "platform/ui/region.h"
#include "platform/ui/winuser.h"

namespace platform::ui {
// The screen state's part of resetForTests: back to the default screen size
// with a fresh screen surface.
void resetScreenForTests();
} // namespace platform::ui

namespace platform::ui::detail {

struct Queue;

struct WindowClass {
    std::u16string name;
    WNDCLASSW wndClass {};
    bool global = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id = 0;
    UINT period = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

// A message sent from another thread, waiting for its reply.
struct Sent {
    HWND hwnd;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
    // When set, the owner's thread runs this instead of the window
    // procedure (requests of another process).
    std::function<LRESULT()> call;
};

struct Queue {
    DWORD threadId = 0;
    bool alive = true;
    std::condition_variable wake;
    // Counts every event a waiting thread may care about.
    std::uint64_t wakes = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    // The thread's own focus, active and capture windows.
    HWND focus;
    HWND active;
    HWND capture;
    // The host window pumped inside this thread's message wait, if any.
    HostDisplay* host = nullptr;
    // The windows whose modal loops run on this thread, innermost last.
    std::vector<HWND> modal;

    void notify()
    {
        ++wakes;
        wake.notify_all();
        if (host)
            host->wake();
    }
};

class Window : public KernelObject {
public:
    Window()
        : KernelObject(HandleKind::Window)
    {
    }

    HWND m_hwnd;
    std::shared_ptr<WindowClass> m_class;
    WNDPROC m_proc = nullptr;
    DWORD m_style = 0;
    DWORD m_exStyle = 0;
    LONG_PTR m_id = 0;
    LONG_PTR m_userData = 0;
    std::vector<BYTE> m_extra;
    std::u16string m_text;
    Window* m_parent = nullptr;
    HWND m_owner;
    // Bottom of the z-order first.
    std::vector<std::shared_ptr<Window>> m_children;
    // The window rectangle in the parent's client coordinates.
    RECT m_rect {};
    Region m_update;
    bool m_erase = false;
    bool m_destroyed = false;
    std::shared_ptr<Queue> m_queue;
    SCROLLINFO m_scroll[2] {};
    // A stand-in for a window of another process: never in the tree.
    bool m_proxy = false;
    std::uint32_t m_remoteId = 0;
    std::int32_t m_remotePid = 0;
};

struct HotKey {
    HWND hwnd;
    // The registering thread's queue (for a registration without window).
    std::shared_ptr<Queue> queue;
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
};

// Input state of the process (focus, activation and capture are each
// thread's own, in its queue): the foreground window, keys and the last click.
struct InputState {
    // The window activated last, by whichever thread: keys go to its thread.
    HWND foreground;
    // As retrieved by the user-interface thread (GetKeyState): 0x80 held,
    // 0x01 toggled.
    std::array<BYTE, 256> retrieved {};
    // As injected (for hot-key modifiers and the mouse key flags).
    std::array<bool, 256> down {};
    std::vector<HotKey> hotKeys;
    // Keys whose key-down was a hot key registered with MOD_KEYUP.
    std::vector<HotKey> pendingKeyUps;
    // While above 0, hot keys are ordinary keys (suspendHotKeys).
    int hotKeysSuspended = 0;
    HWND lastClickWindow;
    std::uint64_t lastClickTime = 0;
    POINT lastClickPoint { 0, 0 };
};

struct State {
    std::mutex lock;
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    std::shared_ptr<Window> desktop;
    UINT_PTR nextTimerId = 1;
    bool clockListening = false;
    HCURSOR cursor;
    IdleHook idleHook;
    FailureHook failureHook;
    std::uint32_t idleGraceMs = 2000;
    Backend backend = Backend::Headless;
    std::vector<HBRUSH> sysColorBrushes;
    ATOM nextAtom = 0xC000;
    InputState input;
    std::vector<void (*)()> resetHooks;
    // Handles standing for windows of other processes.
    std::vector<HWND> proxies;
    BackendStarter starters[2];
    bool backendStarted = false;
    int zoom = 0;
    HostCloseAction hostClose;
};

State& state();

// Which children an invalidation reaches: the default (those of a parent
// without WS_CLIPCHILDREN), all, or none.
inline constexpr int kChildrenDefault = 0;
inline constexpr int kChildrenAll = 1;
inline constexpr int kChildrenNone = 2;

// Everything below runs with state().lock held unless its name says
// otherwise.
void assertOwner(const Window& w);
std::shared_ptr<Window> desktopLocked(State& s);
// The live window behind a handle, or null.
std::shared_ptr<Window> windowLocked(HWND hwnd);
// As windowLocked, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> windowOrFail(HWND hwnd);
// The calling thread's queue, made on first use.
std::shared_ptr<Queue> queueLocked(State& s);
RECT clientRectLocal(const Window& w);
POINT clientOrigin(const Window& w);
RECT screenWindowRect(const Window& w);
RECT screenClientRect(const Window& w);
bool visibleLocked(const Window& w);
// Adds an area (client coordinates) to the update region.
void addUpdateLocked(Window& w, Region area, bool erase, int children);
void invalidateAllLocked(Window& w, bool erase);
Region visibleRegionLocked(const Window& w);
// The one-pixel frame of a window with a border (WS_BORDER, WS_DLGFRAME or
// DS_MODALFRAME), in screen coordinates, clipped as the window shows; empty
// without a border.
Region frameRegionLocked(const Window& w);
void discardLocked(State& s, Window& w);
// Drops what a window holds beyond the tree (timers) as it is destroyed.
void releaseWindowStateLocked(Window& w);
std::vector<HWND> topLevelWindowsLocked(State& s);
// The deepest visible window under a screen point (disabled children are
// skipped in favour of their parent), or null.
Window* windowAtLocked(Window& parent, POINT p);
// Puts a top-level window at the top of its band (above its owner), without
// messages; what comes to light is invalidated.
void raiseLocked(State& s, Window& w);
// The top-level window that holds `w` (itself when it is one), or null.
Window* topLevelOfLocked(Window& w);
// Queues a message on a thread; false with the last error set when the queue
// is gone or full.
bool postLocked(Queue& q, const MSG& m);
// The input state's part of retrieval: key state and the last click.
void noteRetrievedLocked(State& s, const MSG& m);
// Drops every reference the input state holds to a window going away.
void forgetInputLocked(State& s, HWND hwnd);
// Clears focus, activation, capture, hot keys and key state.
void resetInputLocked(State& s);
// A proxy for a window of another process, or null.
std::shared_ptr<Window> proxyLocked(HWND hwnd);
// Drops the proxies; for tests.
void resetProxiesLocked(State& s);
void resetTreeLocked(State& s);
void runCreateHook(HWND hwnd, const CREATESTRUCTW& create);

// Without the lock: what focus, activation and capture do when a window is
// hidden or destroyed (before WM_DESTROY).
void leaveInput(HWND hwnd, bool destroying);
// Without the lock: activates a top-level window (or none) with the state
// word for WM_ACTIVATE; returns the window active before.
HWND activateWindow(HWND hwnd, WORD how);
// Queues `call` to run on the thread of a window before its next posted
// message, without waiting.
void runOnWindowThreadLocked(Window& w, std::function<LRESULT()> call);
// Without the lock: runs `call` on the thread of a window and waits up to
// `timeoutMs` of real time for it. False when the window is gone, its thread
// ended or the time ran out.
bool callOnWindowThread(HWND hwnd, std::function<LRESULT()> call, std::uint32_t timeoutMs, LRESULT& result);
// The hand-over's part of resetForTests.
void resetPeersForTests();
// Without the lock: a message to a window of another process. False when
// `hwnd` is no such window; otherwise the result (0 with the last error set
// on failure).
bool sendToPeer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Without the lock: false when `hwnd` is no window of another process;
// otherwise `alive` tells whether that window still exists.
bool isPeerWindow(HWND hwnd, bool& alive);
// Takes the lock: the parent of a child window, null for a top-level one.
HWND treeParent(HWND hwnd);

} // namespace platform::ui::detail
