// Turns a description's model into map elements and the two levels of the
// road network (the composition rules of docs/mapgen.md).
#pragma once

#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"
#include "tools/mapgen/model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mapgen {

constexpr std::size_t kNoIndex = std::size_t(-1);

struct ComposedElement {
    std::size_t street = kNoIndex; // the street it is a piece of, or
    std::size_t poi = kNoIndex; // the point of interest it is
    std::vector<IntPoint> points;
    std::uint32_t id = 0;
    double length = 0; // metres, along its points
    std::uint32_t fromCrossing = 0; // level-0 crossings at its ends (streets only)
    std::uint32_t toCrossing = 0;
};

struct Composed {
    std::vector<ComposedElement> elements; // street pieces in drawing order, then the points of interest
    // Level 0: one link pair per street element; writer link ids per element.
    testsupport::RoadLevelWriter level0;
    std::vector<IntPoint> crossingPoints; // per level-0 crossing
    // Level 1: its crossings' level-0 crossings, and the chains of its
    // optimized links.
    testsupport::RoadLevelWriter level1;
    std::vector<std::uint32_t> upperOf;
    std::vector<testsupport::LinkChain> chains;
    std::uint32_t optimizationStart = 0;
    // Mandatory turns as {crossing, entry link, exit link} (writer link ids),
    // per level; made into list A words once the link order is known.
    std::vector<std::array<std::uint32_t, 3>> mandatory0, mandatory1;
};

// False with the failure when the model breaks a composition rule (a turn
// that names no junction of its streets, ...).
bool compose(const Description& description, Composed& out, Failure& failure);

// Writes both levels: fixes each link's reverse index and the list A words
// from the link order, and the upper references of level 0.
void writeLevels(Composed& composed, testsupport::WrittenLevel& level0, testsupport::WrittenLevel& level1);

} // namespace mapgen
