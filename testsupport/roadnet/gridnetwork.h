// A road network laid out as a grid, for tests, the rninfo smoke test, the
// route-search data and the benchmarks.
//
// Level 0: rows × columns crossings, `spacingMetres` apart, row 0 at the
// origin's latitude and column 0 at its longitude, rows going north and
// columns east; with `jitterMetres` each crossing moves by up to that much
// east and north, by a hash of `jitterSeed` and its row and column (the same
// parameters always give the same positions). Every neighbour pair is joined
// by a road of its own segment id (horizontalSegment, verticalSegment; never
// 0), travelled both ways (direction code 2), except the roads of a one-way
// row or column (one way along or against increasing column or row index)
// and closed roads (direction code 0 both ways). A road's length is the
// spacing rounded down to 5 m without jitter; with jitter it is the distance
// between its crossings in 5 m units, rounded, at least one unit.
//
// A forbidden turn names a level-0 crossing and two of its roads by segment:
// entering over the one, the crossing may not be left over the other.
//
// Level 1 (when upperStep k > 0): the crossings of every k-th row and column,
// joined along rows and columns by links that stand for the chain of k
// level-0 segments between them. Level 2 (when topStep m > 0 as well): the
// crossings of every (k·m)-th row and column, joined by links that stand for
// the chain of k·m level-0 segments between them. An upper link has the road
// type and the one-way direction of its row or column, is closed when a
// segment of its chain is, and is as long as its segments together. Link ids
// of a level start at its "Optimization start" (0: computed, the first even
// number above every id of the level below; an explicit start at or below
// such an id makes write() refuse), an even id per link, eastward and
// northward in row-major order, the id + 1 the other way; both link tables
// hold the chains of both upper levels. Every crossing that exists on the
// next level up carries the reference to its record there.
//
// Road types: `roadType` everywhere, or with `tiers` the roads of level-2
// rows and columns tierRoadTypes[2], of level-1 ones tierRoadTypes[1], the
// others tierRoadTypes[0].
//
// Link order: a crossing lists its links by the writer's rank (linkRank);
// within a rank, the links that continue on the next level come first, in
// that level's order, so that an upper crossing's links keep the indices of
// their lower counterparts wherever the ranks allow; links of a like rank
// that continue nowhere (or on the top level) go by their ranks on the levels
// below (an upper link closed further along its chain may rank before its
// first segment), then south, west, east, north. Crossing ids are the
// writer's layout order.
//
// Files, in one host folder: <name>.rd, level<i>.net/.idx/.sep per level,
// o2s.fsr, s2o.fsr; with `inContainer` everything but the profile goes into
// <name>.sfs beside it (a profile with "Sfs" 1 reads its level files only
// from containers).
//
// Memory: the writer's records and the written bytes; nothing is kept per
// crossing or link beyond them (a 1,000 × 1,000 grid writes in well under a
// gigabyte).
#pragma once

#include "foundation/geometry.h"
#include "testsupport/roadnet/roadgraph.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <array>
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
    std::set<std::uint32_t> oneWayRows; // travelled eastwards only
    std::set<std::uint32_t> westwardRows; // travelled westwards only
    std::set<std::uint32_t> oneWayColumns; // travelled northwards only
    std::set<std::uint32_t> southwardColumns; // travelled southwards only
    std::set<std::uint32_t> closedSegments;
    std::vector<GridTurn> forbiddenTurns;
    // Every n-th level-0 crossing (0: none) carries a forbidden turn (its
    // first link into its second) and an attribute block with one entry in
    // each list: A for class 5, a restricted chain of three links for every
    // class in B, a class-7 value in C and a class-6 direction code in D.
    std::uint32_t decoratedEvery = 0;
    std::uint32_t upperStep = 0; // 0: level 0 only
    std::uint32_t topStep = 0; // 0: no level 2 (needs upperStep)
    std::uint32_t optimizationStart = 0; // level 1's; 0: computed
    std::uint32_t topOptimizationStart = 0; // level 2's; 0: computed
    bool tiers = false;
    std::array<std::uint32_t, 3> tierRoadTypes { 6, 3, 0 }; // by the highest level of the road
    double jitterMetres = 0.0;
    std::uint32_t jitterSeed = 0;
    std::uint32_t pageSize = 4096;
    bool packed = false;
    bool separated = true;
    int sfs = 0;
    bool inContainer = false;
    std::optional<int> cacheMaxPercent;
    std::uint32_t roadType = 3;

    std::uint32_t crossing(std::uint32_t row, std::uint32_t column) const { return row * columns + column; }
    // The position written for the crossing, jitter included.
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
    // A road's length without jitter: the spacing, rounded down to the 5 m
    // the records hold.
    std::uint32_t roadLength() const { return std::uint32_t(spacingMetres) / 5 * 5; }
    // The length written for the road from (row, column) east or north.
    std::uint32_t segmentLength(std::uint32_t row, std::uint32_t column, bool north) const;

    // The number of levels write() writes (1 to 3).
    std::uint32_t levelCount() const { return upperStep == 0 ? 1 : topStep == 0 ? 2 : 3; }
    // The row or column spacing of a level's crossings: 1, k or k·m.
    std::uint32_t levelStep(std::uint32_t level) const;
    // The highest level whose rows (or columns) include this index.
    std::uint32_t tierOf(std::uint32_t rowOrColumn) const;
    // The largest segment id (the largest id of level 0).
    std::uint32_t largestSegment() const;
    // The "Optimization start" of level 1 or 2 as written (computed when 0),
    // and whether it lies above every id of the level below.
    std::uint32_t levelStart(std::uint32_t level) const;
    bool validStarts() const;
    // The even id of the link from level-`level` crossing (row, column), in
    // grid rows and columns, east or north.
    std::uint32_t linkId(std::uint32_t level, std::uint32_t row, std::uint32_t column, bool north) const;

    struct Written {
        std::string profile; // host path of the profile
        std::vector<WrittenLevel> levels;
        std::vector<LinkChain> chains; // of levels 1 and 2, by level, in id order
        // Per level-1 crossing (in its writer's order), the level-0 crossing.
        std::vector<std::uint32_t> upperOf;
        // Per level L ≥ 1, per crossing of level L (in its writer's order), the
        // level-0 crossing; baseOf[0] stays empty.
        std::vector<std::vector<std::uint32_t>> baseOf;
    };
    // Writes the network into the host folder; the profile is <name>.rd.
    // False, with nothing written, when the levels' link-id starts overlap or
    // topStep is set without upperStep.
    bool write(const std::string& hostFolder, Written& out, const std::string& name = "grid") const;

    // The level-0 graph: from a write, or laid out afresh (the same ids and
    // record positions as write() gives).
    RoadGraph graph(const Written& written) const;
    RoadGraph graph() const;

    // The writer of one level, as write() fills it but for the upper
    // references; `base` gets the level-0 crossing of each crossing and
    // `chains` the level's chains (both for levels above 0).
    RoadLevelWriter levelWriter(
        std::uint32_t level, std::vector<std::uint32_t>* base, std::vector<LinkChain>* chains) const;

private:
    struct Arm {
        bool present = false;
        std::uint32_t row = 0, column = 0; // the far crossing
        std::uint32_t directionCode = 0;
        std::uint32_t roadType = 0;
        std::uint32_t lengthMetres = 0;
        std::uint32_t id = 0;
        bool closed = false;
        int rank = 0;
    };
    // Arms in the fixed order south, west, east, north.
    Arm arm(std::uint32_t level, std::uint32_t row, std::uint32_t column, int which) const;
    // The record order of the crossing's arms on the level; returns the count.
    int armOrder(
        std::uint32_t level, std::uint32_t row, std::uint32_t column, std::array<int, 4>& order) const;
    // +1 along increasing index, -1 against, 0 both ways.
    int rowDirection(std::uint32_t row) const;
    int columnDirection(std::uint32_t column) const;
    std::uint32_t rowType(std::uint32_t row) const;
    RoadGraph graphOf(const std::vector<PagePosition>& where, const std::vector<std::uint32_t>& ids) const;
};

} // namespace testsupport
