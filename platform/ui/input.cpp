// Input routing, focus, activation, capture, key state and hot keys.
//
// Focus, activation and capture are one state for the process: the device
// runs one user-interface thread. Changing them sends the messages on the
// calling thread, never with the lock held.
#include <algorithm>
#include <cstdlib>

#include "platform/kernel/clock.h"
#include "platform/kernel/lasterror.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"

namespace platform::ui::detail {
namespace {

// The desktop has no parent of its own, so it does not count as top-level; testing m_parent first
// also keeps a parentless window from matching a desktop that does not exist yet.
bool isTopLevelLocked(const Window& w) { return w.m_parent && w.m_parent == state().desktop.get(); }

// Walks from the window up through its parents: one WS_DISABLED ancestor is enough to refuse input
// for everything below it, even when the window's own style is enabled.
bool acceptsInputLocked(const Window& w)
{
    if (!visibleLocked(w))
        return false;
    for (const Window* p = &w; p; p = p->m_parent)
        if (p->m_style & WS_DISABLED)
            return false;
    return true;
}

// Each coordinate is cut to 16 bits, so negative values survive as two's complement: (-5, 10)
// packs to 0x000AFFFB, and the receiver has to sign-extend each half. This matters under capture,
// where a point may lie left of or above the client area.
LPARAM pointParam(LONG x, LONG y) { return static_cast<LPARAM>(MAKELONG(WORD(x), WORD(y))); }

// Built from the injected state in `down`, not from the state that GetKeyState reports, because
// hot keys are matched at injection time, before a thread has retrieved the message.
UINT heldModifiers(const InputState& in)
{
    UINT mods = 0;
    if (in.down[VK_MENU])
        mods |= MOD_ALT;
    if (in.down[VK_CONTROL])
        mods |= MOD_CONTROL;
    if (in.down[VK_SHIFT])
        mods |= MOD_SHIFT;
    if (in.down[VK_LWIN])
        mods |= MOD_WIN;
    return mods;
}

void postHotKeyLocked(const HotKey& key, UINT modifiers)
{
    // The low word holds the modifiers and the high word the key: Ctrl+A is 2 | (0x41 << 16) =
    // 0x00410002. RegisterHotKey limits vk to 0xFF, so the shift cannot overflow.
    MSG m { key.hwnd, WM_HOTKEY, static_cast<WPARAM>(key.id), static_cast<LPARAM>(modifiers | (key.vk << 16)),
        GetTickCount(), POINT { 0, 0 } };
    // A hot key with a window goes to the queue that window has now; one registered without a
    // window goes to the queue stored at registration. If the window no longer exists the message
    // is dropped.
    if (key.hwnd) {
        if (std::shared_ptr<Window> w = windowLocked(key.hwnd); w && w->m_queue)
            (void)postLocked(*w->m_queue, m);
    } else if (key.queue) {
        (void)postLocked(*key.queue, m);
    }
}

// The queue of the foreground window's thread, or null.
std::shared_ptr<Queue> foregroundQueueLocked(State& s)
{
    std::shared_ptr<Window> w = windowLocked(s.input.foreground);
    return w ? w->m_queue : nullptr;
}

// The window that keys go to: the foreground thread's focus window, else its
// active one.
std::shared_ptr<Window> keyTargetLocked(State& s)
{
    std::shared_ptr<Queue> q = foregroundQueueLocked(s);
    if (!q)
        return nullptr;
    std::shared_ptr<Window> w = windowLocked(q->focus);
    return w ? w : windowLocked(q->active);
}

// Posts a key or character message with the lock held. Without a foreground window, or when
// neither its thread's focus nor its active window still exists, the input is dropped.
void postKeyLocked(State& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Window> w = keyTargetLocked(s);
    if (!w || !w->m_queue)
        return;
    (void)postLocked(*w->m_queue, MSG { w->m_hwnd, message, wParam, lParam, GetTickCount(), POINT { 0, 0 } });
}

// Whether a modal loop of the window's thread shuts the window out: the
// innermost modal window is another top-level window that the window's own
// top-level window is not owned by (directly or through its owners).
bool shutOutByModalLocked(Window& w)
{
    Window* top = topLevelOfLocked(w);
    if (!top || !top->m_queue)
        return false;
    const std::vector<HWND>& modal = top->m_queue->modal;
    for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
        std::shared_ptr<Window> m = windowLocked(*it);
        if (!m)
            continue;
        const Window* modalTop = topLevelOfLocked(*m);
        if (!modalTop)
            return false;
        // Owner chains are short; the bound only guards against a cycle.
        std::shared_ptr<Window> link;
        const Window* p = top;
        for (int depth = 0; p && depth < 64; ++depth) {
            if (p == modalTop)
                return false;
            // `link` keeps the owner alive while `p` points into it; the raw pointer alone would
            // not hold it.
            link = windowLocked(p->m_owner);
            p = link.get();
        }
        return true;
    }
    return false;
}

// The window a stylus event at a screen point goes to, or null.
std::shared_ptr<Window> stylusTargetLocked(State& s, POINT point)
{
    // Capture wins before the hit test, so the capturing window gets the event wherever the point
    // lies, without the visible, enabled and modal checks applied below. Those apply to the window
    // found under the point.
    if (std::shared_ptr<Queue> q = foregroundQueueLocked(s))
        if (std::shared_ptr<Window> target = windowLocked(q->capture))
            return target;
    Window* under = windowAtLocked(*desktopLocked(s), point);
    if (!under || !acceptsInputLocked(*under) || shutOutByModalLocked(*under))
        return nullptr;
    return windowLocked(under->m_hwnd);
}

void postStylusLocked(State& s, UINT message, POINT point, WPARAM keys)
{
    std::shared_ptr<Window> target = stylusTargetLocked(s, point);
    if (!target || !target->m_queue)
        return;
    const std::uint64_t now = platform::clock().nowMs();
    // Double clicks are detected here, when the press is posted, for classes with CS_DBLCLKS. The
    // second press has to hit the same window within kDoubleClickMs and within half the system
    // rectangle on each axis: with a width of 4, a horizontal distance of 2 still counts and 3
    // does not.
    if (message == WM_LBUTTONDOWN && target->m_class && (target->m_class->wndClass.style & CS_DBLCLKS)) {
        InputState& in = s.input;
        const int halfX = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
        const int halfY = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        if (in.lastClickWindow == target->m_hwnd && now - in.lastClickTime <= kDoubleClickMs
            && std::abs(point.x - in.lastClickPoint.x) <= halfX
            && std::abs(point.y - in.lastClickPoint.y) <= halfY) {
            message = WM_LBUTTONDBLCLK;
            // Forgetting the click makes a third quick press an ordinary WM_LBUTTONDOWN that
            // starts a new pair, instead of a second double click.
            in.lastClickWindow = nullptr;
        } else {
            in.lastClickWindow = target->m_hwnd;
            in.lastClickTime = now;
            in.lastClickPoint = point;
        }
    } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        // A right press, or a left press on a class without CS_DBLCLKS, breaks the pair, so left,
        // right, left does not become a double click.
        s.input.lastClickWindow = nullptr;
    }
    // lParam carries client coordinates while the message's own point stays in screen coordinates.
    const POINT origin = clientOrigin(*target);
    (void)postLocked(*target->m_queue,
        MSG { target->m_hwnd, message, keys, pointParam(point.x - origin.x, point.y - origin.y),
            static_cast<DWORD>(now), point });
}

// Callers update `down` first, so a press message includes its own button and a release message no
// longer does.
WPARAM buttonFlags(const InputState& in)
{
    return (in.down[VK_LBUTTON] ? MK_LBUTTON : 0) | (in.down[VK_RBUTTON] ? MK_RBUTTON : 0);
}

// Sends WM_KILLFOCUS and WM_SETFOCUS for a new focus window (already checked).
HWND moveFocus(HWND hwnd)
{
    State& s = state();
    HWND old;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Queue> q = queueLocked(s);
        old = q->focus;
        if (old == hwnd)
            return old;
        q->focus = hwnd;
    }
    if (old && IsWindow(old))
        SendMessageW(old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd.id()), 0);
    // The WM_KILLFOCUS handler may have moved the focus again or destroyed the new window; in that
    // case WM_SETFOCUS would report a focus the window no longer has.
    if (hwnd && GetFocus() == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, static_cast<WPARAM>(old.id()), 0);
    return old;
}

// A window counts as within itself. A handle that no longer names a window gives false on either
// side.
bool isWithin(HWND inner, HWND outer)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(inner);
    std::shared_ptr<Window> o = windowLocked(outer);
    if (!w || !o)
        return false;
    for (const Window* p = w.get(); p; p = p->m_parent)
        if (p == o.get())
            return true;
    return false;
}

// The window to activate when `leaving` stops being active: its owner when
// that can take it, else the top-most visible, enabled top-level window of
// the same thread that `leaving` does not own.
HWND successorOf(HWND leaving)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(leaving);
    if (!w)
        return nullptr;
    auto usable = [&](const Window& c) {
        return &c != w.get() && c.m_owner != leaving && !c.m_destroyed && acceptsInputLocked(c)
            && c.m_queue == w->m_queue;
    };
    if (std::shared_ptr<Window> owner = windowLocked(w->m_owner); owner && usable(*owner))
        return owner->m_hwnd;
    const auto& list = desktopLocked(s)->m_children;
    // Children are stored bottom to top, so the reverse walk meets the top-most candidate first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (usable(**it))
            return (*it)->m_hwnd;
    return nullptr;
}

} // namespace

// Updates the key state that GetKeyState reads, from a message and not from the injection. Bit
// 0x80 means down and bit 1 is the toggle, flipped by each press and kept by a release: starting
// at 0, press, release, press, release gives 0x81, 0x01, 0x80, 0x00.
void noteRetrievedLocked(State& s, const MSG& m)
{
    auto& keys = s.input.retrieved;
    auto press = [&](std::size_t vk) { keys[vk] = static_cast<BYTE>(0x80 | ((keys[vk] & 1) ^ 1)); };
    auto release = [&](std::size_t vk) { keys[vk] = static_cast<BYTE>(keys[vk] & 1); };
    switch (m.message) {
    case WM_KEYDOWN:
        press(m.wParam & 0xFF);
        break;
    case WM_KEYUP:
        release(m.wParam & 0xFF);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press(VK_LBUTTON);
        break;
    case WM_LBUTTONUP:
        release(VK_LBUTTON);
        break;
    case WM_RBUTTONDOWN:
        press(VK_RBUTTON);
        break;
    case WM_RBUTTONUP:
        release(VK_RBUTTON);
        break;
    default:
        break;
    }
}

// Drops the references to a window without sending messages. Every queue is searched, not just the
// caller's. Run leaveInput before this: it reads the focus, active and capture fields that are
// cleared here, and would otherwise find nothing to hand over.
void forgetInputLocked(State& s, HWND hwnd)
{
    InputState& in = s.input;
    for (auto& [id, q] : s.queues) {
        (void)id;
        for (HWND* field : { &q->focus, &q->active, &q->capture })
            if (*field == hwnd)
                *field = nullptr;
    }
    if (in.foreground == hwnd)
        in.foreground = nullptr;
    if (in.lastClickWindow == hwnd)
        in.lastClickWindow = nullptr;
    // Hot keys without a window belong to a thread's queue, so the null test keeps them out of
    // this removal.
    std::erase_if(in.hotKeys, [&](const HotKey& k) { return k.hwnd && k.hwnd == hwnd; });
    std::erase_if(in.pendingKeyUps, [&](const HotKey& k) { return k.hwnd && k.hwnd == hwnd; });
    for (auto& [id, q] : s.queues) {
        (void)id;
        std::erase(q->modal, hwnd);
    }
}

// Returns to the initial input state, including hot keys, held keys and the suspend count. The
// queues themselves stay, and no window is told that it lost focus, activation or capture.
void resetInputLocked(State& s)
{
    s.input = InputState {};
    for (auto& [id, q] : s.queues) {
        (void)id;
        q->focus = q->active = q->capture = nullptr;
        q->modal.clear();
    }
}

// Makes the window's top-level window active, or none when hwnd is null. Returns the previously
// active window; null can therefore mean a failure or that none was active. State changes under
// the lock, messages go out after it is released, and the state is read again after each send
// because a handler may activate or destroy windows.
HWND activateWindow(HWND hwnd, WORD how)
{
    State& s = state();
    HWND old;
    {
        std::lock_guard guard(s.lock);
        if (hwnd) {
            std::shared_ptr<Window> w = windowOrFail(hwnd);
            if (!w)
                return nullptr;
            Window* top = topLevelOfLocked(*w);
            if (!top)
                return nullptr;
            hwnd = top->m_hwnd;
        }
        std::shared_ptr<Queue> q = queueLocked(s);
        old = q->active;
        // Deactivating clears the foreground only if it belonged to this thread's active window,
        // so a thread cannot take it from another one. This comes before the early return below,
        // so a window already active in its thread can still become the foreground window without
        // new messages.
        if (hwnd || s.input.foreground == old)
            s.input.foreground = hwnd;
        if (old == hwnd)
            return old;
        q->active = hwnd;
    }
    if (old && IsWindow(old))
        SendMessageW(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0), static_cast<LPARAM>(hwnd.id()));
    // Raised before WM_ACTIVATE is sent, so the handler already finds the window on top. Both
    // steps are skipped if the old window's handler activated something else.
    if (hwnd && GetActiveWindow() == hwnd) {
        {
            std::lock_guard guard(s.lock);
            if (std::shared_ptr<Window> w = windowLocked(hwnd))
                raiseLocked(s, *w);
        }
        SendMessageW(hwnd, WM_ACTIVATE, MAKELONG(how, 0), static_cast<LPARAM>(old.id()));
    }
    // The focus follows into the newly active window's tree.
    if (GetActiveWindow() == hwnd) {
        // A WM_ACTIVATE handler may already have put the focus on a child; a focus inside the new
        // window's tree is left alone.
        const HWND focus = GetFocus();
        if (!hwnd)
            moveFocus(nullptr);
        else if (!focus || !isWithin(focus, hwnd))
            moveFocus(hwnd);
    }
    return old;
}

// Moves capture, focus and activation away from a window that is going away or can no longer hold
// them. The window must still be registered, since isWithin and successorOf look it up. Capture is
// released only on destruction.
void leaveInput(HWND hwnd, bool destroying)
{
    State& s = state();
    HWND capture;
    HWND focus;
    HWND active;
    HWND parent;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w)
            return;
        std::shared_ptr<Queue> q = queueLocked(s);
        capture = q->capture;
        focus = q->focus;
        active = q->active;
        parent = isTopLevelLocked(*w) || !w->m_parent ? HWND {} : w->m_parent->m_hwnd;
    }
    if (destroying && capture && isWithin(capture, hwnd))
        ReleaseCapture();
    if (focus && isWithin(focus, hwnd)) {
        // A child's focus goes to its parent. For a top-level window that is also active, the
        // focus is left to activateWindow below, which moves it to the successor or clears it.
        if (parent)
            SetFocus(parent);
        else if (active != hwnd)
            moveFocus(nullptr);
    }
    if (active == hwnd)
        activateWindow(successorOf(hwnd), WA_ACTIVE);
}

} // namespace platform::ui::detail

using namespace platform::ui::detail;

// Focus requires an active top-level window, so that window is activated first if necessary. A
// disabled window or ancestor refuses the call with null.
HWND SetFocus(HWND hwnd)
{
    State& s = state();
    if (!hwnd)
        return moveFocus(nullptr);
    HWND top;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return nullptr;
        assertOwner(*w);
        for (const Window* p = w.get(); p && p != s.desktop.get(); p = p->m_parent)
            if (p->m_style & WS_DISABLED)
                return nullptr;
        Window* t = topLevelOfLocked(*w);
        if (!t)
            return nullptr;
        top = t->m_hwnd;
    }
    // Read before activation, which may itself move the focus to the top-level window; otherwise
    // the caller would get that intermediate window back.
    const HWND previous = GetFocus();
    if (GetActiveWindow() != top) {
        activateWindow(top, WA_ACTIVE);
        // Activation ran message handlers, which may have destroyed the window or activated
        // another one.
        if (!IsWindow(hwnd) || GetActiveWindow() != top)
            return nullptr;
    }
    moveFocus(hwnd);
    return previous;
}

HWND GetFocus()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    // A stored handle whose window is gone reads as no focus; the field itself is not changed.
    return windowLocked(q->focus) ? q->focus : HWND {};
}

HWND SetActiveWindow(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd)) {
        State& s = state();
        std::lock_guard guard(s.lock);
        (void)windowOrFail(hwnd);
        return nullptr;
    }
    // A child handle activates its top-level window, and null deactivates the current one.
    return activateWindow(hwnd, WA_ACTIVE);
}

HWND GetActiveWindow()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    return windowLocked(q->active) ? q->active : HWND {};
}

HWND GetForegroundWindow()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return windowLocked(s.input.foreground) ? s.input.foreground : HWND {};
}

BOOL BringWindowToTop(HWND hwnd)
{
    if (!SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        return FALSE;
    // SetWindowPos was told not to activate, so activation is done here, and only for a window
    // without a tree parent; a child is just raised.
    if (!treeParent(hwnd))
        activateWindow(hwnd, WA_ACTIVE);
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    State& s = state();
    HWND old;
    {
        std::lock_guard guard(s.lock);
        if (hwnd && !windowOrFail(hwnd))
            return nullptr;
        std::shared_ptr<Queue> q = queueLocked(s);
        old = q->capture;
        // Stored before WM_CANCELMODE goes to the old holder, so its handler already sees the new
        // capture. Setting the same window again sends nothing.
        q->capture = hwnd;
    }
    if (old && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CANCELMODE, 0, 0);
    return old;
}

HWND GetCapture()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    return windowLocked(q->capture) ? q->capture : HWND {};
}

BOOL ReleaseCapture()
{
    SetCapture(nullptr);
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
        return 0;
    State& s = state();
    std::lock_guard guard(s.lock);
    const BYTE v = s.input.retrieved[static_cast<std::size_t>(virtualKey)];
    // A pressed key must give a negative SHORT, so 0x80 is widened to 0xFF80: state 0x81 returns
    // 0xFF81 and state 0x01 returns 1.
    return static_cast<SHORT>(((v & 0x80) ? 0xFF80 : 0) | (v & 1));
}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtualKey)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    if (hwnd && !windowOrFail(hwnd))
        return FALSE;
    if (virtualKey == 0 || virtualKey > 0xFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    InputState& in = s.input;
    // MOD_KEYUP asks for a release message and is not part of the combination, so Ctrl+A with and
    // without it count as the same hot key.
    const UINT key = modifiers & ~MOD_KEYUP;
    auto same = [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; };
    for (const HotKey& k : in.hotKeys)
        if (!same(k) && k.vk == virtualKey && (k.modifiers & ~MOD_KEYUP) == key) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    // The same window and id replaces its earlier entry. This runs after the conflict check, so a
    // refused registration leaves the old one working.
    std::erase_if(in.hotKeys, same);
    in.hotKeys.push_back(HotKey { hwnd, hwnd ? nullptr : queueLocked(s), id, modifiers, virtualKey });
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::size_t removed
        = std::erase_if(s.input.hotKeys, [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
    if (!removed) {
        SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    return TRUE;
}

namespace platform::ui {

// Modal windows form a stack per thread, the innermost last; shutOutByModalLocked reads it to
// decide which windows take the stylus. Pair each call with leaveModal on the same thread.
void enterModal(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    if (windowOrFail(hwnd))
        queueLocked(s)->modal.push_back(hwnd);
}

void leaveModal(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<HWND>& modal = queueLocked(s)->modal;
    const auto last = std::find(modal.rbegin(), modal.rend(), hwnd);
    // Removes the newest matching entry: leaving A from [A, B, A] leaves [A, B]. The base of a
    // reverse iterator lies one element further on, hence std::next. If forgetInputLocked already
    // removed the window, nothing happens.
    if (last != modal.rend())
        modal.erase(std::next(last).base());
}

void injectStylusDown(POINT point, StylusButton button)
{
    State& s = state();
    // A tap on an inactive top-level window activates it before the press
    // is queued.
    {
        std::lock_guard guard(s.lock);
        if (std::shared_ptr<Window> target = stylusTargetLocked(s, point))
            if (Window* top = topLevelOfLocked(*target);
                top && top->m_queue && top->m_hwnd != top->m_queue->active)
                runOnWindowThreadLocked(*top, [hwnd = top->m_hwnd] {
                    // activateWindow works on the calling thread's queue, so it has to run on the
                    // window's own thread rather than the injecting one.
                    activateWindow(hwnd, WA_CLICKACTIVE);
                    return LRESULT(0);
                });
    }
    // postStylusLocked looks up the target again under this second lock, since activation may have
    // raised, disabled or destroyed windows in between.
    std::lock_guard guard(s.lock);
    const bool left = button == StylusButton::Left;
    s.input.down[left ? VK_LBUTTON : VK_RBUTTON] = true;
    postStylusLocked(s, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, point, buttonFlags(s.input));
}

void injectStylusMove(POINT point)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    postStylusLocked(s, WM_MOUSEMOVE, point, buttonFlags(s.input));
}

void injectStylusUp(POINT point, StylusButton button)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const bool left = button == StylusButton::Left;
    s.input.down[left ? VK_LBUTTON : VK_RBUTTON] = false;
    postStylusLocked(s, left ? WM_LBUTTONUP : WM_RBUTTONUP, point, buttonFlags(s.input));
}

void injectKeyDown(UINT virtualKey)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const UINT vk = virtualKey & 0xFF;
    InputState& in = s.input;
    in.down[vk] = true;
    // Modifiers have to match exactly: holding Ctrl+Shift and pressing A does not fire a Ctrl+A
    // hot key. A match consumes the press, so no WM_KEYDOWN is posted.
    const UINT mods = heldModifiers(in);
    for (const HotKey& k : in.hotKeys)
        if (in.hotKeysSuspended == 0 && k.vk == vk && (k.modifiers & ~MOD_KEYUP) == mods) {
            const HotKey key = k;
            postHotKeyLocked(key, mods);
            if (key.modifiers & MOD_KEYUP) {
                // Keeps one pending release per key, so a key that repeats while held still gives
                // a single release message.
                std::erase_if(in.pendingKeyUps, [&](const HotKey& p) { return p.vk == vk; });
                in.pendingKeyUps.push_back(key);
            }
            return;
        }
    postKeyLocked(s, WM_KEYDOWN, vk, 1);
}

void injectKeyUp(UINT virtualKey)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const UINT vk = virtualKey & 0xFF;
    InputState& in = s.input;
    in.down[vk] = false;
    // The release is matched by key alone, so letting go of Ctrl before A still completes Ctrl+A.
    // The message carries the modifiers from the registration, not those held now.
    for (auto it = in.pendingKeyUps.begin(); it != in.pendingKeyUps.end(); ++it)
        if (it->vk == vk) {
            const HotKey key = *it;
            in.pendingKeyUps.erase(it);
            postHotKeyLocked(key, (key.modifiers & ~MOD_KEYUP) | MOD_KEYUP);
            return;
        }
    postKeyLocked(s, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

// Takes one UTF-16 unit, so a character outside the basic plane needs two calls, high surrogate
// first.
void injectCharacter(char16_t unit)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    postKeyLocked(s, WM_CHAR, unit, 1);
}

void suspendHotKeys(bool suspend)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // Suspensions nest: after two suspends and one resume the count is 1 and hot keys stay off. A
    // surplus resume stops at 0 and does not cancel a later suspend.
    s.input.hotKeysSuspended = std::max(0, s.input.hotKeysSuspended + (suspend ? 1 : -1));
}

std::u16string className(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    return w && w->m_class ? w->m_class->name : std::u16string();
}

// Lists direct children from top to bottom; null stands for the desktop and so gives the top-level
// windows. An unknown handle gives an empty list.
std::vector<HWND> childWindows(HWND parent)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = parent ? windowLocked(parent) : desktopLocked(s);
    std::vector<HWND> out;
    if (w)
        for (auto it = w->m_children.rbegin(); it != w->m_children.rend(); ++it)
            out.push_back((*it)->m_hwnd);
    return out;
}

// Finds the earliest due time among the calling thread's timers. Without timers it returns false
// and leaves dueMs untouched; testing `any` first keeps the caller's initial value out of the
// comparison.
bool nextTimerDue(std::uint64_t& dueMs)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    bool any = false;
    for (const Timer& t : q->timers)
        if (!any || t.due < dueMs) {
            dueMs = t.due;
            any = true;
        }
    return any;
}

} // namespace platform::ui
