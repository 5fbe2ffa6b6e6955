// The grid writer's three levels read back through the road network: counts,
// upper references, upper links against the segments they stand for, link
// indices across levels, crossing ids in page order, packed against expanded
// records, link-id ranges, and the level-0 graph it hands out.
#include "roadnet/roadnetwork.h"

#include "roadnet/cachebudget.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/gridnetwork.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::GridNetwork;

// Compares both coordinates exactly, with no tolerance. This works because the values under
// comparison should be the very same stored numbers, so a difference of one rounding step counts
// as a failure.
bool samePoint(FloatPoint a, FloatPoint b) { return a.x == b.x && a.y == b.y; }

// Turns a position recorded by the writer into a reference to the crossing itself. The -1 stands
// where a link index would go, the same form that walk() uses for its starting point.
LinkRef refOf(PagePosition p, std::uint16_t level) { return { p.page, p.offset, -1, level }; }

// Packs page and offset into one map key: page 2, offset 40 gives 2 * 65536 + 40 = 131112. The
// level is left out, so keys are unique only within one level and a map must not mix levels.
std::uint32_t keyOf(const LinkRef& r) { return std::uint32_t(r.page) << 16 | r.offset; }

// Asks the writer's own ranking function, so the test judges link order by the rule the writer
// sorts with and keeps no second copy of it. Only the two fields set here are filled in; the
// others keep their defaults.
int rankOf(std::uint32_t directionCode, std::uint32_t roadType)
{
    testsupport::LevelLink link;
    link.directionCode = directionCode;
    link.roadType = roadType;
    return testsupport::linkRank(link);
}

// 17 × 14 crossings; level 1 every 2nd, level 2 every 6th row and column, so
// that column 13 and rows 13 to 16 lie beyond the upper levels' edges. One-way
// rows and columns on every tier in both directions, closed roads on each
// tier, jitter.
GridNetwork threeLevels()
{
    GridNetwork g;
    g.rows = 17;
    g.columns = 14;
    g.upperStep = 2;
    // Counted in level-1 steps, not in rows: 2 * 3 = 6 rows between level-2 crossings. Level 1
    // thus has rows 0 to 16 and columns 0 to 12 in twos (9 by 7), level 2 rows and columns 0, 6
    // and 12 (3 by 3).
    g.topStep = 3;
    g.tiers = true;
    // Small enough that level 0 spreads over several pages, which the page-order test relies on.
    g.pageSize = 512;
    g.oneWayRows = { 1, 4 }; // level 0, level 1
    g.westwardRows = { 6, 9 }; // level 2, level 0
    g.oneWayColumns = { 2, 12 }; // level 1, level 2
    g.southwardColumns = { 3, 6 }; // level 0, level 2
    // Row 12 belongs to level 2, row 8 to level 1 and column 5 to level 0 alone. The first closure
    // must therefore also close the level-1 link over columns 2 to 4 and the level-2 link over
    // columns 0 to 6.
    g.closedSegments = { g.horizontalSegment(12, 3), g.horizontalSegment(8, 4), g.verticalSegment(5, 5) };
    g.jitterMetres = 20.0;
    g.jitterSeed = 7;
    return g;
}

class GridNetworkTest : public ::testing::Test {
protected:
    // The cache state is shared between tests, so it is reset on both sides of each one. The
    // networks are locals of the test body and are already released when the destructor resets.
    GridNetworkTest() { roadcache::resetForTests(); }
    ~GridNetworkTest() override { roadcache::resetForTests(); }

    // Writes the grid below the temporary root and opens it through its device path. A failed
    // write gives a null pointer, so callers assert on the result before using it or `written`.
    // Separate folders let one test hold two networks open at once.
    RoadNetworkPtr open(
        const GridNetwork& grid, GridNetwork::Written& written, const std::string& folder = "")
    {
        const std::filesystem::path dir = std::filesystem::path(m_root.path()) / folder;
        std::filesystem::create_directories(dir);
        if (!grid.write(dir.string(), written))
            return {};
        // An empty folder gives \grid.rd, the folder "packed" gives \packed\grid.rd.
        std::string device = "\\";
        if (!folder.empty())
            device.append(folder).append("\\");
        device.append("grid.rd");
        // Widens character by character, which is right only for ASCII names such as those used
        // here.
        const std::u16string path(device.begin(), device.end());
        return RoadNetwork::createWithLink(path.c_str(), {});
    }

    // Per level, the crossings in file order.
    static std::vector<CrossingHandlePtr> walk(RoadNetwork& network, std::uint16_t level)
    {
        std::vector<CrossingHandlePtr> all;
        // next() moves the handle in place, so storing h itself would leave every entry pointing
        // at the same, finally invalid, handle. Each crossing is fetched again from its reference
        // to get a handle of its own.
        for (CrossingHandlePtr h = network.crossingAt({ 0, 0, -1, level }); h && h->isValid(); h->next())
            all.push_back(network.crossingAt(h->ref()));
        return all;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(GridNetworkTest, ThreeLevelsReadBackWithTheirCountsAndUpperReferences)
{
    const GridNetwork grid = threeLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written);
    ASSERT_TRUE(network);
    ASSERT_EQ(network->levelCount(), 3);
    EXPECT_EQ(network->crossingCount(0), 17U * 14U);
    EXPECT_EQ(network->crossingCount(1), 9U * 7U);
    EXPECT_EQ(network->crossingCount(2), 3U * 3U);
    ASSERT_EQ(written.baseOf.size(), 3U);
    EXPECT_EQ(written.baseOf[2].size(), 9U);
    EXPECT_EQ(written.upperOf, written.baseOf[1]);

    // Each crossing of the next level must be referred to from below, so the references number 63
    // from level 0 and 9 from level 1. A null upper crossing is the normal case for the rest.
    for (std::uint16_t level : { 0, 1 }) {
        std::uint32_t references = 0;
        for (const CrossingHandlePtr& h : walk(*network, level)) {
            const CrossingHandlePtr up = network->upperCrossing(*h);
            if (!up)
                continue;
            ++references;
            ASSERT_TRUE(up->isValid());
            EXPECT_EQ(up->level(), level + 1);
            EXPECT_TRUE(samePoint(up->position(), h->position())) << "level " << level;
        }
        EXPECT_EQ(references, network->crossingCount(level + 1)) << "level " << level;
    }
    // No crossing of the top level refers further up.
    for (const CrossingHandlePtr& h : walk(*network, 2))
        EXPECT_FALSE(network->upperCrossing(*h));
}

// Expands each upper link with expandRoute() and then walks the result on level 0, checking at
// each step that the segment leaves the crossing reached so far. Length, road type, direction and
// end point of the link are compared with what the walk gathered.
TEST_F(GridNetworkTest, UpperLinksExpandIntoTheSegmentsTheyStandFor)
{
    const GridNetwork grid = threeLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written);
    ASSERT_TRUE(network);
    std::uint32_t links = 0, closed = 0, oneWay = 0;
    for (std::uint16_t level : { 1, 2 }) {
        // The level-0 record of each crossing of this level.
        std::map<std::uint32_t, LinkRef> base;
        // baseOf holds, for each crossing of this level, its index on level 0. Through it the
        // record position on this level is mapped to the record position on level 0, where the
        // walk takes place.
        for (std::uint32_t i = 0; i < written.baseOf[level].size(); ++i)
            base[keyOf(refOf(written.levels[level].where[i], level))]
                = refOf(written.levels[0].where[written.baseOf[level][i]], 0);
        for (const CrossingHandlePtr& h : walk(*network, level)) {
            for (LinkIteratorPtr it = network->makeLinkIterator(*h, 0, 0); it->isValid(); it->next()) {
                ++links;
                const std::uint32_t id = it->segmentId();
                const std::uint32_t code = it->directionCode();
                const std::uint32_t type = it->flags();
                ASSERT_TRUE(it->isOptimized()) << id;
                EXPECT_EQ(network->levelOfLink(id), level) << id;
                closed += code == 0;
                // Codes 1 and 3 are the two one-way directions, along the link and against it.
                oneWay += code == 1 || code == 3;
                // A route that arrives at the crossing's level-0 record over
                // one of its roads, then takes the link.
                LinkRef at = base.at(keyOf(h->ref()));
                CrossingHandlePtr start = network->crossingAt(at);
                LinkIteratorPtr in = network->makeLinkIterator(*start, 0, 0);
                RouteElementVector route(2);
                // An element names the crossing its road starts from. The first road is found at
                // the start crossing but used towards it, so its element carries the far end, the
                // iterator's target. The second element's crossing stays unset; the check in the
                // loop below expects it to be filled in by the expansion.
                route[0].link = std::int32_t(in->segmentId());
                route[0].crossing = in->targetRef();
                route[1].link = std::int32_t(id);
                ASSERT_TRUE(network->expandRoute(route)) << id;
                // The arriving road plus the segments of the link: 1 + 2 on level 1, 1 + 6 on
                // level 2. A level-2 link must open right down to segments, not into level-1
                // links.
                ASSERT_EQ(route.size(), std::size_t(level == 1 ? 3 : 7)) << id;
                // Drops the arriving road, so that the first remaining element starts at `at`.
                route.erase(route.begin());
                std::uint32_t length = 0;
                bool anyClosed = false;
                for (std::size_t i = 0; i < route.size(); ++i) {
                    const std::uint32_t segment = std::uint32_t(route[i].link);
                    EXPECT_FALSE(network->isOptimized(segment));
                    EXPECT_TRUE(network->containsSegment(segment, id));
                    EXPECT_EQ(route[i].crossing, at) << id << " element " << i;
                    CrossingHandlePtr x = network->crossingAt(at);
                    LinkIteratorPtr s = network->makeLinkIterator(*x, 0, 0);
                    // The segment must be among the roads of the current crossing. If the iterator
                    // runs out, the chain is broken and the later checks would read an invalid
                    // iterator, hence the assertion.
                    while (s->isValid() && s->segmentId() != segment)
                        s->next();
                    ASSERT_TRUE(s->isValid()) << id << " does not continue over " << segment;
                    EXPECT_EQ(s->flags(), type) << segment;
                    // One closed segment closes the whole link while its other segments may stay
                    // open, so a closed link is only required to have at least one closed segment.
                    // For an open link each segment must carry the link's own code.
                    if (code == 0)
                        anyClosed = anyClosed || s->directionCode() == 0;
                    else
                        EXPECT_EQ(s->directionCode(), code) << id << " over " << segment;
                    length += s->length();
                    // Steps to the far end; after the last segment `at` has to be the level-0
                    // record of the link's target.
                    at = s->targetRef();
                }
                EXPECT_EQ(code == 0, anyClosed) << id;
                EXPECT_EQ(length, it->length()) << id;
                EXPECT_EQ(at, base.at(keyOf(it->targetRef()))) << id;
            }
        }
    }
    // Each link is met from both ends. Level 1 gives 2 * (54 + 56) = 220 and level 2 gives 2 * (6
    // + 6) = 24, together 244.
    EXPECT_EQ(links, 2U * (9 * 6 + 8 * 7) + 2U * (3 * 2 + 2 * 3));
    // Without at least one closed and one one-way link the direction checks above would pass
    // without testing those cases.
    EXPECT_GT(closed, 0U);
    EXPECT_GT(oneWay, 0U);
}

// Pairs each crossing with its upper counterpart and finds, for each upper link, the lower arm it
// continues. Link k above should continue arm k below; a shift is accepted only when the ranking
// order forces it.
TEST_F(GridNetworkTest, UpperCrossingsKeepTheLinkIndicesOfTheirLowerCounterparts)
{
    const GridNetwork grid = threeLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written);
    ASSERT_TRUE(network);
    std::uint32_t aligned = 0, excused = 0;
    for (std::uint16_t level : { 0, 1 }) {
        for (const CrossingHandlePtr& lower : walk(*network, level)) {
            const CrossingHandlePtr upper = network->upperCrossing(*lower);
            if (!upper)
                continue;
            struct Arm {
                std::uint32_t id;
                int rank;
            };
            std::vector<Arm> lowerArms;
            for (LinkIteratorPtr it = network->makeLinkIterator(*lower, 0, 0); it->isValid(); it->next())
                lowerArms.push_back({ it->segmentId(), rankOf(it->directionCode(), it->flags()) });
            // The lower index of each upper link: the arm that starts its chain.
            std::vector<std::size_t> continuing;
            bool allMatch = true;
            for (LinkIteratorPtr it = network->makeLinkIterator(*upper, 0, 0); it->isValid(); it->next()) {
                // The arm count serves as "not found", since valid indices end one below it.
                std::size_t found = lowerArms.size();
                for (std::size_t j = 0; j < lowerArms.size(); ++j) {
                    const std::uint32_t first = network->firstSegmentOf(lowerArms[j].id);
                    // On level 0 an arm is itself a segment, and it is enough that the upper link
                    // contains it. On level 1 the arm is a link too, so both must also begin with
                    // the same segment.
                    if (network->containsSegment(first, it->segmentId())
                        && (level == 0 || network->firstSegmentOf(it->segmentId()) == first))
                        found = j;
                }
                ASSERT_LT(found, lowerArms.size()) << "upper link " << it->segmentId();
                continuing.push_back(found);
                // The index just pushed is the upper link's own index, so equality means the same
                // index on both levels.
                allMatch = allMatch && found == continuing.size() - 1;
            }
            // Alignment may fail only where an arm of the lower level alone
            // ranks before a continuing arm.
            bool excuse = false;
            // With lower ranks 0, 1, 1 where only the last two arms continue, the upper links 0
            // and 1 meet the lower arms 1 and 2. The arm of rank 0 must come first below, which
            // excuses the shift. The comparison is strict: an arm of equal rank is no excuse.
            for (std::size_t j = 0; j < lowerArms.size(); ++j) {
                if (std::find(continuing.begin(), continuing.end(), j) != continuing.end())
                    continue;
                for (std::size_t k : continuing)
                    excuse = excuse || lowerArms[j].rank < lowerArms[k].rank;
            }
            if (allMatch)
                ++aligned;
            else
                ++excused;
            // Text for a failure: id and rank of each lower arm, then after the bar the lower
            // index that each upper link continues.
            std::string detail;
            for (std::size_t j = 0; j < lowerArms.size(); ++j)
                detail.append(" ")
                    .append(std::to_string(lowerArms[j].id))
                    .append("/r")
                    .append(std::to_string(lowerArms[j].rank));
            detail += " |";
            for (std::size_t k : continuing)
                detail.append(" ").append(std::to_string(k));
            EXPECT_TRUE(allMatch || excuse)
                << "level " << level << " crossing " << lower->crossingId() << detail;
        }
    }
    // Of 63 + 9 = 72 pairs, more than 50 must line up, so that the excuse stays the exception.
    EXPECT_GT(aligned, 50U);
    // The eastward row 4 leaves (4, 12) east on level 0 alone, ahead of the
    // arms that continue.
    EXPECT_GT(excused, 0U);
}

TEST_F(GridNetworkTest, CrossingIdsRunConsecutivelyThroughEachPage)
{
    const GridNetwork grid = threeLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written);
    ASSERT_TRUE(network);
    for (std::uint16_t level : { 0, 1, 2 }) {
        const std::vector<CrossingHandlePtr> all = walk(*network, level);
        // Asserted first, because a walk that stopped early would still show consecutive ids.
        ASSERT_EQ(all.size(), network->crossingCount(level));
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i]->crossingId(), std::int32_t(i)) << "level " << level;
    }
    // Pages hold spatial blocks, not rows: row 0 does not take ids 0 to 13.
    bool rowMajor = true;
    // Looks up the written ids of row 0; a single one that differs from its column number shows
    // that the order is not by rows.
    for (std::uint32_t c = 0; c < grid.columns; ++c)
        rowMajor = rowMajor && written.levels[0].ids[grid.crossing(0, c)] == c;
    EXPECT_FALSE(rowMajor);
    EXPECT_GT(network->pageCount(0), 4U);
}

TEST_F(GridNetworkTest, PackedAndExpandedLevelsHoldTheSameRecords)
{
    GridNetwork grid = threeLevels();
    GridNetwork::Written expandedWritten, packedWritten;
    // Each form gets its own folder, so the second write leaves the files of the first, still
    // open, network alone.
    const RoadNetworkPtr expanded = open(grid, expandedWritten, "expanded");
    grid.packed = true;
    const RoadNetworkPtr packed = open(grid, packedWritten, "packed");
    ASSERT_TRUE(expanded && packed);
    for (std::uint16_t level : { 0, 1, 2 }) {
        const std::vector<CrossingHandlePtr> a = walk(*expanded, level);
        const std::vector<CrossingHandlePtr> b = walk(*packed, level);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Records are matched by id and place in the walk, not by page and offset, so packing
            // is free to move them.
            ASSERT_EQ(a[i]->crossingId(), b[i]->crossingId());
            EXPECT_TRUE(samePoint(a[i]->position(), b[i]->position()));
            ASSERT_EQ(a[i]->linkCount(), b[i]->linkCount());
            const CrossingHandlePtr upA = expanded->upperCrossing(*a[i]);
            const CrossingHandlePtr upB = packed->upperCrossing(*b[i]);
            ASSERT_EQ(bool(upA), bool(upB));
            if (upA) {
                EXPECT_EQ(upA->crossingId(), upB->crossingId());
            }
            LinkIteratorPtr x = expanded->makeLinkIterator(*a[i], 0, 0);
            LinkIteratorPtr y = packed->makeLinkIterator(*b[i], 0, 0);
            for (; x->isValid() && y->isValid(); x->next(), y->next()) {
                EXPECT_EQ(x->segmentId(), y->segmentId());
                EXPECT_EQ(x->length(), y->length());
                EXPECT_EQ(x->directionCode(), y->directionCode());
                EXPECT_EQ(x->flags(), y->flags());
                EXPECT_EQ(x->targetId(), y->targetId());
                EXPECT_EQ(x->reverseIndex(), y->reverseIndex());
            }
            // The loop ends with the shorter list; both must end together, or one form holds extra
            // links.
            EXPECT_EQ(x->isValid(), y->isValid());
        }
    }
}

// Segment ids of a 710 × 710 grid reach 1,006,780: a level-1 start of
// 1,000,000 would make segments read as links.
TEST_F(GridNetworkTest, LinkIdsStartAboveEveryIdOfTheLevelBelow)
{
    GridNetwork grid;
    grid.rows = 710;
    grid.columns = 710;
    grid.upperStep = 10;
    // 2 * 710 * 709 = 1,006,780 segments. The computed level-1 start lies two above that.
    ASSERT_EQ(grid.largestSegment(), 1006780U);
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written, "computed");
    ASSERT_TRUE(network);
    EXPECT_FALSE(network->isOptimized(1000394));
    // Both this id and 1,000,394 are segments, although they lie above 1,000,000.
    EXPECT_EQ(network->levelOfLink(1000394), -1); // no level's range
    EXPECT_FALSE(network->isOptimized(1006780));
    EXPECT_TRUE(network->isOptimized(1006782));
    EXPECT_EQ(network->levelOfLink(1006782), 1);
    ASSERT_FALSE(written.chains.empty());
    EXPECT_EQ(written.chains.front().linkId, 1006782U);

    struct Case {
        const char* name;
        std::uint32_t start, topStart;
        bool accepted;
    };
    // Level 1 has 71 by 71 crossings and 71 * 70 * 2 = 9,940 links, and each takes two ids. Its
    // range runs from 1,006,782 to a last id of 1,026,660, so 1,026,662 is the first start open to
    // level 2. A start of 0 leaves the value to be computed.
    const Case cases[] = {
        { "level 1 below the segments", 1000000, 0, false },
        { "level 1 at the largest segment", 1006780, 0, false },
        { "level 1 just above", 1006782, 0, true },
        { "level 2 inside level 1", 0, 1006790, false },
        { "level 2 at level 1's last id", 0, 1006782 + 2 * (71 * 70 * 2) - 2, false },
        { "level 2 just above level 1", 0, 1006782 + 2 * (71 * 70 * 2), true },
    };
    for (const Case& c : cases) {
        GridNetwork g = grid;
        g.optimizationStart = c.start;
        g.topOptimizationStart = c.topStart;
        // A third level exists only in the cases that give it a start, so the others test level 1
        // alone.
        g.topStep = c.topStart != 0 ? 5 : 0;
        EXPECT_EQ(g.validStarts(), c.accepted) << c.name;
    }
    // A refused grid writes nothing.
    GridNetwork refused = grid;
    refused.optimizationStart = 1000000;
    const std::filesystem::path folder = std::filesystem::path(m_root.path()) / "refused";
    std::filesystem::create_directories(folder);
    GridNetwork::Written none;
    // The folder is created by the test beforehand, so finding it empty shows that the refusal
    // came before any file was made.
    EXPECT_FALSE(refused.write(folder.string(), none));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Checks each link of the graph against the record that the network reads at the position the
// graph gives, so the graph can serve as an independent description of the level-0 data.
TEST_F(GridNetworkTest, GraphDescribesTheLevelZeroRecords)
{
    const GridNetwork grid = threeLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = open(grid, written);
    ASSERT_TRUE(network);
    const testsupport::RoadGraph graph = grid.graph(written);
    ASSERT_EQ(graph.crossings.size(), std::size_t(grid.rows) * grid.columns);
    // One entry per segment, not per direction: 17 * 13 + 16 * 14 = 445.
    ASSERT_EQ(graph.links.size(), std::size_t(grid.largestSegment()));

    // Laid out afresh, without a write, the graph is the same.
    const testsupport::RoadGraph fresh = grid.graph();
    ASSERT_EQ(fresh.crossings.size(), graph.crossings.size());
    for (std::size_t i = 0; i < graph.crossings.size(); ++i) {
        EXPECT_EQ(fresh.crossings[i].id, graph.crossings[i].id);
        EXPECT_EQ(fresh.crossings[i].where, graph.crossings[i].where);
    }

    std::map<std::uint32_t, int> types;
    for (const testsupport::RoadGraphLink& link : graph.links) {
        const testsupport::RoadGraphCrossing& from = graph.crossings[link.from];
        const CrossingHandlePtr h = network->crossingAt(refOf(from.where, 0));
        ASSERT_TRUE(h && h->isValid());
        EXPECT_EQ(std::uint32_t(h->crossingId()), from.id);
        EXPECT_TRUE(samePoint(h->position(), from.position));
        LinkIteratorPtr it = network->makeLinkIterator(*h, 0, 0);
        // Searched from the `from` end, because the direction code and target are relative to the
        // crossing the link is read at.
        while (it->isValid() && it->segmentId() != link.segmentId)
            it->next();
        ASSERT_TRUE(it->isValid()) << link.segmentId;
        EXPECT_EQ(it->length(), link.lengthMetres);
        EXPECT_EQ(it->flags(), link.roadType);
        EXPECT_EQ(it->directionCode(), link.directionCode);
        EXPECT_EQ(link.closed, link.directionCode == 0);
        EXPECT_EQ(it->targetRef(), refOf(graph.crossings[link.to].where, 0));
        EXPECT_EQ(link.lengthMetres % 5, 0U);
        EXPECT_GE(link.lengthMetres, 5U);
        ++types[link.roadType];
    }
    // Jitter gives roads of different lengths.
    std::map<std::uint32_t, int> lengths;
    for (const testsupport::RoadGraphLink& link : graph.links)
        ++lengths[link.lengthMetres];
    EXPECT_GT(lengths.size(), 5U);
    // Level-2 rows and columns are class 0, level-1 ones class 3, the rest 6.
    auto typeOf = [&](std::uint32_t segment) { return graph.links[segment - 1].roadType; };
    EXPECT_EQ(typeOf(grid.horizontalSegment(6, 0)), 0U);
    EXPECT_EQ(typeOf(grid.verticalSegment(0, 12)), 0U);
    EXPECT_EQ(typeOf(grid.horizontalSegment(2, 5)), 3U);
    EXPECT_EQ(typeOf(grid.horizontalSegment(3, 5)), 6U);
    EXPECT_EQ(types.size(), 3U);
    // A westward row: its roads leave their west end only backwards.
    EXPECT_EQ(graph.links[grid.horizontalSegment(9, 4) - 1].directionCode, 3U);
    // Column 2 is one-way in the other sense, hence code 1 where the westward row has 3.
    EXPECT_EQ(graph.links[grid.verticalSegment(4, 2) - 1].directionCode, 1U);

    // The same seed gives the same positions, another seed others.
    GridNetwork other = grid;
    // Positions depend on the parameters alone; point() needs no written files.
    EXPECT_TRUE(samePoint(other.point(5, 5), grid.point(5, 5)));
    other.jitterSeed = 8;
    EXPECT_FALSE(samePoint(other.point(5, 5), grid.point(5, 5)));
}

} // namespace
