#include "mapdisplay/labelbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

LabelBox box(POINT centre, SIZE size, double angle = 0.0)
{
    LabelBox b;
    b.build(centre, size, angle);
    return b;
}

// A box from its corners A, B, C, D, bounded as build() bounds a turned box.
LabelBox corners(POINT a, POINT b, POINT c, POINT d)
{
    LabelBox box;
    box.a = a;
    box.b = b;
    box.c = c;
    box.d = d;
    box.bounds = RECT { std::min(a.x, d.x), std::min(a.y, b.y), std::max(b.x, c.x), std::max(c.y, d.y) };
    return box;
}

TEST(LabelBox, BuildsCornersAndBoundsUnrotatedAndRotated)
{
    const LabelBox flat = box(POINT { 100, 50 }, SIZE { 41, 11 });
    EXPECT_EQ(flat.a.x, 80);
    EXPECT_EQ(flat.a.y, 45);
    EXPECT_EQ(flat.c.x, 120);
    EXPECT_EQ(flat.c.y, 55);
    EXPECT_EQ(flat.b.x, 120);
    EXPECT_EQ(flat.b.y, 45);
    EXPECT_EQ(flat.d.x, 80);
    EXPECT_EQ(flat.d.y, 55);
    EXPECT_EQ(flat.bounds.left, 80);
    EXPECT_EQ(flat.bounds.bottom, 55);

    // Thirty degrees up to the right: the half vectors are truncated (the
    // sine of 30 degrees is a hair below 0.5, so 40 x sin x 0.5 gives 9), A
    // is the top-left of the text and the bounds come from the outer corners.
    const LabelBox turned = box(POINT { 100, 100 }, SIZE { 40, 10 }, std::acos(-1.0) / 6);
    EXPECT_EQ(turned.a.x, 81);
    EXPECT_EQ(turned.a.y, 105);
    EXPECT_EQ(turned.b.x, 115);
    EXPECT_EQ(turned.b.y, 87);
    EXPECT_EQ(turned.c.x, 119);
    EXPECT_EQ(turned.c.y, 95);
    EXPECT_EQ(turned.d.x, 85);
    EXPECT_EQ(turned.d.y, 113);
    EXPECT_EQ(turned.bounds.left, 81);
    EXPECT_EQ(turned.bounds.top, 87);
    EXPECT_EQ(turned.bounds.right, 119);
    EXPECT_EQ(turned.bounds.bottom, 113);
    EXPECT_DOUBLE_EQ(turned.angle, std::acos(-1.0) / 6);
}

TEST(LabelBox, OverlapCases)
{
    struct Case {
        const char* what;
        LabelBox first;
        LabelBox second;
        bool overlaps;
    };
    const Case cases[] = {
        // A box wholly inside another has no crossing edges: both are kept.
        { "concentric", box({ 100, 100 }, { 10, 10 }), box({ 100, 100 }, { 40, 40 }), false },
        { "shifted by half the width", box({ 100, 100 }, { 40, 10 }), box({ 120, 100 }, { 40, 10 }), true },
        { "touching along an edge", box({ 100, 100 }, { 40, 10 }), box({ 140, 100 }, { 40, 10 }), false },
        { "apart", box({ 100, 100 }, { 40, 10 }), box({ 100, 200 }, { 40, 10 }), false },
        { "crossing at right angles", box({ 100, 100 }, { 60, 10 }), box({ 100, 100 }, { 10, 60 }), true },
        { "rotated across a flat one", box({ 100, 100 }, { 60, 10 }), box({ 100, 100 }, { 60, 10 }, 0.5),
            true },
        // Two place names of north-bayreuth at 20 m per pixel, whose
        // corners cross only through an edge pair that a test of three edges
        // per edge leaves out when the first box asks.
        { "Haselhof and Hauenreuth", corners({ -33, 320 }, { 15, 292 }, { 23, 306 }, { -25, 334 }),
            corners({ -17, 311 }, { 47, 273 }, { 55, 287 }, { -9, 325 }), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.first.overlaps(c.second), c.overlaps) << c.what;
        EXPECT_EQ(c.second.overlaps(c.first), c.overlaps) << c.what << " (reversed)";
    }
}

TEST(LabelBox, Distances)
{
    EXPECT_EQ(approxDistance(0, 0, 3, 9), 10);
    EXPECT_EQ(approxDistance(3, 9, 0, 0), 10);
    EXPECT_EQ(approxDistance(0, 0, -9, 3), 10);
    // Far apart points saturate instead of overflowing.
    EXPECT_EQ(approxDistance(-2000000000, 0, 2000000000, 0), INT32_MAX);

    const POINT a { -10, 0 };
    const POINT b { 10, 0 };
    // Projects inside the segment: the perpendicular distance.
    EXPECT_EQ(distanceToSegment(POINT { 0, 5 }, a, b), 5);
    EXPECT_EQ(distanceToSegment(POINT { 3, -7 }, a, b), 7);
    // Beyond b and before a: the approximate distance to that end.
    EXPECT_EQ(distanceToSegment(POINT { 15, 0 }, a, b), 5);
    EXPECT_EQ(distanceToSegment(POINT { -13, 4 }, a, b), 5);
    // A segment of one point.
    EXPECT_EQ(distanceToSegment(POINT { 3, 9 }, POINT { 0, 0 }, POINT { 0, 0 }), 10);
}

} // namespace
