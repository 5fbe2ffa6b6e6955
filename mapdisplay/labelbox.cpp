/*
 * Works out where a turned label lies on the screen and whether two labels collide. build() has to
 * run on both boxes before overlaps(), which reads the stored bounds for a quick rejection and the
 * stored corners for the edge test. The distance functions share no state with the boxes;
 * distanceToSegment uses approxDistance both for the ends and for the segment's length.
 */
#include "mapdisplay/labelbox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::int32_t truncToInt(double v) { return static_cast<std::int32_t>(v); }

// The sign of a cross product: p (0,0), q (10,0), r (0,10) gives v = 100 and so 1, while r (5,0)
// lies on the line and gives 0.
int orient(POINT p, POINT q, POINT r)
{
    const std::int64_t v = std::int64_t(q.x) * (std::int64_t(r.y) - p.y)
        + std::int64_t(r.x) * (std::int64_t(p.y) - q.y) + std::int64_t(p.x) * (std::int64_t(q.y) - r.y);
    return (v > 0) - (v < 0);
}

bool segmentsCross(POINT p0, POINT p1, POINT p2, POINT p3)
{
    // An end that merely touches the other line compares 0 with 1 or -1 and fails; 0 against 0,
    // all collinear, passes.
    return orient(p0, p1, p2) == -orient(p0, p1, p3) && orient(p2, p3, p0) == -orient(p2, p3, p1);
}

} // namespace

void LabelBox::build(POINT centre, SIZE size, double turn)
{
    if (turn == 0.0) {
        const POINT q { centre.x - size.cx / 2, centre.y - size.cy / 2 };
        const POINT p { centre.x + size.cx / 2, centre.y + size.cy / 2 };
        a = q;
        b = POINT { p.x, q.y };
        c = p;
        d = POINT { q.x, p.y };
        bounds = RECT { q.x, q.y, p.x, p.y };
    } else {
        const double cosA = std::cos(turn);
        const double sinA = std::sin(turn);
        // u runs from the centre to the middle of the right edge, v to the middle of the top edge;
        // sines are negated because screen y grows downwards. Size 100 by 20 at a quarter turn
        // gives u (0,-50) and v (-10,0), so the text reads upwards.
        const POINT u { truncToInt(size.cx * cosA * 0.5), truncToInt(-(size.cx * sinA * 0.5)) };
        const POINT v { truncToInt(-(size.cy * sinA * 0.5)), truncToInt(-(size.cy * cosA * 0.5)) };
        a = POINT { centre.x - u.x + v.x, centre.y - u.y + v.y };
        b = POINT { centre.x + u.x + v.x, centre.y + u.y + v.y };
        c = POINT { centre.x + u.x - v.x, centre.y + u.y - v.y };
        d = POINT { centre.x - u.x - v.x, centre.y - u.y - v.y };
        bounds = RECT { std::min(a.x, d.x), std::min(a.y, b.y), std::max(b.x, c.x), std::max(c.y, d.y) };
    }
    angle = turn;
}

bool LabelBox::overlaps(const LabelBox& other) const
{
    // Rectangles that only share a border count as apart.
    if (bounds.right <= other.bounds.left || other.bounds.right <= bounds.left
        || bounds.bottom <= other.bounds.top || other.bounds.bottom <= bounds.top) {
        return false;
    }
    // Every edge against every edge: leaving one pair out makes the answer
    // depend on which box asks, and two boxes that cross would then both be
    // placed when the one asked about comes second.
    const POINT mine[4] = { a, b, c, d };
    const POINT theirs[4] = { other.a, other.b, other.c, other.d };
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (segmentsCross(mine[i], mine[(i + 1) % 4], theirs[j], theirs[(j + 1) % 4])) {
                return true;
            }
        }
    }
    return false;
}

std::int32_t approxDistance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
{
    const std::int64_t dx = std::llabs(std::int64_t(x1) - x0);
    const std::int64_t dy = std::llabs(std::int64_t(y1) - y0);
    // For 30 and 40 this gives 40 + 10 = 50.
    const std::int64_t v = dx > dy ? dx + dy / 3 : dy + dx / 3;
    return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

std::int32_t distanceToSegment(POINT p, POINT a, POINT b)
{
    const std::int64_t dotB = (std::int64_t(p.x) - b.x) * (std::int64_t(a.x) - b.x)
        + (std::int64_t(p.y) - b.y) * (std::int64_t(a.y) - b.y);
    if (dotB <= 0) {
        return approxDistance(p.x, p.y, b.x, b.y);
    }
    const std::int64_t dotA = (std::int64_t(p.x) - a.x) * (std::int64_t(b.x) - a.x)
        + (std::int64_t(p.y) - a.y) * (std::int64_t(b.y) - a.y);
    if (dotA <= 0) {
        return approxDistance(p.x, p.y, a.x, a.y);
    }
    // Twice the triangle's area divided by its base. For a (0,0), b (30,40), p (0,50) the cross
    // product is -1500 and the length 50, so the distance is 30. Doubles avoid overflow in the
    // products.
    const double cross = double(std::int64_t(p.x) - a.x) * double(std::int64_t(b.y) - a.y)
        - double(std::int64_t(p.y) - a.y) * double(std::int64_t(b.x) - a.x);
    const std::int32_t length = approxDistance(a.x, a.y, b.x, b.y);
    // Both dot products are positive only when a and b differ, so the
    // length is at least 1 here.
    const double v = std::fabs(cross) / length;
    return v >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(v);
}
