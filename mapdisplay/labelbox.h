// Label geometry: the rotated box a map label occupies on the screen, and the
// two integer distance measures the label placement uses.
//
// A box is built from its centre, size and angle; its corners A, B, C, D run
// round the box (A top-left of the unrotated text, B top-right, C
// bottom-right, D bottom-left) and its bounding rectangle is taken from them.
// Plain values, used on the user-interface thread.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>

class LabelBox {
public:
    RECT bounds { 0, 0, 0, 0 };
    POINT a { 0, 0 };
    POINT b { 0, 0 };
    POINT c { 0, 0 };
    POINT d { 0, 0 };
    // Radians, counter-clockwise on the screen.
    double angle = 0.0;

    // A box of `size` centred on `centre`, turned by `angle` radians. The
    // bounding rectangle holds all corners for angles within a quarter turn
    // of horizontal, which is all labels use.
    void build(POINT centre, SIZE size, double angle);

    // True when the bounding rectangles overlap and an edge of this box
    // crosses one of the other's; every pair of edges is tried, so the
    // answer is the same whichever box asks. Two known limits, kept on purpose because
    // the placement depends on them: a box lying wholly inside the other is
    // not found (no edges cross), and collinear edges count as crossing.
    bool overlaps(const LabelBox& other) const;
};

// The larger of |dx| and |dy| plus a third of the smaller.
std::int32_t approxDistance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// Distance of p from the segment a-b: perpendicular when p projects inside
// the segment, else the approximate distance to the nearer end.
std::int32_t distanceToSegment(POINT p, POINT a, POINT b);
