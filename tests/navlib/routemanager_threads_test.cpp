#include "navlib/routemanagerimpl.h"

#include "navlib/targetimpl.h"
#include "routecalc/calc/routecalcresult.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Targets handed out to both threads: counted with interlocked counts, as the
// clones of their holders are released on either thread.
zeb::IntfPtr<ITarget> countedTarget()
{
    return zeb::IntfPtr<ITarget>(
        zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(new TargetImpl(nullptr)));
}

// Routing marks targets reached and collects the legs on its position thread
// while the route screen appends, moves, removes and reads on its own: every
// answer fits a whole list, and no target is lost or doubled.
TEST(RouteManagerThreads, MarksChangedWhileAnotherThreadEditsTheList)
{
    RouteManagerImpl route(nullptr);
    for (int i = 0; i < 4; ++i)
        route.appendTarget(countedTarget());

    std::atomic<bool> stop { false };
    std::thread routing([&route, &stop] {
        for (int i = 0; !stop.load(); ++i) {
            zeb::IntfPtr<ITarget> first;
            if (route.getFirstUnreached(first))
                first->setRoute(RouteCalcResult::ok(10, 100, {}, RouteCalcResult::kRouteFound, {}, {}));
            if (i % 5 == 4)
                route.clearReached();
            else
                route.markFirstUnreachedReached();
            std::vector<RouteCalcResult> legs;
            route.collectRoutes(legs);
            (void)route.getRemainingDistance();
            (void)route.getRemainingCount();
            (void)route.getFirstUnreachedIndex();
            zeb::IntfPtr<ITarget> next;
            (void)route.getTargetAfterFirstUnreached(next);
        }
    });

    for (int i = 0; i < 3000; ++i) {
        const std::int32_t count = route.appendTarget(countedTarget());
        ASSERT_GE(count, 5);
        EXPECT_TRUE(route.moveTargetUp(count - 1));
        EXPECT_TRUE(route.moveTargetDown(0));
        zeb::IntfPtr<ITarget> t = route.getTarget(i % count);
        EXPECT_FALSE(t.isEmpty());
        GeoBox box;
        route.getBoundingBox(box);
        (void)route.getTotalDistance();
        EXPECT_EQ(route.removeTargetAt(0), count - 1);
    }
    stop = true;
    routing.join();
    EXPECT_EQ(route.getCount(), 4);
    route.clear();
}

} // namespace
