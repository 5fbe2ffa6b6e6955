// A road network laid out as a grid, for tests, the rninfo smoke test and the
// benchmark.
//
// Level 0: rows × columns crossings, `spacingMetres` apart, row 0 at the
// origin's latitude and column 0 at its longitude, rows going north and
// columns east. Every neighbour pair is joined by a road of its own segment
// id (horizontalSegment, verticalSegment; never 0), travelled both ways
// (direction code 2), except that the horizontal roads of a one-way row are
// travelled only eastwards and a closed road has direction code 0.
//
// A forbidden turn names a level-0 crossing and two of its roads by segment:
// entering over the one, the crossing may not be left over the other.
//
// Level 1 (when upperStep k > 0): the crossings of every k-th row and column,
// joined along rows and columns by links that stand for the chain of k
// level-0 segments between them. Their ids start at `optimizationStart`, an
// even id per link, eastward and northward in stored order, the id + 1 the
// other way; both link tables are written, and every level-0 crossing of
// level 1 carries the reference to its upper record.
//
// Files, in one host folder: <name>.rd, level0.net/.idx/.sep, level1.net/
// .idx/.sep, o2s.fsr, s2o.fsr; with `inContainer` everything but the
// profile goes into <name>.sfs beside it (a profile with "Sfs" 1 reads its
// level files only from containers).
#pragma once

#include "foundation/geometry.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct GridTurn {
    std::uint32_t crossing = 0;
    std::uint32_t entrySegment = 0;
    std::uint32_t exitSegment = 0;
};

class GridNetwork {
public:
    std::uint32_t rows = 3;
    std::uint32_t columns = 3;
    double spacingMetres = 100.0;
    FloatPoint origin { 8.0F, 49.0F };
    std::set<std::uint32_t> oneWayRows;
    std::set<std::uint32_t> closedSegments;
    std::vector<GridTurn> forbiddenTurns;
    // Every n-th level-0 crossing (0: none) carries a forbidden turn (its
    // first link into its second) and an attribute block with one entry in
    // each list: A for class 5, a restricted chain of three links for every
    // class in B, a class-7 value in C and a class-6 direction code in D.
    std::uint32_t decoratedEvery = 0;
    std::uint32_t upperStep = 0; // 0: level 0 only
    std::uint32_t optimizationStart = 1000000;
    std::uint32_t pageSize = 4096;
    bool packed = false;
    bool separated = true;
    int sfs = 0;
    bool inContainer = false;
    std::optional<int> cacheMaxPercent;
    std::uint32_t roadType = 3;

    std::uint32_t crossing(std::uint32_t row, std::uint32_t column) const { return row * columns + column; }
    FloatPoint point(std::uint32_t row, std::uint32_t column) const;
    // The road from (row, column) east, and north.
    std::uint32_t horizontalSegment(std::uint32_t row, std::uint32_t column) const
    {
        return 1 + row * (columns - 1) + column;
    }
    std::uint32_t verticalSegment(std::uint32_t row, std::uint32_t column) const
    {
        return 1 + rows * (columns - 1) + row * columns + column;
    }
    // A road's length: the spacing, rounded down to the 5 m the records hold.
    std::uint32_t roadLength() const { return std::uint32_t(spacingMetres) / 5 * 5; }

    struct Written {
        std::string profile; // host path of the profile
        std::vector<WrittenLevel> levels;
        std::vector<LinkChain> chains;
        // Per level-1 crossing (in its writer's order), the level-0 crossing.
        std::vector<std::uint32_t> upperOf;
    };
    // Writes the network into the host folder; the profile is <name>.rd.
    bool write(const std::string& hostFolder, Written& out, const std::string& name = "grid") const;

    // The level writers, as write() fills them.
    RoadLevelWriter level0() const;
    RoadLevelWriter level1(std::vector<std::uint32_t>& upperOf, std::vector<LinkChain>& chains) const;
};

} // namespace testsupport
