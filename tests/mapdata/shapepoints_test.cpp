// Points placed evenly along a shape through the local plane in metres.
#include "mapdata/engine/shapepoints.h"
#include "mapdata/storage/coordinates.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<FloatPoint> shape(std::initializer_list<IntPoint> points)
{
    std::vector<FloatPoint> out;
    for (const IntPoint& p : points)
        out.push_back(toDegrees(p));
    return out;
}

// About 1e-7 degree: the rounding of the plane's floats.
constexpr float kNear = 2e-7f;

TEST(ShapePoints, PlacesPointsAtTheCentresOfEqualParts)
{
    testsupport::DebugCapture debug;
    // 1000 units east along the 50th parallel.
    ShapePoints line(shape({ { 1000000, 5000000 }, { 1001000, 5000000 } }));
    EXPECT_NEAR(line.length(), 1000 * 1e-5 * 111132.86273636513 * std::cos(50 * 0.0174532924), 0.05);
    std::vector<FloatPoint> out;
    line.pointsAlong(1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 10.005f, kNear);
    EXPECT_NEAR(out[0].y, 50.0f, kNear);
    line.pointsAlong(2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].x, 10.0025f, kNear);
    EXPECT_NEAR(out[1].x, 10.0075f, kNear);
    line.pointsAlong(0, out);
    EXPECT_TRUE(out.empty());
}

TEST(ShapePoints, APointOnAVertexStartsTheNextSegment)
{
    testsupport::DebugCapture debug;
    // Two legs of equal length: the one point lies on the corner.
    ShapePoints corner(shape({ { 1000000, 5000000 }, { 1000000, 5000100 }, { 1000000, 5000200 } }));
    corner.distribute(1);
    ASSERT_EQ(corner.placed().size(), 1u);
    EXPECT_EQ(corner.placed()[0].x, corner.points()[1].x);
    EXPECT_EQ(corner.placed()[0].y, corner.points()[1].y);
}

TEST(ShapePoints, ShapesThatPlaceNothing)
{
    testsupport::DebugCapture debug;
    std::vector<FloatPoint> out;
    ShapePoints one(shape({ { 1000000, 5000000 } }));
    EXPECT_EQ(one.length(), 0.0);
    one.pointsAlong(1, out);
    EXPECT_TRUE(out.empty());

    // A middle point at the pole converts nothing.
    ShapePoints pole({ { 10.0f, 89.0f }, { 10.0f, 90.0f }, { 10.0f, 89.5f } });
    EXPECT_TRUE(pole.points().empty());
    pole.pointsAlong(2, out);
    EXPECT_TRUE(out.empty());
    ShapePoints south({ { 10.0f, -90.0f } });
    EXPECT_TRUE(south.points().empty());
}

TEST(ShapePoints, RoundingCanLoseTheLastPoint)
{
    testsupport::DebugCapture debug;
    ShapePoints steep(shape({ { 1020000, 5000000 }, { 1020001, 5000021 } }));
    std::vector<FloatPoint> out;
    steep.pointsAlong(9999, out);
    EXPECT_EQ(out.size(), 9998u);
}

TEST(ShapePoints, WritesTheShapeInMetresToTheDebugOutput)
{
    testsupport::DebugCapture debug;
    ShapePoints line({ { 10.0f, 50.0f }, { 10.0f, 50.5f } });
    const std::vector<std::u16string> lines = debug.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"ShapePoints\n");
    // The reference is the second point (number 2 / 2).
    EXPECT_EQ(lines[1], u"Shape 0  x = 0.000 , y = -55566.430 \n ");
    EXPECT_EQ(lines[2], u"Shape 1  x = 0.000 , y = 0.000 \n ");
}

} // namespace
