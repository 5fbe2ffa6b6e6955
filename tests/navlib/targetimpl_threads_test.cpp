#include "navlib/targetimpl.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Routing writes the route on its own thread while the user interface reads
// the distance: every read sees one whole route, never a mix of two.
TEST(TargetRouteThreads, SetRouteWhileAnotherThreadReadsTheDistance)
{
    TargetImpl target(nullptr);
    std::atomic<bool> stop { false };
    std::thread routing([&target, &stop] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 3 == 0)
                target.setRoute(RouteCalcResult(3));
            else
                target.setRoute(RouteCalcResult::ok(60, 1234, {}, RouteCalcResult::kRouteFound, {}, {}));
            target.setReached(i % 2 == 0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::int32_t distance = target.getRouteDistance();
        ASSERT_TRUE(distance == -1 || distance == 1234) << distance;
        RouteCalcResult copy(0);
        target.getRoute(copy);
        (void)target.isReached();
        (void)target.getRouteTime();
    }
    stop = true;
    routing.join();
    target.resetRoute();
    EXPECT_EQ(target.getRouteDistance(), -1);
}

} // namespace
