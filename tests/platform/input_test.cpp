/*
 * Feeds stylus, key, hotkey and timer input to the platform's windows and checks which messages
 * arrive, where and in what order. The fixture's windows share logProc, which writes a text line
 * for the messages of interest to the log behind g_log, then offers the message to the running
 * test's handler. A test provokes input, then compares take(), which also empties the log, with
 * the lines it expects; a bare take() drops the messages of a set-up step. Gaps and periods run on
 * the fixture's virtual clock, so they are exact.
 */
#include "platform/kernel/lasterror.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Logs the input, focus and activation messages every test window gets, as
// "title:MESSAGE detail".
struct Log {
    std::vector<std::string> lines;
    // Also called for messages that get no line, such as WM_TIMER. Returning true answers the
    // message with 0 and keeps it from DefWindowProcW.
    std::function<bool(HWND, UINT, WPARAM, LPARAM)> handler;
};
Log* g_log = nullptr;

std::string titleOf(HWND hwnd)
{
    if (!hwnd)
        return "-";
    WCHAR text[32];
    const int n = GetWindowTextW(hwnd, text, 32);
    return std::string(text, text + n);
}

LRESULT logProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // GetWindowTextW in titleOf can come back here as these two messages, and logging them would
    // call titleOf again without end.
    if (g_log && message != WM_GETTEXT && message != WM_GETTEXTLENGTH) {
        std::string line = titleOf(hwnd) + ":";
        // The SHORT casts keep points left of or above a capturing window negative, as in
        // "-5,-10". The number after k is wParam, where 1 is MK_LBUTTON.
        const auto point = [&] {
            return std::to_string(static_cast<SHORT>(LOWORD(lParam))) + ","
                + std::to_string(static_cast<SHORT>(HIWORD(lParam))) + " k" + std::to_string(wParam);
        };
        switch (message) {
        case WM_LBUTTONDOWN:
            line += "DOWN " + point();
            break;
        case WM_LBUTTONDBLCLK:
            line += "DBLCLK " + point();
            break;
        case WM_LBUTTONUP:
            line += "UP " + point();
            break;
        case WM_MOUSEMOVE:
            line += "MOVE " + point();
            break;
        case WM_RBUTTONDOWN:
            line += "RDOWN " + point();
            break;
        case WM_KEYDOWN:
            line += "KEYDOWN " + std::to_string(wParam);
            break;
        case WM_KEYUP:
            line += "KEYUP " + std::to_string(wParam);
            break;
        case WM_CHAR:
            line += "CHAR " + std::string(1, static_cast<char>(wParam));
            break;
        case WM_HOTKEY:
            // Id, then modifiers from the low word, then the virtual key from the high word: "3 4
            // 37" is id 3, MOD_SHIFT and VK_LEFT.
            line += "HOTKEY " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + " "
                + std::to_string(HIWORD(lParam));
            break;
        case WM_ACTIVATE:
            // The low word is 0 for losing activation, 1 for gaining it and 2 for gaining it by a
            // click; the title is the other window's.
            line += "ACTIVATE " + std::to_string(LOWORD(wParam)) + " "
                + titleOf(HWND::fromId(static_cast<std::uint32_t>(lParam)));
            break;
        case WM_SETFOCUS:
            line += "SETFOCUS " + titleOf(HWND::fromId(static_cast<std::uint32_t>(wParam)));
            break;
        case WM_KILLFOCUS:
            line += "KILLFOCUS " + titleOf(HWND::fromId(static_cast<std::uint32_t>(wParam)));
            break;
        case WM_CANCELMODE:
            line += "CANCELMODE";
            break;
        default:
            line.clear();
        }
        if (!line.empty())
            g_log->lines.push_back(line);
        // The line is stored before the handler runs, so messages the handler causes are logged
        // after the one that caused them.
        if (g_log->handler && g_log->handler(hwnd, message, wParam, lParam))
            return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class UiInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &m_log;
        for (const auto& [name, style] :
            { std::pair { u"Plain", 0u }, std::pair { u"Clicks", CS_DBLCLKS } }) {
            WNDCLASSW wc {};
            wc.style = style;
            wc.lpfnWndProc = logProc;
            wc.lpszClassName = name;
            ASSERT_NE(RegisterClassW(&wc), 0);
        }
    }
    // Handlers capture locals of the test body by reference; with g_log null, a message that comes
    // after this point reaches neither them nor m_log.
    void TearDown() override { g_log = nullptr; }

    // Takes edges, not a size: { 10, 20, 110, 120 } becomes a 100 by 100 window at 10,20.
    HWND make(
        const char16_t* title, DWORD style, RECT r, HWND parent = nullptr, const char16_t* cls = u"Plain")
    {
        return CreateWindowExW(0, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
            parent, nullptr, nullptr, nullptr);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(m_log.lines);
        return out;
    }

    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_driver { m_fixture };
    Log m_log;
};

using Lines = std::vector<std::string>;

TEST_F(UiInput, StylusGoesToTheWindowUnderThePointOrTheCaptureAndNeverIntoADisabledOwner)
{
    const HWND owner = make(u"owner", WS_VISIBLE, { 0, 0, 240, 320 });
    const HWND child = make(u"child", WS_CHILD | WS_VISIBLE, { 10, 20, 110, 120 }, owner);
    // Made last and visible, the popup is the active window when the taps begin, so the first tap
    // has to move activation to the owner.
    const HWND popup = make(u"popup", WS_VISIBLE, { 100, 200, 200, 300 }, owner);
    m_driver.runUntilIdle();
    take();

    // The point is 5,5 inside the child, whose origin is 10,20. The owner is activated and focused
    // before the press is delivered; the tap does not focus the child.
    m_driver.tap(15, 25);
    EXPECT_EQ(take(),
        (Lines { "popup:ACTIVATE 0 owner", "owner:ACTIVATE 2 popup", "popup:KILLFOCUS owner",
            "owner:SETFOCUS popup", "child:DOWN 5,5 k1", "child:UP 5,5 k0" }));

    // A disabled owner takes nothing, nor do its children; its popup still does.
    EnableWindow(owner, FALSE);
    // Disabling the owner makes it give up the focus, which is why the popup later gets "SETFOCUS
    // -", with no window before it.
    take();
    m_driver.tap(15, 25);
    m_driver.tap(50, 150);
    EXPECT_TRUE(take().empty());
    m_driver.tap(110, 210);
    EXPECT_EQ(take(),
        (Lines { "owner:ACTIVATE 0 popup", "popup:ACTIVATE 2 owner", "popup:SETFOCUS -",
            "popup:DOWN 10,10 k1", "popup:UP 10,10 k0" }));

    // The capture window gets the stylus wherever it is, in its own client
    // coordinates (negative ones too), and loses it with WM_CANCELMODE.
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    take();
    SetCapture(child);
    // With one move in the drag, the child's origin 10,20 comes off both points: 5,10 gives -5,-10
    // and 150,250 gives 140,230, although the end lies over the popup.
    m_driver.drag(POINT { 5, 10 }, POINT { 150, 250 }, 1);
    EXPECT_EQ(take(), (Lines { "child:DOWN -5,-10 k1", "child:MOVE 140,230 k1", "child:UP 140,230 k0" }));
    // The release of the stylus did not end the capture, so the child still loses it here to the
    // popup.
    SetCapture(popup);
    ReleaseCapture();
    EXPECT_EQ(take(), (Lines { "child:CANCELMODE", "popup:CANCELMODE" }));
    EXPECT_EQ(GetCapture(), HWND {});
}

TEST_F(UiInput, DoubleClicksNeedTheClassStyleOneWindowHalfASecondAndFourPixels)
{
    const HWND top = make(u"top", WS_VISIBLE, { 0, 0, 240, 320 });
    make(u"dbl", WS_CHILD | WS_VISIBLE, { 0, 0, 100, 100 }, top, u"Clicks");
    make(u"other", WS_CHILD | WS_VISIBLE, { 100, 0, 200, 100 }, top, u"Clicks");
    make(u"plain", WS_CHILD | WS_VISIBLE, { 0, 100, 100, 200 }, top);
    struct Case {
        POINT first;
        POINT second;
        std::uint64_t gapMs;
        const char* secondDown;
    };
    // The first case is 2 pixels off both ways and exactly 500 ms apart, and still counts. The
    // others break one condition in turn: 1 ms more, 3 pixels off, a neighbouring window (screen x
    // 100 is its 0), and a class without CS_DBLCLKS.
    const Case cases[] = {
        { { 50, 50 }, { 52, 48 }, 500, "dbl:DBLCLK 52,48 k1" },
        { { 50, 50 }, { 50, 50 }, 501, "dbl:DOWN 50,50 k1" },
        { { 50, 50 }, { 53, 50 }, 100, "dbl:DOWN 53,50 k1" },
        { { 98, 50 }, { 100, 50 }, 100, "other:DOWN 0,50 k1" },
        { { 50, 150 }, { 50, 150 }, 100, "plain:DOWN 50,50 k1" },
    };
    for (const Case& c : cases) {
        // A full second exceeds the double-click time, so the last press of one case cannot pair
        // with the first of the next.
        m_fixture.clock().advance(1000);
        m_driver.tap(c.first.x, c.first.y);
        m_fixture.clock().advance(c.gapMs);
        take();
        m_driver.press(c.second.x, c.second.y);
        const Lines lines = take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.secondDown) << c.gapMs;
        m_driver.release(c.second.x, c.second.y);
    }
    // A third press after a double click starts again.
    m_fixture.clock().advance(1000);
    take();
    m_driver.tap(10, 10);
    m_driver.tap(10, 10);
    m_driver.press(10, 10);
    EXPECT_EQ(take(),
        (Lines { "dbl:DOWN 10,10 k1", "dbl:UP 10,10 k0", "dbl:DBLCLK 10,10 k1", "dbl:UP 10,10 k0",
            "dbl:DOWN 10,10 k1" }));
}

TEST_F(UiInput, FocusAndActivationMessagesComeInOrder)
{
    const HWND main = make(u"main", WS_VISIBLE, { 0, 0, 240, 320 });
    const HWND edit = make(u"edit", WS_CHILD | WS_VISIBLE, { 0, 0, 100, 20 }, main);
    const HWND list = make(u"list", WS_CHILD | WS_VISIBLE, { 0, 30, 100, 60 }, main);
    // Showing main activates and focuses it; its visible children take neither, and "-" says that
    // no window had them before.
    EXPECT_EQ(take(), (Lines { "main:ACTIVATE 1 -", "main:SETFOCUS -" }));

    EXPECT_EQ(SetFocus(edit), main);
    EXPECT_EQ(SetFocus(list), edit);
    EXPECT_EQ(take(),
        (Lines { "main:KILLFOCUS edit", "edit:SETFOCUS main", "edit:KILLFOCUS list", "list:SETFOCUS edit" }));

    // A popup shown with activation takes the focus; SW_SHOWNA does not activate.
    const HWND popup = make(u"popup", 0, { 20, 20, 200, 200 }, main);
    ShowWindow(popup, SW_SHOWNA);
    EXPECT_EQ(GetActiveWindow(), main);
    ShowWindow(popup, SW_HIDE);
    take();
    ShowWindow(popup, SW_SHOW);
    // The loser of the activation is told before the winner, and only then does the focus move,
    // straight from the child that held it.
    EXPECT_EQ(take(),
        (Lines { "main:ACTIVATE 0 popup", "popup:ACTIVATE 1 main", "list:KILLFOCUS popup",
            "popup:SETFOCUS list" }));
    EXPECT_EQ(GetForegroundWindow(), popup);
    EXPECT_EQ(testsupport::UiDriver::zOrder(nullptr).front(), popup);

    // Focus into another top-level window activates it first.
    SetFocus(edit);
    // Activating main gives it the focus, so the focus passes through main on its way to edit and
    // makes two pairs of messages.
    EXPECT_EQ(take(),
        (Lines { "popup:ACTIVATE 0 main", "main:ACTIVATE 1 popup", "popup:KILLFOCUS main",
            "main:SETFOCUS popup", "main:KILLFOCUS edit", "edit:SETFOCUS main" }));

    // Hiding or destroying the active window activates its owner; a destroyed
    // or disabled focus window gives the focus up.
    SetActiveWindow(popup);
    take();
    DestroyWindow(popup);
    EXPECT_EQ(take(),
        (Lines { "popup:ACTIVATE 0 main", "main:ACTIVATE 1 popup", "popup:KILLFOCUS main",
            "main:SETFOCUS popup" }));
    SetFocus(list);
    DestroyWindow(list);
    // Destroying the focused child hands the focus to its parent, whereas disabling one, as below,
    // leaves no window with the focus.
    EXPECT_EQ(GetFocus(), main);
    SetFocus(edit);
    take();
    EnableWindow(edit, FALSE);
    EXPECT_EQ(take(), (Lines { "edit:CANCELMODE", "edit:KILLFOCUS -" }));
    EXPECT_EQ(GetFocus(), HWND {});
    EXPECT_EQ(SetFocus(edit), HWND {});
    ShowWindow(main, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), HWND {});
}

TEST_F(UiInput, KeysGoToTheFocusOrTheActiveWindowAndKeyStateFollowsRetrieval)
{
    const HWND main = make(u"main", WS_VISIBLE, { 0, 0, 240, 320 });
    const HWND edit = make(u"edit", WS_CHILD | WS_VISIBLE, { 0, 0, 100, 20 }, main);
    SetFocus(edit);
    take();
    // Shift is not released here, so that the key state checks further down find it held.
    m_driver.keyDown(VK_SHIFT);
    m_driver.type(u"Ab");
    SetFocus(nullptr);
    // With no focus window the key goes to the active window, main, and the carriage return
    // character comes between its down and up.
    m_driver.key(VK_RETURN);
    EXPECT_EQ(take(),
        (Lines { "edit:KEYDOWN 16", "edit:CHAR A", "edit:CHAR b", "edit:KILLFOCUS -", "main:KEYDOWN 13",
            "main:CHAR \r", "main:KEYUP 13" }));

    // Pending input is visible to a peek before it is retrieved; the key state
    // changes only when it is.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    platform::ui::injectKeyUp(VK_SHIFT);
    platform::ui::injectStylusDown(POINT { 5, 5 });
    MSG msg;
    // A key that is down reads as negative. The peek looks only for mouse messages and removes
    // nothing, so neither the injected shift release nor the stylus press has changed the key
    // state yet.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    m_driver.runUntilIdle();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    m_driver.release(5, 5);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(UiInput, HotKeysBecomeWmHotkeyForTheirWindowWhicheverHasTheFocus)
{
    const HWND main = make(u"main", WS_VISIBLE, { 0, 0, 240, 320 });
    const HWND popup = make(u"popup", WS_VISIBLE, { 20, 20, 200, 200 }, main);
    ASSERT_EQ(GetActiveWindow(), popup);

    // Press only, and press with a second WM_HOTKEY on the release.
    ASSERT_TRUE(RegisterHotKey(main, 1, 0, 193));
    ASSERT_TRUE(RegisterHotKey(main, 2, MOD_KEYUP, VK_F6));
    take();
    m_driver.key(193);
    m_driver.key(VK_F6);
    // Key 193 was registered without MOD_KEYUP, so its release reaches the focused popup as a
    // plain WM_KEYUP. The release of VK_F6 (117) is a second WM_HOTKEY, with MOD_KEYUP (4096)
    // among the modifiers.
    EXPECT_EQ(take(),
        (Lines {
            "main:HOTKEY 1 0 193", "popup:KEYUP 193", "main:HOTKEY 2 0 117", "main:HOTKEY 2 4096 117" }));

    // Modifiers are part of the key; MOD_KEYUP is not.
    ASSERT_TRUE(RegisterHotKey(main, 3, MOD_SHIFT, VK_LEFT));
    m_driver.key(VK_LEFT);
    m_driver.keyDown(VK_SHIFT);
    m_driver.key(VK_LEFT);
    m_driver.keyUp(VK_SHIFT);
    // Left alone matches no registration and goes to the popup. With shift held its press becomes
    // the hotkey, but its release still goes to the popup.
    EXPECT_EQ(take(),
        (Lines { "popup:KEYDOWN 37", "popup:KEYUP 37", "popup:KEYDOWN 16", "main:HOTKEY 3 4 37",
            "popup:KEYUP 37", "popup:KEYUP 16" }));

    // A key another registration holds is refused; the same window and id
    // replace their registration.
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(popup, 1, MOD_KEYUP, VK_F6));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // Reusing main's id 2 moves it from VK_F6 to VK_F7, which frees F6 for the popup in the next
    // call.
    EXPECT_TRUE(RegisterHotKey(main, 2, 0, VK_F7));
    EXPECT_TRUE(RegisterHotKey(popup, 1, 0, VK_F6));
    m_driver.keyDown(VK_F6);
    EXPECT_EQ(take(), (Lines { "popup:HOTKEY 1 0 117" }));
    EXPECT_TRUE(UnregisterHotKey(popup, 1));
    EXPECT_FALSE(UnregisterHotKey(popup, 1));

    // A window that takes its keys back whenever it is activated, as the map
    // does after a popup.
    m_log.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
        // WM_ACTIVATE comes for gaining and for losing activation; the low word in the failure
        // text tells which. The key is given up first, so the registration is a fresh one.
        if (hwnd == main && message == WM_ACTIVATE) {
            UnregisterHotKey(main, 1);
            EXPECT_TRUE(RegisterHotKey(main, 1, 0, 193)) << LOWORD(wParam);
        }
        return false;
    };
    ASSERT_TRUE(RegisterHotKey(popup, 9, 0, 194));
    // Destroying the popup drops its registration of 194 and activates main, which runs the
    // handler. So 193 is still a hotkey, while 194 reaches main as an ordinary key.
    DestroyWindow(popup);
    take();
    m_driver.key(193);
    m_driver.key(194);
    EXPECT_EQ(
        take(), (Lines { "main:HOTKEY 1 0 193", "main:KEYUP 193", "main:KEYDOWN 194", "main:KEYUP 194" }));
}

TEST_F(UiInput, TapAndHoldTimerFiresOncePerPeriodUnderVirtualTime)
{
    int calls = 0;
    const HWND map = make(u"map", WS_VISIBLE, { 0, 0, 240, 320 });
    m_log.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
        // The press starts timer 1 as the 500 ms hold delay; its first tick replaces it with timer
        // 2, repeating every 62 ms.
        if (message == WM_LBUTTONDOWN)
            SetTimer(hwnd, 1, 500, nullptr);
        if (message == WM_TIMER) {
            ++calls;
            if (wParam == 1) {
                KillTimer(hwnd, 1);
                SetTimer(hwnd, 2, 62, nullptr);
            }
            return true;
        }
        return false;
    };
    const std::uint64_t start = m_fixture.clock().nowMs();
    m_driver.press(100, 100);
    m_driver.advance(1058);
    // 1058 is 500 + 9 * 62, so the time ends exactly on the ninth repeat: one call from timer 1,
    // nine from timer 2.
    EXPECT_EQ(calls, 1 + 9);
    EXPECT_EQ(m_fixture.clock().nowMs() - start, 1058u);
    m_driver.release(100, 100);
    KillTimer(map, 2);
}

TEST_F(UiInput, DriverRunsScriptedStepsInNestedLoopsAndReadsState)
{
    const HWND main = make(u"main", WS_VISIBLE, { 0, 0, 240, 320 });
    const HWND button = make(u"ok", WS_CHILD | WS_VISIBLE, { 10, 10, 60, 40 }, main);
    SetWindowLongPtrW(button, GWLP_ID, 7);
    // A drag loop inside the press handler: it runs until the release.
    std::vector<std::string> seen;
    m_log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) {
        if (hwnd == main && message == WM_LBUTTONDOWN) {
            SetCapture(main);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0)) {
                DispatchMessageW(&msg);
                if (msg.message == WM_LBUTTONUP)
                    break;
            }
            ReleaseCapture();
            seen.push_back("loop done");
        }
        return false;
    };
    // The steps are queued before the press, because press() returns only once the handler's own
    // loop has ended; they run while that loop waits for input.
    m_driver.then([] { platform::ui::injectStylusMove(POINT { 150, 150 }); });
    m_driver.then([] { platform::ui::injectStylusUp(POINT { 160, 160 }); });
    m_driver.press(100, 100);
    EXPECT_EQ(seen, (std::vector<std::string> { "loop done" }));
    EXPECT_EQ(m_driver.pendingSteps(), 0u);
    EXPECT_TRUE(m_fixture.failures().empty());

    EXPECT_EQ(m_driver.findById(main, 7), button);
    EXPECT_EQ(m_driver.findByTitle(u"ok"), button);
    // Both windows are of class "Plain"; the search ignores case and finds the top-level one
    // first.
    EXPECT_EQ(m_driver.findByClass(u"plain"), main);
    EXPECT_EQ(testsupport::UiDriver::text(button), u"ok");
    EXPECT_EQ(testsupport::UiDriver::clientRect(button).right, 50);
    EXPECT_EQ(testsupport::UiDriver::active(), main);
    const std::string tree = testsupport::UiDriver::dumpTree();
    EXPECT_NE(tree.find("Plain \"main\" id=0 [0,0,240,320] focus active"), std::string::npos) << tree;
    EXPECT_NE(tree.find("  Plain \"ok\" id=7 [10,10,60,40]"), std::string::npos) << tree;

    int calls = 0;
    SetTimer(main, 5, 100, nullptr);
    m_log.handler = [&](HWND, UINT message, WPARAM, LPARAM) { return message == WM_TIMER && ++calls > 0; };
    EXPECT_TRUE(m_driver.runUntil([&] { return calls == 3; }, 1000));
    EXPECT_FALSE(m_driver.runUntil([&] { return calls == 100; }, 250));
    // The first wait ends with the tick at 300 ms. The next 250 ms hold the ticks at 400 and 500,
    // so the second wait runs out with five calls.
    EXPECT_EQ(calls, 5);
}

} // namespace
