// The map control facade's position handler on a thread of its own while the
// user-interface thread paints: the pointer, the marker and the route
// overlay's positions are read by every paint as they are being written.
#include "navlib/mapcontrolimpl.h"

#include "mapcontrolimplfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using MapControlImplThreads = mapcontroltest::MapControlImplTest;

TEST_F(MapControlImplThreads, PositionsArriveWhilePaintsRun)
{
    for (const bool follow : { true, false }) {
        SCOPED_TRACE(follow);
        auto control = makeControl();
        control->setShowMarker(1);
        if (follow) {
            control->setNavigationMode(1);
        } else {
            control->setNorthUpBrowsing(0);
            control->setFollowPosition(0);
        }
        const FloatPoint start = offCentre();
        std::atomic<bool> stop { false };
        std::atomic<int> delivered { 0 };
        std::thread positions([&] {
            for (int i = 0; !stop.load() && i < 2000; ++i) {
                const FloatPoint at { start.x + 0.00001F * float(i % 50),
                    start.y - 0.00001F * float(i % 30) };
                control->onPosition(fixAt(at, std::int16_t((i * 7) % 360), std::int16_t(i % 130)));
                delivered.fetch_add(1);
                if (i % 100 == 50) {
                    control->onRecalculationStarted(0);
                    control->onRecalculationFinished();
                }
            }
        });
        for (int paint = 0; paint < 40; ++paint)
            repaint(*control);
        stop = true;
        positions.join();
        repaint(*control);
        EXPECT_GT(delivered.load(), 0);
        const PointerStyle style = control->pointerStyle();
        EXPECT_GE(style.position.x, start.x);
        EXPECT_LE(style.position.x, start.x + 0.0005F);
    }
}

} // namespace
