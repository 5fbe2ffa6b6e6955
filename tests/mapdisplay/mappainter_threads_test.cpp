#include "mapcontrolcorefixture.h"
#include "testsupport/platform/waituntil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MapPainterThreads = coretest::MapControlCoreFixture;

// Handles messages sent to this thread, without retrieving anything else,
// until `done` holds or testsupport::kHangBound has gone by; false on the timeout.
bool handleSentUntil(const std::atomic<bool>& done)
{
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangBound;
    MSG msg;
    while (!done) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // A filter no message matches: only the sent ones are handled.
        static_cast<void>(PeekMessageW(&msg, nullptr, WM_APP + 0x3F00, WM_APP + 0x3F00, PM_NOREMOVE));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A paint sent from another thread (UpdateWindow there) is refused: the
// picture is left invalid and is painted at the window thread's next turn.
TEST_F(MapPainterThreads, PaintSentFromAnotherThreadIsRefusedAndPaintedLater)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    const HWND hwnd = m_core->getHwnd();
    RECT dirty {};
    ASSERT_FALSE(GetUpdateRect(hwnd, &dirty, FALSE));
    const int begins = m_log.begins;
    const int finals = m_log.finals();

    m_core->invalidate();
    std::atomic<bool> done { false };
    std::thread sender([&] {
        UpdateWindow(hwnd);
        done = true;
    });
    const bool handled = handleSentUntil(done);
    if (!handled) {
        // The send never reached this thread; leave the sender to the end
        // of the process rather than wait for it for ever.
        sender.detach();
        FAIL() << "the paint sent from another thread was not handled";
    }
    sender.join();
    EXPECT_EQ(m_log.begins, begins); // refused before the callbacks
    EXPECT_TRUE(GetUpdateRect(hwnd, &dirty, FALSE));

    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.begins, begins + 1);
    EXPECT_EQ(m_log.finals(), finals + 1);
    EXPECT_FALSE(GetUpdateRect(hwnd, &dirty, FALSE));
}

} // namespace
