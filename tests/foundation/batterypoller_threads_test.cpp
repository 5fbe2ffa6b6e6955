// The battery poller's thread: what it posts, at which cadence, and that a
// stop ends it in the middle of a wait.
#include "foundation/batterypoller.h"

#include "platform/device/device.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<WPARAM, LPARAM>> g_powerPosts; // the window's thread only

LRESULT powerRecorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_BATTERY_POWER_STATE) {
        g_powerPosts.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class BatteryPollerThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_powerPosts.clear();
        WNDCLASSW wc {};
        wc.lpfnWndProc = powerRecorder;
        wc.lpszClassName = u"PowerWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"PowerWindow", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        platform::device::setPowerStatus(255, 255);
    }

    // Delivers what the thread has posted so far.
    static void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Delivers until `count` posts have arrived (up to testsupport::kHangBound
    // of real time).
    static bool waitForPosts(std::size_t count)
    {
        return testsupport::waitUntil([count] {
            pump();
            return g_powerPosts.size() >= count;
        });
    }
    // Waits (real time) until the thread sits in its timed wait: virtual
    // time advanced before that would not reach it.
    void settle()
    {
        ASSERT_TRUE(m_ui.clock().waitForTimedWaiters(1));
        pump();
    }

    testsupport::UiFixture m_ui;
    HWND m_window;
};

TEST_F(BatteryPollerThreads, PostsEachIntervalOfVirtualTime)
{
    platform::device::setPowerStatus(0, 50);
    BatteryPoller poller(5000);
    ASSERT_TRUE(poller.start(m_window));
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(g_powerPosts[0], (std::pair<WPARAM, LPARAM> { 2, 3 }));
    EXPECT_NE(poller.threadId(), 0u);

    settle();
    m_ui.clock().advance(4999);
    settle();
    EXPECT_EQ(g_powerPosts.size(), 1u);
    platform::device::setPowerStatus(1, 80);
    m_ui.clock().advance(1);
    ASSERT_TRUE(waitForPosts(2));
    EXPECT_EQ(g_powerPosts[1], (std::pair<WPARAM, LPARAM> { 4, 2 }));

    // A new interval counts from the next wait on.
    settle();
    poller.setInterval(1000);
    m_ui.clock().advance(5000);
    ASSERT_TRUE(waitForPosts(3));
    settle();
    m_ui.clock().advance(999);
    settle();
    EXPECT_EQ(g_powerPosts.size(), 3u);
    m_ui.clock().advance(1);
    ASSERT_TRUE(waitForPosts(4));
}

TEST_F(BatteryPollerThreads, StopEndsTheWaitAtOnce)
{
    BatteryPoller poller(5000);
    ASSERT_TRUE(poller.start(m_window));
    ASSERT_TRUE(waitForPosts(1));
    settle();
    // Unknown status: no reading yet.
    EXPECT_EQ(g_powerPosts[0], (std::pair<WPARAM, LPARAM> { 1, 1 }));
    // No virtual time passes: only the stop event can end the wait.
    poller.stop();
    EXPECT_EQ(poller.threadId(), 0u);
    pump();
    EXPECT_EQ(g_powerPosts.size(), 1u);
    // It can start again after a stop.
    ASSERT_TRUE(poller.start(m_window));
    ASSERT_TRUE(waitForPosts(2));
}

} // namespace
