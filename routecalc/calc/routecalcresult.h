// The result of a route calculation: its status, the route's length and
// travel time, the route and the two route points it was calculated between.
// Copies of one result live on several threads at once (the position thread,
// the user-interface thread, the event handlers), so its members are counted
// with interlocked counts.
#pragma once

#include "foundation/routeref.h"
#include "routecalc/calc/routecursor.h"

#include <cstdint>

class RouteCalcResult : public RouteRef<ICalculatedRoute, IRoutePoint, zeb::MTModel> {
public:
    using Base = RouteRef<ICalculatedRoute, IRoutePoint, zeb::MTModel>;
    static constexpr std::int32_t kRouteFound = 8;

    // Only a status; everything else empty or 0.
    explicit RouteCalcResult(std::int32_t status)
        : Base(status)
    {
    }

    // A calculation that found no route: no route, distance and time 0.
    static RouteCalcResult failure(
        std::int32_t status, const RoutePointPtr& start, const RoutePointPtr& destination)
    {
        RouteCalcResult result(status);
        result.part1 = start;
        result.part2 = destination;
        return result;
    }

    // A calculation that found its route.
    static RouteCalcResult ok(std::int32_t time, std::int32_t distance, const RouteCursorPtr& route,
        std::int32_t status, const RoutePointPtr& start, const RoutePointPtr& destination)
    {
        RouteCalcResult result(status);
        result.value2 = time;
        result.value1 = distance;
        result.data = route;
        result.part1 = start;
        result.part2 = destination;
        return result;
    }

    std::int32_t status() const { return kind; }
    const RouteCursorPtr& route() const { return data; }
    // Metres.
    std::int32_t distance() const { return value1; }
    // Seconds.
    std::int32_t time() const { return value2; }
    const RoutePointPtr& start() const { return part1; }
    const RoutePointPtr& destination() const { return part2; }
};
