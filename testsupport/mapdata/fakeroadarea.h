// An engine stand-in that holds road elements in memory and answers the area
// query by box and type range, as the map matcher and the route tools ask it.
#pragma once

#include "testsupport/mapdata/fakemapengine.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct FakeRoad {
    std::uint32_t id = 0;
    std::uint32_t type = 1001;
    std::uint32_t attributes = 0; // bits 9 and 10: direction code
    std::vector<FloatPoint> points;
};

class FakeRoadArea : public FakeEngine {
public:
    // The elements whose points' box meets `box`, in the order they were
    // added; with from < to only those whose type lies in [from, to).
    AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;

    std::vector<FakeRoad> m_roads;
    // How often elementsInBox was asked.
    std::uint32_t m_queries = 0;
};

} // namespace testsupport
