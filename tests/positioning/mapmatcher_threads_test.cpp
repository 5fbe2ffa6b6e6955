/*
 * Runs GpsMatcherHost from two threads at once: one matches while the other reads positions and
 * changes the route, and one closes the map while the other releases the host. The area is
 * declared before the host in both tests, so it outlives every call made through it.
 */
#include "positioning/gpsmatcherhost.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

FloatPoint at(std::int32_t east, std::int32_t north) { return metresToDegrees(10.0F, 50.0F, east, north); }

GpsFix fixAt(std::int32_t east, std::int16_t course, std::int32_t time)
{
    GpsFix fix;
    const FloatPoint p = at(east, 3);
    fix.Longitude = p.x;
    fix.Latitude = p.y;
    fix.Course = course;
    fix.Speed = 50;
    fix.HDOP = 1.0F;
    fix.Satellites = 6;
    fix.TimeUTC = time;
    return fix;
}

// Positions and routes change hands while the position thread matches: every
// position read is one whole record of one fix.
TEST(GpsMatcherHostThreads, positionAndSetRouteWhileMatching)
{
    testsupport::FakeRoadArea area;
    area.m_roads = { { 1, 1001, 0, { at(-500, 0), at(500, 0) } } };
    GpsMatcherPtr host = GpsMatcherHost::create(
        zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
    ASSERT_TRUE(host);
    std::atomic<bool> done { false };
    std::thread matching([&] {
        // The fixes lie 2 m and one second apart, so the time alone tells where a fix was: the
        // last, k = 299, has time 1299.
        for (std::int32_t k = 0; k < 300; ++k)
            host->match({ fixAt(-300 + 2 * k, 90, 1000 + k) });
        done = true;
    });
    // Counted here and checked after the join: an ASSERT that returned from the loop would destroy
    // a running thread object, which ends the program.
    std::int32_t torn = 0;
    std::int32_t k = 0;
    while (!done) {
        const PositionRecord p = host->position();
        if (p.TimeUTC != 0) {
            // Rebuilds the longitude from the record's time, for example 1010 gives -280 m. The
            // same function with the same input yields the same float, so the comparison can be
            // exact.
            const GpsFix expected = fixAt(-300 + 2 * (p.TimeUTC - 1000), 90, p.TimeUTC);
            if (p.Longitude != expected.Longitude)
                ++torn;
        }
        // Every eighth read changes the route: at 8 and 24 it is set, at 16 and 32 it is cleared.
        if (++k % 8 == 0)
            host->setRoute(k % 16
                    ? testsupport::RouteFixture::fromPolylines({ { at(-500, 0), at(500, 0) } }, 50)
                    : RouteCursorPtr {});
    }
    matching.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(host->position().TimeUTC, 1299);
}

// The map closes on another thread while the host goes.
TEST(GpsMatcherHostThreads, hostDestroyedWhileTheMapCloses)
{
    testsupport::FakeRoadArea area;
    area.m_roads = { { 1, 1001, 0, { at(-500, 0), at(500, 0) } } };
    for (std::int32_t round = 0; round < 50; ++round) {
        GpsMatcherPtr host = GpsMatcherHost::create(
            zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
        ASSERT_TRUE(host);
        host->match({ fixAt(0, 90, 1) });
        std::thread closing([&] {
            for (std::int32_t k = 0; k < 20; ++k)
                area.close();
        });
        // Releases the host while the other thread may be in the middle of a close. There is no
        // value to check; the test passes by finishing all rounds without a crash or a hang.
        host = GpsMatcherPtr {};
        closing.join();
    }
}

} // namespace
