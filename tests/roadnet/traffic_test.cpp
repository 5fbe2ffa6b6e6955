// Traffic items on the links of a road network (attaching, looking up the
// slowest item, detaching, the search for an open crossing) and the junction
// queries (side streets, street flags).
#include "roadnet/roadnetwork.h"

#include "platform/kernel/memory.h"
#include "roadnet/cachebudget.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/fakeengine.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::GridNetwork;
using testsupport::ProfileLevel;
using testsupport::RoadLevelWriter;
using testsupport::RoadProfileWriter;
using testsupport::WrittenLevel;

TrafficItemPtr makeItem(std::uint8_t value)
{
    return zeb::adopt<TrafficItemPtr>(new (std::nothrow) TrafficItem { value });
}

// The crossing key of a written crossing.
std::uint32_t keyOf(const WrittenLevel& level, std::uint32_t crossing)
{
    return std::uint32_t(level.where[crossing].page) * 65536 + level.where[crossing].offset;
}

class TrafficTest : public ::testing::Test {
protected:
    TrafficTest()
    {
        roadcache::resetForTests();
        MEMORYSTATUS status {};
        status.dwLength = sizeof status;
        status.dwAvailPhys = 100U << 20;
        status.dwAvailVirtual = 100U << 20;
        platform::setMemoryStatusOverride(&status);
    }
    ~TrafficTest() override
    {
        platform::setMemoryStatusOverride(nullptr);
        roadcache::resetForTests();
    }

    std::string host(const std::string& name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Writes the level (as each of `levels` levels) and opens it.
    RoadNetworkPtr open(const WrittenLevel& level, int levels = 1, int additional = 0)
    {
        EXPECT_TRUE(testsupport::writeHostFile(host("t.net"), level.level));
        EXPECT_TRUE(testsupport::writeHostFile(host("t.idx"), level.index));
        EXPECT_TRUE(testsupport::writeHostFile(host("t.sep"), level.positions));
        RoadProfileWriter p;
        p.additionalAttributes = additional;
        for (int i = 0; i < levels; ++i)
            p.levels.push_back(ProfileLevel::of(level, "t.net", "t.idx", 1024, true));
        EXPECT_TRUE(p.write(host("t.rd")));
        return RoadNetwork::create(u"\\t.rd", {});
    }

    // A crossing A with roads to B (segment 1), C (2) and D (3).
    static RoadLevelWriter line()
    {
        RoadLevelWriter w;
        w.pageSize = 1024;
        w.addCrossing(8.0F, 49.0F);
        w.addCrossing(8.001F, 49.0F);
        w.addCrossing(8.0F, 49.001F);
        w.addCrossing(7.999F, 49.0F);
        w.addRoad(0, 1, 70, 1, 3, 2);
        w.addRoad(0, 2, 110, 2, 3, 2);
        w.addRoad(0, 3, 70, 3, 3, 2);
        return w;
    }

    static LinkRef refOf(const WrittenLevel& level, std::uint32_t crossing, std::uint16_t at = 0)
    {
        return { level.where[crossing].page, level.where[crossing].offset, -1, at };
    }

    // The iterator standing on the crossing's link with the segment.
    static LinkIteratorPtr linkWith(RoadNetwork& network, CrossingHandle& crossing, std::uint32_t segment)
    {
        LinkIteratorPtr it = network.makeLinkIterator(crossing, 0, 0);
        while (it->isValid() && it->segmentId() != segment)
            it->next();
        return it;
    }

    // A point of a location on the segment at the crossing, keyed on level 0
    // only (no link on the higher levels).
    static TrafficPoint pointAt(const WrittenLevel& level, std::uint32_t crossing, std::uint32_t segment)
    {
        TrafficPoint p;
        p.segmentId = segment;
        p.crossingKeys
            = { keyOf(level, crossing), std::uint32_t(kNoLinkOnLevel), std::uint32_t(kNoLinkOnLevel) };
        return p;
    }

    testsupport::SfsTestMount m_mounts;
    testsupport::TempDeviceRoot m_root;
};

TEST_F(TrafficTest, DirectionsSpeedsAndUnknownItems)
{
    const WrittenLevel level = line().write();
    const RoadNetworkPtr network = open(level);
    ASSERT_TRUE(network);
    CrossingHandlePtr a = network->crossingAt(refOf(level, 0));
    CrossingHandlePtr b = network->crossingAt(refOf(level, 1));
    LinkIteratorPtr ab = linkWith(*network, *a, 1);
    LinkIteratorPtr ba = linkWith(*network, *b, 1);
    ASSERT_TRUE(ab->isValid() && ba->isValid());
    EXPECT_EQ(network->trafficItem(*ab, 0), nullptr);

    // One way, from A to B.
    TrafficLocation oneWay;
    oneWay.points = { pointAt(level, 0, 1) };
    oneWay.item = makeItem(20);
    oneWay.direction = 1;
    ASSERT_TRUE(network->attachTraffic(oneWay));
    EXPECT_EQ(network->trafficTable().count(0), 2U);
    EXPECT_EQ(network->trafficItem(*ab, 1), oneWay.item.get());
    EXPECT_EQ(network->trafficItem(*ab, 0), oneWay.item.get());
    EXPECT_EQ(network->trafficItem(*ab, 2), nullptr);
    EXPECT_EQ(network->trafficItem(*ba, 2), oneWay.item.get());
    EXPECT_EQ(network->trafficItem(*ba, 1), nullptr);
    EXPECT_EQ(network->trafficItem(*ba, 0), oneWay.item.get());
    // The item is placed from B's side too.
    TrafficLocation fromB = oneWay;
    fromB.points = { pointAt(level, 1, 1) };
    fromB.item = makeItem(30);
    fromB.direction = 2;
    ASSERT_TRUE(network->attachTraffic(fromB));
    EXPECT_EQ(network->trafficItem(*ab, 2), nullptr);
    EXPECT_EQ(network->trafficItem(*ab, 1), oneWay.item.get()); // 40 before 60

    // Both ways: speed values 40 and 10; the slower one answers, the first
    // of equal ones.
    TrafficLocation slow;
    slow.points = { pointAt(level, 0, 2) };
    slow.item = makeItem(20);
    TrafficLocation slower = slow;
    slower.item = makeItem(5);
    TrafficLocation tie = slow;
    tie.item = makeItem(0x80 | 5);
    ASSERT_TRUE(network->attachTraffic(slow));
    ASSERT_TRUE(network->attachTraffic(slower));
    ASSERT_TRUE(network->attachTraffic(tie));
    LinkIteratorPtr ac = linkWith(*network, *a, 2);
    EXPECT_EQ(network->trafficItem(*ac, 0), slower.item.get());
    EXPECT_EQ(network->trafficItem(*ac, 1), slower.item.get());

    // 0x80 is the speed value 0: it blocks, and is the slowest.
    TrafficLocation closed = slow;
    closed.item = makeItem(0x80);
    ASSERT_TRUE(network->attachTraffic(closed));
    TrafficItem* found = network->trafficItem(*ac, 0);
    ASSERT_EQ(found, closed.item.get());
    EXPECT_EQ(found->speedValue(), 0U);
    EXPECT_TRUE(found->blocks());

    // Detaching an item that was never attached changes nothing.
    const std::uint32_t before = network->trafficTable().count(0);
    TrafficLocation unknown = slow;
    unknown.item = makeItem(1);
    EXPECT_TRUE(network->detachTraffic(unknown));
    EXPECT_EQ(network->trafficTable().count(0), before);
    EXPECT_EQ(network->trafficItem(*ac, 0), closed.item.get());

    // Detaching takes the item off both ends.
    EXPECT_TRUE(network->detachTraffic(closed));
    EXPECT_EQ(network->trafficTable().count(0), before - 2);
    EXPECT_EQ(network->trafficItem(*ac, 0), slower.item.get());
    EXPECT_EQ(network->trafficTable().entriesOf(closed.item.get()), 0U);

    // A location without points places nothing.
    TrafficLocation empty;
    empty.item = makeItem(2);
    EXPECT_FALSE(network->attachTraffic(empty));
}

// The same level as three levels: a point whose key is -2 on a level is
// skipped there; a key on a level whose segment has no link fails.
TEST_F(TrafficTest, KeyMinusTwoIsSkipped)
{
    const WrittenLevel level = line().write();
    const RoadNetworkPtr network = open(level, 3);
    ASSERT_TRUE(network);
    ASSERT_EQ(network->levelCount(), 3);
    TrafficLocation location;
    location.points = { pointAt(level, 0, 1) };
    location.item = makeItem(10);
    EXPECT_TRUE(network->attachTraffic(location));
    EXPECT_EQ(network->trafficTable().count(0), 2U);
    EXPECT_EQ(network->trafficTable().count(1), 0U);
    EXPECT_EQ(network->trafficTable().count(2), 0U);

    location.points[0].crossingKeys[2] = keyOf(level, 0);
    EXPECT_FALSE(network->attachTraffic(location));
    EXPECT_EQ(network->trafficTable().count(2), 0U);
}

// The table holds its own reference to each item: an attach that fails
// half-way leaves its first entries, and they stay readable after the
// caller has let go of the item.
TEST_F(TrafficTest, EntriesKeepTheirItemsAlive)
{
    const WrittenLevel level = line().write();
    const RoadNetworkPtr network = open(level);
    ASSERT_TRUE(network);
    TrafficLocation location;
    location.points = { pointAt(level, 0, 1), pointAt(level, 0, 99) };
    location.points[1].x = 9.0F; // placed after the first point
    location.points[1].y = 50.0F;
    location.item = makeItem(0x80 | 7);
    EXPECT_FALSE(network->attachTraffic(location));
    location = {};

    CrossingHandlePtr a = network->crossingAt(refOf(level, 0));
    LinkIteratorPtr ab = linkWith(*network, *a, 1);
    const TrafficItem* item = network->trafficItem(*ab, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->speedValue(), 14U);
}

// A link whose far crossing lies on a page past the level's last one: the
// level is damaged and the network is refused, so no traffic entry can go
// there.
TEST_F(TrafficTest, TargetsOutsideTheTableAreRefused)
{
    RoadLevelWriter w = line();
    w.keepLinkOrder = true;
    WrittenLevel level = w.write();
    // A's link 0 (to B) points at page 0x0700.
    const std::uint64_t at = std::uint64_t(level.where[0].page) * 1024 + level.where[0].offset + 4;
    level.level[at] = 0x00;
    level.level[at + 1] = 0x07;
    clearDamagedFile();
    EXPECT_FALSE(open(level));
    EXPECT_EQ(lastDamagedFile(), u"\\t.net");
}

class GridTrafficTest : public TrafficTest {
protected:
    // A 5 × 5 grid with level 1 over rows and columns 0, 2 and 4, and an
    // engine that knows every level-0 segment's shape (west to east, south
    // to north).
    RoadNetworkPtr openGrid()
    {
        m_grid.rows = 5;
        m_grid.columns = 5;
        m_grid.upperStep = 2;
        m_grid.optimizationStart = 1000;
        auto* engine = new testsupport::FakeEngineLink;
        const EngineLinkPtr link = zeb::adopt<EngineLinkPtr>(engine);
        for (std::uint32_t r = 0; r < 5; ++r)
            for (std::uint32_t c = 0; c < 5; ++c) {
                if (c + 1 < 5)
                    engine->m_shapes[m_grid.horizontalSegment(r, c)]
                        = { m_grid.point(r, c), m_grid.point(r, c + 1) };
                if (r + 1 < 5)
                    engine->m_shapes[m_grid.verticalSegment(r, c)]
                        = { m_grid.point(r, c), m_grid.point(r + 1, c) };
            }
        if (!m_grid.write(m_root.path(), m_written))
            return {};
        return RoadNetwork::createWithLink(u"\\grid.rd", link);
    }

    // Points on the segments east from (0, 0) to (0, 2), without keys.
    TrafficLocation rowZero(const TrafficItemPtr& item) const
    {
        TrafficLocation location;
        for (std::uint32_t c = 0; c < 2; ++c) {
            TrafficPoint p;
            p.segmentId = m_grid.horizontalSegment(0, c);
            const FloatPoint at = m_grid.point(0, c);
            p.x = at.x;
            p.y = at.y;
            location.points.push_back(p);
        }
        location.item = item;
        return location;
    }

    CrossingHandlePtr crossing(RoadNetwork& network, std::uint16_t level, std::uint32_t index) const
    {
        return network.crossingAt(refOf(m_written.levels[level], index, level));
    }

    GridNetwork m_grid;
    GridNetwork::Written m_written;
};

TEST_F(GridTrafficTest, PointsWithoutKeysArePlacedOnBothLevels)
{
    const RoadNetworkPtr network = openGrid();
    ASSERT_TRUE(network);
    const TrafficItemPtr item = makeItem(0x80 | 10);
    const TrafficLocation location = rowZero(item);
    ASSERT_TRUE(network->attachTraffic(location));
    // Two segments on level 0, the link and its reverse on level 1, each at
    // both ends.
    EXPECT_EQ(network->trafficTable().count(0), 4U);
    EXPECT_EQ(network->trafficTable().count(1), 4U);
    for (std::uint32_t c = 0; c < 2; ++c) {
        CrossingHandlePtr h = crossing(*network, 0, m_grid.crossing(0, c));
        LinkIteratorPtr link = linkWith(*network, *h, m_grid.horizontalSegment(0, c));
        EXPECT_EQ(network->trafficItem(*link, 0), item.get()) << c;
    }
    CrossingHandlePtr other = crossing(*network, 0, m_grid.crossing(0, 2));
    EXPECT_EQ(network->trafficItem(*linkWith(*network, *other, m_grid.horizontalSegment(0, 2)), 0), nullptr);
    // Level 1: crossing 0 is (0, 0); its link east is 1000.
    CrossingHandlePtr upper = crossing(*network, 1, 0);
    EXPECT_EQ(network->trafficItem(*linkWith(*network, *upper, 1000), 0), item.get());

    ASSERT_TRUE(network->detachTraffic(location));
    EXPECT_EQ(network->trafficTable().count(0), 0U);
    EXPECT_EQ(network->trafficTable().count(1), 0U);
}

// A detach whose placement differs from the attach (here: a point that now
// names a crossing without its link on level 1) still takes every entry of
// the item away.
TEST_F(GridTrafficTest, FailedDetachLeavesNoEntryOfTheItem)
{
    const RoadNetworkPtr network = openGrid();
    ASSERT_TRUE(network);
    const TrafficItemPtr item = makeItem(0x80);
    const TrafficItemPtr other = makeItem(0x80 | 20);
    TrafficLocation location = rowZero(item);
    ASSERT_TRUE(network->attachTraffic(location));
    ASSERT_TRUE(network->attachTraffic(rowZero(other)));
    ASSERT_EQ(network->trafficTable().entriesOf(item.get()), 8U);

    // The level-1 crossing at (4, 4) has no link of row 0.
    location.points[0].crossingKeys[1] = keyOf(m_written.levels[1], 8);
    EXPECT_FALSE(network->detachTraffic(location));
    EXPECT_EQ(network->trafficTable().entriesOf(item.get()), 0U);
    EXPECT_EQ(network->trafficTable().entriesOf(other.get()), 8U);
    EXPECT_EQ(network->trafficTable().count(0) + network->trafficTable().count(1), 8U);
}

TEST_F(GridTrafficTest, UnblockedCrossing)
{
    const RoadNetworkPtr network = openGrid();
    ASSERT_TRUE(network);
    const FloatPoint corner = m_grid.point(0, 0);

    UnblockedCrossingRequest open;
    open.point = corner;
    open.near = corner;
    open.segmentId = m_grid.horizontalSegment(0, 0);
    EXPECT_TRUE(network->unblockedCrossing(open));

    // Close both roads at the corner.
    for (std::uint32_t segment : { m_grid.horizontalSegment(0, 0), m_grid.verticalSegment(0, 0) }) {
        TrafficLocation closed;
        TrafficPoint p;
        p.segmentId = segment;
        p.x = corner.x;
        p.y = corner.y;
        closed.points = { p };
        closed.item = makeItem(0x80);
        ASSERT_TRUE(network->attachTraffic(closed));
    }
    UnblockedCrossingRequest blocked = open;
    EXPECT_FALSE(network->unblockedCrossing(blocked));
    UnblockedCrossingRequest elsewhere = open;
    elsewhere.segmentId = m_grid.horizontalSegment(0, 1);
    elsewhere.near = m_grid.point(0, 2);
    EXPECT_TRUE(network->unblockedCrossing(elsewhere));
    UnblockedCrossingRequest nowhere = open;
    nowhere.segmentId = 424242;
    EXPECT_FALSE(network->unblockedCrossing(nowhere));

    // Without a segment: the nearest crossing with an open link, which is no
    // longer the corner but one of its neighbours 100 m away.
    UnblockedCrossingRequest any;
    any.point = corner;
    any.near = corner;
    any.word = 7;
    ASSERT_TRUE(network->unblockedCrossing(any));
    EXPECT_TRUE(pointsEqual(any.point, m_grid.point(0, 1)) || pointsEqual(any.point, m_grid.point(1, 0)));
    EXPECT_TRUE(pointsEqual(any.near, any.point));
    EXPECT_EQ(any.word, 0U);
    // Far from every crossing: nothing.
    UnblockedCrossingRequest far;
    far.point = { 20.0F, 20.0F };
    EXPECT_FALSE(network->unblockedCrossing(far));
}

// A crossing of four streets: north (segment 1), east (2), south (3) and
// west (4, one way towards the crossing), with flags on east and west.
TEST_F(TrafficTest, SideStreetsAndStreetInfo)
{
    RoadLevelWriter w;
    w.pageSize = 1024;
    w.keepLinkOrder = true;
    const std::uint32_t centre = w.addCrossing(8.0F, 49.0F);
    const FloatPoint ends[4] = { { 8.0F, 49.001F }, { 8.001F, 49.0F }, { 8.0F, 48.999F }, { 7.999F, 49.0F } };
    for (const FloatPoint& end : ends)
        w.addCrossing(end.x, end.y);
    for (std::uint32_t i = 0; i < 4; ++i) {
        testsupport::LevelLink l;
        l.from = centre;
        l.to = i + 1;
        l.lengthMetres = 100;
        l.segmentId = i + 1;
        l.directionCode = i == 3 ? 3 : 2;
        l.roadType = 3;
        if (i == 1) {
            l.roadType = 11; // flag bits 3, 1 and 0
            l.extraFlag = true; // bit 5
            l.extraCode = 2; // bit 7
        }
        if (i == 3) {
            l.roadType = 16; // bit 4
            l.extraCode = 6; // bit 11
        }
        w.addLink(l);
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        testsupport::LevelLink back;
        back.from = i + 1;
        back.to = centre;
        back.lengthMetres = 100;
        back.segmentId = i + 1;
        back.directionCode = i == 3 ? 1 : 2;
        back.roadType = 3;
        w.addLink(back);
    }
    // Mode 2 (class 2) may drive east only away from the crossing.
    w.crossings[centre].attributeD = { 1U | 1U << 4 | 2U << 6 | 0x4000U };
    const WrittenLevel level = w.write();
    const RoadNetworkPtr network = open(level, 1, 1);
    ASSERT_TRUE(network);

    // From the south to the north: east may be taken, west is one way.
    JunctionInfo request;
    request.x = 8.0F;
    request.y = 49.00002F;
    request.previousLink = 3;
    request.link = 1;
    ASSERT_TRUE(network->sideStreets(request, 1));
    EXPECT_EQ(request.crossing, refOf(level, centre));
    EXPECT_EQ(request.outCrossing, refOf(level, 1));
    ASSERT_EQ(request.armsA.size(), 1U);
    EXPECT_EQ(request.armsA[0].link, 2);
    EXPECT_EQ(request.armsA[0].x, 8.0F);
    EXPECT_EQ(request.armsA[0].y, 49.0F);
    EXPECT_EQ(request.armsA[0].attributes, 1U | 16U);
    ASSERT_EQ(request.armsB.size(), 1U);
    EXPECT_EQ(request.armsB[0].link, 4);
    EXPECT_EQ(request.armsB[0].attributes, 2U);

    // Known crossing, from the west: under mode 9 every other street may be
    // taken.
    JunctionInfo known;
    known.crossing = refOf(level, centre);
    known.previousLink = 4;
    known.link = 3;
    ASSERT_TRUE(network->sideStreets(known, 9));
    EXPECT_EQ(known.outCrossing, refOf(level, 3));
    EXPECT_EQ(known.armsA.size(), 2U);
    EXPECT_TRUE(known.armsB.empty());

    // The entry street must be a link of the crossing; far away there is none.
    JunctionInfo wrong = known;
    wrong.previousLink = 9;
    EXPECT_FALSE(network->sideStreets(wrong, 1));
    JunctionInfo far;
    far.x = 30.0F;
    far.y = 30.0F;
    far.previousLink = 3;
    EXPECT_FALSE(network->sideStreets(far, 1));

    JunctionArm arm;
    ASSERT_TRUE(network->streetInfo({ 8.0F, 49.0F }, 2, arm));
    EXPECT_EQ(arm.link, 2);
    EXPECT_EQ(arm.x, 8.0F);
    EXPECT_EQ(arm.attributes, 1U | 4U | 16U | 1U << 30);
    ASSERT_TRUE(network->streetInfo({ 8.0F, 49.0F }, 4, arm));
    EXPECT_EQ(arm.attributes, 2U | 1U << 29);
    ASSERT_TRUE(network->streetInfo({ 8.0F, 49.0F }, 1, arm));
    EXPECT_EQ(arm.attributes, 0U);
    EXPECT_FALSE(network->streetInfo({ 8.0F, 49.0F }, 77, arm));
}

} // namespace
