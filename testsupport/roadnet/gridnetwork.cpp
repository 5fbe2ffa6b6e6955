/*
 * Generates a rectangular road grid, with up to two coarser levels above it, and writes it as
 * level files, lookup tables and a profile. Files and in-memory graph both take their roads from
 * arm(), so ids, lengths and direction codes agree between them. write() first checks that the id
 * ranges do not collide, then builds the levels from the top down and writes the profile last.
 * Positions, lengths and ids are computed from the grid's settings, jitter included, so equal
 * settings give an equal network.
 */
#include "testsupport/roadnet/gridnetwork.h"

#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace testsupport {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per degree of latitude on the sphere the distances use.
constexpr double kMetresPerDegree = 6367444.0 * kPi / 180.0;

// The values index the four-entry arrays in armOrder and break its last ties, so renumbering them
// would reorder the links.
enum ArmSide { South = 0, West = 1, East = 2, North = 3 };

std::string bytesText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The SplitMix64 step: it keeps no state, so a given input gives the same value on each call, and
// inputs that differ by one bit spread over the whole word.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The direction code at a road's end for a road one way along (+1) or
// against (-1) increasing index, leaving that end towards increasing index
// (`forward`) or not.
std::uint32_t codeAt(int direction, bool closed, bool forward)
{
    if (closed)
        return 0;
    if (direction == 0)
        return 2;
    // Code 1 leaves the end in the permitted direction and 3 leaves it against. On a column that
    // is one way northwards, the north arm gets 1 and the south arm 3; for a southward column the
    // two swap.
    return (direction > 0) == forward ? 1 : 3;
}

} // namespace

// Rows go north in y and columns east in x, both in degrees. The longitude step is widened by the
// cosine of the origin's latitude, so at 60 degrees it is twice the latitude step. That one cosine
// serves all rows, which keeps the columns on straight meridians.
FloatPoint GridNetwork::point(std::uint32_t row, std::uint32_t column) const
{
    const double dLat = spacingMetres / kMetresPerDegree;
    const double cosLat = std::cos(double(origin.y) * kPi / 180.0);
    const double dLon = dLat / cosLat;
    double x = double(origin.x) + dLon * column;
    double y = double(origin.y) + dLat * row;
    if (jitterMetres > 0.0) {
        // Row and column fill separate halves of the word, so no two crossings share an input, and
        // the seed is mixed first so that nearby seeds give unrelated grids.
        const std::uint64_t h = mix(mix(std::uint64_t(jitterSeed)) ^ (std::uint64_t(row) << 32 | column));
        // The low half moves x and the high half y, each mapped to the range from -1 up to but not
        // including 1: 0x80000000 gives 0.5 * 2 - 1 = 0, no shift.
        const double u = double(h & 0xFFFFFFFF) / 4294967296.0 * 2.0 - 1.0;
        const double v = double(h >> 32) / 4294967296.0 * 2.0 - 1.0;
        x += u * jitterMetres / (kMetresPerDegree * cosLat);
        y += v * jitterMetres / kMetresPerDegree;
    }
    return { float(x), float(y) };
}

// Length in metres of the base road going north or east from a crossing. Without jitter all roads
// share roadLength(); with it the length is measured between the two moved points, after their
// rounding to float, with the cosine taken at their mean latitude.
std::uint32_t GridNetwork::segmentLength(std::uint32_t row, std::uint32_t column, bool north) const
{
    if (jitterMetres <= 0.0)
        return roadLength();
    const FloatPoint a = point(row, column);
    const FloatPoint b = north ? point(row + 1, column) : point(row, column + 1);
    const double meanLat = (double(a.y) + double(b.y)) * 0.5 * kPi / 180.0;
    const double dx = (double(b.x) - double(a.x)) * std::cos(meanLat) * kMetresPerDegree;
    const double dy = (double(b.y) - double(a.y)) * kMetresPerDegree;
    // Lengths are kept as multiples of 5 metres and never 0: 103 m is 20.6 units, rounded to 21,
    // so 105 m, and 2 m rounds to 0 units, raised to 1, so 5 m.
    const double units = std::round(std::hypot(dx, dy) / 5.0);
    return std::uint32_t(std::max(units, 1.0)) * 5;
}

// Distance between neighbouring crossings of a level, counted in base rows or columns. With
// upperStep 4 and topStep 3 the levels step by 1, 4 and 12.
std::uint32_t GridNetwork::levelStep(std::uint32_t level) const
{
    if (level == 0)
        return 1;
    return level == 1 ? upperStep : upperStep * topStep;
}

// Highest level that keeps this row or column. With upperStep 4 and topStep 3, index 5 gives 0, 8
// gives 1 and 24 gives 2. Index 0 belongs to the highest level there is. The tests for 0 come
// first so that no remainder is taken by 0.
std::uint32_t GridNetwork::tierOf(std::uint32_t index) const
{
    if (upperStep == 0 || index % upperStep != 0)
        return 0;
    return topStep != 0 && index % (upperStep * topStep) == 0 ? 2 : 1;
}

// Number of base roads, which also serves as the bound that upper link ids must stay above. A grid
// of 3 rows and 4 columns has 3 * 3 roads along the rows and 2 * 4 along the columns, 17 in all.
std::uint32_t GridNetwork::largestSegment() const
{
    std::uint32_t largest = 0;
    if (columns >= 2)
        largest = rows * (columns - 1);
    if (rows >= 2)
        largest = rows * (columns - 1) + (rows - 1) * columns;
    return largest;
}

namespace {

// Size of one level in its own rows and columns. links() counts in 64 bits and tests for 0 before
// subtracting, so an empty level has no links and does not wrap.
struct LevelShape {
    std::uint32_t rows = 0, columns = 0;
    std::uint64_t links() const
    {
        return std::uint64_t(rows) * (columns ? columns - 1 : 0)
            + std::uint64_t(rows ? rows - 1 : 0) * columns;
    }
};

LevelShape shapeOf(std::uint32_t rows, std::uint32_t columns, std::uint32_t step)
{
    if (rows == 0 || columns == 0 || step == 0)
        return {};
    // Index 0 is kept on every level, hence the + 1: 10 rows at step 4 keep rows 0, 4 and 8, and 9
    // / 4 + 1 = 3.
    return { (rows - 1) / step + 1, (columns - 1) / step + 1 };
}

} // namespace

// First link id of a level. Starts are even because an upper link owns two ids, the even one for
// going north or east and the odd one for the way back; arm() relies on this by adding 1.
std::uint32_t GridNetwork::levelStart(std::uint32_t level) const
{
    if (level == 0)
        return 0;
    // Without a given start this is the first even number above the base ids: a largest segment of
    // 17 gives 19, cut to 18, and 16 gives 18 as well.
    if (level == 1)
        return optimizationStart != 0 ? optimizationStart & ~1U : (largestSegment() + 2) & ~1U;
    if (topOptimizationStart != 0)
        return topOptimizationStart & ~1U;
    const std::uint64_t n1 = shapeOf(rows, columns, levelStep(1)).links();
    // By default the top level starts right behind level 1, which takes two ids per link.
    return std::uint32_t((levelStart(1) + 2 * n1 + 1) & ~std::uint64_t(1));
}

// Tells whether the id ranges of the levels stay apart and fit in 32 bits. Given starts can break
// this, so write() asks before it builds anything. A top level without an upper level is refused
// as well.
bool GridNetwork::validStarts() const
{
    if (upperStep == 0)
        return topStep == 0;
    const std::uint64_t start1 = levelStart(1);
    const std::uint64_t n1 = shapeOf(rows, columns, levelStep(1)).links();
    // Level 1 is settled first because the default start of level 2 is derived from it. The sums
    // are 64-bit, so an overflow shows up as a large value.
    if (start1 <= largestSegment() || start1 + 2 * n1 > 0xFFFFFFFFULL)
        return false;
    if (topStep == 0)
        return true;
    const std::uint64_t start2 = levelStart(2);
    const std::uint64_t n2 = shapeOf(rows, columns, levelStep(2)).links();
    // Above every level-1 id (and level 0's when level 1 has none).
    return start2 >= start1 + 2 * n1 && start2 + 2 * n2 <= 0xFFFFFFFFULL;
}

// Id of the link going north or east from a crossing, in that direction. On level 0 this is the
// segment id itself; above it, the links are numbered crossing by crossing, east before north, and
// each number takes two ids. Row and column must be multiples of the level's step.
std::uint32_t GridNetwork::linkId(
    std::uint32_t level, std::uint32_t row, std::uint32_t column, bool north) const
{
    if (level == 0)
        return north ? verticalSegment(row, column) : horizontalSegment(row, column);
    const std::uint32_t s = levelStep(level);
    const LevelShape shape = shapeOf(rows, columns, s);
    const std::uint64_t i = row / s;
    const std::uint64_t j = column / s;
    // Despite its name this is 1 while another row follows to the north and 0 in the last row,
    // whose crossings have no north link.
    const std::uint64_t lastRow = i + 1 < shape.rows ? 1 : 0;
    // A full row holds 2 * columns - 1 links. With 3 columns, the north link at i = 1, j = 2 has 5
    // links in the row before it and 2 * 2 from the crossings to its west, so index 9 and id start
    // + 18. It adds nothing for an east link, having none.
    std::uint64_t index = i * (2 * std::uint64_t(shape.columns) - 1) + j * (1 + lastRow);
    if (north)
        index += j + 1 < shape.columns ? 1 : 0;
    return std::uint32_t(levelStart(level) + 2 * index);
}

int GridNetwork::rowDirection(std::uint32_t row) const
{
    // Direction along increasing index is 1 and against it -1, with 0 for both ways. A row listed
    // in both sets counts as eastward, and columnDirection settles columns likewise.
    if (oneWayRows.count(row))
        return 1;
    return westwardRows.count(row) ? -1 : 0;
}

int GridNetwork::columnDirection(std::uint32_t column) const
{
    if (oneWayColumns.count(column))
        return 1;
    return southwardColumns.count(column) ? -1 : 0;
}

// Serves columns as well as rows, since arm() passes the index of whichever line the road follows.
std::uint32_t GridNetwork::rowType(std::uint32_t index) const
{
    return tiers ? tierRoadTypes[tierOf(index)] : roadType;
}

// Describes the road that leaves a crossing on one side of a level, seen from that crossing. At
// the edge of the grid the result comes back with present unset, which callers must test before
// using the rest. An upper road is put together from the base segments it covers.
GridNetwork::Arm GridNetwork::arm(
    std::uint32_t level, std::uint32_t row, std::uint32_t column, int which) const
{
    Arm a;
    const std::uint32_t s = levelStep(level);
    const bool vertical = which == South || which == North;
    const bool forward = which == East || which == North;
    // The crossing at the road's lower end (south or west).
    std::uint32_t r0 = row, c0 = column;
    switch (which) {
    case South:
        // The test comes before the subtraction because the indices are unsigned and would wrap
        // below 0.
        if (row < s)
            return a;
        r0 = row - s;
        a.row = r0;
        a.column = column;
        break;
    case West:
        if (column < s)
            return a;
        c0 = column - s;
        a.row = row;
        a.column = c0;
        break;
    case East:
        // The sum is made in 64 bits so that a large step cannot wrap back into the grid.
        if (std::uint64_t(column) + s >= columns)
            return a;
        a.row = row;
        a.column = column + s;
        break;
    default:
        if (std::uint64_t(row) + s >= rows)
            return a;
        a.row = row + s;
        a.column = column;
        break;
    }
    a.present = true;
    // Walks the base segments from the south or west end. Lengths add up, and one closed segment
    // closes the whole road: at step 4, one closed out of four gives direction code 0.
    for (std::uint32_t t = 0; t < s; ++t) {
        const std::uint32_t r = vertical ? r0 + t : r0;
        const std::uint32_t c = vertical ? c0 : c0 + t;
        a.lengthMetres += segmentLength(r, c, vertical);
        a.closed = a.closed
            || closedSegments.count(vertical ? verticalSegment(r, c) : horizontalSegment(r, c)) != 0;
    }
    a.roadType = rowType(vertical ? column : row);
    a.directionCode = codeAt(vertical ? columnDirection(column) : rowDirection(row), a.closed, forward);
    // The id is looked up from the road's south or west end whichever side is asked for, so both
    // ends agree. On upper levels the way back takes the odd id: 20 seen from the west end is 21
    // from the east end. On level 0 both ends share one segment id.
    a.id = linkId(level, r0, c0, vertical) + (level != 0 && !forward ? 1 : 0);
    LevelLink link;
    link.directionCode = a.directionCode;
    link.roadType = a.roadType;
    a.rank = linkRank(link);
    return a;
}

// Fills order with the sides of the crossing's roads, in the order their links are recorded, and
// returns how many there are; entries past that count mean nothing. It calls itself for the next
// level up first, so a crossing lists its roads consistently on all levels that hold it.
int GridNetwork::armOrder(
    std::uint32_t level, std::uint32_t row, std::uint32_t column, std::array<int, 4>& order) const
{
    // A crossing exists on a level only if that level keeps both its row and its column, so the
    // lower tier decides.
    const std::uint32_t top = std::min({ tierOf(row), tierOf(column), levelCount() - 1 });
    std::array<int, 4> upperPosition { -1, -1, -1, -1 };
    if (level < top) {
        std::array<int, 4> upper {};
        const int n = armOrder(level + 1, row, column, upper);
        for (int i = 0; i < n; ++i)
            upperPosition[upper[i]] = i;
    }
    // Within a rank: the arms that continue upwards in the upper order, then
    // by their ranks on the levels below (so that an upper crossing whose
    // arms rank alike but below does not part from them), then south, west,
    // east, north.
    std::array<std::array<int, 6>, 4> key {};
    int n = 0;
    for (int which = 0; which < 4; ++which) {
        const Arm a = arm(level, row, column, which);
        if (!a.present)
            continue;
        std::array<int, 6>& k = key[which];
        // Compared from left to right: rank, whether the road goes on upwards, its place there,
        // two ranks from below, and the side. The side differs for each road, so no two keys are
        // equal.
        k = { a.rank, upperPosition[which] >= 0 ? 0 : 1, std::max(upperPosition[which], 0), 0, 0, which };
        // The nearest lower level comes first: on level 2 slot 3 takes level 1 and slot 4 level 0,
        // on level 0 both stay 0. The limit on slot protects the side in the last place.
        for (std::uint32_t below = level, slot = 3; below-- > 0 && slot < 5; ++slot)
            k[slot] = arm(below, row, column, which).rank;
        order[n++] = which;
    }
    std::stable_sort(order.begin(), order.begin() + n, [&](int a, int b) { return key[a] < key[b]; });
    return n;
}

// Builds the records of one level. When asked for, base receives the level-0 crossing behind each
// upper crossing, and chains the base segments under each upper link; both are left empty for
// level 0. Forbidden turns and attributes are added on level 0 alone.
RoadLevelWriter GridNetwork::levelWriter(
    std::uint32_t level, std::vector<std::uint32_t>* base, std::vector<LinkChain>* chains) const
{
    RoadLevelWriter w;
    w.pageSize = pageSize;
    w.packed = packed;
    // armOrder settles the order here, and the turns below refer to links by their place in it.
    w.keepLinkOrder = true;
    if (base)
        base->clear();
    if (chains)
        chains->clear();
    const std::uint32_t s = levelStep(level);
    const LevelShape shape = shapeOf(rows, columns, s);
    if (shape.rows == 0)
        return w;
    const std::uint32_t count = shape.rows * shape.columns;
    // Turns a base row and column into the record index on this level; both must be multiples of
    // the step.
    auto indexOf = [&](std::uint32_t r, std::uint32_t c) { return (r / s) * shape.columns + c / s; };

    w.crossings.reserve(count);
    if (base && level != 0)
        base->reserve(count);
    for (std::uint32_t i = 0; i < shape.rows; ++i)
        for (std::uint32_t j = 0; j < shape.columns; ++j) {
            const FloatPoint p = point(i * s, j * s);
            w.addCrossing(p.x, p.y);
            if (base && level != 0)
                base->push_back(crossing(i * s, j * s));
        }

    // Links, grouped by crossing in record order.
    w.links.reserve(2 * shape.links());
    // Start of each crossing's links, so that crossing x owns the range from firstLink[x] up to
    // firstLink[x + 1].
    std::vector<std::uint32_t> firstLink;
    if (level == 0)
        firstLink.reserve(std::size_t(count) + 1);
    for (std::uint32_t i = 0; i < shape.rows; ++i)
        for (std::uint32_t j = 0; j < shape.columns; ++j) {
            const std::uint32_t r = i * s, c = j * s;
            if (level == 0)
                firstLink.push_back(std::uint32_t(w.links.size()));
            std::array<int, 4> order {};
            const int n = armOrder(level, r, c, order);
            for (int k = 0; k < n; ++k) {
                const Arm a = arm(level, r, c, order[k]);
                LevelLink link;
                link.from = indexOf(r, c);
                link.to = indexOf(a.row, a.column);
                link.lengthMetres = a.lengthMetres;
                link.directionCode = a.directionCode;
                link.roadType = a.roadType;
                link.segmentId = a.id;
                w.links.push_back(link);
            }
        }

    if (level != 0) {
        if (chains) {
            chains->reserve(shape.links());
            for (std::uint32_t i = 0; i < shape.rows; ++i)
                for (std::uint32_t j = 0; j < shape.columns; ++j) {
                    const std::uint32_t r = i * s, c = j * s;
                    // East before north follows the numbering of linkId, so the chains come out
                    // with ascending ids.
                    for (const bool north : { false, true }) {
                        if ((north ? i + 1 >= shape.rows : j + 1 >= shape.columns))
                            continue;
                        LinkChain chain;
                        chain.linkId = linkId(level, r, c, north);
                        chain.segments.reserve(s);
                        // Segments are listed from the south or west end, the direction the even
                        // link id stands for.
                        for (std::uint32_t t = 0; t < s; ++t)
                            chain.segments.push_back(
                                north ? verticalSegment(r + t, c) : horizontalSegment(r, c + t));
                        chains->push_back(std::move(chain));
                    }
                }
        }
        return w;
    }

    // The closing entry gives the last crossing an end to its range; linkWith and the decoration
    // below read one past the crossing they look at.
    firstLink.push_back(std::uint32_t(w.links.size()));
    auto linkWith = [&](std::uint32_t x, std::uint32_t segment) -> std::optional<std::uint32_t> {
        for (std::uint32_t l = firstLink[x]; l < firstLink[x + 1]; ++l)
            if (w.links[l].segmentId == segment)
                return l;
        return std::nullopt;
    };
    for (const GridTurn& turn : forbiddenTurns) {
        // Keeps linkWith within firstLink when a turn names a crossing outside the grid.
        if (turn.crossing >= count)
            continue;
        const auto entry = linkWith(turn.crossing, turn.entrySegment);
        const auto exit = linkWith(turn.crossing, turn.exitSegment);
        // A turn is dropped unless both its segments meet at the crossing.
        if (entry && exit)
            w.crossings[turn.crossing].forbiddenTurns.emplace_back(*entry, *exit);
    }
    if (decoratedEvery != 0) {
        for (std::uint32_t c = 0; c < count; c += decoratedEvery) {
            // The turn and the entry for link 1 below both need a second link.
            if (firstLink[c + 1] - firstLink[c] < 2)
                continue;
            LevelCrossing& x = w.crossings[c];
            x.forbiddenTurns.emplace_back(firstLink[c], firstLink[c] + 1);
            // Items: count | class << 4 | k << 8 | nibble 0 << 12, nibbles 1 to
            // 4 in the high half; entries: link | value << 4 | class A << 6 |
            // last (bit 14).
            x.attributeA = { 1U | 5U << 4 | 2U << 8 | 1U << 12 | 0U << 16 };
            x.attributeB = { 1U | 0U << 4 | 3U << 8 | 2U << 12 | 0U << 16 | 1U << 20 };
            x.attributeC = { 0U | 0U << 4 | 7U << 6 | 0x4000U };
            // This one is 0x41A1: link 1, value 2, class 6 and the mark for the last entry.
            x.attributeD = { 1U | 2U << 4 | 6U << 6 | 0x4000U };
        }
    }
    return w;
}

// Builds the graph of level 0 from the grid, taking record positions and ids from the caller. Both
// lists must follow the record order of levelWriter, row by row.
RoadGraph GridNetwork::graphOf(
    const std::vector<PagePosition>& where, const std::vector<std::uint32_t>& ids) const
{
    RoadGraph g;
    g.crossings.reserve(std::size_t(rows) * columns);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            RoadGraphCrossing x;
            x.position = point(r, c);
            x.id = ids[crossing(r, c)];
            x.where = where[crossing(r, c)];
            g.crossings.push_back(x);
        }
    g.links.reserve(largestSegment());
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c)
            for (const int which : { int(East), int(North) }) {
                const Arm a = arm(0, r, c, which);
                if (!a.present)
                    continue;
                RoadGraphLink link;
                link.from = crossing(r, c);
                link.to = crossing(a.row, a.column);
                link.segmentId = a.id;
                link.lengthMetres = a.lengthMetres;
                link.roadType = a.roadType;
                link.directionCode = a.directionCode;
                link.closed = a.closed;
                g.links.push_back(link);
            }
    // The arm numbers below contain link indices, so the sort has to be finished before the turns
    // are added.
    std::sort(g.links.begin(), g.links.end(),
        [](const RoadGraphLink& a, const RoadGraphLink& b) { return a.segmentId < b.segmentId; });
    // The forbidden turns between the arms of the crossing (the decorated
    // crossings' rules are not carried into the graph).
    const auto armOf = [&](std::uint32_t crossing, std::uint32_t segment) -> std::optional<std::uint32_t> {
        for (std::uint32_t i = 0; i < g.links.size(); ++i) {
            if (g.links[i].segmentId != segment)
                continue;
            // Each link has two arms, an even number at its from end and an odd one at its to end:
            // link 3 has arms 6 and 7.
            if (g.links[i].from == crossing)
                return 2 * i;
            if (g.links[i].to == crossing)
                return 2 * i + 1;
        }
        return std::nullopt;
    };
    for (const GridTurn& turn : forbiddenTurns) {
        const auto entry = armOf(turn.crossing, turn.entrySegment);
        const auto exit = armOf(turn.crossing, turn.exitSegment);
        if (entry && exit && *entry != *exit)
            g.turns.push_back({ turn.crossing, *entry, *exit, false });
    }
    return g;
}

// Uses the positions and ids of files already written; without levels the graph is empty.
RoadGraph GridNetwork::graph(const Written& written) const
{
    if (written.levels.empty())
        return {};
    return graphOf(written.levels[0].where, written.levels[0].ids);
}

// Gives the same graph without touching the disk, by laying out level 0 in memory to learn where
// its records fall.
RoadGraph GridNetwork::graph() const
{
    RoadLevelWriter lower = levelWriter(0, nullptr, nullptr);
    // The upper references take room in the records and so move them.
    if (levelCount() > 1) {
        for (std::uint32_t r = 0; r < rows; r += upperStep)
            for (std::uint32_t c = 0; c < columns; c += upperStep)
                lower.crossings[crossing(r, c)].upperReference = PagePosition {};
    }
    const WrittenLevel level = lower.write();
    return graphOf(level.where, level.ids);
}

// Writes the network to a folder and fills out with all that was laid out. Returns false when id
// ranges collide or a file cannot be written; in the latter case out keeps the levels, and files
// written before remain.
bool GridNetwork::write(const std::string& hostFolder, Written& out, const std::string& name) const
{
    namespace fs = std::filesystem;
    out = {};
    if (!validStarts())
        return false;
    const std::uint32_t levels = levelCount();
    out.levels.resize(levels);
    out.baseOf.resize(levels);
    std::vector<std::vector<LinkChain>> chains(levels);
    // From the top down, so that each level knows where its upper records lie.
    for (std::uint32_t level = levels; level-- > 0;) {
        RoadLevelWriter w = levelWriter(level, &out.baseOf[level], &chains[level]);
        if (level + 1 < levels) {
            const std::uint32_t s = levelStep(level);
            const std::uint32_t upper = levelStep(level + 1);
            const LevelShape shape = shapeOf(rows, columns, s);
            const LevelShape upperShape = shapeOf(rows, columns, upper);
            for (std::uint32_t x = 0; x < w.crossings.size(); ++x) {
                const std::uint32_t r = (x / shape.columns) * s;
                const std::uint32_t c = (x % shape.columns) * s;
                // Crossings that the next level also holds point to their record there. With an
                // upper step of 4 and 3 upper columns, row 8, column 4 is upper record 2 * 3 + 1 =
                // 7.
                if (r % upper == 0 && c % upper == 0)
                    w.crossings[x].upperReference
                        = out.levels[level + 1].where[(r / upper) * upperShape.columns + c / upper];
            }
        }
        out.levels[level] = w.write();
    }
    // Going up through the levels keeps the link ids of the joined list ascending, as validStarts
    // has put level 2 above level 1.
    for (std::uint32_t level = 1; level < levels; ++level)
        for (LinkChain& chain : chains[level])
            out.chains.push_back(std::move(chain));
    if (levels > 1)
        out.upperOf = out.baseOf[1];

    // The files, by name.
    struct File {
        std::string name;
        const std::vector<std::uint8_t>* bytes;
    };
    std::vector<File> files;
    RoadProfileWriter profile;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::string base = "level" + std::to_string(i);
        files.push_back({ base + ".net", &out.levels[i].level });
        files.push_back({ base + ".idx", &out.levels[i].index });
        if (separated)
            files.push_back({ base + ".sep", &out.levels[i].positions });
        ProfileLevel level
            = ProfileLevel::of(out.levels[i], base + ".net", base + ".idx", pageSize, separated);
        // Level 0 uses plain segment ids and so has no start to record.
        if (i != 0)
            level.optimizationStart = levelStart(i);
        profile.levels.push_back(level);
    }
    // Declared outside the block below because files points to them until the end.
    std::vector<std::uint8_t> linkToSegments, segmentToLinks;
    if (levels > 1) {
        linkToSegments = RoadProfileWriter::linkToSegmentsTable(out.chains);
        segmentToLinks = RoadProfileWriter::segmentToLinksTable(out.chains);
        files.push_back({ "o2s.fsr", &linkToSegments });
        files.push_back({ "s2o.fsr", &segmentToLinks });
        profile.linkToSegments = "o2s.fsr";
        profile.segmentToLinks = "s2o.fsr";
    }
    profile.sfs = sfs;
    profile.defrag = packed ? 1 : 0;
    profile.cacheMaxPercent = cacheMaxPercent;

    const fs::path folder(hostFolder);
    // The data goes either into one container or into loose files; the profile lies beside them in
    // both cases.
    if (inContainer) {
        SfsWriter container;
        for (const File& file : files)
            container.add(file.name, bytesText(*file.bytes));
        if (!container.write((folder / (name + ".sfs")).string()))
            return false;
    } else {
        for (const File& file : files) {
            if (!writeHostFile((folder / file.name).string(), *file.bytes))
                return false;
        }
    }
    // Written last, so that a failed data file leaves out.profile empty and no new profile behind.
    out.profile = (folder / (name + ".rd")).string();
    return profile.write(out.profile);
}

} // namespace testsupport
