// A route and its map for the junction analysis, read from a small text
// description (advisorcfg --junction and the guidance tests read the same
// files). One statement per line, "#" starts a comment, texts are quoted,
// words are hexadecimal, points are "X Y" pairs (longitude and latitude in
// degrees) separated by commas:
//   item LINK HEXWORD [length M] [time S] : X Y, X Y, ...
//       the next route element: its start the shape's first point, its
//       attribute word HEXWORD; length by default the truncated metres along
//       the shape (RouteFixture::polylineMetres; at most 2^31 - 1), time by
//       default 0
//   armA LINK HEXWORD : ...   /   armB LINK HEXWORD : ...
//       another road of the junction where the item above begins, in list A
//       or B; its point is its shape's first point
//   element LINK [class N] [country N] [word HEX] [name "T"] [alt "T"]...
//           [number "T"]... [signpost TARGET "CODE" "TEXT"]...
//       the map element of a link: group number, country code, attribute
//       word, name text (also the first of its names), further names, route
//       numbers and signposts; its shape is that of the first item or arm of
//       that link
//   street "NAME" LINK ...    the element ids of a named street
//   place X Y "NAME"          a place element (type 920) at a point
//   destination KIND LINK     the destination route point
// Links without an element line have no map element.
#pragma once

#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecursor.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/routecalc/routefixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct JunctionScene {
    std::vector<RouteFixtureElement> elements;
    // The map elements, streets and places.
    std::unique_ptr<FakeRoadArea> map = std::make_unique<FakeRoadArea>();
    bool hasDestination = false;
    std::int32_t destinationKind = 0;
    std::int32_t destinationLink = -1;

    // The route as a calculation result (status 8, distance and time the
    // sums of its elements) whose destination point is a fake with the
    // described kind and link (none without a destination line).
    RouteCalcResult result() const;
};

// A route point with only a kind and one link.
RoutePointPtr fakeRoutePoint(std::int32_t kind, std::int32_t link, FloatPoint point = {});

// False, with "line N: why" in `fault`, at the first statement it cannot read.
bool readJunctionScene(std::string_view text, JunctionScene& scene, std::string& fault);

} // namespace testsupport
