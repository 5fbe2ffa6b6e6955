// The route calculation's lock: legs over several destination candidates
// search on one thread while another sets and clears a closure on the road
// network's traffic table.
#include "routecalc/calc/routecalculation.h"

#include "routecalc/calc/routepoint.h"
#include "tests/routecalc/routemaps.h"
#include "testsupport/maps/gridmapset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using routetest::GridRoutes;
using testsupport::GridMapSet;

// Four legs with two destination candidates run here while the second thread changes the speed of
// one element, so a leg may start in either state of the table and must still end with status 8.
TEST(RouteCalculationThreads, LegSearchesAndInfluences)
{
    const GridMapSet& grid = GridMapSet::grid();
    ASSERT_TRUE(grid.ok()) << grid.error();
    testsupport::TempDeviceRoot root;
    routetest::OpenMapSet maps;
    ASSERT_TRUE(
        maps.open(root, grid.folder(GridMapSet::Form::Plain), GridMapSet::kLevelList, GridMapSet::kProfile))
        << maps.error;
    const RouteCalculationPtr calc = RouteCalculation::create(maps.engine());
    ASSERT_TRUE(calc);
    ASSERT_TRUE(calc->openRouteData(GridMapSet::kProfile));

    const RoutePointPtr from = calc->createRoutePointFromCoordinates(GridRoutes::at(1, 0.5), -1);
    // The raw pointer stays in use to add candidates through RoutePoint itself, while `to` holds
    // the object and decides how long it lives.
    auto* targets = new RoutePoint(maps.engine());
    const RoutePointPtr to = zeb::adopt<RoutePointPtr>(static_cast<IRoutePoint*>(targets));
    targets->addFromCoordinates(GridRoutes::at(3, 2.5), -1);
    targets->addFromCoordinates(GridRoutes::at(2, 1.5), -1);
    // The element the closure goes on: the first one of a route there.
    const RouteCalcResult first = calc->calculateLeg(
        from, calc->createRoutePointFromCoordinates(GridRoutes::at(2, 1.5), -1), nullptr);
    ASSERT_EQ(first.status(), 8);
    const std::int32_t element = first.route()->current()->link;
    // The top two bits of the reference carry the value 2 and the lower 30 the element id, so id 5
    // would become 0x80000005.
    const std::vector<ElementSpeedRef> refs = { ElementSpeedRef { std::uint32_t(element) | (2U << 30), {} } };

    std::atomic<bool> done { false };
    std::thread influences([&] {
        while (!done.load()) {
            (void)calc->setElementSpeedPercent(refs, 20);
            (void)calc->clearElementSpeed(refs);
        }
    });
    // Hits are counted and checked after the join: a fatal assertion here would return with the
    // thread still joinable, and its destructor would end the program.
    int found = 0;
    for (int i = 0; i < 4; ++i)
        found += calc->calculateLeg(from, to, nullptr).status() == 8 ? 1 : 0;
    done = true;
    influences.join();
    EXPECT_EQ(found, 4);
    // The flag is read only at the head of the loop, so the thread's last call is a clear and
    // nothing may remain.
    EXPECT_TRUE(calc->influences().empty());
}

} // namespace
