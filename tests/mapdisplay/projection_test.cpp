/*
 * Checks the flat map projection by building small plans and comparing their conversions between
 * world points and window pixels with fixed integers. A world point is in hundred-thousandths of a
 * degree, and the x and y units say how many 256ths of a world unit one pixel spans. Each plan
 * gets its centre, size, scale and rotation before a test reads it. The expected numbers depend on
 * exact truncation and rounding, so a change to the order of the arithmetic can shift them by one.
 */
#include "mapdisplay/projection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::unique_ptr<PlanProjection> makePlan(
    IntPoint centre, int width, int height, double scale, double rotation)
{
    auto plan = std::make_unique<PlanProjection>(IntBox { 0, 0, 2000000, 9000000 });
    plan->setCentre(centre);
    plan->setSize(width, height);
    plan->setScale(scale);
    plan->setRotation(rotation);
    return plan;
}

struct View {
    IntPoint centre;
    int width;
    int height;
    double scale;
    double rotation;
    std::int32_t xUnits;
    std::int32_t yUnits;
};

// Worked out by hand from the fixed-point rules (64-bit products, integer
// division, arithmetic shifts, single-precision rotation): odd window sizes,
// a rotated view and a centre near 80 degrees north.
TEST(PlanProjection, ConvertsToTheExpectedPixelsAndWorldPoints)
{
    // The second view differs from the first in rotation only and expects the same units, so
    // turning the map must not change them.
    const View views[] = {
        { { 1000000, 5000000 }, 241, 321, 10.0, 0.0, 3584, 2304 },
        { { 1000000, 5000000 }, 241, 321, 10.0, 30.0, 3584, 2304 },
        { { 1150000, 7950000 }, 320, 240, 3.7, -123.4, 4677, 853 },
    };
    const IntPoint worlds[] = { { 1001234, 4998765 }, { 990000, 5012345 }, { 1149000, 7951000 } };
    const POINT screens[] = { { 0, 0 }, { 240, 320 }, { 17, -5 } };
    // First view, first point: 3584 / 256 is 14 world units a pixel across and 2304 / 256 is 9
    // down. 1234 / 14 truncates to 88, plus half the width, 120, gives 208; 1235 / 9 truncates to
    // 137, and being south of the centre it adds to 160, giving 297.
    const POINT toScreen[3][3] = {
        { { 208, 297 }, { -594, -1211 }, { 10762, -327728 } },
        { { 127, 322 }, { 187, -1384 }, { 173280, -278478 } },
        { { 744080, -480652 }, { 741015, -477895 }, { -60, 330 } },
    };
    // The inverse for pixel 0, 0 in the first view: 1000000 - 120 * 14 = 998320 and 5000000 + 160
    // * 9 = 5001440, as rows count down while latitude grows upwards.
    const IntPoint toWorld[3][3] = {
        { { 998320, 5001440 }, { 1001680, 4998560 }, { 998558, 5001485 } },
        { { 997438, 5000702 }, { 1002562, 4999298 }, { 997606, 5000819 } },
        { { 1153434, 7950223 }, { 1146145, 7950143 }, { 1153343, 7950166 } },
    };
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const View& view = views[v];
        auto plan = makePlan(view.centre, view.width, view.height, view.scale, view.rotation);
        EXPECT_EQ(plan->xUnits(), view.xUnits);
        EXPECT_EQ(plan->yUnits(), view.yUnits);
        for (int i = 0; i < 3; ++i) {
            const POINT s = plan->worldToScreen(worlds[i]);
            EXPECT_EQ(s.x, toScreen[v][i].x) << i;
            EXPECT_EQ(s.y, toScreen[v][i].y) << i;
            const IntPoint w = plan->screenToWorld(screens[i]);
            EXPECT_EQ(w.x, toWorld[v][i].x) << i;
            EXPECT_EQ(w.y, toWorld[v][i].y) << i;
        }
    }
}

TEST(PlanProjection, LongitudeUnitsGrowWithLatitude)
{
    EXPECT_EQ(makePlan({ 0, 0 }, 240, 320, 10.0, 0.0)->xUnits(), 2304);
    auto north = makePlan({ 0, 6000000 }, 240, 320, 10.0, 0.0);
    EXPECT_EQ(north->yUnits(), 2304);
    // Units round up from the unrounded value: 10 * 0.89974 * 256 is 2303.3, hence 2304 at the
    // equator. At 60 degrees the cosine of one half doubles 2303.3 to 4606.7, hence 4607 and not
    // 4608.
    EXPECT_EQ(north->xUnits(), 4607);
}

TEST(PlanProjection, RotationTurnsAboutTheWindowCentre)
{
    auto plain = makePlan({ 1000000, 5000000 }, 240, 320, 10.0, 0.0);
    auto turned = makePlan({ 1000000, 5000000 }, 240, 320, 10.0, 90.0);
    const IntPoint points[] = { { 1000900, 5000000 }, { 1000000, 5000450 }, { 999100, 4999550 } };
    for (const IntPoint& p : points) {
        const POINT a = plain->worldToScreen(p);
        const POINT b = turned->worldToScreen(p);
        const int dx = a.x - 120;
        const int dy = a.y - 160;
        // A quarter turn runs clockwise on the screen: the point 50 pixels above the centre (dy =
        // -50) lands 50 pixels to its right.
        EXPECT_EQ(b.x - 120, -dy);
        EXPECT_EQ(b.y - 160, dx);
        // And back within the truncation of one pixel's worth of world units.
        const IntPoint back = turned->screenToWorld(b);
        EXPECT_NEAR(back.x, p.x, turned->xUnits() / 256 + 1);
        EXPECT_NEAR(back.y, p.y, turned->yUnits() / 256 + 1);
    }
}

TEST(PlanProjection, ScaleStateAndDefaults)
{
    auto plan = makePlan({ 0, 0 }, 240, 320, 10.0, 0.0);
    EXPECT_DOUBLE_EQ(plan->getScale(), 10.0 * 0.8997417741108301 * 1.11143);
    // Zero and negative scales are ignored, so the earlier scale and its units stay in force.
    plan->setScale(0.0);
    plan->setScale(-3.0);
    EXPECT_DOUBLE_EQ(plan->getScale(), 10.0 * 0.8997417741108301 * 1.11143);
    EXPECT_EQ(plan->yUnits(), 2304);

    // Corners given in the wrong order are swapped on each axis, so lower never exceeds upper.
    PlanProjection reversed(IntBox { 50, 60, 10, 20 });
    const IntBox box = reversed.getBox();
    EXPECT_EQ(box.lowerX, 10);
    EXPECT_EQ(box.lowerY, 20);
    EXPECT_EQ(box.upperX, 50);
    EXPECT_EQ(box.upperY, 60);

    // The tilt defaults of the interface.
    EXPECT_FALSE(plan->setTilt(30));
    EXPECT_EQ(plan->getTilt(), 0);
    EXPECT_FALSE(plan->tiltUp());
    EXPECT_EQ(plan->horizonRow(), 0);
    EXPECT_EQ(plan->depthLimit(), 100.0);
    EXPECT_EQ(plan->rowForDepth(0.5f), 0.0);
    const POINT p { -7, 9 };
    EXPECT_EQ(plan->toTilted(p).x, -7);
    EXPECT_EQ(plan->fromTilted(p).y, 9);
    POINT a {};
    POINT b {};
    EXPECT_EQ(plan->tiltSegment(p, POINT { 3, 4 }, a, b), 1);
    EXPECT_EQ(b.x, 3);
    EXPECT_TRUE(plan->isOnScreen(POINT { 239, 319 }));
    // The window is half open: column 239 is the last of 240.
    EXPECT_FALSE(plan->isOnScreen(POINT { 240, 0 }));
    EXPECT_FALSE(plan->isOnScreen(POINT { 0, -1 }));

    // The caller owns the pointer that clone returns.
    std::unique_ptr<Projection> copy(plan->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->worldToScreen(IntPoint { 1000, 1000 }).x, plan->worldToScreen(IntPoint { 1000, 1000 }).x);
}

// Huge scales, the pole, far-off points: the results saturate instead of
// reaching an undefined conversion (the sanitizer build checks the rest).
TEST(PlanProjection, OutOfRangeResultsSaturate)
{
    auto huge = makePlan({ 0, 0 }, 240, 320, 1e12, 0.0);
    EXPECT_EQ(huge->yUnits(), kMax);
    EXPECT_EQ(huge->xUnits(), kMax);
    // A row far above the window means far north, so kMin as y saturates to kMax in latitude.
    const IntPoint w = huge->screenToWorld(POINT { kMax, kMin });
    EXPECT_EQ(w.x, kMax);
    EXPECT_EQ(w.y, kMax);

    auto pole = makePlan({ 0, 9000000 }, 240, 320, 10.0, 0.0);
    EXPECT_GE(pole->xUnits(), 1);
    auto beyond = makePlan({ 0, 12000000 }, 240, 320, 10.0, 0.0);
    // At 120 degrees the cosine is negative; the units stop at 1 instead of turning negative.
    EXPECT_EQ(beyond->xUnits(), 1);

    auto fine = makePlan({ 0, 0 }, 240, 320, 1e-9, 45.0);
    EXPECT_EQ(fine->xUnits(), 1);
    // With units of 1 the offset is kMax * 256, and even after the 45 degree turn it is far beyond
    // 32 bits.
    const POINT far = fine->worldToScreen(IntPoint { kMax, 0 });
    EXPECT_EQ(far.x, kMax);
    const POINT farOff = fine->worldToScreen(IntPoint { kMin, 0 });
    EXPECT_EQ(farOff.x, kMin);
}

} // namespace
