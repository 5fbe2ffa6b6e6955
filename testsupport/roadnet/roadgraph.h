// The level-0 graph of a road network as its writer laid it out: what the
// grid writer and the map generator wrote, handed to tests that need to know
// the roads without reading them back (the reference router, tests that place
// search candidates on links). Plain data, filled by the writer; no reader
// of the files produces it.
#pragma once

#include "foundation/geometry.h"
#include "roadnet/crossingrecord.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct RoadGraphCrossing {
    FloatPoint position {}; // the floats written into the level
    std::uint32_t id = 0; // the crossing id the writer gave
    PagePosition where {}; // page and offset of its record
};

struct RoadGraphLink {
    std::uint32_t from = 0; // index into RoadGraph::crossings
    std::uint32_t to = 0; // index into RoadGraph::crossings
    std::uint32_t segmentId = 0;
    std::uint32_t lengthMetres = 0; // as written: a multiple of 5
    std::uint32_t roadType = 0;
    std::uint32_t directionCode = 0; // at `from`, as the record of `from` holds it
    bool closed = false;
};

// A turn rule at a crossing between two of its arms. An arm is a link seen
// from one of its crossings: 2 × link for its first crossing (the link is
// left forwards there, arrived at backwards), 2 × link + 1 for its second.
struct RoadGraphTurn {
    std::uint32_t crossing = 0; // index into RoadGraph::crossings
    std::uint32_t entryArm = 0; // the arm arrived by
    std::uint32_t exitArm = 0; // the arm left by
    // false: the turn is forbidden; true: a mandatory turn, so that after
    // arriving by entryArm only the exit arms of its mandatory turns are left by.
    bool mandatory = false;
};

struct RoadGraph {
    std::vector<RoadGraphCrossing> crossings;
    std::vector<RoadGraphLink> links; // each road once, from its first crossing
    // The turn rules as written (turning back into the arm arrived by is
    // forbidden everywhere and not listed).
    std::vector<RoadGraphTurn> turns;
};

} // namespace testsupport
