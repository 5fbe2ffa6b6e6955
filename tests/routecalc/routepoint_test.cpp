// Route points on a small generated town far north, where a degree of
// longitude is short: snapping onto links, the nearest-link search in growing
// boxes, position records, streets with house numbers and element ids.
#include "routecalc/calc/routepoint.h"

#include "tests/routecalc/routemaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>

namespace {

using routetest::metres;

// Around 10.00: a street of three points drawn eastwards with house numbers,
// a living street off its east end and a two-point street drawn down to the
// right. Around 10.10: a road N 300 m north of (10.100, 60.000) and a road E
// 290 m east of it, which at this latitude lies outside the 0.005 degree box;
// a track far in the north-east widens the maps' box.
constexpr const char* kTown = R"(dataset "north"
country 17 "Deutschland"
state 9 "Bayern"
city "Nordhausen" box 9.99000 59.99000 10.13000 60.01000 postal "91001"
street "Ost" houses left odd 1-9 class residential : 10.00000 60.00000, 10.00200 60.00000, 10.00400 60.00000
street "Spielstraße" class living_street : 10.00400 60.00000, 10.00400 60.00200
street "Schräg" class residential : 10.01000 60.00200, 10.01200 60.00100
street "Nordweg" class residential : 10.10000 60.00270, 10.10100 60.00270
street "Ostweg" class residential : 10.10520 59.99900, 10.10520 60.00100
street "Feldweg" class track : 10.12000 60.00900, 10.12100 60.00950
)";

// SetUp runs before each test, so each one gets a freshly generated town. Streets are found by
// their two end points, and SetUp fails if one is missing, so the tests can use the ids without
// checking them.
class RoutePointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_maps.openDescription(m_root, kTown, "north")) << m_maps.error;
        m_ost = std::int32_t(m_maps.elementThrough({ 10.0F, 60.0F }, { 10.004F, 60.0F }));
        m_spiel = std::int32_t(m_maps.elementThrough({ 10.004F, 60.0F }, { 10.004F, 60.002F }));
        m_schraeg = std::int32_t(m_maps.elementThrough({ 10.01F, 60.002F }, { 10.012F, 60.001F }));
        m_north = std::int32_t(m_maps.elementThrough({ 10.1F, 60.0027F }, { 10.101F, 60.0027F }));
        m_east = std::int32_t(m_maps.elementThrough({ 10.1052F, 59.999F }, { 10.1052F, 60.001F }));
        for (const std::int32_t id : { m_ost, m_spiel, m_schraeg, m_north, m_east })
            ASSERT_NE(id, 0);
    }

public:
    // The ids have to be public because the case table forms pointers such as
    // &RoutePointTest::m_ost, which a derived test class may not do with a protected member. The
    // root is declared before the maps so that it is destroyed after them, when the engine has
    // closed its files.
    testsupport::TempDeviceRoot m_root;
    routetest::OpenMapSet m_maps;
    std::int32_t m_ost = 0, m_spiel = 0, m_schraeg = 0, m_north = 0, m_east = 0;
};

// Kind 1 is expected where the given link is used and kind 2 where the link has to be searched,
// even if the search finds nothing and the point stands alone with link -1.
TEST_F(RoutePointTest, CandidatesFromCoordinates)
{
    // Offsets of -1 are not checked; a link of 0 expects the point itself.
    struct Case {
        const char* what;
        FloatPoint point;
        std::int32_t RoutePointTest::*givenLink; // null: -1
        std::int32_t kind;
        std::int32_t RoutePointTest::*expectedLink; // null: -1
        FloatPoint expected;
        FloatPoint ref;
        // Metres along the link from its first drawn point. On the 0.004 degree long Ost, about
        // 222 m, a point one metre back from the east end has an offset of about 221.
        double offset;
    };
    // At 60 degrees north 0.001 degree is about 56 m of longitude but 111 m of latitude. In the
    // 0.05 degree case the point is 0.0052 degrees east of Ostweg, just too far for the 0.005
    // degree box. It projects onto the road at 60.000, which is 0.001 degree from the drawn start
    // at 59.999 and so gives 111.3.
    const Case cases[] = {
        { "projection inside a segment", { 10.001F, 60.0001F }, &RoutePointTest::m_ost, 1,
            &RoutePointTest::m_ost, { 10.001F, 60.0F }, { 10.0F, 60.0F }, 55.8 },
        { "beyond the first point: one metre along the first segment", { 9.999F, 60.0F },
            &RoutePointTest::m_ost, 1, &RoutePointTest::m_ost, { 10.0000179F, 60.0F }, { 10.0F, 60.0F },
            1.0 },
        { "beyond the last point: one metre back along the last segment", { 10.005F, 60.0F },
            &RoutePointTest::m_ost, 1, &RoutePointTest::m_ost, { 10.0039821F, 60.0F }, { 10.0F, 60.0F },
            221.3 },
        { "outside the maps' box", { 5.0F, 40.0F }, nullptr, 2, nullptr, { 5.0F, 40.0F }, { 5.0F, 40.0F },
            0.0 },
        { "a farther road inside the smallest box wins, one metre off its end", { 10.1F, 60.0F }, nullptr, 2,
            &RoutePointTest::m_north, { 10.1000179F, 60.0027F }, { 10.1F, 60.0027F }, 1.0 },
        { "a road only the 0.05 degree box holds", { 10.1104F, 60.0F }, nullptr, 2, &RoutePointTest::m_east,
            { 10.1052F, 60.0F }, { 10.1052F, 59.999F }, 111.3 },
        { "a living street", { 10.0041F, 60.001F }, nullptr, 2, &RoutePointTest::m_spiel,
            { 10.004F, 60.001F }, { 10.004F, 60.0F }, 111.3 },
        { "an unknown link searches the nearest", { 10.001F, 60.0001F }, nullptr, 2, &RoutePointTest::m_ost,
            { 10.001F, 60.0F }, { 10.0F, 60.0F }, 55.8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t given = c.givenLink ? this->*c.givenLink : -1;
        const std::int32_t link = c.expectedLink ? this->*c.expectedLink : -1;
        const RoutePointPtr point = createRoutePointFromCoordinates(c.point, given, m_maps.engine());
        ASSERT_TRUE(point);
        EXPECT_EQ(point->getKind(), c.kind);
        ASSERT_EQ(point->size(), 1U);
        const RoutePointCandidate& k = *point->begin();
        EXPECT_EQ(k.link, link);
        EXPECT_EQ(point->getLink(), link);
        // The snapped point is computed and gets a tolerance, whereas the reference is a shape
        // point, or the point itself where nothing is found, and has to match as a float.
        EXPECT_LT(metres({ k.x, k.y }, c.expected), 0.1);
        EXPECT_FLOAT_EQ(k.refX, c.ref.x);
        EXPECT_FLOAT_EQ(k.refY, c.ref.y);
        EXPECT_NEAR(k.offset, c.offset, 0.5);
    }
}

// On this street y falls while x grows, so a projection that took the smaller x and the smaller y
// as one end would land on the other diagonal. At 10.0112 the street runs through 60.0014, which
// puts the given point 0.0002 degrees north of it, about 22 m.
TEST_F(RoutePointTest, AStreetDrawnDownToTheRightIsSnappedOntoItsOwnLine)
{
    const std::vector<FloatPoint> shape = m_maps.shapeOf(std::uint32_t(m_schraeg));
    ASSERT_EQ(shape.size(), 2U);
    EXPECT_TRUE(pointsEqual(shape.front(), { 10.01F, 60.002F }));
    const RoutePointPtr point
        = createRoutePointFromCoordinates({ 10.0112F, 60.0016F }, m_schraeg, m_maps.engine());
    ASSERT_EQ(point->size(), 1U);
    const RoutePointCandidate& k = *point->begin();
    EXPECT_EQ(point->getKind(), 1);
    EXPECT_LT(distanceToPolyline({ k.x, k.y }, shape), 0.05);
    // More than a metre from both ends shows a true projection, not a point pushed in from an end.
    // With only two shape points the offset must equal the straight distance from the first.
    EXPECT_GT(metres({ k.x, k.y }, shape.front()), 1.0);
    EXPECT_GT(metres({ k.x, k.y }, shape.back()), 1.0);
    EXPECT_NEAR(k.offset, metres({ k.x, k.y }, shape.front()), 0.1);
}

// Calls snapToShape directly on hand-made shapes, so no map lookup is involved. Only the two ends
// of a shape are avoided; an inner shape point is a valid result.
TEST_F(RoutePointTest, SnapNeverEndsOnAnEndOfTheLink)
{
    // Three points 111 m apart, and a link whose one segment is 1.1 m long.
    const FloatPoint line[] = { { 10.0F, 60.0F }, { 10.002F, 60.0F }, { 10.004F, 60.0F } };
    const FloatPoint shortLine[] = { { 10.0F, 60.0F }, { 10.00002F, 60.0F } };
    const FloatPoint single[] = { { 10.0F, 60.0F } };
    struct Case {
        const char* what;
        std::span<const FloatPoint> shape;
        FloatPoint p;
        FloatPoint expected;
        double offset;
    };
    // One metre as degrees of longitude at this latitude: 0.002 degrees span about 111 m, so this
    // is about 0.000018.
    const double oneMetre = 0.002 / metres(line[0], line[1]);
    // The short segment needs its own rule: going one metre in on a length of 1.1 m would stop
    // about 0.1 m before the other end, so the middle is taken.
    const Case cases[] = {
        { "on the first crossing: one metre in", line, { 10.0F, 60.0F }, { float(10.0 + oneMetre), 60.0F },
            1.0 },
        { "on the last crossing: one metre back", line, { 10.004F, 60.0F },
            { float(10.004 - oneMetre), 60.0F }, metres(line[0], line[2]) - 1.0 },
        { "on the inner shape point: stays", line, { 10.002F, 60.0F }, { 10.002F, 60.0F },
            metres(line[0], line[1]) },
        { "between points: its projection", line, { 10.0005F, 60.0F }, { 10.0005F, 60.0F },
            metres(line[0], { 10.0005F, 60.0F }) },
        { "off the street, beside the crossing", line, { 10.0F, 60.0003F }, { float(10.0 + oneMetre), 60.0F },
            1.0 },
        { "on the end of a segment shorter than 2 m: its middle", shortLine, { 10.0F, 60.0F },
            { 10.00001F, 60.0F }, metres(shortLine[0], shortLine[1]) / 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoutePointCandidate k = RoutePoint::snapToShape(c.p, c.shape, 7);
        // Near 10 a float moves in steps of about 0.00000095 degrees, here some 5 cm, so the
        // tolerance is just under two steps.
        EXPECT_LT(metres({ k.x, k.y }, c.expected), 0.1);
        EXPECT_NEAR(k.offset, c.offset, 0.1);
        EXPECT_EQ(k.link, 7);
    }
    // A single point has no segment to project onto. The result is the given point, not the
    // shape's point, as both position and reference, with the link kept and an offset of 0.
    const RoutePointCandidate k = RoutePoint::snapToShape({ 10.5F, 60.5F }, single, 7);
    EXPECT_TRUE(sameCandidate(k, { 10.5F, 60.5F, 10.5F, 60.5F, 7, 0.0F }));
}

TEST_F(RoutePointTest, PositionRecords)
{
    // Without a fix: the matched point, the nearest link around it.
    PositionRecord noFix;
    noFix.matchedPoint = { 10.001F, 60.0001F };
    noFix.linkId = m_ost;
    RoutePointPtr point = createRoutePointFromPositionRecord(noFix, m_maps.engine());
    EXPECT_EQ(point->getKind(), 2);
    EXPECT_EQ(point->getLink(), m_ost);

    // Matched against the digitised direction: the reference is the far end.
    PositionRecord against;
    // The raw fix differs from the matched point on purpose, so the check below shows which of
    // them is used. The segment runs from 10.004 to 10.002, against the drawing, and the offset
    // counts from its start: 0.001 degree or 55.8 m, not the 167 m from the street's first point.
    against.Longitude = 10.0031F;
    against.Latitude = 60.0001F;
    against.matchedPoint = { 10.003F, 60.0F };
    against.segmentStart = { 10.004F, 60.0F };
    against.segmentEnd = { 10.002F, 60.0F };
    against.linkId = m_ost;
    point = createRoutePointFromPositionRecord(against, m_maps.engine());
    EXPECT_EQ(point->getKind(), 3);
    ASSERT_EQ(point->size(), 1U);
    RoutePointCandidate k = *point->begin();
    EXPECT_TRUE(pointsEqual({ k.x, k.y }, against.matchedPoint));
    EXPECT_TRUE(pointsEqual({ k.refX, k.refY }, { 10.004F, 60.0F }));
    EXPECT_NEAR(k.offset, 55.8, 0.5);

    // Along it: the near end, and the matched point even on a shape point.
    PositionRecord along = against;
    along.segmentStart = { 10.0F, 60.0F };
    along.segmentEnd = { 10.002F, 60.0F };
    along.matchedPoint = { 10.0F, 60.0F };
    point = createRoutePointFromPositionRecord(along, m_maps.engine());
    k = *point->begin();
    EXPECT_TRUE(sameCandidate(k, { 10.0F, 60.0F, 10.0F, 60.0F, m_ost, 0.0F }));
}

TEST_F(RoutePointTest, StreetsElementsAndIds)
{
    // Two candidates answer no single link or point.
    RetrievalEngine::AreaElementIteratorHandle elements;
    // The box covers Ost and the south end of Spielstraße, which begins where Ost ends, hence two
    // candidates. With more than one, callers have to walk the candidates, because getLink() and
    // getPoint() give only -1 and (0, 0).
    m_maps.impl().elementsInBox(elements, { 9.999F, 59.9995F, 10.0045F, 60.0005F }, 1001, 1100);
    const RoutePointPtr two = createRoutePointFromElements(elements, m_maps.engine());
    ASSERT_EQ(two->size(), 2U);
    EXPECT_EQ(two->getLink(), -1);
    EXPECT_TRUE(pointsEqual(two->getPoint(), { 0.0F, 0.0F }));

    RetrievalEngine::MoleculeSearchHandle search;
    m_maps.impl().searchInBox(search, { 9.99F, 59.99F, 10.12F, 60.01F }, u"Ost");
    ASSERT_TRUE(search && search->isValid());
    RetrievalEngine::MoleculeHandle street;
    search->current(street);
    ASSERT_TRUE(street);
    // Number 3 lies in the odd range 1 to 9 that the town gives Ost, which leads to kind 6. An
    // empty house number gives kind 5, still on the street's link.
    EXPECT_EQ(createRoutePointFromElement(street, HouseNumber(3, 0), m_maps.engine())->getKind(), 6);
    const RoutePointPtr none = createRoutePointFromElement(street, HouseNumber(), m_maps.engine());
    EXPECT_EQ(none->getKind(), 5);
    EXPECT_EQ(none->getLink(), m_ost);

    const RoutePointPtr byId = createRoutePointFromElementId(m_spiel, m_maps.engine());
    EXPECT_EQ(byId->getKind(), 1);
    EXPECT_EQ(byId->getLink(), m_spiel);
    // An id the town does not hold yields no candidate at all, so begin() must not be dereferenced
    // without looking at the size. Coordinates, by contrast, always gave one candidate in the
    // cases above.
    const RoutePointPtr unknown = createRoutePointFromElementId(0x0FFFFFF0, m_maps.engine());
    EXPECT_EQ(unknown->getKind(), 0);
    EXPECT_EQ(unknown->size(), 0U);
    EXPECT_EQ(unknown->begin(), unknown->end());

    // Without map access every point stands alone.
    const RoutePointPtr bare = createRoutePointFromCoordinates({ 10.001F, 60.0F }, m_ost, EngineIntfPtr());
    EXPECT_EQ(bare->getKind(), 2);
    EXPECT_TRUE(sameCandidate(*bare->begin(), { 10.001F, 60.0F, 10.001F, 60.0F, -1, 0.0F }));
}

} // namespace
