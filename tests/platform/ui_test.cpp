/*
 * Exercises the window system on a virtual clock and an in-memory screen: creation and
 * destruction, tree and z-order, regions and painting, the message queue, timers and start
 * options. Nearly every window uses traceProc, which writes chosen messages to the log of the
 * current Trace, lets the test's handler answer, and otherwise calls DefWindowProcW. The fixture
 * points g_trace at its own Trace and registers the window class before each test. Tests clear the
 * log after their preparations and call settle() so that only the step under test leaves messages
 * or update regions.
 */
#include "platform/device/device.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/lasterror.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One window procedure for every test window: it logs what it receives and
// lets the test answer.
struct Trace {
    std::vector<std::string> log;
    // Its result counts only when it sets the last argument to true; otherwise the result is
    // dropped and the default procedure runs. Handlers that merely watch therefore return 0
    // without effect.
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> handler;
};
// Null outside a running test, and then traceProc goes straight to DefWindowProcW.
Trace* g_trace = nullptr;

// Reads at most 31 characters and narrows each to a char, which suits the plain ASCII titles used
// here.
std::string name(HWND hwnd)
{
    WCHAR text[32];
    const int n = GetWindowTextW(hwnd, text, 32);
    return std::string(text, text + n);
}

LRESULT traceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_trace) {
        static const std::pair<UINT, const char*> kNames[] = { { WM_NCCREATE, "NCCREATE" },
            { WM_CREATE, "CREATE" }, { WM_DESTROY, "DESTROY" }, { WM_NCDESTROY, "NCDESTROY" },
            { WM_SHOWWINDOW, "SHOWWINDOW" }, { WM_WINDOWPOSCHANGING, "POSCHANGING" },
            { WM_WINDOWPOSCHANGED, "POSCHANGED" }, { WM_MOVE, "MOVE" }, { WM_SIZE, "SIZE" },
            { WM_CANCELMODE, "CANCELMODE" }, { WM_ENABLE, "ENABLE" } };
        for (const auto& [id, text] : kNames)
            if (id == message) {
                std::string entry = text;
                // Creation messages are logged bare, as "CREATE"; all others carry the window's
                // title, as in "w:DESTROY".
                if (message != WM_NCCREATE && message != WM_CREATE)
                    entry.insert(0, name(hwnd).append(":"));
                // Both messages pack two numbers into lParam, low word first, so a move to 21, 11
                // is logged as "child:MOVE 21,11".
                if (message == WM_SIZE || message == WM_MOVE) {
                    entry += ' ';
                    entry += std::to_string(LOWORD(lParam));
                    entry += ',';
                    entry += std::to_string(HIWORD(lParam));
                }
                // Logged before the handler is asked, so a message shows up even when the handler
                // swallows it.
                g_trace->log.push_back(entry);
            }
        if (g_trace->handler) {
            bool handled = false;
            const LRESULT result = g_trace->handler(hwnd, message, wParam, lParam, handled);
            if (handled)
                return result;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any window exists, so that even the first creation messages are traced.
        g_trace = &m_trace;
        WNDCLASSW wc {};
        wc.lpfnWndProc = traceProc;
        wc.lpszClassName = u"TestWindow";
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override { g_trace = nullptr; }

    // Takes edges and passes on a size: { 10, 10, 60, 40 } becomes 50 by 30 at 10, 10. For a
    // WS_POPUP window the parent argument names an owner, not a parent.
    HWND make(const char16_t* text, DWORD style, RECT r, HWND parent = nullptr, DWORD exStyle = 0)
    {
        return CreateWindowExW(exStyle, u"TestWindow", text, style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    }

    // Paints everything that is due, so update regions start empty.
    void settle()
    {
        MSG msg;
        // A WM_PAINT is due as long as a window has an update region, so the loop ends only
        // because the dispatched paint validates it. A handler that took WM_PAINT without
        // validating would keep it running.
        while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    testsupport::UiFixture m_ui;
    Trace m_trace;
};

TEST_F(UiTest, CreationRefusedByCreateRunsHookFirstAndCleansUp)
{
    std::vector<HWND> hooked;
    // The hook sees the window before its first message, which the log proves by listing it ahead
    // of NCCREATE.
    platform::ui::setThreadCreateHook([&](HWND hwnd, const CREATESTRUCTW& create) {
        hooked.push_back(hwnd);
        m_trace.log.push_back(std::string("hook ") + (create.lpszName ? "named" : "unnamed"));
    });
    m_trace.handler = [](HWND, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        // Only WM_CREATE is claimed; the -1 returned for it refuses the window, while for the
        // other messages the value is dropped.
        handled = message == WM_CREATE;
        return -1;
    };
    EXPECT_EQ(make(u"w", WS_POPUP | WS_VISIBLE, { 0, 0, 10, 10 }), nullptr);
    // A window refused in WM_CREATE still gets both destroy messages, so whatever NCCREATE set up
    // can be taken down in the usual place.
    EXPECT_EQ(m_trace.log,
        (std::vector<std::string> { "hook named", "NCCREATE", "CREATE", "w:DESTROY", "w:NCDESTROY" }));
    ASSERT_EQ(hooked.size(), 1u);
    // The caller got null, but the hook has kept the handle, which must no longer name a window.
    EXPECT_FALSE(IsWindow(hooked[0]));

    // lpCreateParams reaches WM_CREATE, and a window of an unknown class is refused.
    int marker = 0;
    m_trace.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam, bool&) -> LRESULT {
        if (message == WM_CREATE)
            marker = *static_cast<int*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        return 0;
    };
    int param = 42;
    // The hook holds references to this test's locals and is removed before further windows are
    // made.
    platform::ui::setThreadCreateHook(nullptr);
    // The class was registered as TestWindow, so this also shows that class names ignore case.
    EXPECT_TRUE(
        CreateWindowExW(0, u"testwindow", u"ok", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, &param));
    EXPECT_EQ(marker, 42);
    EXPECT_EQ(
        CreateWindowExW(0, u"NoSuchClass", u"x", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
        nullptr);
}

TEST_F(UiTest, DestroyReachesOwnedWindowsThenParentBeforeChildrenAndDropsWhatTheyHeld)
{
    HWND frame = make(u"frame", WS_POPUP | WS_VISIBLE, { 0, 0, 240, 320 });
    HWND a = make(u"a", WS_CHILD | WS_VISIBLE, { 0, 0, 10, 10 }, frame);
    HWND b = make(u"b", WS_CHILD | WS_VISIBLE, { 10, 0, 20, 10 }, frame);
    HWND popup = make(u"popup", WS_POPUP | WS_VISIBLE, { 0, 0, 50, 50 }, a);
    // The popup was made with the child a, yet its owner is the top-level window above a. That is
    // why destroying the frame takes the popup along.
    EXPECT_EQ(GetWindow(popup, GW_OWNER), frame);
    // This timer and the message posted next are both pending on b when it is destroyed; the empty
    // queue further down shows that both went with it.
    ASSERT_NE(SetTimer(b, 7, 100, nullptr), 0u);
    ASSERT_TRUE(PostMessageW(b, WM_USER + 1, 0, 0));
    m_trace.log.clear();

    EXPECT_TRUE(DestroyWindow(frame));
    // Owned windows go completely first. The frame then hears DESTROY before its children, each
    // child finishes with NCDESTROY before the next begins, and the frame's NCDESTROY closes the
    // list, so a parent outlives its children.
    EXPECT_EQ(m_trace.log,
        (std::vector<std::string> { "popup:DESTROY", "popup:NCDESTROY", "frame:DESTROY", "a:DESTROY",
            "a:NCDESTROY", "b:DESTROY", "b:NCDESTROY", "frame:NCDESTROY" }));
    for (HWND h : { frame, a, b, popup })
        EXPECT_FALSE(IsWindow(h));

    // Ten periods of the 100 ms timer, so it would be long due if it had survived.
    m_ui.clock().advance(1000);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // A stale id stays stale even though a new window is made.
    HWND fresh = make(u"fresh", WS_POPUP, { 0, 0, 1, 1 });
    // If the id were used again at once, a stale handle would quietly reach the new window.
    EXPECT_NE(fresh, frame);
    EXPECT_FALSE(PostMessageW(frame, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(UiTest, TreeRelationsAndZOrder)
{
    HWND frame = make(u"frame", WS_POPUP | WS_VISIBLE, { 0, 0, 240, 320 });
    HWND a = make(u"a", WS_CHILD, { 0, 0, 10, 10 }, frame);
    HWND b = make(u"b", WS_CHILD, { 0, 0, 10, 10 }, frame);
    HWND c = make(u"c", WS_CHILD, { 0, 0, 10, 10 }, frame);
    // Children keep the order of creation from the top.
    EXPECT_EQ(GetWindow(frame, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDLAST), c);
    EXPECT_EQ(GetParent(a), frame);
    // A top-level window without an owner has no parent to report.
    EXPECT_EQ(GetParent(frame), nullptr);

    // HWND_TOPMOST for a child raises it among its siblings.
    EXPECT_TRUE(SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(frame, GW_CHILD), c);
    EXPECT_TRUE(SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(c, GW_HWNDFIRST), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDLAST), c);
    // The second argument is the window to go beneath, so the order becomes a, c, b.
    EXPECT_TRUE(SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);

    // A task bar the platform does not have: null fails without harm.
    SetLastError(0);
    EXPECT_FALSE(SetWindowPos(nullptr, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // A shared control moves to another view.
    HWND other = make(u"other", WS_POPUP | WS_VISIBLE, { 0, 0, 240, 320 });
    // Returns the former parent. The window arrives as the new parent's only child and is thus its
    // first.
    EXPECT_EQ(SetParent(b, other), frame);
    EXPECT_EQ(GetParent(b), other);
    EXPECT_EQ(GetWindow(other, GW_CHILD), b);

    // Top-level: an owned window stays above its owner, topmost ones above the rest.
    HWND owned = make(u"owned", WS_POPUP | WS_VISIBLE, { 0, 0, 5, 5 }, frame);
    HWND top = make(u"top", WS_POPUP | WS_VISIBLE, { 0, 0, 5, 5 }, nullptr, WS_EX_TOPMOST);
    // Raising the frame carries its owned window along and stops below the topmost one: top,
    // owned, frame.
    EXPECT_TRUE(SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(frame, GW_HWNDFIRST), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), frame);
}

TEST_F(UiTest, GeometryWithBorderAndPositionMessages)
{
    HWND frame = make(u"frame", WS_POPUP | WS_VISIBLE, { 0, 20, 240, 320 });
    HWND child = make(
        u"child", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CAPTION | WS_VSCROLL, { 10, 10, 60, 40 }, frame);
    RECT r;
    ASSERT_TRUE(GetClientRect(child, &r));
    // The outer size is 50 by 30, and one pixel on each side leaves 48 by 28.
    EXPECT_EQ(r.right, 48); // one pixel of frame on each side; caption and scroll bar take no room
    EXPECT_EQ(r.bottom, 28);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left, 10);
    // The child's top of 10 is measured from the frame, which itself starts at 20 on the screen.
    EXPECT_EQ(r.top, 30);
    POINT p { 0, 0 };
    ClientToScreen(child, &p);
    // The client area begins inside the border: 10 + 1 across and 20 + 10 + 1 down.
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 31);
    ScreenToClient(frame, &p);
    EXPECT_EQ(p.x, 11);
    // Going back to the frame's client area takes away its 20 only, so the child's offset and
    // border remain.
    EXPECT_EQ(p.y, 11);
    EXPECT_EQ(WindowFromPoint(POINT { 12, 32 }), child);
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), frame);
    EXPECT_EQ(ChildWindowFromPoint(frame, POINT { 12, 12 }), child);

    m_trace.log.clear();
    EXPECT_TRUE(MoveWindow(child, 20, 10, 30, 30, TRUE));
    // MOVE and SIZE speak of the client area: placed at 20, 10 with 30 by 30, the child reports
    // 21, 11 and 28 by 28.
    EXPECT_EQ(m_trace.log,
        (std::vector<std::string> {
            "child:POSCHANGING", "child:POSCHANGED", "child:MOVE 21,11", "child:SIZE 28,28" }));
    m_trace.log.clear();
    EXPECT_TRUE(SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER));
    // With nothing to move or size, the two position messages still come, but MOVE and SIZE do
    // not.
    EXPECT_EQ(m_trace.log, (std::vector<std::string> { "child:POSCHANGING", "child:POSCHANGED" }));
}

TEST_F(UiTest, WindowDataAndSubclassing)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    // Gives the byte offsets 0 to 15. The int at 0 and the pointer at 8 share them without
    // overlapping, and offset 16 is the first one refused.
    wc.cbWndExtra = 16;
    wc.lpszClassName = u"Extra";
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(RegisterClassW(&wc), 0); // same name, same instance
    HWND w = CreateWindowExW(
        0x80000000u, u"EXTRA", u"title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowTextLengthW(w), 5);
    EXPECT_TRUE(SetWindowTextW(w, u"new text"));
    WCHAR buffer[4];
    // A buffer of 4 holds 3 characters and the terminator, and the result counts only the
    // characters.
    EXPECT_EQ(GetWindowTextW(w, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"new");

    int object = 0;
    SetWindowLongPtrW(w, 8, reinterpret_cast<LONG_PTR>(&object));
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrW(w, 8)), &object);
    SetWindowLongW(w, 0, 1234);
    EXPECT_EQ(GetWindowLongW(w, 0), 1234);
    // A failed read returns 0, which could also be a stored value, so the last error has to tell
    // them apart.
    EXPECT_EQ(GetWindowLongW(w, 16), 0);
    EXPECT_EQ(GetLastError(), 1413u);
    // Extended styles are kept as given.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)), 0x80000000u);

    // Static because a window procedure is a plain function pointer: the lambda can capture
    // nothing, and the unary plus turns it into that pointer.
    static WNDPROC s_old = nullptr;
    s_old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER + 0x13)
                return 77;
            return CallWindowProcW(s_old, h, m, wp, lp);
        })));
    EXPECT_EQ(s_old, DefWindowProcW);
    // Answered by the new procedure itself; the text length next is 8 for "new text" and comes
    // through the old one.
    EXPECT_EQ(SendMessageW(w, WM_USER + 0x13, 0, 0), 77);
    EXPECT_EQ(GetWindowTextLengthW(w), 8);

    // Class names per instance, global classes from every instance.
    WNDCLASSW global {};
    global.style = CS_GLOBALCLASS;
    global.lpfnWndProc = DefWindowProcW;
    global.hInstance = HINSTANCE::fromId(0x77);
    global.lpszClassName = u"Shared";
    ASSERT_NE(RegisterClassW(&global), 0);
    WNDCLASSW info {};
    // Registered by instance 0x77 but found with a null instance, because the class is global.
    // Extra is not, so the reverse lookup below fails.
    EXPECT_TRUE(GetClassInfoW(nullptr, u"shared", &info));
    EXPECT_FALSE(GetClassInfoW(HINSTANCE::fromId(0x77), u"Extra", &info));
    // Succeeds although the window w of this class still exists.
    EXPECT_TRUE(UnregisterClassW(u"Extra", nullptr));
    EXPECT_FALSE(GetClassInfoW(nullptr, u"Extra", &info));
}

TEST_F(UiTest, DialogItemsAndTabOrder)
{
    HWND dialog = make(u"dialog", WS_POPUP | WS_VISIBLE, { 0, 0, 100, 100 });
    HWND one = CreateWindowExW(0, u"TestWindow", u"1", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 5, 5, dialog,
        HMENU::fromId(101), nullptr, nullptr);
    // Has WS_TABSTOP but not WS_VISIBLE, so the tab order passes over it while GetDlgItem still
    // finds it by id.
    HWND hidden = CreateWindowExW(0, u"TestWindow", u"2", WS_CHILD | WS_TABSTOP, 0, 0, 5, 5, dialog,
        HMENU::fromId(102), nullptr, nullptr);
    HWND three = CreateWindowExW(0, u"TestWindow", u"3", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 5, 5,
        dialog, HMENU::fromId(103), nullptr, nullptr);
    HWND off = CreateWindowExW(0, u"TestWindow", u"4", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 0,
        5, 5, dialog, HMENU::fromId(104), nullptr, nullptr);
    EXPECT_EQ(GetDlgCtrlID(three), 103);
    EXPECT_EQ(GetDlgItem(dialog, 102), hidden);
    // After the third item comes the disabled fourth, which is skipped; the search then wraps
    // round to the first.
    EXPECT_EQ(GetNextDlgTabItem(dialog, three, FALSE), one);
    EXPECT_EQ(GetNextDlgTabItem(dialog, one, FALSE), three);
    // Backwards from the first item it wraps to the end and again skips the disabled one.
    EXPECT_EQ(GetNextDlgTabItem(dialog, one, TRUE), three);
    (void)off;
}

TEST_F(UiTest, VisibilityAndEnabling)
{
    HWND frame = make(u"frame", WS_POPUP, { 0, 0, 240, 320 });
    HWND child = make(u"child", WS_CHILD | WS_VISIBLE, { 0, 0, 10, 10 }, frame);
    EXPECT_FALSE(IsWindowVisible(child)); // its parent is hidden
    m_trace.log.clear();
    // Returns whether the window was visible before, so false here means that it was hidden and
    // not that the call failed.
    EXPECT_FALSE(ShowWindow(frame, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(child));
    // The child becomes visible with its parent but gets no message of its own.
    EXPECT_EQ(m_trace.log, (std::vector<std::string> { "frame:SHOWWINDOW" }));

    m_trace.log.clear();
    // Returns whether the window was disabled before, which it was not.
    EXPECT_FALSE(EnableWindow(frame, FALSE));
    EXPECT_EQ(m_trace.log, (std::vector<std::string> { "frame:CANCELMODE", "frame:ENABLE" }));
    EXPECT_FALSE(IsWindowEnabled(frame));
    // The child keeps its own enabled state; only acceptsInput takes the windows above it into
    // account.
    EXPECT_TRUE(IsWindowEnabled(child));
    // Input reaches neither the disabled window nor its children.
    EXPECT_FALSE(platform::ui::acceptsInput(child));
    EXPECT_TRUE(EnableWindow(frame, TRUE));
    EXPECT_TRUE(platform::ui::acceptsInput(child));
}

TEST_F(UiTest, VisibleRegionFollowsClipStyles)
{
    struct Case {
        DWORD parentStyle;
        DWORD childStyle;
        long long parentArea;
        long long childArea;
    };
    // Parent 100x100; children a (0..60) above b (40..100), both 60x60.
    const Case cases[] = {
        { 0, 0, 10000, 3600 },
        { WS_CLIPCHILDREN, 0, 10000 - 3600 - 3600 + 400, 3600 },
        { 0, WS_CLIPSIBLINGS, 10000, 3600 - 400 },
        { WS_CLIPCHILDREN, WS_CLIPSIBLINGS, 10000 - 6800, 3600 - 400 },
    };
    for (const Case& c : cases) {
        platform::ui::resetForTests();
        // Runs again because the reset also clears the window classes: registering TestWindow a
        // second time would otherwise return 0 and trip the assertion in SetUp.
        SetUp();
        HWND parent = make(u"p", WS_POPUP | WS_VISIBLE | c.parentStyle, { 10, 10, 110, 110 });
        make(u"a", WS_CHILD | WS_VISIBLE | c.childStyle, { 0, 0, 60, 60 }, parent);
        HWND b = make(u"b", WS_CHILD | WS_VISIBLE | c.childStyle, { 40, 40, 100, 100 }, parent);
        EXPECT_EQ(platform::ui::visibleRegion(parent).area(), c.parentArea)
            << c.parentStyle << " " << c.childStyle;
        EXPECT_EQ(platform::ui::visibleRegion(b).area(), c.childArea) << c.parentStyle << " " << c.childStyle;
    }
    // A top-level window is clipped by the ones above it and by the screen.
    HWND low = make(u"low", WS_POPUP | WS_VISIBLE, { 200, 0, 300, 100 });
    make(u"high", WS_POPUP | WS_VISIBLE, { 220, 0, 240, 50 });
    // Of low's 100 columns only 200 to 239 are on the 240-wide screen, which leaves 40 * 100. The
    // window high hides 20 * 50 of these, so 3000 remain.
    EXPECT_EQ(platform::ui::visibleRegion(low).area(), 40 * 100 - 20 * 50);
}

TEST_F(UiTest, HidingOrMovingAPopupInvalidatesWhatItCovered)
{
    HWND frame = make(u"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, { 0, 0, 240, 320 });
    HWND view = make(u"view", WS_CHILD | WS_VISIBLE, { 0, 0, 240, 320 }, frame);
    HWND popup = make(u"popup", WS_POPUP | WS_VISIBLE, { 20, 40, 120, 90 }, frame);
    // New windows start with their whole area due for painting, and that has to be gone before the
    // exposed part can be measured.
    settle();
    ASSERT_TRUE(platform::ui::updateRegion(view).empty());

    ShowWindow(popup, SW_HIDE);
    // The view starts at the screen's origin, so the popup's screen rectangle can be compared
    // without a shift.
    EXPECT_TRUE(platform::ui::updateRegion(view).sameArea(platform::ui::Region(RECT { 20, 40, 120, 90 })));
    EXPECT_TRUE(platform::ui::updateRegion(popup).empty());
    settle();

    ShowWindow(popup, SW_SHOW);
    settle();
    EXPECT_TRUE(SetWindowPos(popup, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    platform::ui::Region uncovered(RECT { 20, 40, 120, 90 });
    // The popup moves just 10 pixels to the right, yet its whole old rectangle becomes due in the
    // view, not only the strip from 20 to 30 that is now in sight.
    EXPECT_TRUE(platform::ui::updateRegion(view).sameArea(uncovered));
    EXPECT_FALSE(platform::ui::updateRegion(popup).empty());
}

TEST_F(UiTest, RaisingAWindowRepaintsItButNotTheWindowsBeneath)
{
    // Two buttons over a map, raised in turn as a view raises its shared
    // controls on every paint of the map: a raise uncovers nothing, so the
    // map is not painted again.
    HWND view = make(u"view", WS_POPUP | WS_VISIBLE, { 0, 0, 240, 320 });
    HWND first = make(u"first", WS_CHILD | WS_VISIBLE, { 10, 10, 50, 40 }, view);
    HWND second = make(u"second", WS_CHILD | WS_VISIBLE, { 30, 10, 100, 40 }, view);
    HWND map = make(u"map", WS_CHILD | WS_VISIBLE, { 0, 0, 240, 320 }, view);
    // Made last, the map lies lowest, beneath both buttons.
    EXPECT_EQ(GetWindow(map, GW_HWNDNEXT), nullptr);
    settle();
    // The first pass raises a window from second place, and each later pass raises the one that
    // the pass before had covered.
    for (HWND raised : { second, first, second }) {
        SCOPED_TRACE(raised == first ? "first" : "second");
        EXPECT_TRUE(SetWindowPos(raised, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
        EXPECT_EQ(GetWindow(view, GW_CHILD), raised);
        EXPECT_TRUE(platform::ui::updateRegion(map).empty());
        // The raised window is always repainted, since the part that was hidden until now may hold
        // another window's picture.
        EXPECT_FALSE(platform::ui::updateRegion(raised).empty());
        settle();
    }
    // Lowering a window uncovers what lay beneath it, as moving it does.
    EXPECT_TRUE(SetWindowPos(second, map, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    // The buttons overlap on the screen in 30..50 across and 10..40 down. In the coordinates of
    // first, which starts at 10, 10, this is 20..40 and 0..30.
    EXPECT_TRUE(platform::ui::updateRegion(first).sameArea(platform::ui::Region(RECT { 20, 0, 40, 30 })));
    settle();
    EXPECT_TRUE(SetWindowPos(first, nullptr, 60, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    // The old place of first meets second in the same screen area, which counted from second's
    // corner at 30, 10 is 0..20 and 0..30.
    EXPECT_TRUE(platform::ui::updateRegion(second).sameArea(platform::ui::Region(RECT { 0, 0, 20, 30 })));
}

TEST_F(UiTest, InvalidationReachesChildrenUnlessClipped)
{
    HWND parent = make(u"p", WS_POPUP | WS_VISIBLE, { 0, 0, 100, 100 });
    HWND child = make(u"c", WS_CHILD | WS_VISIBLE, { 50, 50, 100, 100 }, parent);
    settle();
    RECT area { 40, 40, 60, 60 };
    InvalidateRect(parent, &area, TRUE);
    // Of the area 40..60 the child, which starts at 50, covers 50..60, and that is 0..10 in its
    // own coordinates.
    EXPECT_TRUE(platform::ui::updateRegion(child).sameArea(platform::ui::Region(RECT { 0, 0, 10, 10 })));
    RECT bounds;
    EXPECT_TRUE(GetUpdateRect(parent, &bounds, FALSE));
    // Without WS_CLIPCHILDREN the parent keeps the whole rectangle as its own, with the part under
    // the child included.
    EXPECT_EQ(bounds.left, 40);
    EXPECT_EQ(bounds.bottom, 60);
    settle();

    // The style is changed on a living window and takes effect with the next invalidation.
    SetWindowLongW(parent, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    InvalidateRect(parent, &area, TRUE);
    EXPECT_TRUE(platform::ui::updateRegion(child).empty());
    // RDW_ALLCHILDREN reaches the child in spite of the parent's clip style.
    EXPECT_TRUE(RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN));
    EXPECT_FALSE(platform::ui::updateRegion(child).empty());
    // Validation clears the parent's region, while RDW_UPDATENOW paints the child, which is still
    // due, before the call returns.
    EXPECT_TRUE(RedrawWindow(parent, nullptr, nullptr, RDW_VALIDATE | RDW_UPDATENOW));
    EXPECT_TRUE(platform::ui::updateRegion(parent).empty());
    EXPECT_TRUE(platform::ui::updateRegion(child).empty()); // painted now
}

TEST_F(UiTest, PaintErasesWithTheClassBrushInsideTheUpdateRegionOnly)
{
    HWND w = make(u"w", WS_POPUP | WS_VISIBLE, { 0, 0, 100, 100 });
    settle();
    // Sets every pixel to 0, so white afterwards can only come from the erasing under test.
    platform::ui::screenSurface()->fill(
        RECT { 0, 0, 240, 320 }, platform::ui::Region(RECT { 0, 0, 240, 320 }), 0);
    RECT area { 10, 10, 20, 20 };
    InvalidateRect(w, &area, TRUE);

    std::vector<UINT> seen;
    // The handler only watches and never claims a message, so the default procedure does the
    // painting.
    m_trace.handler = [&](HWND, UINT message, WPARAM, LPARAM, bool&) -> LRESULT {
        seen.push_back(message);
        return 0;
    };
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessageW(&msg);
    // The erase message comes during WM_PAINT and not ahead of it: the default procedure starts
    // the paint, and that asks for the background.
    EXPECT_EQ(seen, (std::vector<UINT> { WM_PAINT, WM_ERASEBKGND }));
    auto surface = platform::ui::screenSurface();
    // Point 15, 15 lies in the invalid square 10..20; 25, 15 is inside the window but outside the
    // square and keeps its 0.
    EXPECT_EQ(surface->pixel(15, 15), 0xFFFF);
    EXPECT_EQ(surface->pixel(25, 15), 0);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)); // validated

    // A hollow brush erases nothing and reports fErase.
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = HBRUSH(GetStockObject(HOLLOW_BRUSH));
    wc.lpszClassName = u"Hollow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hollow = CreateWindowExW(
        0, u"Hollow", u"", WS_POPUP | WS_VISIBLE, 100, 100, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hollow, &ps);
    // fErase tells the painter that the background has not been drawn, so the pixel at 105, 105 is
    // still 0 after EndPaint.
    EXPECT_TRUE(ps.fErase);
    EXPECT_EQ(ps.rcPaint.right, 10);
    EndPaint(hollow, &ps);
    EXPECT_EQ(surface->pixel(105, 105), 0);
    EXPECT_EQ(platform::ui::dcWindow(dc), nullptr); // released
}

// A popup with a modal frame over a screen full of another picture: its
// frame is drawn black with it, all round, where the windows above leave it
// in sight; a window without a border has no frame.
TEST_F(UiTest, AFramedPopupDrawsItsFrameOverWhatLayBeneath)
{
    auto surface = platform::ui::screenSurface();
    // Green, which is neither the frame's black nor the client's white, so a pixel that nobody
    // drew can be told apart.
    surface->fill(RECT { 0, 0, 240, 320 }, platform::ui::Region(RECT { 0, 0, 240, 320 }), 0x07E0);
    // As large as the screen, so its frame lies on columns 0 and 239 and rows 0 and 319, where the
    // pixels are taken.
    HWND popup = make(u"popup", WS_POPUP | WS_VISIBLE | DS_MODALFRAME, { 0, 0, 240, 320 });
    HWND above = make(u"above", WS_POPUP | WS_VISIBLE, { 200, 0, 240, 40 });
    settle();
    EXPECT_EQ(surface->pixel(0, 0), 0);
    EXPECT_EQ(surface->pixel(0, 160), 0);
    EXPECT_EQ(surface->pixel(120, 0), 0);
    EXPECT_EQ(surface->pixel(239, 160), 0);
    EXPECT_EQ(surface->pixel(120, 319), 0);
    EXPECT_EQ(surface->pixel(1, 1), 0xFFFF); // the client, erased white
    // The window above covers 200..240 by 0..40 and therefore hides this piece of the frame.
    EXPECT_EQ(surface->pixel(239, 20), 0xFFFF); // the window above keeps its own
    DestroyWindow(above);
    DestroyWindow(popup);

    surface->fill(RECT { 0, 0, 240, 320 }, platform::ui::Region(RECT { 0, 0, 240, 320 }), 0x07E0);
    HWND plain = make(u"plain", WS_POPUP | WS_VISIBLE, { 10, 10, 50, 50 });
    settle();
    // The corner pixel is client white and not black, and the pixel just outside is untouched
    // green.
    EXPECT_EQ(surface->pixel(10, 10), 0xFFFF);
    EXPECT_EQ(surface->pixel(9, 9), 0x07E0);
    DestroyWindow(plain);
}

TEST_F(UiTest, GdiHandlesConvertOnlyToTheirOwnKind)
{
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    // HGDIOBJ takes any kind of object; turning it back checks the kind and gives null when it
    // does not match, so a brush cannot pass for a device context.
    HGDIOBJ object = brush;
    EXPECT_EQ(HBRUSH(object), brush);
    EXPECT_EQ(HDC(object), nullptr);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(HBRUSH(HGDIOBJ(dc)), nullptr);
    RECT r { 0, 0, 2, 2 };
    EXPECT_EQ(FillRect(dc, &r, brush), 1);
    // Red in the screen's 16-bit colour. A null window gives a context for the whole screen, so 1,
    // 1 is a screen position.
    EXPECT_EQ(platform::ui::screenSurface()->pixel(1, 1), 0xF800);
    EXPECT_TRUE(ReleaseDC(nullptr, dc));
    // Stock objects and system colour brushes are shared, so deleting them is refused.
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_FALSE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_TRUE(DeleteObject(brush));
    // The general handle still has its value, but the brush behind it is gone and the conversion
    // notices.
    EXPECT_EQ(HBRUSH(object), nullptr);
}

TEST_F(UiTest, RetrievalOrderIsPostedThenQuitThenPaintThenTimer)
{
    HWND w = make(u"w", WS_POPUP | WS_VISIBLE, { 0, 0, 10, 10 });
    ASSERT_TRUE(PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0));
    ASSERT_TRUE(SetTimer(w, 1, 10, nullptr));
    // The timer is due before the loop even begins, and yet its message comes out after the posted
    // ones and the paint.
    m_ui.clock().advance(10);
    ASSERT_TRUE(PostMessageW(w, WM_USER + 1, 0, 0));
    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        if (msg.message == WM_TIMER) {
            KillTimer(w, 1);
            // Posted from inside the loop, so WM_QUIT closes the list; the next peek finds nothing
            // and ends the loop.
            PostQuitMessage(3);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // WM_CHAR overtakes WM_USER + 1 although that was posted earlier: TranslateMessage puts the
    // character ahead of what is already waiting.
    EXPECT_EQ(order, (std::vector<UINT> { WM_KEYDOWN, WM_CHAR, WM_USER + 1, WM_PAINT, WM_TIMER, WM_QUIT }));

    // WM_QUIT waits for the posted messages.
    PostQuitMessage(5);
    PostMessageW(w, WM_USER + 2, 0, 0);
    EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // GetMessageW returns 0 for WM_QUIT, and wParam carries the exit code given to
    // PostQuitMessage.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(UiTest, PeekFiltersByWindowAndRange)
{
    HWND map = make(u"map", WS_POPUP | WS_VISIBLE, { 0, 0, 10, 10 });
    HWND other = make(u"other", WS_POPUP | WS_VISIBLE, { 0, 0, 10, 10 });
    settle();
    const std::pair<HWND, UINT> posted[] = { { other, WM_USER }, { map, WM_MOUSEMOVE }, { other, WM_KEYDOWN },
        { map, WM_LBUTTONDOWN }, { map, 0x82F5 }, { other, WM_LBUTTONUP } };
    for (const auto& [h, m] : posted)
        ASSERT_TRUE(PostMessageW(h, m, 0, 0));

    // The paint abort looks without removing.
    MSG msg;
    // Found behind three other messages, since the range filter looks past what does not match and
    // leaves it queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.hwnd, map);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    // A drag loop reads one window only.
    ASSERT_TRUE(PeekMessageW(&msg, other, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
    // The map's mouse messages were posted earlier and lie in the range too, but belong to the
    // wrong window.
    EXPECT_EQ(msg.message, WM_LBUTTONUP);
    // Flushing input leaves everything else.
    while (PeekMessageW(&msg, nullptr, 0x0100, 0x0108, PM_REMOVE)) { }
    // The key range has taken the one WM_KEYDOWN; this range takes the mouse move and the button
    // press on the map. What is left keeps its order.
    while (PeekMessageW(&msg, nullptr, 0x0200, 0x0209, PM_REMOVE)) { }
    std::vector<UINT> left;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        left.push_back(msg.message);
    EXPECT_EQ(left, (std::vector<UINT> { WM_USER, 0x82F5 }));
}

TEST_F(UiTest, QueueHoldsTenThousandMessagesAndScrollStateIsKept)
{
    // Made without WS_VISIBLE, so no paint is due and only the posted messages count.
    HWND w = make(u"w", WS_POPUP | WS_VSCROLL, { 0, 0, 10, 10 });
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostMessageW(w, WM_USER, 0, 0));
    // The limit belongs to the thread's queue and not to a window: a message for no window is
    // refused as well.
    EXPECT_FALSE(PostMessageW(nullptr, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

    SCROLLINFO set { sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 40, 0 };
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &set, TRUE), 40);
    // Only the position is marked as given, so the zeros for range and page are ignored and 99 and
    // 10 stay.
    SCROLLINFO pos { sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 55, 0 };
    SetScrollInfo(w, SB_VERT, &pos, TRUE);
    SCROLLINFO got { sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &got));
    EXPECT_EQ(got.nMax, 99);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 55);
}

TEST_F(UiTest, LoopsNestInsideHandlers)
{
    HWND w = make(u"w", WS_POPUP | WS_VISIBLE, { 0, 0, 10, 10 });
    settle();
    std::vector<std::string> events;
    // Indexed by depth 1 to 3; each loop waits for its own flag, so an end message cannot stop an
    // outer loop too early.
    bool done[4] = {};
    m_trace.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        const int depth = static_cast<int>(wParam);
        if (message == WM_USER + 1)
            done[depth] = true;
        if (message != WM_USER)
            return 0;
        handled = true;
        events.push_back("enter " + std::to_string(depth));
        if (depth < 3) {
            // The next level is posted rather than sent, so it starts only when the loop below
            // fetches it.
            PostMessageW(hwnd, WM_USER, depth + 1, 0);
            // A modal loop inside the handler, until its end message arrives.
            MSG msg;
            while (!done[depth] && GetMessageW(&msg, nullptr, 0, 0))
                DispatchMessageW(&msg);
        }
        events.push_back("leave " + std::to_string(depth));
        if (depth > 1)
            PostMessageW(hwnd, WM_USER + 1, depth - 1, 0);
        return 0;
    };
    SendMessageW(w, WM_USER, 1, 0);
    EXPECT_EQ(events,
        (std::vector<std::string> { "enter 1", "enter 2", "enter 3", "leave 3", "leave 2", "leave 1" }));
}

void timerProc(HWND, UINT message, UINT_PTR id, DWORD time);
// Outlives a single test because a TIMERPROC has no place for a context pointer, so it is cleared
// before use.
std::vector<std::pair<UINT_PTR, DWORD>> g_timerCalls;
void timerProc(HWND, UINT message, UINT_PTR id, DWORD time)
{
    if (message == WM_TIMER)
        g_timerCalls.emplace_back(id, time);
}

TEST_F(UiTest, TimersFollowTheVirtualClock)
{
    HWND w = make(u"w", WS_POPUP, { 0, 0, 10, 10 });
    MSG msg;
    ASSERT_EQ(SetTimer(w, 5, 100, nullptr), 5u);
    // One millisecond short of the period, then exactly on it, pins down when the timer becomes
    // due.
    m_ui.clock().advance(99);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    m_ui.clock().advance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    // Fetching the message used up this period, and the clock stands still until it is advanced.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // Overdue by several periods: once, then a full period from now.
    m_ui.clock().advance(350);
    // The message is fetched at 450 ms, when three periods have gone by since 100. The next is due
    // at 550, counted from the fetch, and not at 500.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    m_ui.clock().advance(99);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    m_ui.clock().advance(1);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // The same window and id replace the timer; the shortest period is 10 ms.
    ASSERT_EQ(SetTimer(w, 5, 1, nullptr), 5u);
    m_ui.clock().advance(9);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    m_ui.clock().advance(1);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 5));
    // The second call fails, which also shows that replacing the timer had left only one.
    EXPECT_FALSE(KillTimer(w, 5));

    // A null window gets an id of its own; its TIMERPROC runs through DispatchMessageW.
    g_timerCalls.clear();
    const UINT_PTR first = SetTimer(nullptr, 0, 20, timerProc);
    const UINT_PTR second = SetTimer(nullptr, 0, 20, timerProc);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Both timers would be due at 20 ms; with this one gone, the single call recorded below must
    // belong to the first.
    KillTimer(nullptr, second);
    m_ui.clock().advance(20);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, nullptr);
    DispatchMessageW(&msg);
    ASSERT_EQ(g_timerCalls.size(), 1u);
    EXPECT_EQ(g_timerCalls[0].first, first);
    // The clock does not move between the fetch and the call, so the time passed in equals the
    // present tick count.
    EXPECT_EQ(g_timerCalls[0].second, GetTickCount());

    // Timers die with their window.
    ASSERT_TRUE(SetTimer(w, 9, 10, nullptr));
    // A timer without a window does not end with w, and its message would spoil the last check.
    KillTimer(nullptr, first);
    DestroyWindow(w);
    m_ui.clock().advance(100);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UiTest, IdleThreadUnderVirtualTimeAsksTheScriptThenFailsInsteadOfHanging)
{
    // Shortens the wait before the idle hook is asked, as real time passes there.
    platform::ui::setIdleGraceMs(20);
    HWND w = make(u"w", WS_POPUP, { 0, 0, 10, 10 });
    int steps = 0;
    // Called when the queue is empty. True means that something was posted and the wait goes on;
    // false means that the script is at its end.
    platform::ui::setIdleHook([&] {
        if (steps == 2)
            return false;
        ++steps;
        PostMessageW(w, WM_USER + steps, 0, 0);
        return true;
    });
    std::vector<UINT> got;
    MSG msg;
    // Ends because the third idle call gets false: GetMessageW then reports a failure and returns
    // 0 where it would otherwise wait for ever.
    while (GetMessageW(&msg, nullptr, 0, 0))
        got.push_back(msg.message);
    EXPECT_EQ(got, (std::vector<UINT> { WM_USER + 1, WM_USER + 2 }));
    // The fixture collects the failure, so it can be checked here.
    ASSERT_EQ(m_ui.failures().size(), 1u);
    EXPECT_EQ(m_ui.failures()[0], platform::ui::kIdleFailureText);
}

TEST_F(UiTest, SystemValuesFollowTheScreenOption)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    char a0[] = "prog", a1[] = "--screen", a2[] = "320x240", a3[] = "--backend=headless", a4[] = "x";
    char* argv[] = { a0, a1, a2, a3, a4, nullptr };
    int argc = 5;
    EXPECT_TRUE(platform::takePlatformOptions(argc, argv));
    // Options and their values are removed from argv, whether joined with "=" or given as the next
    // word, and "prog" and "x" remain.
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    RECT work {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 320);
    EXPECT_EQ(work.bottom, 240);
    EXPECT_EQ(platform::ui::screenSurface()->width(), 320);

    char b0[] = "prog", b1[] = "--screen=100x100", b2[] = "--backend", b3[] = "vga";
    char* argv2[] = { b0, b1, b2, b3, nullptr };
    argc = 4;
    EXPECT_FALSE(platform::takePlatformOptions(argc, argv2));
    // Refused options are taken out as well, so only the program name is left.
    EXPECT_EQ(argc, 1);
    // The refused size has not replaced the 320 set before.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);

    // A refused option is named with its value and the reason, the first
    // one refused when there are several.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        { { "--screen=100x100", "--backend", "vga" },
            "--screen: 100x100 is not a screen size (240x320, 320x240 or 480x640)" },
        { { "--backend", "vga" }, "--backend: vga is not a backend (headless or sdl)" },
        { { "--zoom=0" }, "--zoom: 0 is not a zoom factor (1 to 8)" },
        { { "x", "--zoom" }, "--zoom: a value is missing" },
        { { "--program", "\xff" }, "--program: the path is not UTF-8" },
    };
    for (const auto& [args, expected] : refusals) {
        std::vector<std::string> words { "prog" };
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv3;
        // The pointers lead into the strings of words, which must not be changed or grown until
        // the call is over.
        for (std::string& w : words)
            argv3.push_back(w.data());
        argv3.push_back(nullptr);
        int count = int(words.size());
        // Filled beforehand, so the comparison also shows that old text is replaced and not added
        // to.
        std::string error = "stale";
        EXPECT_FALSE(platform::takePlatformOptions(count, argv3.data(), &error));
        EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);

    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    EXPECT_TRUE(wait);
    SetCursor(wait);
    EXPECT_EQ(platform::ui::currentCursor(), wait);
}

TEST_F(UiTest, ZoomOptionAndBackendStart)
{
    EXPECT_EQ(platform::ui::zoom(), 2); // 240x320
    char a0[] = "prog", a1[] = "--zoom", a2[] = "3", a3[] = "x";
    char* argv[] = { a0, a1, a2, a3, nullptr };
    int argc = 4;
    EXPECT_TRUE(platform::takePlatformOptions(argc, argv));
    // The zoom's value stands in its own word and is removed with the option.
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(platform::ui::zoom(), 3);
    // The range is 1 to 8: 0 and 9 lie just outside, 12 has two digits, and the last two are no
    // numbers.
    for (const char* bad : { "0", "9", "12", "", "x" }) {
        int zoom = 0;
        EXPECT_FALSE(platform::ui::parseZoom(bad, zoom)) << bad;
    }
    // Zero gives the choice back to the platform, which takes 1 for this larger screen where it
    // took 2 for 240 by 320.
    platform::ui::setZoom(0);
    ASSERT_TRUE(platform::ui::setScreenSize(480, 640));
    EXPECT_EQ(platform::ui::zoom(), 1);

    // The tests link no interactive backend: asking for one fails plainly.
    std::string error;
    // The default backend starts, so the failure below comes from the choice of backend and not
    // from the call as such.
    EXPECT_TRUE(platform::ui::startBackend(error));
    platform::ui::setBackend(platform::ui::Backend::Sdl);
    EXPECT_FALSE(platform::ui::startBackend(error));
    EXPECT_NE(error.find("sdl"), std::string::npos);
}

TEST_F(UiTest, BroadcastReachesEveryTopLevelWindow)
{
    HWND a = make(u"a", WS_POPUP, { 0, 0, 1, 1 });
    HWND b = make(u"b", WS_POPUP, { 0, 0, 1, 1 });
    // A child of a, made to show that a broadcast stops at top-level windows: it is missing from
    // the expected list.
    make(u"c", WS_CHILD, { 0, 0, 1, 1 }, a);
    std::vector<HWND> reached;
    m_trace.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM, bool&) -> LRESULT {
        if (message == WM_FONTCHANGE)
            reached.push_back(hwnd);
        return 0;
    };
    SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    // Both lists are sorted, so the order in which the windows are reached is left open.
    std::sort(reached.begin(), reached.end());
    std::vector<HWND> expected { a, b };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected);
}

} // namespace
