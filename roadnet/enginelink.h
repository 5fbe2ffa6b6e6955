// What the road network asks of the map engine: the map's id of a segment,
// whether the map has its dataset tables, and a street's shape points.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"

#include <cstdint>
#include <vector>

class EngineLink {
public:
    virtual std::uint32_t mapSegmentId(std::uint32_t segmentId) = 0;
    virtual bool hasDatasetTables() = 0;
    // The shape of a street element; false when it cannot be read.
    [[nodiscard]] virtual bool shapePoints(std::uint32_t elementId, std::vector<FloatPoint>& points) = 0;
    virtual ~EngineLink() = default;
};

using EngineLinkPtr = zeb::RefCntPtr<EngineLink, zeb::MTModel>;
