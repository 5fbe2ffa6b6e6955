// The route fixture's junction layout: each road turns by exactly the degrees
// asked, as the junction analysis's measure reads the shapes.
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using testsupport::JunctionRoad;
using testsupport::RouteFixture;

// The turn from the incoming shape into an outgoing one that starts at the
// junction: the incoming vector scaled by the cosine at the junction, the
// outgoing one by the cosine at its far point.
std::int32_t measuredTurn(const std::vector<FloatPoint>& in, const std::vector<FloatPoint>& out)
{
    constexpr double k = 3.142857 / 180.0;
    const FloatPoint p1 = in[in.size() - 2];
    const FloatPoint j = in.back();
    const FloatPoint p2 = out[1];
    const float dy1 = j.y - p1.y;
    const float dx1 = float((j.x - p1.x) * std::cos(j.y * k));
    const float dy2 = p2.y - j.y;
    const float dx2 = float((p2.x - j.x) * std::cos(p2.y * k));
    std::int32_t turn = RouteFixture::measuredHeading(dx1, dy1) - RouteFixture::measuredHeading(dx2, dy2);
    if (turn > 180)
        turn -= 360;
    if (turn < -180)
        turn += 360;
    return turn;
}

TEST(JunctionLayoutTest, EveryTurnReadsAsAskedOrIsRefused)
{
    std::set<std::int32_t> refused;
    for (std::int32_t turn = -180; turn <= 180; ++turn) {
        std::vector<testsupport::RouteFixtureElement> elements;
        std::int32_t fault = 0;
        const JunctionRoad target { turn, 80.0 };
        const std::int32_t armTurn = turn == 180 ? 180 : -turn; // -180 reads as 180
        const JunctionRoad arm { armTurn, 250.0, 0x40, true };
        if (!RouteFixture::junction(target, { arm }, elements, &fault)) {
            EXPECT_EQ(fault, turn);
            refused.insert(turn);
            continue;
        }
        ASSERT_EQ(elements.size(), 2U);
        EXPECT_EQ(measuredTurn(elements[0].element.shape, elements[1].element.shape), turn);
        ASSERT_EQ(elements[1].armShapesB.size(), 1U);
        EXPECT_EQ(measuredTurn(elements[0].element.shape, elements[1].armShapesB[0]), armTurn);
        EXPECT_EQ(elements[1].armsB[0].attributes, 0x40U);
        EXPECT_EQ(elements[1].element.length, 80);
    }
    EXPECT_EQ(refused, (std::set<std::int32_t> { -180, -92, -91, -90, 90, 91, 92 }));
}

TEST(JunctionLayoutTest, RightAngleAndRoundTheClock)
{
    std::vector<testsupport::RouteFixtureElement> elements;
    ASSERT_TRUE(RouteFixture::junction({ 88 }, { { -95 }, { 89 }, { 180, 50.0, 0, true } }, elements));
    ASSERT_EQ(elements[1].armsA.size(), 2U);
    EXPECT_EQ(elements[1].armsA[0].link, 101);
    EXPECT_EQ(measuredTurn(elements[0].element.shape, elements[1].armShapesA[0]), -95);
    EXPECT_EQ(measuredTurn(elements[0].element.shape, elements[1].armShapesA[1]), 89);
    EXPECT_EQ(measuredTurn(elements[0].element.shape, elements[1].armShapesB[0]), 180);
    const FloatPoint j = elements[0].element.shape.back();
    const FloatPoint end = elements[1].armShapesA[1].back();
    // A measured 89 lies within a degree of the geometric right angle.
    EXPECT_NEAR(end.x, j.x, 0.00002);
    std::int32_t fault = 0;
    EXPECT_FALSE(RouteFixture::junction({ 10 }, { { -90 } }, elements, &fault));
    EXPECT_EQ(fault, -90);
    EXPECT_FALSE(RouteFixture::junction({ 181 }, {}, elements, &fault));
    EXPECT_EQ(fault, 181);
}

} // namespace
