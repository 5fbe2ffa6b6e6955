// The route file that mapshot draws: the legs of a route as text, UTF-8.
//   one route point per line: "LON LAT ELEMENT-ID" (the id decimal or
//   0x-hexadecimal; "-" as LON for a point whose coordinates the route does
//   not carry);
//   an optional following line "shape LON LAT, LON LAT, ..." with the shape
//   points of that route point's element;
//   legs separated by an empty line.
#pragma once

#include "roadnet/routerecords.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mapshot {

// The legs read, each a list of route elements with their shapes; false
// with the first fault's line (1-based) and message.
bool parseRouteFile(const std::string& text, std::vector<RouteElementVector>& legs, std::size_t& faultLine,
    std::string& fault);

} // namespace mapshot
