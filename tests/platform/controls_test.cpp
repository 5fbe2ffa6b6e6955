#include "platform/mfc/afxwin.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The parent of the controls under test: it logs the notifications it gets
// and lets a test answer WM_NOTIFY.
struct HostLog {
    std::vector<std::string> events;
    std::function<LRESULT(const NMHDR&)> onNotify;
    std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> onScroll;
    HBRUSH editBrush;
};
HostLog* g_host = nullptr;

LRESULT hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_host) {
        switch (message) {
        case WM_COMMAND:
            g_host->events.push_back("command " + std::to_string(LOWORD(wParam)) + " "
                + std::to_string(HIWORD(static_cast<DWORD_PTR>(wParam))));
            return 0;
        case WM_NOTIFY: {
            const auto& hdr = *reinterpret_cast<const NMHDR*>(lParam);
            g_host->events.push_back(
                "notify " + std::to_string(wParam) + " " + std::to_string(static_cast<int>(hdr.code)));
            return g_host->onNotify ? g_host->onNotify(hdr) : 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (g_host->onScroll)
                g_host->onScroll(message, wParam, lParam);
            return 0;
        case WM_CTLCOLOREDIT:
            if (g_host->editBrush)
                return static_cast<LRESULT>(g_host->editBrush.id());
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ControlsTest : public ::testing::Test {
protected:
    ControlsTest()
    {
        g_host = &m_log;
        platform::mfc::registerControlClasses();
        WNDCLASSW wc {};
        wc.lpfnWndProc = hostProc;
        wc.lpszClassName = u"ControlHost";
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        m_host = CreateWindowExW(0, u"ControlHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
            nullptr, nullptr, nullptr);
    }
    ~ControlsTest() override { g_host = nullptr; }

    HWND control(const char16_t* className, DWORD style, RECT r, int id = 10, const char16_t* text = u"")
    {
        return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
            r.right - r.left, r.bottom - r.top, m_host, HMENU::fromId(static_cast<std::uint32_t>(id)),
            nullptr, nullptr);
    }

    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_driver { m_fixture };
    HostLog m_log;
    HWND m_host;
};

// ---------------------------------------------------------------------------
// Edit.

std::pair<DWORD, DWORD> selection(HWND edit)
{
    DWORD from = 99, to = 99;
    const auto packed = static_cast<DWORD>(
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to)));
    EXPECT_EQ(packed, MAKELONG(WORD(from), WORD(to)));
    return { from, to };
}

TEST_F(ControlsTest, EditKeysAndMessagesChangeTextAndSelection)
{
    const auto keyDown = [](UINT vk) { return [vk](HWND e) { SendMessageW(e, WM_KEYDOWN, vk, 1); }; };
    const auto chars = [](std::u16string s) {
        return [s](HWND e) {
            for (char16_t c : s)
                SendMessageW(e, WM_CHAR, c, 1);
        };
    };
    const auto send = [](UINT m, WPARAM w, LPARAM l) { return [=](HWND e) { SendMessageW(e, m, w, l); }; };
    const auto replace = [](const char16_t* s) {
        return [s](HWND e) { SendMessageW(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s)); };
    };
    const auto limitThen = [](WPARAM limit, std::function<void(HWND)> next) {
        return [=](HWND e) {
            SendMessageW(e, EM_LIMITTEXT, limit, 0);
            next(e);
        };
    };
    const struct {
        const char* name;
        DWORD from, to; // selection before, on the text "abc"
        std::function<void(HWND)> action;
        const char16_t* text;
        DWORD selFrom, selTo;
        int changes; // EN_CHANGE sent
    } cases[] = {
        { "left", 3, 3, keyDown(VK_LEFT), u"abc", 2, 2, 0 },
        { "left at start", 0, 0, keyDown(VK_LEFT), u"abc", 0, 0, 0 },
        { "left collapses", 1, 3, keyDown(VK_LEFT), u"abc", 1, 1, 0 },
        { "right", 1, 1, keyDown(VK_RIGHT), u"abc", 2, 2, 0 },
        { "right at end", 3, 3, keyDown(VK_RIGHT), u"abc", 3, 3, 0 },
        { "right collapses", 0, 2, keyDown(VK_RIGHT), u"abc", 2, 2, 0 },
        { "home", 2, 3, keyDown(VK_HOME), u"abc", 0, 0, 0 },
        { "end", 0, 1, keyDown(VK_END), u"abc", 3, 3, 0 },
        { "delete", 1, 1, keyDown(VK_DELETE), u"ac", 1, 1, 1 },
        { "delete at end", 3, 3, keyDown(VK_DELETE), u"abc", 3, 3, 0 },
        { "delete selection", 0, 2, keyDown(VK_DELETE), u"c", 0, 0, 1 },
        { "type replaces selection", 1, 2, chars(u"xy"), u"axyc", 3, 3, 2 },
        { "backspace", 2, 2, chars(u"\b"), u"ac", 1, 1, 1 },
        { "backspace at start", 0, 0, chars(u"\b"), u"abc", 0, 0, 0 },
        { "backspace selection", 1, 3, chars(u"\b"), u"a", 1, 1, 1 },
        { "CR, LF, tab ignored", 1, 1, chars(u"\r\n\t"), u"abc", 1, 1, 0 },
        { "typing stops at the limit", 3, 3, limitThen(4, chars(u"xy")), u"abcx", 4, 4, 1 },
        { "typing over a selection at the limit", 0, 1, limitThen(3, chars(u"z")), u"zbc", 1, 1, 1 },
        { "limit 0 is the largest", 3, 3, limitThen(0, chars(u"d")), u"abcd", 4, 4, 1 },
        { "replace", 1, 1, replace(u"XY"), u"aXYbc", 3, 3, 1 },
        { "replace selection", 0, 3, replace(u"Q"), u"Q", 1, 1, 1 },
        { "replace cut at the limit", 1, 2, limitThen(4, replace(u"XYZ")), u"aXYc", 3, 3, 1 },
        { "replace nothing with nothing", 2, 2, replace(u""), u"abc", 2, 2, 0 },
        { "clear", 0, 1, send(WM_CLEAR, 0, 0), u"bc", 0, 0, 1 },
        { "clear without selection", 1, 1, send(WM_CLEAR, 0, 0), u"abc", 1, 1, 0 },
        { "setsel to the end", 0, 0, send(EM_SETSEL, 0, -1), u"abc", 0, 3, 0 },
        { "setsel reversed and past the end", 0, 0, send(EM_SETSEL, 9, 1), u"abc", 1, 3, 0 },
        { "setsel -1 drops the selection", 0, 2, send(EM_SETSEL, WPARAM(-1), 0), u"abc", 2, 2, 0 },
        { "settext", 1, 2, [](HWND e) { SetWindowTextW(e, u"hello"); }, u"hello", 0, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = control(u"EDIT", WS_BORDER, { 10, 10, 200, 30 }, 21, u"abc");
        SendMessageW(edit, EM_SETSEL, c.from, c.to);
        m_log.events.clear();
        c.action(edit);
        WCHAR buffer[32];
        GetWindowTextW(edit, buffer, 32);
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(selection(edit), std::make_pair(c.selFrom, c.selTo));
        EXPECT_EQ(m_log.events, std::vector<std::string>(c.changes, "command 21 768"));
        DestroyWindow(edit);
    }
}

TEST_F(ControlsTest, EditTapPlacesTheCaretInTheScrolledText)
{
    HWND edit = control(u"EDIT", 0, { 20, 20, 80, 40 }, 21, u"");
    m_driver.tap(30, 30);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(m_log.events, std::vector<std::string> { "command 21 256" }); // EN_SETFOCUS
    const std::u16string longText = u"0123456789012345678901234567890123456789";
    m_driver.type(longText);
    EXPECT_EQ(selection(edit), std::make_pair(DWORD(40), DWORD(40)));

    // The caret was kept in view: the text's start is scrolled out, so a tap at
    // the left edge lands well inside the text.
    m_driver.tap(21, 30);
    const DWORD scrolled = selection(edit).first;
    EXPECT_GT(scrolled, 10u);
    EXPECT_LT(scrolled, 40u);
    // Home scrolls back: the same tap now lands at the start.
    m_driver.key(VK_HOME);
    m_driver.tap(21, 30);
    EXPECT_EQ(selection(edit).first, 0u);
    // EM_SETSEL alone does not scroll; EM_SCROLLCARET does.
    SendMessageW(edit, EM_SETSEL, 40, 40);
    m_driver.tap(21, 30);
    EXPECT_EQ(selection(edit).first, 0u);
    SendMessageW(edit, EM_SETSEL, 40, 40);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    m_driver.tap(21, 30);
    EXPECT_EQ(selection(edit).first, scrolled);

    m_log.events.clear();
    SetFocus(m_host);
    EXPECT_EQ(m_log.events, std::vector<std::string> { "command 21 512" }); // EN_KILLFOCUS
}

TEST_F(ControlsTest, MultiLineEditTakesAWiderFormattingRectangleAndNeverWraps)
{
    // As the entry field of the edit popups sets itself up.
    HWND edit = control(u"EDIT", ES_MULTILINE | ES_NOHIDESEL, { 20, 20, 80, 40 }, 1708, u"");
    CEdit wrapper;
    ASSERT_TRUE(wrapper.Attach(edit));
    RECT r {};
    wrapper.GetRect(&r);
    EXPECT_GT(r.right, r.left);
    EXPECT_LE(r.right, 60);
    r.left += 6;
    r.right += 100;
    wrapper.SetRectNP(&r);
    RECT back {};
    wrapper.GetRect(&back);
    EXPECT_EQ(back.left, r.left);
    EXPECT_EQ(back.right, r.right);

    // Text longer than the window but inside the rectangle does not scroll,
    // and Return in it is no line break.
    m_driver.tap(30, 30);
    m_driver.type(u"0123456789\r\n");
    m_driver.key(VK_END);
    EXPECT_EQ(wrapper.GetWindowText(), u"0123456789");
    m_driver.tap(20 + r.left, 30);
    int from = -1, to = -1;
    wrapper.GetSel(from, to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);

    // MFC's wrappers.
    wrapper.SetSel(2, 4);
    EXPECT_EQ(wrapper.GetSel(), MAKELONG(2, 4));
    wrapper.ReplaceSel(u"-");
    EXPECT_EQ(wrapper.GetWindowText(), u"01-456789");
    wrapper.SetSel(0, 1);
    wrapper.Clear();
    EXPECT_EQ(wrapper.GetWindowText(), u"1-456789");
    // Setting a multi-line edit's text is not reported as a change.
    m_log.events.clear();
    wrapper.SetWindowText(u"x");
    EXPECT_TRUE(m_log.events.empty());
    wrapper.Detach();

    // A single-line edit keeps its own rectangle.
    HWND single = control(u"EDIT", 0, { 20, 50, 80, 70 }, 22, u"");
    RECT before {};
    SendMessageW(single, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&before));
    SendMessageW(single, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&back));
    RECT after {};
    SendMessageW(single, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&after));
    EXPECT_EQ(after.right, before.right);
}

TEST_F(ControlsTest, EditPaintsInTheParentsColoursWithSelectionAndCaret)
{
    HWND edit = control(u"EDIT", 0, { 20, 20, 120, 40 }, 21, u"");
    const HBRUSH red = CreateSolidBrush(RGB(248, 0, 0));
    m_log.editBrush = red;
    InvalidateRect(edit, nullptr, TRUE);
    m_driver.runUntilIdle();
    EXPECT_EQ(testsupport::UiDriver::pixel(100, 30), RGB(248, 0, 0));

    // A selection shows in the highlight colour while the edit has the focus.
    m_log.editBrush = HBRUSH();
    m_driver.tap(50, 30);
    m_driver.type(u"MMMM");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    m_driver.runUntilIdle();
    const auto highlight = [&] {
        int n = 0;
        for (int x = 20; x < 120; ++x)
            for (int y = 20; y < 40; ++y)
                n += testsupport::UiDriver::pixel(x, y) == GetSysColor(COLOR_HIGHLIGHT);
        return n;
    };
    EXPECT_GT(highlight(), 20);
    SetFocus(m_host);
    m_driver.runUntilIdle();
    EXPECT_EQ(highlight(), 0);
    DeleteObject(red);
}

} // namespace
