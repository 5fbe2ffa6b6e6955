// An engine stand-in that holds road elements in memory and answers the area
// query by box and type range, as the map matcher and the route tools ask it.
#pragma once

#include "mapdata/engine/datasettables.h"
#include "testsupport/mapdata/fakemapengine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FakeRoad {
    std::uint32_t id = 0;
    std::uint32_t type = 1001;
    std::uint32_t attributes = 0; // bits 9 and 10: direction code
    std::vector<FloatPoint> points;
    // What the element answers besides its geometry: the name text, the
    // names (nameAlternatives, the main name first), the route numbers
    // (namePrefixes), the country code and the signpost entries (signposts
    // answers false when there are none). `type` is its group number.
    std::u16string name {};
    std::vector<std::u16string> names {};
    std::vector<std::u16string> routeNumbers {};
    std::uint16_t country = 0;
    std::vector<SignpostEntry> signposts {};
    std::int32_t kind = 1; // what the element's kind() answers
};

// A named street: moleculeByKey(id, name, …) answers its element ids when the
// name matches and `id` is one of them.
struct FakeStreet {
    std::u16string name;
    std::vector<std::uint32_t> elementIds;
};

class FakeRoadArea : public FakeEngine {
public:
    // The elements whose points' box meets `box`, in the order they were
    // added; with from < to only those whose type lies in [from, to).
    AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;
    MoleculeHandle& moleculeByKey(
        MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t language) override;

    std::vector<FakeRoad> m_roads;
    std::vector<FakeStreet> m_streets;
    // How often elementsInBox was asked.
    std::uint32_t m_queries = 0;
};

} // namespace testsupport
