/*
 * Checks map matching at three levels: reading settings and history files, the geometry helpers,
 * and whole matching cycles through MapMatcher and GpsMatcherHost. Most matching tests lay out
 * streets in metres round one origin in a FakeRoadArea, pass fixes to match and read the ranked
 * candidates, best first, where link -1 is the raw position. The matcher remembers earlier fixes,
 * so the order, times and speeds of the calls are part of each case. Tests that need a clean start
 * call reset or build a matcher of their own.
 */
#include "positioning/gpsmatcherhost.h"
#include "positioning/mapmatcher.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using testsupport::FakeRoad;
using testsupport::FakeRoadArea;

constexpr float kLon = 10.0F;
constexpr float kLat = 50.0F;

// A point `east` and `north` metres from the fixture's origin.
FloatPoint at(std::int32_t east, std::int32_t north) { return metresToDegrees(kLon, kLat, east, north); }

// HDOP 1 and six satellites make the fix usable; tests that need an unusable one spoil a single
// field afterwards. Tests about elapsed time pass their own seconds, the others share 1000.
GpsFix fixAt(
    std::int32_t east, std::int32_t north, std::int16_t course, std::int16_t speed, std::int32_t time = 1000)
{
    GpsFix fix;
    const FloatPoint p = at(east, north);
    fix.Longitude = p.x;
    fix.Latitude = p.y;
    fix.Course = course;
    fix.Speed = speed;
    fix.HDOP = 1.0F;
    fix.Satellites = 6;
    fix.TimeUTC = time;
    return fix;
}

// The direction code sits from bit 9 upwards in the road's attribute word, so a code of 3 would be
// stored as 3 * 512 = 1536. The default type 1001 is one the matcher loads.
FakeRoad road(
    std::uint32_t id, std::vector<FloatPoint> points, std::uint32_t direction = 0, std::uint32_t type = 1001)
{
    return { id, type, direction << 9, std::move(points) };
}

// A route over the given links and shapes, without direction codes.
RouteCursorPtr routeOf(const std::vector<std::pair<std::int32_t, std::vector<FloatPoint>>>& links)
{
    RouteElementVector elements;
    for (const auto& [link, shape] : links) {
        // Needs at least one point per link, as front() on an empty shape is undefined. The length
        // is a flat 100 m whatever the shape measures, so nothing tested with this route may
        // depend on it.
        RouteElement e(link, 100.0, 0, shape.front(), 50.0);
        e.shape = shape;
        elements.push_back(e);
    }
    return testsupport::RouteFixture::fromElements(elements);
}

// The area is declared before the matcher that points to it: members are destroyed in reverse
// order, so the area outlives the matcher. Tests fill m_roads after construction, which works
// because streets are loaded only when a fix is matched.
struct MatcherFixture : ::testing::Test {
    FakeRoadArea area;
    MapMatcher matcher { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(
        static_cast<RetrievalEngine::IAreaQuery*>(&area)) };

    // Runs one cycle with one fix and returns a copy of its entry, so a test can compare it with
    // later ones. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a failure the caller gets an entry that may have no candidates.
    MatchEntry matchOne(const GpsFix& fix)
    {
        EXPECT_TRUE(matcher.match({ fix }));
        MatchEntry entry;
        EXPECT_TRUE(matcher.lastEntry(entry));
        return entry;
    }
};

// An east-west street `north` metres from the origin, 400 m long.
FakeRoad eastWest(std::uint32_t id, std::int32_t north, std::uint32_t direction = 0)
{
    return road(id, { at(-200, north), at(200, north) }, direction);
}

// Shows where each limit lies. An area size of 5 is replaced by 400 while 10 stays, a course
// difference of 0 is valid while -1 becomes 45, and a flag of 2 counts as off. Missing keys end at
// the same fallbacks.
TEST(SnapingParameters, readCorrectsValuesBelowTheirLimitsAndSetsFlagsOnlyByOne)
{
    testsupport::TempDeviceRoot root;
    struct Case {
        const char* text;
        std::int32_t areaSize;
        std::int32_t maxCourseDiff;
        std::uint8_t recalc;
    } cases[] = {
        { "[Snaping]\nAreaSize=5\nMaxCourseDiff=0\nReCalcSpeed=2\n", 400, 0, 0 },
        { "[Snaping]\nAreaSize=10\nMaxCourseDiff=-1\nReCalcSpeed=1\n", 10, 45, 1 },
        { "", 400, 45, 0 },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(root.writeFile(u"/snap.ini", c.text));
        const std::u16string file = u"\\snap.ini";
        SnapingParameters p;
        // Starts from a value that is neither in the files nor the fallback, so the 400 for the
        // empty file must come from the read itself.
        p.AreaSize = 1;
        readSnapingParameters(p, file.c_str());
        EXPECT_EQ(p.AreaSize, c.areaSize) << c.text;
        EXPECT_EQ(p.MaxCourseDiff, c.maxCourseDiff) << c.text;
        EXPECT_EQ(p.ReCalcSpeed, c.recalc) << c.text;
        // No case names this key, so its fallback has to appear every time.
        EXPECT_EQ(p.TolDistQuality, 15);
    }
}

// Writes a position and reads it back, then checks the two cases in which nothing may be written:
// a fix without a real position and a matcher that has matched nothing.
TEST(SnapingParameters, historyRoundTripsAndSkipsAnEmptyPosition)
{
    testsupport::TempDeviceRoot root;
    const std::u16string file = u"\\hist.ini";
    GpsFix empty;
    // Half a degree from 0/0 still counts as empty, so the test for emptiness is not an exact
    // comparison with zero.
    empty.Longitude = 0.5F;
    empty.Latitude = 0.3F;
    writeGpsHistory(empty, file.c_str());
    EXPECT_FALSE(root.readFile(u"/hist.ini").has_value());

    GpsFix fix = fixAt(0, 0, 123, 45);
    // A negative value shows that the sign survives the way through the text file.
    fix.CourseTolerance = -1;
    writeGpsHistory(fix, file.c_str());
    const GpsFix back = readGpsHistory(file.c_str());
    EXPECT_NEAR(back.Longitude, fix.Longitude, 1e-5);
    EXPECT_EQ(back.Course, 123);
    EXPECT_EQ(back.CourseTolerance, -1);
    EXPECT_EQ(back.Speed, 45);
    EXPECT_EQ(back.TimeUTC, 1000);
    // Values are cut to 16 bits: 65537 is 65536 + 1, so 1 is left.
    ASSERT_TRUE(root.writeFile(u"/hist.ini", "[GPS_HISTORY]\nCourse=65537\n"));
    EXPECT_EQ(readGpsHistory(file.c_str()).Course, 1);

    // With nothing matched the matcher's position is empty: nothing written, true.
    FakeRoadArea area;
    MapMatcher matcher { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(
        static_cast<RetrievalEngine::IAreaQuery*>(&area)) };
    // The file is emptied first, so any text found afterwards was written by writeHistory. The
    // fallback "x" makes a deleted file fail too.
    ASSERT_TRUE(root.writeFile(u"/hist.ini", ""));
    EXPECT_TRUE(matcher.writeHistory(file.c_str()));
    EXPECT_EQ(root.readFile(u"/hist.ini").value_or("x"), "");
}

TEST(MapMatcherGeometry, bearingsAndCourseDifference)
{
    FakeRoadArea area;
    MapMatcher m { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(
        static_cast<RetrievalEngine::IAreaQuery*>(&area)) };
    // The difference goes the short way round the circle: 350 and 10 are 340 apart one way and 360
    // - 340 = 20 the other. It can therefore not exceed 180.
    EXPECT_EQ(MapMatcher::courseDifference(350, 10), 20);
    EXPECT_EQ(MapMatcher::courseDifference(10, 190), 180);
    // The raw bearing comes from the segment's ends alone. The corrected one replaces the vertical
    // results 0 and 179 by 360 and 180, and in mode 0 turns a segment with direction 3 round: 90
    // becomes 270, and 270 + 180 - 360 gives 90. Mode 1 leaves the same segment as drawn.
    struct Case {
        RoadSegment s;
        std::uint8_t mode;
        std::int32_t raw;
        std::int32_t corrected;
    } cases[] = {
        { { 1, at(0, 0), at(0, 100), 0 }, 1, 0, 360 }, // vertical, north
        { { 1, at(0, 100), at(0, 0), 0 }, 1, 179, 180 }, // vertical, south
        { { 1, at(0, 0), at(100, 0), 0 }, 1, 90, 90 },
        { { 1, at(100, 0), at(0, 0), 0 }, 1, 270, 270 },
        { { 1, at(0, 0), at(100, 0), 3 }, 0, 90, 270 }, // against a one-way street
        { { 1, at(100, 0), at(0, 0), 3 }, 0, 270, 90 },
        { { 1, at(0, 0), at(100, 0), 3 }, 1, 90, 90 },
    };
    for (const Case& c : cases) {
        // The mode stays set in the matcher from one case to the next, so each case sets its own.
        // rawBearing is static and cannot depend on it.
        m.setDirectionMode(c.mode);
        EXPECT_EQ(MapMatcher::rawBearing(c.s), c.raw);
        EXPECT_EQ(m.correctedBearing(c.s), c.corrected);
    }
}

TEST_F(MatcherFixture, emptyListAndSeveralFixesInOneCycle)
{
    area.m_roads = { eastWest(1, 0) };
    // An empty list is refused and leaves no trace in the history, which the count of 3 further
    // down relies on.
    EXPECT_FALSE(matcher.match({}));
    EXPECT_EQ(matcher.history().count(), 0);
    GpsFix origin;
    // The empty fix stands in the middle to show that it is skipped without ending the list: four
    // fixes go in and three are recorded.
    EXPECT_TRUE(matcher.match({ fixAt(-20, 0, 90, 30), origin, fixAt(-10, 0, 90, 30), fixAt(0, 0, 90, 30) }));
    // The empty position 0/0 is left out; only the last fix is matched.
    EXPECT_EQ(matcher.history().count(), 3);
    const PositionRecord p = matcher.position();
    EXPECT_EQ(p.linkId, 1);
    EXPECT_EQ(p.onStreet, 1);
}

// The farther street is loaded first, so the ranking cannot come from load order. Weight falls
// with distance: 102 at 10 m and 88 at 40 m here, 105 at 5 m in other tests.
TEST_F(MatcherFixture, nearerStreetWinsWithTheWeightsOfItsDistance)
{
    area.m_roads = { eastWest(2, 40), eastWest(1, -10) };
    const MatchEntry e = matchOne(fixAt(0, 0, 90, 30));
    ASSERT_EQ(e.candidates().size(), 2u);
    EXPECT_EQ(e.candidates()[0].linkId, 1);
    EXPECT_EQ(e.candidates()[0].weight, 102);
    EXPECT_EQ(e.candidates()[0].course, 90);
    EXPECT_EQ(e.candidates()[1].linkId, 2);
    EXPECT_EQ(e.candidates()[1].weight, 88);
}

// The fix heads 30 degrees and the street 90, so the course does not fit. At 80 m the street still
// leads with a low weight of 43; at 120 m it is dropped and the raw position takes its place, with
// link -1, weight 0 and percent 100.
TEST_F(MatcherFixture, offMapStreetIsRetainedOnlyWhileNearEnough)
{
    struct Case {
        std::int32_t north;
        std::int32_t link;
        std::int32_t weight;
        std::int32_t percent;
    } cases[] = { { 80, 1, 43, 0 }, { 120, -1, 0, 100 } };
    for (const Case& c : cases) {
        // Each case has its own area and matcher, so the first street cannot reach the second case
        // through the history.
        FakeRoadArea a;
        a.m_roads = { eastWest(1, c.north) };
        MapMatcher m { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(
            static_cast<RetrievalEngine::IAreaQuery*>(&a)) };
        ASSERT_TRUE(m.match({ fixAt(0, 0, 30, 30) }));
        MatchEntry e;
        ASSERT_TRUE(m.lastEntry(e));
        ASSERT_FALSE(e.candidates().empty());
        EXPECT_EQ(e.candidates()[0].linkId, c.link) << c.north;
        EXPECT_EQ(e.candidates()[0].weight, c.weight) << c.north;
        EXPECT_EQ(e.candidates()[0].percent, c.percent) << c.north;
    }
}

TEST_F(MatcherFixture, streetAgainstTheCourseIsReversed)
{
    area.m_roads = { eastWest(1, 5) };
    // As drawn the street runs at 90, which is 150 degrees from the course of 240; turned round it
    // runs at 270, only 30 off. The candidate then has its segment ends swapped as well, and loses
    // no weight against a street driven the way it is drawn.
    const MatchEntry e = matchOne(fixAt(0, 0, 240, 30));
    ASSERT_EQ(e.candidates()[0].linkId, 1);
    EXPECT_EQ(e.candidates()[0].course, 270);
    EXPECT_EQ(e.candidates()[0].weight, 105);
    EXPECT_GT(e.candidates()[0].segmentStart.x, e.candidates()[0].segmentEnd.x);
}

TEST_F(MatcherFixture, loadsStreetTypesUpTo1100AndSkipsRepeatedAndSinglePoints)
{
    // Of the three roads only one segment may remain. Road 1 has three points, but its first pair
    // has no length; road 2 is one type above the limit; road 3 has a single point and so no
    // segment.
    area.m_roads = { road(1, { at(-100, 0), at(-100, 0), at(100, 0) }, 0, 1100),
        road(2, { at(-100, 1), at(100, 1) }, 0, 1101), road(3, { at(0, 2) }) };
    matchOne(fixAt(0, 0, 90, 30));
    ASSERT_EQ(matcher.mapSegments().size(), 1u);
    EXPECT_EQ(matcher.mapSegments().segments()[0].linkId, 1);
}

TEST_F(MatcherFixture, atAJunctionTheStreetNearestTheCourseWinsATie)
{
    // Three streets from a junction at the origin, loaded in this order:
    // west, north and north-west. A fix on the junction is as near to each.
    area.m_roads = { road(1, { at(-300, 0), at(0, 0) }), road(2, { at(0, 0), at(0, 300) }),
        road(3, { at(-200, 200), at(0, 0) }) };
    const struct {
        std::int16_t course;
        std::int16_t speed;
        std::int32_t link;
        std::int16_t matchedCourse;
    } cases[] = {
        { 130, 30, 3, 135 }, // down the north-west street; east along street 1 is 40 degrees off
        { 100, 30, 1, 90 }, // nearer east than south-east
        { 130, 0, 1, 90 }, // standing: the course says nothing, the first loaded stays first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.course);
        // Without this the match of the previous case would be in the history and could hold its
        // street for this one.
        matcher.reset();
        const MatchEntry e = matchOne(fixAt(0, 0, c.course, c.speed));
        ASSERT_GE(e.candidates().size(), 2u);
        // Equal weights prove that distance did not decide, so the order below comes from the
        // course, or from load order when the car stands.
        EXPECT_EQ(e.candidates()[0].weight, e.candidates()[1].weight);
        EXPECT_EQ(e.candidates()[0].linkId, c.link);
        EXPECT_NEAR(e.candidates()[0].course, c.matchedCourse, 1);
    }
}

TEST_F(MatcherFixture, changeOfStreetWithoutRouteShowsOneFixLate)
{
    // Street 1 runs east, street 2 north from its end.
    area.m_roads = { road(1, { at(-300, 0), at(0, 0) }), road(2, { at(0, 0), at(0, 300) }) };
    EXPECT_EQ(matchOne(fixAt(-100, 0, 90, 100, 1)).candidates()[0].linkId, 1);
    EXPECT_EQ(matchOne(fixAt(-60, 0, 90, 100, 2)).candidates()[0].linkId, 1);
    // The fix is already 40 m up street 2 and heads north, yet street 1 is still shown. The second
    // fix in a row on the new street brings the change.
    EXPECT_EQ(matchOne(fixAt(0, 40, 0, 100, 3)).candidates()[0].linkId, 1); // held once
    EXPECT_EQ(matchOne(fixAt(0, 80, 0, 100, 4)).candidates()[0].linkId, 2);
    EXPECT_EQ(matcher.position().linkId, 2);
}

TEST_F(MatcherFixture, standingAndUnusableFixesHoldTheLastMatch)
{
    area.m_roads = { eastWest(1, 0), road(2, { at(150, -200), at(150, 200) }) };
    const MatchEntry moving = matchOne(fixAt(100, 0, 90, 30, 1));
    ASSERT_EQ(moving.candidates()[0].linkId, 1);
    // Stopped next to street 2: the last match is repeated with the new speed.
    const MatchEntry stopped = matchOne(fixAt(148, 3, 0, 0, 2));
    EXPECT_EQ(stopped.candidates()[0].linkId, 1);
    EXPECT_EQ(stopped.candidates()[0].speed, 0);
    // No fix (HDOP -1): the same.
    GpsFix noFix = fixAt(148, 3, 0, 20, 3);
    // The speed of 20 is above standing, so only the HDOP can make this fix unusable.
    noFix.HDOP = -1.0F;
    const MatchEntry lost = matchOne(noFix);
    EXPECT_EQ(lost.candidates()[0].linkId, 1);
    EXPECT_EQ(lost.candidates()[0].speed, 20);
    // The matched point is held too, not just the link. Street 1 runs east, so a point that
    // followed the fix would move in x, from 100 m to 148 m.
    EXPECT_FLOAT_EQ(lost.candidates()[0].matchedPoint.x, moving.candidates()[0].matchedPoint.x);

    // A car that never moved is matched even when slow, and the first fix
    // with satellites after none is usable whatever its speed.
    FakeRoadArea a;
    a.m_roads = { eastWest(1, 0) };
    MapMatcher fresh { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(
        static_cast<RetrievalEngine::IAreaQuery*>(&a)) };
    // Course 0 is 90 degrees off the street and the speed is 1, yet the street is matched: there
    // is no earlier match to hold.
    ASSERT_TRUE(fresh.match({ fixAt(0, 5, 0, 1, 1) }));
    EXPECT_EQ(fresh.position().linkId, 1);
}

TEST_F(MatcherFixture, jumpRepeatsThePreviousMatch)
{
    area.m_roads = { eastWest(1, 0), road(2, { at(500, -200), at(500, 200) }) };
    struct Case {
        std::int16_t speed;
    } cases[] = { { 30 }, { 0 } };
    for (const Case& c : cases) {
        // The second case starts again at time 10, after a fix at 11, so the old history has to go
        // first.
        matcher.reset();
        // Without satellites before, the next fix is usable at any speed.
        GpsFix first = fixAt(0, 0, 90, 30, 10);
        first.Satellites = 0;
        ASSERT_EQ(matchOne(first).candidates()[0].linkId, 1);
        // 500 m in one second.
        const MatchEntry e = matchOne(fixAt(500, 20, 90, c.speed, 11));
        EXPECT_EQ(e.candidates()[0].linkId, 1) << c.speed;
        // The whole earlier entry comes back, its fix and time included. A standing car differs:
        // there the link is held but the candidate takes the new speed.
        EXPECT_EQ(e.fix().TimeUTC, 10) << c.speed;
    }
}

TEST_F(MatcherFixture, farMatchesLetOnlyRawCandidatesInUntilSixAreNearAgain)
{
    area.m_roads = { eastWest(1, 73) };
    const MatchEntry far = matchOne(fixAt(0, 0, 90, 30, 1));
    ASSERT_EQ(far.candidates()[0].linkId, 1);
    // The rest of the test depends on this first match counting as far, so it is checked before
    // going on.
    ASSERT_GT(far.candidates()[0].distance, 70);
    // Even right beside the street the next six fixes stay raw.
    for (std::int32_t k = 0; k < 6; ++k) {
        // The street lies at 73 m and the fix at 68 m, so it is only 5 m away and would win on
        // distance alone.
        const MatchEntry e = matchOne(fixAt(10 * k, 68, 90, 30, 2 + k));
        EXPECT_EQ(e.candidates()[0].linkId, -1) << k;
        EXPECT_LE(e.candidates()[0].distance, 10) << k;
    }
    // Then the street wins again, shown one fix late as any change of street.
    EXPECT_EQ(matchOne(fixAt(60, 68, 90, 30, 8)).candidates()[0].linkId, -1);
    EXPECT_EQ(matchOne(fixAt(70, 68, 90, 30, 9)).candidates()[0].linkId, 1);
}

TEST_F(MatcherFixture, routeScoresAndTheTurnRule)
{
    // Street 1 carries the route; street 2 runs beside it, street 3 farther off.
    area.m_roads = { eastWest(1, -5), eastWest(12, 5), eastWest(13, 40) };
    matcher.setRoute(routeOf({ { 1, { at(-200, -5), at(200, -5) } }, { 2, { at(200, -5), at(200, 300) } } }));
    const MatchEntry e = matchOne(fixAt(0, 0, 90, 30));
    ASSERT_EQ(e.candidates().size(), 3u);
    EXPECT_EQ(e.candidates()[0].linkId, 1);
    EXPECT_EQ(e.candidates()[0].weight, 105 + 25);
    EXPECT_EQ(e.candidates()[0].onRoute, 1);
    EXPECT_EQ(e.candidates()[1].weight, 105 + 15);
    EXPECT_EQ(e.candidates()[2].weight, 88 + 5);

    // The route runs against the street's direction of travel: off route.
    FakeRoadArea a;
    a.m_roads = { eastWest(1, -5) };
    MapMatcher m { zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(&a)) };
    // The first leg lies exactly on the street but runs west, at 270 against the fix's course of
    // 90. Lying on the route's line is thus not enough to count as on route.
    m.setRoute(testsupport::RouteFixture::fromPolylines(
        { { at(200, -5), at(-200, -5) }, { at(-200, -5), at(-200, 300) } }, 50));
    m.setDirectionMode(0);
    ASSERT_TRUE(m.match({ fixAt(0, 0, 90, 30) }));
    MatchEntry back;
    ASSERT_TRUE(m.lastEntry(back));
    EXPECT_EQ(back.candidates()[0].onRoute, 0);
}

TEST_F(MatcherFixture, routeWindowFollowsTheCurrentLink)
{
    std::vector<std::vector<FloatPoint>> lines;
    for (std::int32_t k = 0; k < 40; ++k)
        lines.push_back({ at(10 * k, 0), at(10 * k + 10, 0) });
    matcher.setRoute(testsupport::RouteFixture::fromPolylines(lines, 50));
    ASSERT_EQ(matcher.routeSegments().size(), 40u);
    // The end is one past the last segment. A known link gives a window of 16 segments, cut off at
    // the route's start for link 3; link 99 is not on the route, so all 40 segments are searched.
    struct Case {
        std::int32_t link;
        std::size_t first;
        std::size_t end;
    } cases[] = { { 21, 16, 32 }, { 3, 0, 16 }, { 99, 0, 40 } };
    for (const Case& c : cases) {
        matcher.setCurrentRouteLinkId(c.link);
        SegmentDistance d;
        ASSERT_TRUE(matcher.nearestRoute(0, at(5, 5), d));
        EXPECT_EQ(matcher.routeWindowStart(), c.first) << c.link;
        EXPECT_EQ(matcher.routeWindowEnd(), c.end) << c.link;
    }
}

TEST(FixHistory, the385thPushOverwritesTheOldest)
{
    FixHistory h;
    // Times 0 to 384 go into 384 places. The last push wraps to index 0 and replaces time 0, so
    // time 1 is the oldest left.
    for (std::int32_t k = 0; k < 385; ++k) {
        HistoryEntry e;
        e.entry.fix().TimeUTC = k;
        h.push(e);
    }
    EXPECT_EQ(h.count(), 384);
    EXPECT_EQ(h.newest(), 0);
    std::int32_t visited = 0;
    std::int32_t oldest = -1;
    // The walk runs from newest to oldest, so the last time stored is the oldest. Returning true
    // keeps it going.
    h.walkBack([&](const HistoryEntry& e) {
        ++visited;
        oldest = e.entry.fix().TimeUTC;
        return true;
    });
    EXPECT_EQ(visited, 384);
    EXPECT_EQ(oldest, 1);
}

// The distance frame spans the metres of the area actually loaded.
TEST_F(MatcherFixture, streetFoundByTheSecondLoadIsMeasuredInTrueMetres)
{
    area.m_roads = { road(1, { at(250, -300), at(250, 300) }) };
    const MatchEntry e = matchOne(fixAt(0, 0, 0, 30));
    // The street is 250 m away and needs a second query. Even then it is too far to be a
    // candidate, so only the raw position is listed.
    EXPECT_EQ(area.m_queries, 2u);
    ASSERT_EQ(e.candidates().size(), 1u);
    EXPECT_EQ(e.candidates()[0].linkId, -1);
    EXPECT_EQ(e.candidates()[0].percent, 100);
    SegmentDistance d;
    // The street's own distance, as the pair measured it.
    matcher.setRoute(testsupport::RouteFixture::fromPolylines({ { at(250, -300), at(250, 300) } }, 50));
    // The route is laid along the same line as the street and set after the match, so its distance
    // is measured in the frame of the area loaded last.
    ASSERT_TRUE(matcher.nearestRoute(0, { e.fix().Longitude, e.fix().Latitude }, d));
    EXPECT_NEAR(d.distance, 250, 2);
}

// A standing car is matched against the route and the map of now, not those
// its sorted lists were built for.
TEST_F(MatcherFixture, standingCarSeesANewRouteAndAClosedMap)
{
    area.m_roads = { eastWest(1, -5), eastWest(12, 5) };
    matcher.setRoute(routeOf({ { 1, { at(-200, -5), at(200, -5) } } }));
    const GpsFix fix = fixAt(0, 0, 90, 30);
    EXPECT_EQ(matchOne(fix).candidates()[1].weight, 105 + 15); // street 2 beside the route
    matcher.setRoute(
        routeOf({ { 21, { at(-200, 300), at(200, 300) } }, { 22, { at(200, 300), at(200, 600) } } }));
    const MatchEntry moved = matchOne(fix);
    EXPECT_EQ(moved.candidates()[0].onRoute, 0);
    // The new route is 300 m north, so both streets drop to the smallest extra of 5. A kept list
    // would still show 25 and 15.
    EXPECT_EQ(moved.candidates()[0].weight, 105 + 5);

    // Closing the map resets the matcher when a host owns it; here the matcher is used alone, so
    // the test does it.
    matcher.reset();
    area.m_roads.clear();
    const MatchEntry closed = matchOne(fix);
    EXPECT_EQ(closed.candidates()[0].linkId, -1);
    EXPECT_FLOAT_EQ(matcher.position().matchedPoint.x, fix.Longitude);
}

// Creating a host without an engine still gives a usable object, whose calls report failure.
// writeHistory returns false here, whereas a matcher that has an engine but no match returns true.
TEST(GpsMatcherHost, withoutEngineMatchesNothing)
{
    GpsMatcherPtr host = GpsMatcherHost::create({});
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->match({ fixAt(0, 0, 0, 0) }));
    EXPECT_EQ(host->position().linkId, -1);
    EXPECT_FALSE(host->writeHistory(u"x.ini"));
}

TEST(GpsMatcherHost, closingTheMapResetsTheMatcher)
{
    FakeRoadArea area;
    area.m_roads = { eastWest(1, 0) };
    GpsMatcherPtr host = GpsMatcherHost::create(
        zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
    ASSERT_TRUE(host->match({ fixAt(0, 5, 90, 30) }));
    EXPECT_EQ(host->position().linkId, 1);
    MatchEntry stats;
    EXPECT_TRUE(host->statistics(stats));
    EXPECT_EQ(stats.candidates().size(), 1u);
    // The roads go before the close, so the match afterwards finds no street and must fall back to
    // the raw position.
    area.m_roads.clear();
    area.close();
    auto* h = static_cast<GpsMatcherHost*>(host.get());
    // Read straight after close, so the reset has to be done by the time close returns.
    EXPECT_EQ(h->matcher()->history().count(), 0);
    ASSERT_TRUE(host->match({ fixAt(0, 5, 90, 30) }));
    EXPECT_EQ(host->position().linkId, -1);
}

} // namespace
