#include "testsupport/routecalc/routefixture.h"

#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::RouteFixture;
using testsupport::RouteFixtureElement;
using Points = std::vector<FloatPoint>;

bool same(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

RouteElement element(std::int32_t link, FloatPoint start, Points shape)
{
    RouteElement e(link, 100.0, 0, start, 50.0);
    e.shape = std::move(shape);
    return e;
}

JunctionArm arm(std::int32_t link, FloatPoint at) { return JunctionArm { at.x, at.y, link, 0, 0, 0 }; }

// Three elements; the second has one arm in each list, the third one in A.
// Link 7 comes twice, so a search from the back finds the later one first.
RouteCursorPtr threeElements()
{
    const FloatPoint p0 { 1.0f, 1.0f }, p1 { 1.001f, 1.0f }, p2 { 1.002f, 1.0f }, p3 { 1.003f, 1.0f };
    std::vector<RouteFixtureElement> elements(3);
    elements[0].element = element(7, p0, { p0, p0, { 1.0005f, 1.0f }, p1 });
    elements[1].element = element(8, p1, { p1, p2 });
    elements[1].armsA = { arm(20, p1) };
    elements[1].armShapesA = { { p1, p1, { 1.001f, 1.001f } } };
    elements[1].armsB = { arm(21, p1) };
    elements[1].armShapesB = { { p1, { 1.001f, 0.999f }, { 1.001f, 0.999f }, { 1.001f, 0.998f } } };
    elements[2].element = element(9, p2, { p2, p3 });
    elements[2].armsA = { arm(22, p2) };
    elements[2].armShapesA = { { p2, { 1.002f, 1.001f } } };
    return RouteFixture::create(std::move(elements));
}

TEST(RouteFixture, BehavesAsARouteCursor)
{
    const RouteCursorPtr route = threeElements();
    ASSERT_TRUE(route);
    std::vector<JunctionArm> a, b;
    Points shape;

    // At the first element: valid, no junction arms.
    EXPECT_TRUE(route->isValid());
    EXPECT_EQ(route->current()->link, 7);
    route->getJunctionArms(a, b);
    EXPECT_TRUE(a.empty() && b.empty());
    // Its shape without the repeated point.
    ASSERT_TRUE(route->getShape({ 1.0f, 1.0f, 7 }, shape));
    EXPECT_TRUE(same(shape, { { 1.0f, 1.0f }, { 1.0005f, 1.0f }, { 1.001f, 1.0f } }));
    // Elements ahead of the position and unknown keys are not found.
    EXPECT_FALSE(route->getShape({ 1.001f, 1.0f, 8 }, shape));
    EXPECT_TRUE(shape.empty());
    EXPECT_FALSE(route->getShape({ 1.0f, 1.0f, 8 }, shape));

    // previous at the first element leaves the route: the empty element.
    EXPECT_FALSE(route->previous());
    EXPECT_FALSE(route->isValid());
    const RouteElement* empty = route->current();
    EXPECT_EQ(empty->link, 0);
    EXPECT_EQ(empty->length, 0);
    EXPECT_TRUE(empty->shape.empty());
    EXPECT_FALSE(route->getShape({ 1.0f, 1.0f, 7 }, shape));
    // next comes back to the first element.
    EXPECT_TRUE(route->next());
    EXPECT_EQ(route->current()->link, 7);

    // At the second element: its arms; their shapes only once handed out.
    ASSERT_TRUE(route->next());
    EXPECT_FALSE(route->getShape({ 1.001f, 1.0f, 21 }, shape));
    route->getJunctionArms(a, b);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].link, 20);
    EXPECT_EQ(b[0].link, 21);
    ASSERT_TRUE(route->getShape({ 1.001f, 1.0f, 21 }, shape));
    EXPECT_TRUE(same(shape, { { 1.001f, 1.0f }, { 1.001f, 0.999f }, { 1.001f, 0.998f } }));
    ASSERT_TRUE(route->getShape({ 1.001f, 1.0f, 20 }, shape));
    EXPECT_EQ(shape.size(), 2u);
    // An arm's link at another point is not that arm.
    EXPECT_FALSE(route->getShape({ 1.0f, 1.0f, 20 }, shape));
    // Earlier elements are found from here.
    EXPECT_TRUE(route->getShape({ 1.0f, 1.0f, 7 }, shape));

    // A copy at the position keeps the position and the handed-out arms;
    // a clone starts at the first element. Both leave the original alone.
    const RouteCursorPtr here = route->cloneAtPosition();
    ASSERT_TRUE(here);
    EXPECT_EQ(here->current()->link, 8);
    EXPECT_TRUE(here->getShape({ 1.001f, 1.0f, 21 }, shape));
    const RouteCursorPtr fresh = route->clone();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->current()->link, 7);
    EXPECT_TRUE(fresh->next());
    EXPECT_FALSE(fresh->getShape({ 1.001f, 1.0f, 21 }, shape));
    // The elements are shared, not copied.
    EXPECT_EQ(fresh->current(), route->current());

    // Moving on forgets the arms of the last position.
    ASSERT_TRUE(route->next());
    EXPECT_FALSE(route->getShape({ 1.001f, 1.0f, 21 }, shape));
    EXPECT_FALSE(route->getShape({ 1.002f, 1.0f, 22 }, shape));
    route->getJunctionArms(a, b);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(route->getShape({ 1.002f, 1.0f, 22 }, shape));

    // Past the last element: invalid; shapes are searched from the last.
    EXPECT_FALSE(route->next());
    EXPECT_FALSE(route->isValid());
    EXPECT_EQ(route->current()->link, 0);
    route->getJunctionArms(a, b);
    EXPECT_TRUE(a.empty() && b.empty());
    EXPECT_TRUE(route->getShape({ 1.002f, 1.0f, 9 }, shape));
    EXPECT_FALSE(route->next());
    EXPECT_TRUE(route->previous());
    EXPECT_EQ(route->current()->link, 9);
}

TEST(RouteFixture, PolylinesBecomeElements)
{
    const Points first = { { 11.5f, 48.1f }, { 11.505f, 48.1f }, { 11.51f, 48.1f } };
    const Points second = { { 11.51f, 48.1f }, { 11.51f, 48.11f } };
    const RouteCursorPtr route = RouteFixture::fromPolylines({ first, second }, 36.0);
    ASSERT_TRUE(route);
    const double metres
        = geoDistance(first[0], first[1].x, first[1].y) + geoDistance(first[1], first[2].x, first[2].y);
    const RouteElement* e = route->current();
    EXPECT_EQ(e->link, 1);
    EXPECT_EQ(e->x, 11.5f);
    EXPECT_EQ(e->y, 48.1f);
    EXPECT_EQ(e->length, std::int32_t(metres));
    EXPECT_EQ(e->time, std::int32_t(metres / 36.0 * 3.6));
    EXPECT_TRUE(same(e->shape, first));
    ASSERT_TRUE(route->next());
    EXPECT_EQ(route->current()->link, 2);
    EXPECT_EQ(route->current()->length, std::int32_t(geoDistance(second[0], second[1].x, second[1].y)));
    EXPECT_FALSE(route->next());

    // No elements: a cursor that is never valid.
    const RouteCursorPtr none = RouteFixture::fromElements({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isValid());
    Points shape;
    EXPECT_FALSE(none->getShape({ 0.0f, 0.0f, 0 }, shape));
    EXPECT_FALSE(none->next());
}

} // namespace
