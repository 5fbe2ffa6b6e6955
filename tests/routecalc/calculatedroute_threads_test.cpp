// One route walked on two threads at once: the cursors of a fresh route fill
// its shared elements on first arrival, and copies of one route result are
// made, cloned and dropped on both threads.
#include "routecalc/calc/calculatedroute.h"

#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routepoint.h"
#include "tests/routecalc/routemaps.h"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <vector>

namespace {

using routetest::GridRoutes;

// A route reference counts plainly unless it is given the interlocked model,
// as the route result is.
static_assert(std::is_same_v<decltype(RouteRef<int, int>::data), zeb::RefCntPtr<int, STModel>>);
static_assert(std::is_same_v<decltype(RouteCalcResult::data), RouteCursorPtr>);
static_assert(std::is_same_v<decltype(RouteCalcResult::part1), zeb::RefCntPtr<IRoutePoint, zeb::MTModel>>);

class CalculatedRouteThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_grid.error.empty()) << m_grid.error;
        ASSERT_EQ(m_grid.search(GridRoutes::at(2.5, 1), GridRoutes::at(2, 40.7)), 6);
    }

    GridRoutes m_grid;
};

// Walks the cursor to the end, reading every element's shape: the number of
// shape points seen, 0 when a shape is missing.
std::size_t walkShapes(ICalculatedRoute& route)
{
    std::size_t points = 0;
    std::vector<FloatPoint> shape;
    for (bool valid = route.isValid(); valid; valid = route.next()) {
        const RouteElement* e = route.current();
        points += e->shape.size();
        if (!route.getShape({ e->x, e->y, e->link }, shape) || shape.empty())
            return 0;
    }
    return points;
}

TEST_F(CalculatedRouteThreads, TwoCursorsFillOneFreshRoute)
{
    const RouteCursorPtr route = m_grid.route();
    ASSERT_TRUE(route);
    const RouteCursorPtr first = route->clone();
    const RouteCursorPtr second = route->clone();
    std::size_t seen[2] = { 0, 0 };
    std::thread a([&] { seen[0] = walkShapes(*first); });
    std::thread b([&] { seen[1] = walkShapes(*second); });
    a.join();
    b.join();
    EXPECT_GT(seen[0], 0U);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(walkShapes(*route->clone()), seen[0]);
}

TEST_F(CalculatedRouteThreads, CopiesOfOneResultOnTwoThreads)
{
    RouteCalcResult result = RouteCalcResult::ok(600, 80000, m_grid.route(), RouteCalcResult::kRouteFound,
        createRoutePointFromCoordinates(GridRoutes::at(2.5, 1), -1, m_grid.maps.engine()),
        createRoutePointFromCoordinates(GridRoutes::at(2, 40.7), -1, m_grid.maps.engine()));
    const auto work = [&result] {
        for (int i = 0; i < 200; ++i) {
            RouteCalcResult copy = result;
            RouteCalcResult other(0);
            other = copy;
            const RouteCursorPtr cursor = other.route()->clone();
            (void)cursor->next();
            const RouteCursorPtr at = cursor->cloneAtPosition();
            (void)at->current();
            EXPECT_EQ(copy.start()->size(), 1U);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(result.route().getRep()->count, 1);
    EXPECT_EQ(result.start().getRep()->count, 1);
    EXPECT_EQ(result.destination().getRep()->count, 1);
    result = RouteCalcResult(1);
    EXPECT_FALSE(result.route());
}

} // namespace
