#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

TEST(Geometry, SquaredDistanceIsPlanarInDegrees)
{
    EXPECT_EQ(squaredDistance({ 1.0f, 2.0f }, { 4.0f, 6.0f }), 25.0f);
    EXPECT_EQ(squaredDistance({ -3.0f, 0.5f }, { -3.0f, 0.5f }), 0.0f);
}

TEST(Geometry, NearestPointOnSegmentStaysOnTheSegment)
{
    const FloatPoint from { 0.0f, 0.0f };
    const FloatPoint to { 4.0f, 0.0f };
    struct Case {
        const char* what;
        FloatPoint p, from, to, expected;
    };
    const Case cases[] = {
        { "inside: foot of the perpendicular", { 1.0f, 3.0f }, from, to, { 1.0f, 0.0f } },
        { "beyond the end: the end", { 9.0f, -2.0f }, from, to, to },
        { "before the start: the start", { -5.0f, 1.0f }, from, to, from },
        { "on the start itself", from, from, to, from },
        { "zero-length segment: its point", { 7.0f, 7.0f }, { 2.0f, 3.0f }, { 2.0f, 3.0f }, { 2.0f, 3.0f } },
        { "slanted segment", { 0.0f, 2.0f }, { 0.0f, 0.0f }, { 2.0f, 2.0f }, { 1.0f, 1.0f } },
    };
    for (const Case& c : cases) {
        FloatPoint result { -99.0f, -99.0f };
        FloatPoint& returned = nearestPointOnSegment(c.p, result, c.from, c.to);
        EXPECT_EQ(&returned, &result) << c.what;
        EXPECT_TRUE(samePoint(result, c.expected))
            << c.what << ": got (" << result.x << ", " << result.y << ")";
    }
}

TEST(Geometry, NearestSegmentIndexPrefersTheLaterSegmentOnTies)
{
    // An L: (0,0) -> (1,0) -> (1,1).
    const std::vector<FloatPoint> ell { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f } };
    struct Case {
        const char* what;
        FloatPoint p;
        std::vector<FloatPoint> polyline;
        std::size_t expected;
    };
    const Case cases[] = {
        { "near the first segment", { 0.5f, 0.25f }, ell, 1 },
        { "near the second segment", { 0.9f, 0.6f }, ell, 2 },
        { "equally near both: the later", { 0.5f, 0.5f }, ell, 2 },
        { "beyond the last point", { 1.0f, 5.0f }, ell, 2 },
        { "one point", { 3.0f, 3.0f }, { { 1.0f, 1.0f } }, 0 },
        { "no point", { 3.0f, 3.0f }, {}, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestSegmentIndex(c.p, c.polyline), c.expected) << c.what;
    }
}

TEST(Geometry, AlongPolylineDistancesSplitTheLength)
{
    // Three points along the equator, 0.01 degree apart. The cosine formula
    // loses a few micrometres near 0, hence the millimetre tolerances.
    const std::vector<FloatPoint> line { { 10.0f, 0.0f }, { 10.01f, 0.0f }, { 10.02f, 0.0f } };
    const double seg1 = greatCircleDistance(10.0, 0.0, static_cast<double>(10.01f), 0.0);
    const double seg2
        = greatCircleDistance(static_cast<double>(10.01f), 0.0, static_cast<double>(10.02f), 0.0);
    const double length = seg1 + seg2;

    // A point beside the middle of the second segment.
    const FloatPoint p { 10.015f, 0.001f };
    const double remaining = remainingPolylineDistance(p, line);
    const double travelled = travelledPolylineDistance(p, line);
    EXPECT_NEAR(remaining + travelled, length, 1e-3);
    EXPECT_NEAR(travelled, seg1 + seg2 / 2, 0.5);

    // Before the start and beyond the end the projection sits on the ends.
    EXPECT_EQ(travelledPolylineDistance({ 9.0f, 0.0f }, line), 0.0);
    EXPECT_NEAR(remainingPolylineDistance({ 9.0f, 0.0f }, line), length, 1e-3);
    EXPECT_EQ(remainingPolylineDistance({ 11.0f, 0.0f }, line), 0.0);
    EXPECT_NEAR(travelledPolylineDistance({ 11.0f, 0.0f }, line), length, 1e-3);

    // Two points: both distances are measured on the one segment.
    const std::vector<FloatPoint> two { line[0], line[1] };
    const FloatPoint q { 10.004f, -0.002f };
    EXPECT_NEAR(remainingPolylineDistance(q, two) + travelledPolylineDistance(q, two), seg1, 1e-3);

    // Fewer than two points measure nothing.
    const std::vector<FloatPoint> one { line[0] };
    EXPECT_EQ(remainingPolylineDistance(p, one), 0.0);
    EXPECT_EQ(travelledPolylineDistance(p, one), 0.0);
    EXPECT_EQ(remainingPolylineDistance(p, {}), 0.0);
    EXPECT_EQ(travelledPolylineDistance(p, {}), 0.0);
}

TEST(Geometry, GreatCircleDistance)
{
    // One degree of latitude is radius times the conversion constant.
    const double degree = greatCircleDistance(13.4, 52.5, 13.4, 53.5);
    EXPECT_NEAR(degree, 111132.86, 0.005);
    EXPECT_EQ(static_cast<int>(greatCircleDistance(0.0, 0.0, 0.0, 1.0)), 111132);
    EXPECT_NEAR(greatCircleDistance(0.0, 0.0, 1.0, 0.0), 111132.86, 0.005);

    // A point with itself, also where the cosine sum rounds below 1.
    const double points[][2] = { { 0.0, 0.0 }, { 13.4, 52.5 }, { -180.0, -87.41 }, { 7.3, -33.3 } };
    for (const auto& pt : points) {
        EXPECT_EQ(greatCircleDistance(pt[0], pt[1], pt[0], pt[1]), 0.0) << pt[0] << ", " << pt[1];
    }

    // Two distinct points whose cosine rounds above 1: clamped, so 0 and not NaN.
    EXPECT_EQ(greatCircleDistance(10.0, -17.5, 10.0 + 1e-7, -17.5), 0.0);
    // Antipodes: half the circumference.
    EXPECT_NEAR(greatCircleDistance(0.0, 0.0, 180.0, 0.0), 20003915.29, 0.01);
    // Symmetric.
    EXPECT_EQ(greatCircleDistance(2.35, 48.85, 13.4, 52.5), greatCircleDistance(13.4, 52.5, 2.35, 48.85));
}

TEST(Geometry, GeoBearingRunsClockwiseFromNorth)
{
    // Equal points, and the four axes: north and south a little off the
    // axis (the shorter radians factor), east and west exact; a difference
    // of 0 counts as positive, so due north stays near 0, not near 360.
    const FloatPoint origin { 0.0f, 0.0f };
    EXPECT_EQ(geoBearing(origin, origin), 0.0);
    EXPECT_EQ(geoBearing({ 11.5f, 48.1f }, { 11.5f, 48.1f }), 0.0);
    const double north = geoBearing(origin, { 0.0f, 1.0f });
    EXPECT_GT(north, 0.0);
    EXPECT_LT(north, 0.02);
    EXPECT_EQ(geoBearing(origin, { 1.0f, 0.0f }), 90.0);
    const double south = geoBearing(origin, { 0.0f, -1.0f });
    EXPECT_GT(south, 179.98);
    EXPECT_LT(south, 180.0);
    EXPECT_EQ(geoBearing(origin, { -1.0f, 0.0f }), 270.0);

    // Every quadrant at 48 degrees north against the planar direction in
    // metres. The last two lie just west of north: below 360, not above.
    struct Case {
        float dlon;
        float dlat;
    };
    const Case cases[] = { { 0.003f, 0.002f }, { 0.003f, -0.002f }, { -0.003f, -0.002f }, { -0.003f, 0.002f },
        { 0.0001f, 0.01f }, { 0.01f, -0.0001f }, { -0.0001f, -0.01f }, { -0.0001f, 0.01f },
        { -1e-5f, 0.01f } };
    const FloatPoint a { 11.5f, 48.1f };
    for (const Case& c : cases) {
        const FloatPoint b { a.x + c.dlon, a.y + c.dlat };
        const double east = double(b.x - a.x) * std::cos(double(a.y) * M_PI / 180.0);
        const double north = double(b.y - a.y);
        double expected = std::atan2(east, north) * 180.0 / M_PI;
        if (expected < 0.0)
            expected += 360.0;
        const double bearing = geoBearing(a, b);
        EXPECT_NEAR(bearing, expected, 0.02) << c.dlon << ", " << c.dlat;
        EXPECT_GE(bearing, 0.0);
        EXPECT_LT(bearing, 360.0);
    }
    EXPECT_GT(geoBearing(a, { a.x - 1e-5f, a.y + 0.01f }), 359.9);
}

TEST(Geometry, DistanceToPolylineIsTheLeastGreatCircleDistance)
{
    const std::vector<FloatPoint> line = { { 10.0f, 50.0f }, { 10.01f, 50.0f }, { 10.01f, 50.01f } };
    // Beside the middle of the first segment: measured to the projection.
    const FloatPoint beside { 10.005f, 50.001f };
    EXPECT_EQ(distanceToPolyline(beside, line), greatCircleDistance(10.005f, 50.001f, 10.005f, 50.0f));
    // Beyond the last point: the projection is clamped onto that point.
    const FloatPoint beyond { 10.01f, 50.02f };
    EXPECT_EQ(distanceToPolyline(beyond, line), greatCircleDistance(10.01f, 50.02f, 10.01f, 50.01f));
    // A point on a vertex is 0 away.
    EXPECT_EQ(distanceToPolyline(line[1], line), 0.0);

    // One point: the distance to it; no point: nothing is nearer.
    const std::vector<FloatPoint> one = { { 10.0f, 50.0f } };
    EXPECT_EQ(distanceToPolyline(beside, one), greatCircleDistance(10.005f, 50.001f, 10.0f, 50.0f));
    EXPECT_EQ(distanceToPolyline(beside, {}), std::numeric_limits<double>::max());
}

// The haversine form on the same sphere and degree factor: exact for every
// distance, so the cosine form must agree with it to a centimetre.
double haversineReference(double lon1, double lat1, double lon2, double lat2)
{
    const long double k = 3.14159265359L / 180.0L;
    const long double dLat = k * (lat2 - lat1);
    const long double dLon = k * (lon2 - lon1);
    const long double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(k * lat1) * std::cos(k * lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return static_cast<double>(2.0L * std::asin(std::sqrt(h)) * 6367444.0L);
}

TEST(Geometry, CosineDistanceAgreesWithTheHaversineForm)
{
    struct Case {
        double lon1, lat1, lon2, lat2;
    };
    const Case cases[] = {
        { 8.5, 50.25, 8.5, 51.25 }, // one degree of latitude
        { 10.1, 50.0, 10.1001, 50.0 }, // about 7 m, far below the 0.004-radian switch
        { 10.1, 50.0, 10.1, 50.00009 }, // 10 m north
        { 10.1, 50.0, 10.10015, 50.0001 }, // about 15 m diagonally
        { 10.1, 50.0, 10.35, 50.0 }, // 0.25 degree: above the switch in longitude
        { -3.7, 40.4, 2.35, 48.85 }, // hundreds of kilometres
        { 179.9, -10.0, -179.9, -10.0 }, // across the date line
    };
    for (const Case& c : cases) {
        const double d = cosineDistance(c.lon1, c.lat1, c.lon2, c.lat2);
        EXPECT_NEAR(d, haversineReference(c.lon1, c.lat1, c.lon2, c.lat2), 0.01)
            << c.lon1 << " " << c.lat1 << " " << c.lon2 << " " << c.lat2;
        EXPECT_EQ(d, cosineDistance(c.lon2, c.lat2, c.lon1, c.lat1));
    }
    EXPECT_NEAR(cosineDistance(8.5, 50.0, 8.5, 51.0), 3.14159265359 / 180.0 * 6367444.0, 0.01);
    // The half-angle cosines are never negative: longitudes more than 90
    // degrees apart fold back, but the result stays a finite distance.
    const double folded = cosineDistance(0.0, 0.0, 180.0, 0.0);
    EXPECT_TRUE(std::isfinite(folded));
    EXPECT_GE(folded, 0.0);
}

TEST(Geometry, CosineDistanceOfAPointWithItselfIsZeroNeverNegative)
{
    const double points[][2] = { { 0.0, 0.0 }, { 8.5, 50.25 }, { 10.10765, 50.00937 }, { -179.99, -89.9 } };
    for (const auto& p : points) {
        const double d = cosineDistance(p[0], p[1], p[0], p[1]);
        EXPECT_EQ(d, 0.0) << p[0] << " " << p[1];
        EXPECT_FALSE(std::signbit(d));
    }
    EXPECT_EQ(approxCos(0.0), 1.0);
    // Below the switch the sine is the angle itself.
    EXPECT_EQ(approxCos(0.003), std::sqrt(1.0 - 0.003 * 0.003));
    EXPECT_EQ(approxCos(-0.003), std::sqrt(1.0 - 0.003 * 0.003));
    EXPECT_EQ(approxCos(0.5), std::sqrt(1.0 - std::sin(0.5) * std::sin(0.5)));
}

} // namespace
