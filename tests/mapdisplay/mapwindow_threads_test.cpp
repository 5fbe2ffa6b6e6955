#include "mapwindowfixture.h"

#include "platform/ui/input.h"
#include "testsupport/platform/waituntil.h"

#include <atomic>
#include <chrono>
#include <thread>

using maptest::kBox;
using platform::ui::injectStylusMove;
using platform::ui::injectStylusUp;

namespace {

class MapWindowThreads : public maptest::MapWindowFixture { };

// A change made by another thread while the window paints waits in the
// pending view, so the picture stays as drawn; after the paint it is brought
// over and causes exactly one more paint.
TEST_F(MapWindowThreads, ChangeDuringPaintLandsAfterSyncWithOneMorePaint)
{
    initView();
    const FloatPoint target { 8.25f, 47.75f };
    FloatPoint seenAfterChange {};
    bool changed = false;
    m_log.duringPaint = [&](const PaintEvent&) {
        if (changed)
            return;
        changed = true;
        std::thread position([&] { m_map->centreOn(target); });
        position.join();
        seenAfterChange = m_map->getCentre();
    };
    m_log.paints = 0;
    m_map->invalidate();
    m_driver.runUntilIdle();
    EXPECT_NEAR(seenAfterChange.x, 8.5f, 1e-5);
    EXPECT_NEAR(seenAfterChange.y, 47.5f, 1e-5);
    EXPECT_EQ(m_log.paints, 2);
    EXPECT_EQ(m_log.painted, 3);
    const FloatPoint now = m_map->getCentre();
    EXPECT_NEAR(now.x, target.x, 1e-5);
    EXPECT_NEAR(now.y, target.y, 1e-5);
}

// The drag loop works on a copy of the view: the position thread's moves
// are not held up while the stylus is down.
TEST_F(MapWindowThreads, CentreOnReturnsWhileADragRuns)
{
    initView();
    std::atomic<bool> done { false };
    bool doneDuringDrag = false;
    std::thread position;
    m_driver.then([] { injectStylusMove(POINT { 150, 200 }); });
    m_driver.then([&] {
        position = std::thread([&] {
            m_map->centreOn(FloatPoint { 8.3f, 47.3f });
            done.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + testsupport::kHangBound;
        while (!done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        doneDuringDrag = done.load();
    });
    m_driver.then([] { injectStylusUp(POINT { 150, 200 }); });
    m_driver.press(100, 100);
    position.join();
    EXPECT_TRUE(doneDuringDrag);
    EXPECT_EQ(m_driver.pendingSteps(), 0u);
    EXPECT_EQ(m_log.buttonUps.size(), 1u);
}

// initView replaces the views while another thread keeps moving them: the
// thread works on the pair it took until its call returns.
TEST_F(MapWindowThreads, InitViewWhileAnotherThreadMovesTheView)
{
    initView();
    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 };
    std::thread position([&] {
        for (int i = 0; !stop.load(); ++i) {
            m_map->centreOn(FloatPoint { 8.2f + float(i % 50) * 0.01f, 47.5f });
            if (i % 7 == 0)
                m_map->setScale(5.0 + i % 3);
            (void)m_map->getCentre();
            (void)m_map->getViewRect();
            moves.fetch_add(1);
        }
    });
    for (int round = 0; round < 40; ++round) {
        const int seen = moves.load();
        m_map->initView(kBox);
        m_driver.runUntilIdle();
        const auto until = std::chrono::steady_clock::now() + testsupport::kHangBound;
        while (moves.load() < seen + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    stop.store(true);
    position.join();
    EXPECT_GT(moves.load(), 80);
    m_driver.runUntilIdle();
    EXPECT_GT(m_map->getScale(), 0.0);
}

} // namespace
