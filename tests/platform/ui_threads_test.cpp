#include "platform/kernel/lasterror.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Handlers of the test windows, chosen by the message.
std::atomic<int> g_inSendSeen { -1 };
std::atomic<HWND> g_peer {};

LRESULT threadProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_USER + 5:
        g_inSendSeen = InSendMessage() ? 1 : 0;
        return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
    case WM_USER + 6:
        // Sends back to the thread that is waiting for this very reply.
        return SendMessageW(g_peer.load(), WM_USER + 5, 3, 4) + 1;
    case WM_USER + 7:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

class UiThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = threadProc;
        wc.lpszClassName = u"ThreadWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
        g_inSendSeen = -1;
    }

    // Dispatches what waits for this thread's loop.
    static void drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    static HWND make()
    {
        return CreateWindowExW(
            0, u"ThreadWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    }

    testsupport::UiFixture m_ui;
};

TEST_F(UiThreads, SendFromAnotherThreadIsHandledByTheOwnerAndWaitsForTheReply)
{
    HWND w = make();
    ASSERT_TRUE(w);
    drain();

    LRESULT reply = 0;
    bool invalidated = false;
    RECT client {};
    std::thread worker([&] {
        reply = SendMessageW(w, WM_USER + 5, 40, 2);
        PostMessageW(w, WM_USER + 9, 0, 0);
        invalidated = InvalidateRect(w, nullptr, FALSE) && GetClientRect(w, &client) && IsWindowVisible(w);
    });
    std::vector<UINT> seen;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        seen.push_back(msg.message);
        if (msg.message == WM_USER + 9)
            break;
        DispatchMessageW(&msg);
    }
    worker.join();
    // The sent message was handled inside the loop's call, not retrieved.
    EXPECT_EQ(seen, std::vector<UINT> { WM_USER + 9 });
    EXPECT_EQ(reply, 42);
    EXPECT_EQ(g_inSendSeen, 1);
    EXPECT_TRUE(invalidated);
    EXPECT_EQ(client.right, 20);
    // Invalidated from the other thread: a paint for this one.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);

    // On the owning thread a send is a plain call.
    EXPECT_EQ(SendMessageW(w, WM_USER + 5, 1, 1), 2);
    EXPECT_EQ(g_inSendSeen, 0);
    EXPECT_TRUE(m_ui.failures().empty());
}

TEST_F(UiThreads, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    HWND mine = make();
    g_peer = mine;
    std::atomic<HWND> theirs {};
    std::thread other([&] {
        theirs = make();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
    });
    while (!theirs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Their handler sends back to this thread while this one waits.
    EXPECT_EQ(SendMessageW(theirs.load(), WM_USER + 6, 0, 0), 8);
    EXPECT_EQ(g_inSendSeen, 1);
    EXPECT_EQ(
        GetWindowThreadProcessId(theirs.load(), nullptr) == GetWindowThreadProcessId(mine, nullptr), false);
    EXPECT_TRUE(PostMessageW(theirs.load(), WM_USER + 7, 0, 0));
    other.join();
    EXPECT_TRUE(m_ui.failures().empty());
}

TEST_F(UiThreads, SendToAWindowWhoseThreadEndsReturnsZero)
{
    std::atomic<HWND> theirs {};
    std::atomic<bool> go { false };
    std::thread other([&] {
        theirs = make();
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ends without ever looking at its queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    while (!theirs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const HWND target = theirs.load();
    go = true;
    EXPECT_EQ(SendMessageW(target, WM_USER + 5, 1, 1), 0);
    other.join();
    EXPECT_FALSE(IsWindow(target));
    EXPECT_FALSE(PostMessageW(target, WM_USER, 0, 0));
    EXPECT_EQ(g_inSendSeen, -1);
}

// A host window that counts its turns; its first pump posts a message, as
// a host event turned into input would.
class CountingHost : public platform::ui::HostDisplay {
public:
    void pump() override
    {
        if (m_pumps++ == 0)
            PostMessageW(m_window, WM_USER + 2, 0, 0);
    }
    void wait(std::uint32_t timeoutMs) override
    {
        ++m_waits;
        std::unique_lock lock(m_lock);
        m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_woken; });
        m_woken = false;
    }
    void wake() override
    {
        ++m_wakes;
        std::lock_guard lock(m_lock);
        m_woken = true;
        m_wake.notify_all();
    }
    void cursorChanged() override { ++m_cursors; }

    HWND m_window;
    std::atomic<int> m_pumps { 0 };
    std::atomic<int> m_waits { 0 };
    std::atomic<int> m_wakes { 0 };
    std::atomic<int> m_cursors { 0 };
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

TEST_F(UiThreads, AHostWindowHasItsTurnInTheMessageWaitAndPostsWakeIt)
{
    CountingHost host;
    host.m_window = make();
    platform::ui::setHostDisplay(&host);
    MSG msg;
    // Going idle, the thread first pumps the host: its input comes next.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, WM_USER, WM_USER + 10));
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));
    EXPECT_EQ(host.m_waits.load(), 0);

    // With nothing to do it waits in the host, and a post from another
    // thread wakes it there.
    const int wakesBefore = host.m_wakes.load();
    const int waitsBefore = host.m_waits.load();
    std::thread other([&] {
        testsupport::waitUntil([&] { return host.m_waits.load() > waitsBefore; });
        PostMessageW(host.m_window, WM_USER + 3, 0, 0);
    });
    ASSERT_TRUE(GetMessageW(&msg, nullptr, WM_USER, WM_USER + 10));
    other.join();
    EXPECT_EQ(msg.message, UINT(WM_USER + 3));
    EXPECT_GE(host.m_waits.load(), 1);
    EXPECT_GT(host.m_wakes.load(), wakesBefore);

    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(host.m_cursors.load(), 1);
    platform::ui::setHostDisplay(nullptr);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(host.m_cursors.load(), 1);
    EXPECT_TRUE(m_ui.failures().empty());
}

} // namespace

// GetQueueStatus tells what waits for the loop without taking it: a message
// another thread sends (its sender held until the loop answers), a posted
// one, a window to paint; nothing once the loop has run.
TEST_F(UiThreads, QueueStatusTellsWhatWaitsForTheLoopAndTakesNothing)
{
    HWND w = make();
    ASSERT_TRUE(w);
    drain();
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLINPUT)), 0u);

    PostMessageW(w, WM_USER + 9, 0, 0);
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLINPUT)), DWORD(QS_POSTMESSAGE | QS_PAINT));
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_PAINT)), DWORD(QS_PAINT));
    std::atomic<LRESULT> reply { 0 };
    std::thread sender([&] { reply = SendMessageW(w, WM_USER + 5, 1, 2); });
    ASSERT_TRUE(
        testsupport::waitUntil([] { return (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; }));
    EXPECT_EQ(reply.load(), 0);
    drain();
    sender.join();
    EXPECT_EQ(reply.load(), 3);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}
