/*
 * Conversions between float degrees and integer units of 0.00001 degree are checked here, along
 * with moves by metres and the operations of float and integer boxes. X is the longitude and y the
 * latitude, and a box lists its lower corner before its upper one. Floats are compared exactly, so
 * a change of precision or of the order of steps in the arithmetic fails a test even when the
 * result is off by one float step.
 */
#include "mapdata/storage/coordinates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Coordinates, ToIntBoxRoundsHalvesAwayFromZero)
{
    struct Case {
        float degrees;
        std::int32_t units;
    };
    // The floats nearest these decimals lie just below them, and the factor is
    // just below 100000: 0.000005 stays under the half, 0.000015 does not reach 2.
    const Case cases[] = {
        { 0.00001f, 1 },
        { -0.00001f, -1 },
        { 0.000005f, 0 },
        { -0.000005f, 0 },
        { 0.000015f, 1 },
        { -0.000015f, -1 },
        { 13.4f, 1340000 },
        { -13.4f, -1340000 },
        { 0.0f, 0 },
        { -0.0f, 0 },
    };
    for (const Case& c : cases) {
        IntBox box = toIntBox(FloatBox { c.degrees, c.degrees, c.degrees, c.degrees });
        EXPECT_EQ(box.lowerX, c.units) << c.degrees;
        EXPECT_EQ(box.upperY, c.units) << c.degrees;
        // The negated y shows that rounding is symmetric about zero.
        IntPoint p = toIntPoint(FloatPoint { c.degrees, -c.degrees });
        EXPECT_EQ(p.x, c.units) << c.degrees;
        EXPECT_EQ(p.y, -c.units) << c.degrees;
    }
}

TEST(Coordinates, ToIntBoxSaturatesOutsideTheIntegerRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 3.0e4 degrees would be 3000000000 units, above the largest 32-bit value of 2147483647, so it
    // is clamped like infinity. NaN has no nearest end and becomes 0.
    IntBox box = toIntBox(FloatBox { -inf, 3.0e4f, inf, std::numeric_limits<float>::quiet_NaN() });
    EXPECT_EQ(box.lowerX, INT32_MIN);
    EXPECT_EQ(box.lowerY, INT32_MAX);
    EXPECT_EQ(box.upperX, INT32_MAX);
    EXPECT_EQ(box.upperY, 0);

    // Next to the pole the cosine nearly vanishes (and turns negative just past
    // 90 degrees in float), so the longitude span leaves the integer range.
    IntBox polar = toIntBox(searchBox(FloatPoint { 10.0f, 90.0f }, 1000));
    // The negative cosine swaps the two sides: the lower edge runs off upwards and the upper one
    // downwards. The conversion clamps each and leaves the box inverted.
    EXPECT_EQ(polar.lowerX, INT32_MAX);
    EXPECT_EQ(polar.upperX, INT32_MIN);
}

TEST(Coordinates, ToDegreesAndToFloatBox)
{
    FloatPoint p = toDegrees(IntPoint { 1340000, -1 });
    EXPECT_EQ(p.x, 13.4f);
    EXPECT_EQ(p.y, -0.00001f);

    // Here lowerX is above upperX on purpose: the fields are converted one by one and not put in
    // order.
    FloatBox box = toFloatBox(IntBox { 500, -1, 0, 250 });
    EXPECT_EQ(box.lowerX, 0.005f);
    EXPECT_EQ(box.lowerY, -0.00001f);
    EXPECT_EQ(box.upperX, 0.0f);
    EXPECT_EQ(box.upperY, 0.0025f);
}

TEST(Coordinates, IsEmptyOnlyForAllZero)
{
    // Negative zero counts as zero, while the 1e-30 in the next check does not: there is no
    // tolerance.
    EXPECT_TRUE((FloatBox { 0.0f, 0.0f, 0.0f, -0.0f }).isEmpty());
    EXPECT_FALSE((FloatBox { 0.0f, 0.0f, 0.0f, 1e-30f }).isEmpty());
    EXPECT_FALSE((FloatBox { 1.0f, 0.0f, 0.0f, 0.0f }).isEmpty());
}

TEST(Coordinates, PickBoxAndBoxCentre)
{
    // The box reaches 0.002 degrees to each side of the point, on both axes alike.
    FloatBox box = pickBox(FloatPoint { 8.0f, 50.0f });
    EXPECT_EQ(box.lowerX, 7.998f);
    EXPECT_EQ(box.lowerY, 49.998f);
    EXPECT_EQ(box.upperX, 8.002f);
    EXPECT_EQ(box.upperY, 50.002f);

    FloatPoint c = boxCentre(FloatBox { 1.0f, -2.0f, 2.0f, 3.0f });
    EXPECT_EQ(c.x, 1.5f);
    EXPECT_EQ(c.y, 0.5f);
}

TEST(Coordinates, MovingByMetres)
{
    // Values worked out step by step in the stated precisions.
    FloatPoint viaRadians = metresToDegrees(13.4f, 52.5f, 1000, -500);
    // 1000 m east adds about 0.0148 degrees, while 500 m south takes off only about 0.0045. A
    // degree of longitude is shorter here by the cosine of 52.5 degrees, about 0.61.
    EXPECT_EQ(viaRadians.x, 13.414780616760254f);
    EXPECT_EQ(viaRadians.y, 52.495506286621094f);

    FloatPoint moved = offsetPointByMetres(FloatPoint { 13.4f, 52.5f }, 1000, -500);
    EXPECT_EQ(moved.x, 13.414780616760254f);
    // One float step below the latitude that went through radians; the two functions are not
    // interchangeable to the last bit.
    EXPECT_EQ(moved.y, 52.49550247192383f);

    // Without a move, the latitude through radians and back is off by a few
    // float steps; the plain offset keeps it.
    FloatPoint still = metresToDegrees(13.4f, 52.5f, 0, 0);
    EXPECT_EQ(still.x, 13.4f);
    EXPECT_EQ(still.y, 52.500003814697266f);

    FloatBox zero = searchBox(FloatPoint { 13.4f, 52.5f }, 0);
    EXPECT_EQ(zero.lowerX, 13.4f);
    EXPECT_EQ(zero.upperX, 13.4f);
    EXPECT_EQ(zero.lowerY, 52.5f);
    EXPECT_EQ(zero.upperY, 52.5f);

    FloatBox box = searchBox(FloatPoint { 13.4f, 52.5f }, 1000);
    // The distance is measured from the centre to each side, so the box is 2000 m wide and high.
    FloatPoint lower = offsetPointByMetres(FloatPoint { 13.4f, 52.5f }, -1000, -1000);
    FloatPoint upper = offsetPointByMetres(FloatPoint { 13.4f, 52.5f }, 1000, 1000);
    EXPECT_EQ(box.lowerX, lower.x);
    EXPECT_EQ(box.lowerY, lower.y);
    EXPECT_EQ(box.upperX, upper.x);
    EXPECT_EQ(box.upperY, upper.y);
    EXPECT_LT(box.lowerX, 13.4f);
    EXPECT_GT(box.upperY, 52.5f);
}

TEST(Coordinates, IntBoxOperations)
{
    const IntBox a { 0, 0, 10, 10 };
    struct Case {
        IntBox b;
        bool intersects;
    };
    // Edges belong to the box: a neighbour starting at x = 10 intersects, one starting at 11 does
    // not.
    const Case cases[] = {
        { { 10, 0, 20, 10 }, true }, // shares the right edge
        { { 0, 10, 10, 20 }, true }, // shares the top edge
        { { 10, 10, 20, 20 }, true }, // shares a corner
        { { 11, 0, 20, 10 }, false }, { { -20, 0, -1, 10 }, false }, { { 0, -20, 10, -1 }, false },
        { { 2, 2, 3, 3 }, true }, // inside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.intersects(c.b), c.intersects) << c.b.lowerX << "," << c.b.lowerY;
    }

    IntBox swapped { 10, 20, -10, -20 };
    // Each axis is swapped separately when its lower value is above its upper one.
    swapped.normalize();
    EXPECT_TRUE(swapped.equals(IntBox { -10, -20, 10, 20 }));
    EXPECT_FALSE(swapped.equals(IntBox { -10, -20, 10, 21 }));
    EXPECT_TRUE(swapped.copy().equals(swapped));

    // Halves truncate toward zero, and the sum cannot overflow.
    IntPoint c1 = IntBox { -3, 3, 0, 0 }.center();
    // -3 / 2 gives -1 here; rounding down would give -2.
    EXPECT_EQ(c1.x, -1);
    EXPECT_EQ(c1.y, 1);
    // Adding two INT32_MAX values needs more than 32 bits, and the centre must still come out
    // unchanged.
    IntPoint c2 = IntBox { INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN }.center();
    EXPECT_EQ(c2.x, INT32_MAX);
    EXPECT_EQ(c2.y, INT32_MIN);

    IntBox u { 0, 0, 10, 10 };
    // The smaller lower and the larger upper value win on each axis: x from -5 to 10, y from 0 to
    // 15.
    u.unite(IntBox { -5, 5, 5, 15 });
    EXPECT_TRUE(u.equals(IntBox { -5, 0, 10, 15 }));
}

TEST(Coordinates, FloatBoxOperations)
{
    FloatBox box { 2.0f, 3.0f, 1.0f, -3.0f };
    box.normalize();
    EXPECT_EQ(box.lowerX, 1.0f);
    EXPECT_EQ(box.lowerY, -3.0f);
    EXPECT_EQ(box.upperX, 2.0f);
    EXPECT_EQ(box.upperY, 3.0f);

    // Only lowerY and upperX lie outside the first box, so only these two may change.
    box.unite(FloatBox { 1.5f, -4.0f, 5.0f, 2.0f });
    EXPECT_EQ(box.lowerX, 1.0f);
    EXPECT_EQ(box.lowerY, -4.0f);
    EXPECT_EQ(box.upperX, 5.0f);
    EXPECT_EQ(box.upperY, 3.0f);

    EXPECT_TRUE(pointsEqual(FloatPoint { 1.0f, 2.0f }, FloatPoint { 1.0f, 2.0f }));
    EXPECT_TRUE(pointsEqual(FloatPoint { 0.0f, 0.0f }, FloatPoint { -0.0f, 0.0f }));
    // 2.0000002f is the next float after 2, so a single step already makes the points differ.
    EXPECT_FALSE(pointsEqual(FloatPoint { 1.0f, 2.0f }, FloatPoint { 1.0f, 2.0000002f }));
}

} // namespace
