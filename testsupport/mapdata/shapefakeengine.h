// A stand-in engine that knows map elements by id with their shape points
// and nothing else, and says whether the map has its dataset tables.
#pragma once

#include "testsupport/mapdata/fakemapengine.h"

#include <cstdint>
#include <map>
#include <vector>

namespace testsupport {

class ShapeFakeEngine : public FakeEngine {
public:
    bool hasDatasetTables() override { return m_hasTables; }
    // The element of a known id: its shape, the box around it, nothing else.
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;

    bool m_hasTables = true;
    std::map<std::uint32_t, std::vector<FloatPoint>> m_shapes;
    // How often elementById was asked.
    std::uint32_t m_lookups = 0;
};

} // namespace testsupport
