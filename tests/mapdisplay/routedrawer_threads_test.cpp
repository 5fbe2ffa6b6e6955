#include "routedrawerfixture.h"

#include <atomic>
#include <thread>

namespace {

class RouteDrawerThreads : public maptest::RouteDrawerFixture { };

// The route server's thread rebuilds the route over and over while the
// user-interface thread draws it and the position thread moves the position:
// every line drawn is either empty or a whole route, cut or not.
TEST_F(RouteDrawerThreads, RebuildWhileDrawingAndMoving)
{
    m_drawer.setPointerRect(RECT { -10, -10, 11, 11 });
    const RouteCalcResult legs[] = { leg(records()), leg(northRecords()) };
    std::atomic<bool> stop { false };
    std::thread server([&] {
        for (int i = 0; i < 200; ++i)
            m_drawer.SetRoute({ legs[i % 2] });
        stop.store(true);
    });
    std::thread position([&] {
        float lon = 8.498F;
        while (!stop.load()) {
            m_drawer.setPositions(at(lon), at(lon));
            lon = lon > 8.502F ? 8.498F : lon + 0.0001F;
        }
    });
    while (!stop.load()) {
        const std::vector<POINT> line = m_drawer.calculateRoute(true);
        EXPECT_LE(line.size(), 7U);
        static_cast<void>(m_drawer.HasRoute());
        static_cast<void>(m_drawer.routeBox());
    }
    server.join();
    position.join();
    EXPECT_TRUE(m_drawer.HasRoute());
    m_driver.runUntilIdle();
}

} // namespace
