// A route over consecutive street elements of a real map, behind the route
// cursor interface: for driving a simulated vehicle along known streets.
#pragma once

#include "mapdata/engine/engineinterfaces.h"
#include "routecalc/calc/routecursor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A RouteFixture over the elements in order: each shape read through the
// engine and turned to end where the next element begins, length from the
// shape, time from the length at `speedKmh`, attributes the element's
// attribute word with direction codes 1 and 3 exchanged for a turned shape.
// Empty, with `error` set, when an id names no element or two consecutive
// elements do not meet.
RouteCursorPtr routeFromStreets(RetrievalEngine::IRetrievalEngine& engine,
    const std::vector<std::uint32_t>& ids, double speedKmh = 50.0, std::string* error = nullptr);

} // namespace testsupport
