/*
 * Drives a MessageWindow through the test user interface and reads what happened from g_log, to
 * which the chained procedure and the listeners append in the order they run. A message goes first
 * to the handlers added for its number, and then to the chained procedure unless a handler has set
 * the handled flag. The tests compare the log whole, so a missing, extra or misplaced entry fails
 * them.
 */
#include "foundation/messagewindow.h"

#include "platform/text/wprintf.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

// Logs only WM_NCCREATE (129) and numbers from WM_USER (1024) up, so button messages such as 513
// reach it without an entry. The 99 shows a caller that this procedure gave the answer.
LRESULT chainedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE || message >= WM_USER)
        g_log.push_back("chained " + std::to_string(message));
    if (message >= WM_USER)
        return 99;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Listener : SignalReceiver {
    explicit Listener(std::string n)
        : name(std::move(n))
    {
    }
    void onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result, bool* handled)
    {
        g_log.push_back(name + " " + std::to_string(message));
        if (setsHandled) {
            *result = static_cast<LRESULT>(wParam) + 1;
            *handled = true;
        }
        // Runs last because the action may delete this listener; a member read after it would
        // touch a destroyed object.
        if (action)
            action();
    }
    std::string name;
    bool setsHandled = false;
    std::function<void()> action;
};

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        WNDCLASSW wc {};
        wc.lpfnWndProc = chainedProc;
        ASSERT_NE(MessageWindow::registerClass(wc, nullptr), 0);
        // The last argument hands m_window to the new window and ties the two together, so
        // handlers added to m_window get its messages. The log was cleared before this, which
        // leaves the creation message in it for the first test.
        m_hwnd = CreateWindowExW(
            0, MessageWindow::className(), u"msg", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &m_window);
        ASSERT_TRUE(m_hwnd);
    }
    void TearDown() override
    {
        DestroyWindow(m_hwnd);
        g_log.clear();
    }

    testsupport::UiFixture m_ui;
    testsupport::UiDriver m_driver { m_ui };
    MessageWindow m_window;
    HWND m_hwnd;
};

TEST_F(MessageWindowTest, RegistrationNamesTheClassByItsParametersAndTheFirstOneWins)
{
    const HBRUSH white = HBRUSH(GetStockObject(WHITE_BRUSH));
    WCHAR expected[64];
    swprintf(expected, 64, u"Vlx8%u%u00", 0u, white.id());
    EXPECT_EQ(std::u16string(MessageWindow::className()), std::u16string(expected));
    WNDCLASSW info {};
    ASSERT_TRUE(GetClassInfoW(nullptr, MessageWindow::className(), &info));
    EXPECT_EQ(info.style, CS_DBLCLKS);
    EXPECT_EQ(info.hbrBackground, white);
    EXPECT_EQ(info.cbWndExtra, static_cast<int>(sizeof(void*)));
    EXPECT_EQ(m_window.hwnd(), m_hwnd);
    EXPECT_EQ(g_log, (std::vector<std::string> { "chained 129" }));

    // A later registration with other parameters finds the first class.
    WNDCLASSW other {};
    other.style = CS_GLOBALCLASS;
    other.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    other.lpfnWndProc = DefWindowProcW;
    // 0 means that nothing was registered. The window still answers 99 from chainedProc, not from
    // the procedure passed here.
    EXPECT_EQ(MessageWindow::registerClass(other, nullptr), 0);
    EXPECT_EQ(std::u16string(MessageWindow::className()), std::u16string(expected));
    g_log.clear();
    EXPECT_EQ(SendMessageW(m_hwnd, WM_USER, 0, 0), 99);
    EXPECT_EQ(g_log, (std::vector<std::string> { "chained 1024" }));

    // The test fixture's reset forgets the registration with the classes.
    platform::ui::resetForTests();
    EXPECT_EQ(MessageWindow::className()[0], u'\0');
    // TearDown then passes null to DestroyWindow instead of a handle from before the reset.
    m_hwnd = nullptr;
}

TEST_F(MessageWindowTest, EveryHandlerOfTheNumberRunsInOrderAndTheFlagSkipsTheChainedProcedure)
{
    Listener a("a");
    Listener b("b");
    a.setsHandled = true;
    // b is added twice and runs twice, around a. The flag that a sets does not stop the second b;
    // it only skips the chained procedure, and the result stays 41 + 1 = 42.
    m_window.addHandler(WM_USER, &b, &Listener::onMessage);
    m_window.addHandler(WM_USER, &a, &Listener::onMessage);
    m_window.addHandler(WM_USER, &b, &Listener::onMessage);
    m_window.addHandler(WM_USER + 1, &b, &Listener::onMessage);
    g_log.clear();

    EXPECT_EQ(SendMessageW(m_hwnd, WM_USER, 41, 0), 42);
    EXPECT_EQ(SendMessageW(m_hwnd, WM_USER + 1, 0, 0), 99);
    EXPECT_EQ(SendMessageW(m_hwnd, WM_USER + 2, 0, 0), 99);
    EXPECT_EQ(g_log,
        (std::vector<std::string> {
            "b 1024", "a 1024", "b 1024", "b 1025", "chained 1025", "chained 1026" }));

    // Removing a receiver's handlers, or destroying it, leaves nothing behind.
    m_window.removeHandlers(&a);
    EXPECT_TRUE(a.connectionList().empty());
    g_log.clear();
    EXPECT_EQ(SendMessageW(m_hwnd, WM_USER, 0, 0), 99);
    EXPECT_EQ(g_log, (std::vector<std::string> { "b 1024", "b 1024", "chained 1024" }));
    {
        // gone ends without removing its handler; its destruction must do that, or the list below
        // would not be empty.
        Listener gone("gone");
        m_window.addHandler(WM_USER, &gone, &Listener::onMessage);
    }
    m_window.removeHandlers(&b);
    EXPECT_TRUE(m_window.handlers().empty());
}

TEST_F(MessageWindowTest, DispatchSurvivesHandlersRemovedAddedAndReceiversDestroyedInANestedLoop)
{
    Listener dragger("drag");
    Listener later("later");
    Listener added("added");
    auto* selfDestroying = new Listener("self");
    Listener remover("remover");

    // The press handler runs a drag loop; inside it a message's handler
    // removes the next press handler, adds a new one, and a receiver destroys
    // itself from its own handler.
    bool dragged = false;
    dragger.action = [&] {
        // Only the first press runs the loop; the second would wait in GetMessageW for a button
        // release that the test does not post.
        if (dragged)
            return;
        dragged = true;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            DispatchMessageW(&msg);
            if (msg.message == WM_LBUTTONUP)
                break;
        }
    };
    remover.action = [&] {
        m_window.removeHandlers(&later);
        // remover is registered twice, so without this check added would be registered again on
        // its next run.
        if (added.connectionList().empty())
            m_window.addHandler(WM_LBUTTONDOWN, &added, &Listener::onMessage);
    };
    selfDestroying->action = [&] { delete selfDestroying; };
    m_window.addHandler(WM_LBUTTONDOWN, &dragger, &Listener::onMessage);
    m_window.addHandler(WM_LBUTTONDOWN, &later, &Listener::onMessage);
    m_window.addHandler(WM_USER, &remover, &Listener::onMessage);
    m_window.addHandler(WM_USER, selfDestroying, &Listener::onMessage);
    m_window.addHandler(WM_USER, &remover, &Listener::onMessage);
    g_log.clear();

    // Queued before the press, these steps feed the nested loop: first WM_USER, then the release
    // that ends it.
    m_driver.then([&] { PostMessageW(m_hwnd, WM_USER, 0, 0); });
    m_driver.then([&] { PostMessageW(m_hwnd, WM_LBUTTONUP, 0, 0); });
    PostMessageW(m_hwnd, WM_LBUTTONDOWN, 0, 0);
    m_driver.runUntilIdle();
    // later is missing because it was removed before its turn, and added because it joined during
    // this very press. added runs at the next press, as the second list shows.
    EXPECT_EQ(g_log,
        (std::vector<std::string> {
            "drag 513", "remover 1024", "self 1024", "remover 1024", "chained 1024" }));
    EXPECT_TRUE(later.connectionList().empty());

    g_log.clear();
    PostMessageW(m_hwnd, WM_USER, 0, 0);
    m_driver.runUntilIdle();
    PostMessageW(m_hwnd, WM_LBUTTONDOWN, 0, 0);
    m_driver.runUntilIdle();
    EXPECT_EQ(g_log,
        (std::vector<std::string> {
            "remover 1024", "remover 1024", "chained 1024", "drag 513", "added 513" }));
}

} // namespace
