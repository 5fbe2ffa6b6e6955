/*
 * Checks the edit box, tab, slider, up-down and progress controls through window messages, their
 * MFC wrappers and simulated input. The fixture creates a host window as parent of the controls,
 * and hostProc writes the commands and notifications it receives into a log, or hands
 * notifications and scroll messages to a callback of the running test. Tests then compare three
 * things: the control's state, the messages sent and their order, and at times the painted pixels.
 * A free function pointer, g_host, links the window procedure to the log, so it is valid only
 * while a fixture lives.
 */
#include "platform/mfc/afxcmn.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The parent of the controls under test: it logs the notifications it gets
// and lets a test answer WM_NOTIFY.
struct HostLog {
    std::vector<std::string> events;
    // Its return value becomes the reply to WM_NOTIFY, so a test can refuse a change by returning
    // nonzero. With no callback the reply is 0.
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
            // Logged as control id, then notification code: "command 21 768" is EN_CHANGE from
            // control 21.
            g_host->events.push_back("command " + std::to_string(LOWORD(wParam)) + " "
                + std::to_string(HIWORD(static_cast<DWORD_PTR>(wParam))));
            return 0;
        case WM_NOTIFY: {
            const auto& hdr = *reinterpret_cast<const NMHDR*>(lParam);
            // Codes of the common controls are negative numbers kept in an unsigned field, so the
            // cast makes them readable, such as -552.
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
            // An empty brush leaves the colours to DefWindowProcW.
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
        // Set before the window is created, because creation already sends messages to hostProc.
        g_host = &m_log;
        platform::mfc::registerControlClasses();
        WNDCLASSW wc {};
        wc.lpfnWndProc = hostProc;
        wc.lpszClassName = u"ControlHost";
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        // A popup at 0,0 without a border, so positions inside the host are also the screen
        // positions that the tests tap and read pixels at.
        m_host = CreateWindowExW(0, u"ControlHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
            nullptr, nullptr, nullptr);
    }
    // m_log is destroyed before m_fixture, so a message arriving during the rest of the teardown
    // must no longer find it.
    ~ControlsTest() override { g_host = nullptr; }

    HWND control(const char16_t* className, DWORD style, RECT r, int id = 10, const char16_t* text = u"")
    {
        // Takes edges and passes on a size. For a child window the menu parameter carries the
        // control id, which comes back in its notifications.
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
    // Beyond any text length used here, so a position that was not filled in shows up.
    DWORD from = 99, to = 99;
    // EM_GETSEL reports the selection twice, through the two pointers and packed into the result.
    // Both have to agree.
    const auto packed = static_cast<DWORD>(
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to)));
    EXPECT_EQ(packed, MAKELONG(WORD(from), WORD(to)));
    return { from, to };
}

TEST_F(ControlsTest, EditKeysAndMessagesChangeTextAndSelection)
{
    // These helpers return actions that run later, in the loop, so they capture their arguments by
    // value.
    const auto keyDown = [](UINT vk) { return [vk](HWND e) { SendMessageW(e, WM_KEYDOWN, vk, 1); }; };
    // Sends one WM_CHAR per character, so typing two characters reports two changes while a
    // replace with two reports one.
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
    // The limit applies to the whole text. With limit 4, typing xy after abc keeps only the x.
    // Replacing the b of abc leaves two characters in place, so only XY of XYZ fits.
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
        // Expected as an ordered range within the text: EM_SETSEL with 9 and 1 on three characters
        // gives 1 to 3. A start of -1 drops the selection and leaves the caret at its end, 2 after
        // a selection of 0 to 2.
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
        // A fresh edit per case, so a limit set by one case does not reach the next.
        HWND edit = control(u"EDIT", WS_BORDER, { 10, 10, 200, 30 }, 21, u"abc");
        SendMessageW(edit, EM_SETSEL, c.from, c.to);
        // Drops what creating the edit and setting the selection may have logged, so that only the
        // action counts.
        m_log.events.clear();
        c.action(edit);
        WCHAR buffer[32];
        GetWindowTextW(edit, buffer, 32);
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(selection(edit), std::make_pair(c.selFrom, c.selTo));
        // Builds as many copies of the EN_CHANGE entry as changes are expected. With 0 the log
        // must be empty.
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
    // Forty digits are far wider than the edit's 60 pixels, so typing them has to scroll.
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
    // Scrolling the caret into view by message gives the same scroll position as typing up to it
    // did.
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
    // The rectangle is in the edit's own coordinates, and the edit is 80 - 20 = 60 pixels wide.
    EXPECT_LE(r.right, 60);
    r.left += 6;
    // Puts the right edge well outside the window, which a multi-line edit accepts.
    r.right += 100;
    wrapper.SetRectNP(&r);
    RECT back {};
    wrapper.GetRect(&back);
    EXPECT_EQ(back.left, r.left);
    EXPECT_EQ(back.right, r.right);

    // Return in it is no line break. Text longer than the window scrolls as
    // it is typed, though the rectangle reaches further: the caret stays in
    // view, so a tap at the window's right edge lands at the text's end and
    // one at its left edge inside the text; after Home, at its start.
    m_driver.tap(30, 30);
    m_driver.type(u"0123456789\r\n");
    EXPECT_EQ(wrapper.GetWindowText(), u"0123456789");
    int from = -1, to = -1;
    // Each entry is a tap position, whether Home or End comes first, and the expected index. An
    // index of -1 stands for any place after the start of the text. The rectangle's left edge is
    // moved by 20 to get from the edit to the screen.
    for (const auto& [x, home, start] : { std::tuple { 79, false, 10 }, std::tuple { 20 + r.left, false, -1 },
             std::tuple { 20 + r.left, true, 0 } }) {
        SCOPED_TRACE(x);
        m_driver.key(home ? VK_HOME : VK_END);
        m_driver.tap(x, 30);
        wrapper.GetSel(from, to);
        if (start >= 0)
            EXPECT_EQ(from, start);
        else
            EXPECT_GT(from, 0);
        EXPECT_EQ(to, from);
    }

    // MFC's wrappers.
    wrapper.SetSel(2, 4);
    EXPECT_EQ(wrapper.GetSel(), MAKELONG(2, 4));
    // Characters 2 and 3 become one dash, so ten digits shrink to nine characters. Clearing the
    // first one then leaves 1-456789.
    wrapper.ReplaceSel(u"-");
    EXPECT_EQ(wrapper.GetWindowText(), u"01-456789");
    wrapper.SetSel(0, 1);
    wrapper.Clear();
    EXPECT_EQ(wrapper.GetWindowText(), u"1-456789");
    // Setting a multi-line edit's text is not reported as a change.
    m_log.events.clear();
    wrapper.SetWindowText(u"x");
    EXPECT_TRUE(m_log.events.empty());
    // Lets go of the window before the wrapper goes out of scope.
    wrapper.Detach();

    // A single-line edit keeps its own rectangle.
    HWND single = control(u"EDIT", 0, { 20, 50, 80, 70 }, 22, u"");
    RECT before {};
    SendMessageW(single, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&before));
    // Offers the widened rectangle from above, which a single-line edit has to ignore.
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
    // The edit is empty, so a point in its middle area shows the plain background brush.
    EXPECT_EQ(testsupport::UiDriver::pixel(100, 30), RGB(248, 0, 0));

    // A selection shows in the highlight colour while the edit has the focus.
    m_log.editBrush = HBRUSH();
    m_driver.tap(50, 30);
    m_driver.type(u"MMMM");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    m_driver.runUntilIdle();
    // Counts the highlight pixels over the edit's whole area of 100 by 20.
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
    // This edit lacks ES_NOHIDESEL, so its selection is hidden once the focus is gone.
    EXPECT_EQ(highlight(), 0);
    DeleteObject(red);
}

// ---------------------------------------------------------------------------
// Common controls.

TEST_F(ControlsTest, InitCommonControlsExChecksTheRecordSize)
{
    // One byte too many: the size has to match exactly.
    INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX) + 1, ICC_WIN95_CLASSES };
    EXPECT_FALSE(InitCommonControlsEx(&init));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    init.dwSize = sizeof(INITCOMMONCONTROLSEX);
    EXPECT_TRUE(InitCommonControlsEx(&init));
    // The fixture has registered the classes already, so this shows that they can be found by
    // name, not that the call above created them.
    for (const char16_t* name : { WC_TABCONTROLW, TRACKBAR_CLASSW, UPDOWN_CLASSW, PROGRESS_CLASSW }) {
        WNDCLASSW wc {};
        EXPECT_TRUE(GetClassInfoW(nullptr, name, &wc));
    }
}

TEST_F(ControlsTest, TabSelectsSilentlyFromTheProgramAndAsksTheParentOnATap)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 230, 200), CWnd::FromHandle(m_host), 30));
    EXPECT_EQ(tabs.GetCurSel(), -1);
    EXPECT_EQ(tabs.InsertItem(0, u"Light"), 0);
    EXPECT_EQ(tabs.GetCurSel(), 0); // the first tab is selected
    EXPECT_EQ(tabs.InsertItem(1, u"Touch"), 1);
    EXPECT_EQ(tabs.InsertItem(2, u"Power"), 2);
    EXPECT_EQ(tabs.GetItemCount(), 3);
    EXPECT_EQ(tabs.GetRowCount(), 1);
    CRect first, second;
    ASSERT_TRUE(tabs.GetItemRect(0, &first));
    ASSERT_TRUE(tabs.GetItemRect(1, &second));
    // Must fail without touching the rectangle, as second is still used for the checks and taps
    // below.
    EXPECT_FALSE(tabs.GetItemRect(3, &second));
    EXPECT_EQ(first.top, 0);
    EXPECT_GT(first.Height(), 8);
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(second.top, first.top);

    m_log.events.clear();
    // Returns the previous selection, 0. The invalid index returns -1 and leaves tab 2 selected,
    // and neither call notifies the parent.
    EXPECT_EQ(tabs.SetCurSel(2), 0);
    EXPECT_EQ(tabs.SetCurSel(7), -1);
    EXPECT_EQ(tabs.GetCurSel(), 2);
    EXPECT_TRUE(m_log.events.empty());

    // A tap asks first (the old tab is still selected), then announces.
    std::vector<int> seen;
    bool refuse = true;
    m_log.onNotify = [&](const NMHDR& hdr) -> LRESULT {
        EXPECT_EQ(hdr.hwndFrom, tabs.m_hWnd);
        EXPECT_EQ(hdr.idFrom, 30u);
        seen.push_back(tabs.GetCurSel());
        // Nonzero only for the question TCN_SELCHANGING. The later announcement TCN_SELCHANGE
        // cannot be refused.
        return hdr.code == TCN_SELCHANGING && refuse;
    };
    // Tab rectangles are relative to the control, which sits at 10,10 in the host.
    const int y = 10 + second.CenterPoint().y;
    m_driver.tap(10 + second.CenterPoint().x, y);
    EXPECT_EQ(m_log.events, std::vector<std::string> { "notify 30 -552" });
    EXPECT_EQ(tabs.GetCurSel(), 2);
    refuse = false;
    m_log.events.clear();
    m_driver.tap(10 + second.CenterPoint().x, y);
    EXPECT_EQ(m_log.events, (std::vector<std::string> { "notify 30 -552", "notify 30 -551" }));
    // The selection at each notification: the refused question saw tab 2, the accepted question
    // still saw 2, and the announcement saw 1.
    EXPECT_EQ(seen, (std::vector<int> { 2, 2, 1 }));
    EXPECT_EQ(tabs.GetCurSel(), 1);
    // The selected tab and the page below the tabs send nothing.
    m_log.events.clear();
    m_driver.tap(10 + second.CenterPoint().x, y);
    m_driver.tap(100, 150);
    EXPECT_TRUE(m_log.events.empty());

    // Deleting keeps the selection on its tab, or drops it with the tab.
    EXPECT_TRUE(tabs.DeleteItem(0));
    // The selected tab moved from index 1 to 0 because the tab before it went. Deleting index 0
    // next removes the selected tab itself.
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_FALSE(tabs.DeleteItem(5));
    EXPECT_TRUE(tabs.DeleteItem(0));
    EXPECT_EQ(tabs.GetCurSel(), -1);
    EXPECT_EQ(tabs.GetItemCount(), 1);
}

// One caption far too long for the row (a megabyte of it) is cut with
// "…": every tab stays within the control, the short ones keep their width,
// and no caption spills into its neighbour.
TEST_F(ControlsTest, TabCaptionsTooLongForTheRowAreCut)
{
    // A hidden control of the same width that holds only the short captions. It supplies the
    // widths those tabs take when nothing crowds them.
    CTabCtrl alone;
    ASSERT_TRUE(alone.Create(WS_CHILD, CRect(0, 0, 220, 200), CWnd::FromHandle(m_host), 31));
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 230, 200), CWnd::FromHandle(m_host), 30));
    const std::u16string huge(1 << 20, u'W');
    EXPECT_EQ(tabs.InsertItem(0, huge.c_str()), 0);
    // Narrower than a fair share of the row: they keep their widths.
    const char16_t* shortOnes[] = { u"Li", u"Tou", u"Po" };
    // The long tab sits at index 0, so a short caption is one place further on in tabs than in
    // alone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs.InsertItem(i + 1, shortOnes[i]), i + 1);
        EXPECT_EQ(alone.InsertItem(i, shortOnes[i]), i);
    }
    CRect previous(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CRect r;
        ASSERT_TRUE(tabs.GetItemRect(i, &r));
        // Tabs join without a gap or overlap, the first starting at 0. None may pass 220, the
        // control's width.
        EXPECT_EQ(r.left, previous.right);
        EXPECT_GT(r.Width(), 0);
        EXPECT_LE(r.right, 220);
        if (i > 0) {
            CRect natural;
            ASSERT_TRUE(alone.GetItemRect(i - 1, &natural));
            EXPECT_EQ(r.Width(), natural.Width());
        }
        previous = r;
    }
    // The caption of the long tab ends inside it: its neighbour's edge keeps
    // the tab's own fill beside the frame.
    UpdateWindow(m_host);
    CRect second;
    ASSERT_TRUE(tabs.GetItemRect(1, &second));
    // The fill colour is taken near the second tab's top left corner. The loop compares the three
    // columns inside its left edge at half height, where an overlong first caption would run on.
    const COLORREF fill = testsupport::UiDriver::pixel(10 + second.left + 2, 10 + second.top + 2);
    for (int x = second.left + 1; x < second.left + 4; ++x)
        EXPECT_EQ(testsupport::UiDriver::pixel(10 + x, 10 + second.CenterPoint().y), fill) << x;
}

TEST_F(ControlsTest, TrackbarMovesTheThumbBeforeItTellsTheParent)
{
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(
        WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, CRect(10, 100, 210, 130), CWnd::FromHandle(m_host), 40));
    std::vector<std::string> heard;
    m_log.onScroll = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        EXPECT_EQ(message, WM_HSCROLL);
        EXPECT_EQ(platform::mfc::hwndFromParam(lParam), slider.m_hWnd);
        // Adds the slider's own position at the moment of the call, which proves that the thumb
        // moved before the parent heard of it.
        heard.push_back(std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)) + " @"
            + std::to_string(slider.GetPos()));
    };
    using Steps = std::vector<std::string>;
    const struct {
        const char* name;
        std::function<void()> input;
        int pos;
        // The codes are the TB_ values: 0 and 1 for a line, 2 and 3 for a page, 4 and 5 for a
        // dragged thumb, 6 and 7 for the ends, 8 for the end of the action. Only 4 and 5 carry a
        // position, the others have 0 there. A page is 2 here, a fifth of the range, so page up
        // takes 5 to 3.
        Steps codes; // code, position in wParam, and the thumb's position then
    } cases[] = {
        { "right", [&] { m_driver.key(VK_RIGHT); }, 6, { "1 0 @6", "8 0 @6" } },
        { "down", [&] { m_driver.key(VK_DOWN); }, 6, { "1 0 @6", "8 0 @6" } },
        { "left", [&] { m_driver.key(VK_LEFT); }, 4, { "0 0 @4", "8 0 @4" } },
        { "page up", [&] { m_driver.key(VK_PRIOR); }, 3, { "2 0 @3", "8 0 @3" } },
        { "page down", [&] { m_driver.key(VK_NEXT); }, 7, { "3 0 @7", "8 0 @7" } },
        { "home", [&] { m_driver.key(VK_HOME); }, 0, { "6 0 @0", "8 0 @0" } },
        { "end", [&] { m_driver.key(VK_END); }, 10, { "7 0 @10", "8 0 @10" } },
        { "tap right of the thumb", [&] { m_driver.tap(190, 115); }, 7, { "3 0 @7", "8 0 @7" } },
        { "tap left of the thumb", [&] { m_driver.tap(20, 115); }, 3, { "2 0 @3", "8 0 @3" } },
        { "drag to the end",
            [&] {
                // The control spans 10 to 210, so the thumb at 5 of 10 stands at its middle, 110,
                // and the drag picks it up there.
                m_driver.drag({ 110, 115 }, { 205, 115 }, 1);
            },
            10, { "5 10 @10", "4 10 @10", "8 0 @10" } },
        { "drag and back",
            [&] {
                m_driver.drag({ 110, 115 }, { 66, 115 }, 1);
            },
            3, { "5 3 @3", "4 3 @3", "8 0 @3" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from position 5 of 0 to 10 with the focus set, so cases do not depend
        // on each other.
        slider.SetRange(0, 10);
        slider.SetPos(5);
        slider.SetFocus();
        heard.clear();
        c.input();
        EXPECT_EQ(slider.GetPos(), c.pos);
        EXPECT_EQ(heard, c.codes);
    }

    // The program's own moves are clamped into the range and send nothing.
    heard.clear();
    slider.SetPos(20);
    EXPECT_EQ(slider.GetPos(), 10);
    slider.SetRange(1, 8);
    // Narrowing the range pulls the position along: 10 becomes 8 here, and the new maximum of 2
    // below brings it to 2.
    EXPECT_EQ(slider.GetPos(), 8);
    slider.SetRangeMin(-3);
    slider.SetRangeMax(2);
    int low = 0, high = 0;
    slider.GetRange(low, high);
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 2);
    EXPECT_EQ(slider.GetPos(), 2);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ControlsTest, UpDownAsksTheParentBeforeEveryChange)
{
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_ALIGNRIGHT, CRect(100, 150, 120, 190),
        CWnd::FromHandle(m_host), 3));
    int lower = 0, upper = 0;
    spin.GetRange32(lower, upper);
    // A new control starts with lower above upper, an inverted range, so the cases below set their
    // own.
    EXPECT_EQ(lower, 100);
    EXPECT_EQ(upper, 0);

    std::vector<std::string> heard;
    std::function<LRESULT(NMUPDOWN&)> answer;
    m_log.onNotify = [&](const NMHDR& hdr) -> LRESULT {
        EXPECT_EQ(hdr.code, UDN_DELTAPOS);
        // The const is cast away because the parent may change iDelta in the record, and the
        // control uses the changed value.
        auto& nm = const_cast<NMUPDOWN&>(reinterpret_cast<const NMUPDOWN&>(hdr));
        // Written before the answer runs, so it shows the step the control proposed and the
        // position before the change. A negative number brings its own sign.
        heard.push_back("delta " + std::to_string(nm.iPos) + (nm.iDelta < 0 ? "" : "+")
            + std::to_string(nm.iDelta) + " @" + std::to_string(LOWORD(spin.GetPos())));
        return answer ? answer(nm) : 0;
    };
    m_log.onScroll = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        EXPECT_EQ(message, WM_VSCROLL);
        EXPECT_EQ(platform::mfc::hwndFromParam(lParam), spin.m_hWnd);
        heard.push_back("scroll " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
    };
    // A single entry with step 1 from the start, so one tap moves by one. An empty table is
    // refused.
    UDACCEL one { 0, 1 };
    ASSERT_TRUE(spin.SetAccel(1, &one));
    EXPECT_FALSE(spin.SetAccel(0, &one));

    // The control reaches from y 150 to 190: its upper half is the up arrow, its lower half the
    // down arrow.
    const auto up = [&] { m_driver.tap(110, 155); };
    const auto down = [&] { m_driver.tap(110, 185); };
    using Heard = std::vector<std::string>;
    const struct {
        const char* name;
        short lower, upper, start;
        std::function<LRESULT(NMUPDOWN&)> answer;
        std::function<void()> input;
        int pos;
        // Every case expects the question first and the scroll message second, with the position
        // that resulted. The scroll comes even when nothing moved, as after a refusal or at the
        // top. Up means towards the upper bound, so with a range of 10 to 0 it takes 5 to 4.
        Heard heard;
    } cases[] = {
        { "up", 0, 10, 5, nullptr, up, 6, { "delta 5+1 @5", "scroll 4 6" } },
        { "down", 0, 10, 5, nullptr, down, 4, { "delta 5-1 @5", "scroll 4 4" } },
        { "refused", 0, 10, 5, [](NMUPDOWN&) -> LRESULT { return 1; }, up, 5,
            { "delta 5+1 @5", "scroll 4 5" } },
        { "step changed by the parent", 0, 10, 5,
            [](NMUPDOWN& nm) -> LRESULT {
                nm.iDelta = 3;
                return 0;
            },
            up, 8, { "delta 5+1 @5", "scroll 4 8" } },
        { "at the top", 0, 10, 10, nullptr, up, 10, { "delta 10+1 @10", "scroll 4 10" } },
        { "inverted range", 10, 0, 5, nullptr, up, 4, { "delta 5-1 @5", "scroll 4 4" } },
        { "arrow key", 0, 32767, 7, nullptr, [&] { m_driver.key(VK_UP); }, 8,
            { "delta 7+1 @7", "scroll 4 8" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spin.SetRange(c.lower, c.upper);
        spin.SetPos(c.start);
        spin.SetFocus();
        answer = c.answer;
        heard.clear();
        c.input();
        EXPECT_EQ(LOWORD(spin.GetPos()), c.pos);
        EXPECT_EQ(heard, c.heard);
    }

    // No buddy: the error flag is always set. SetPos clamps and returns the
    // old position.
    spin.SetRange(0, 10);
    EXPECT_EQ(HIWORD(spin.GetPos()), 1);
    // The 8 is left over from the arrow key case, as setting the range 0 to 10 did not move it.
    EXPECT_EQ(spin.SetPos(50), 8);
    EXPECT_EQ(LOWORD(spin.GetPos()), 10);
    // Without UDS_ARROWKEYS the keys do nothing.
    spin.ModifyStyle(UDS_ARROWKEYS, 0);
    heard.clear();
    m_driver.key(VK_DOWN);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ControlsTest, HoldingAnUpDownArrowRepeatsWithTheAccelerationTable)
{
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, CRect(100, 150, 120, 190), CWnd::FromHandle(m_host), 3));
    spin.SetRange32(0, 1000);
    spin.SetPos(0);
    // Each entry is the number of seconds held and the step from then on: 1 at first, 10 after one
    // second.
    UDACCEL table[] = { { 0, 1 }, { 1, 10 } };
    spin.SetAccel(2, table);
    int scrolls = 0;
    m_log.onScroll = [&](UINT, WPARAM, LPARAM) { ++scrolls; };
    m_driver.press(110, 155);
    // The press itself makes the first step, without waiting for the timer.
    EXPECT_EQ(LOWORD(spin.GetPos()), 1);
    // The first repeat after half a second, then every 100 ms.
    m_driver.advance(450);
    EXPECT_EQ(LOWORD(spin.GetPos()), 1);
    m_driver.advance(500); // repeats at 500, 600, 700, 800, 900 ms
    // The button has been held for 950 ms: one step at the press and five repeats.
    EXPECT_EQ(LOWORD(spin.GetPos()), 6);
    m_driver.advance(100); // held for a second: steps of 10
    EXPECT_EQ(LOWORD(spin.GetPos()), 16);
    m_driver.release(110, 155);
    m_driver.advance(1000);
    EXPECT_EQ(LOWORD(spin.GetPos()), 16);
    // One at the press, five repeats of 1 and one of 10. The second after the release adds none.
    EXPECT_EQ(scrolls, 7);
}

TEST_F(ControlsTest, ProgressReturnsThePreviousValues)
{
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 200, 210, 220), CWnd::FromHandle(m_host), 1009));
    PBRANGE range {};
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        // The old value, where pos is the position after the message. The steps build on each
        // other, so their order matters.
        LRESULT result;
        int pos;
    } steps[] = {
        { PBM_GETPOS, 0, 0, 0, 0 },
        { PBM_GETRANGE, FALSE, 0, 100, 0 }, // 0 to 100 at first
        { PBM_SETPOS, 30, 0, 0, 30 },
        { PBM_SETPOS, 150, 0, 30, 100 }, // clamped
        { PBM_DELTAPOS, WPARAM(-120), 0, 100, 0 },
        { PBM_SETSTEP, 40, 0, 10, 0 }, // step 10 at first
        { PBM_STEPIT, 0, 0, 0, 40 },
        { PBM_STEPIT, 0, 0, 40, 80 },
        { PBM_STEPIT, 0, 0, 80, 20 }, // past the end it starts over
        { PBM_SETRANGE, 0, MAKELONG(10, 50), MAKELONG(0, 100), 20 },
        { PBM_SETPOS, 5, 0, 20, 10 },
        { PBM_SETRANGE32, 0, 1000, MAKELONG(10, 50), 10 },
        { PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range), 0, 10 },
        { PBM_DELTAPOS, 990, 0, 10, 1000 },
    };
    // Runs on one bar without a reset, and compares both the reply and the position after every
    // message.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message - WM_USER);
        EXPECT_EQ(bar.SendMessage(s.message, s.wParam, s.lParam), s.result);
        EXPECT_EQ(bar.GetPos(), s.pos);
    }
    EXPECT_EQ(range.iHigh, 1000);
    int low = -1, high = -1;
    bar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1000);
    EXPECT_EQ(bar.SetStep(-300), 40);
    // A negative step runs backwards and also returns the old position: 1000 - 300 = 700.
    EXPECT_EQ(bar.StepIt(), 1000);
    EXPECT_EQ(bar.GetPos(), 700);
    // Adding -800 to 700 would give -100. An offset is clamped, so the bar stops at 0 where a step
    // would wrap.
    EXPECT_EQ(bar.OffsetPos(-800), 700);
    EXPECT_EQ(bar.GetPos(), 0);
}

} // namespace
