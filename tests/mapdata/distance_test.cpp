#include "foundation/geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Distances, GreatCircle)
{
    EXPECT_EQ(greatCircleDistance(13.4, 52.5, 13.4, 52.5), 0.0);
    EXPECT_EQ(static_cast<int>(greatCircleDistance(8.0, 50.0, 8.0, 51.0)), 111132);
    EXPECT_NEAR(greatCircleDistance(8.0, 50.0, 8.0, 51.0), 111132.86, 0.005);
}

TEST(Distances, GeoDistance)
{
    EXPECT_EQ(geoDistance(FloatPoint { 13.4f, 52.5f }, 13.4f, 52.5f), 0.0);
    // Worked out in the stated precisions: the differences in float
    // (0.010000228881835938 and 0.009998321533203125), the cosine of the float
    // 0.9162978529930115, the products in double.
    EXPECT_DOUBLE_EQ(geoDistance(FloatPoint { 13.4f, 52.5f }, 13.41f, 52.51f), 1300.9058263437655);
    // Along a meridian the cosine drops out: one float degree is radius times k.
    EXPECT_DOUBLE_EQ(geoDistance(FloatPoint { 0.0f, 1.0f }, 0.0f, 2.0f), 6367444.0 * 0.017453292519944444);
}

} // namespace
