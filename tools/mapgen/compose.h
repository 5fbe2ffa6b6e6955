// Turns a description's model into map elements and the levels of the road
// network (the composition rules of docs/mapgen.md).
#pragma once

#include "testsupport/roadnet/roadgraph.h"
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
    std::size_t poi = kNoIndex; // the point of interest it is, or
    std::size_t area = kNoIndex; // the area it is, or
    std::size_t waterway = kNoIndex; // the waterway it is
    std::vector<IntPoint> points;
    std::uint32_t id = 0;
    double length = 0; // metres, along its points
    std::uint32_t linkMetres = 0; // its links' length: 5-metre units, rounded, at least one
    std::uint32_t fromCrossing = 0; // level-0 crossings at its ends (streets only)
    std::uint32_t toCrossing = 0;
};

// The highest network level a description can have.
constexpr std::size_t kMaxLevels = 3;

struct Composed {
    // Street pieces in drawing order, then the points of interest, the areas
    // and the waterways.
    std::vector<ComposedElement> elements;
    // Per level: level 0 holds one link pair per street element; an upper
    // level one link pair per chain of level-0 segments between two of its
    // crossings. Writer link ids until writeLevels.
    std::array<testsupport::RoadLevelWriter, kMaxLevels> levels;
    std::size_t levelCount = 1;
    std::vector<IntPoint> crossingPoints; // per level-0 crossing
    // Per upper level k: for each of its crossings the crossing of level
    // k - 1 it stands on (upperOf[0] is unused).
    std::array<std::vector<std::uint32_t>, kMaxLevels> upperOf;
    // Per upper level: the chains of its optimized links.
    std::array<std::vector<testsupport::LinkChain>, kMaxLevels> chains;
    std::array<std::uint32_t, kMaxLevels> optimizationStart {};
    // Per level, each crossing's links in record order (writer link ids):
    // within a direction rank the links that continue on the next level
    // first, in that level's order.
    std::array<std::vector<std::vector<std::uint32_t>>, kMaxLevels> order;
    // Mandatory turns as {crossing, entry link, exit link} (writer link ids),
    // per level; made into list A words once the link order is known.
    std::array<std::vector<std::array<std::uint32_t, 3>>, kMaxLevels> mandatory;
    // Level 0's turn rules for its graph: street piece p has the writer links
    // 2p (from its first crossing) and 2p + 1, so a writer link id is the
    // graph's arm of the link.
    std::vector<testsupport::RoadGraphTurn> graphTurns;
};

// False with the failure when the model breaks a composition rule (a turn
// that names no junction of its streets, ...).
bool compose(const Description& description, Composed& out, Failure& failure);

// Writes every level: fixes each link's reverse index and the list A words
// from the link order, and the upper references of the levels below the top.
void writeLevels(Composed& composed, std::array<testsupport::WrittenLevel, kMaxLevels>& written);

} // namespace mapgen
