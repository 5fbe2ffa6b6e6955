// Positions of the engine: map files and element records hold 32-bit integers
// in 1e-5 degree, callers of the engine work in float degrees (x = longitude,
// y = latitude). The conversions below decide which elements a box query finds
// at its edges, so every step keeps the precision it is written in: float
// where a float is named, double where a double is.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>
#include <vector>

struct IntPoint {
    std::int32_t x;
    std::int32_t y;
};

struct IntBox {
    std::int32_t lowerX;
    std::int32_t lowerY;
    std::int32_t upperX;
    std::int32_t upperY;

    // The middle, each coordinate halved with truncation toward zero.
    IntPoint center() const;
    // Puts the smaller value of each axis in the lower corner.
    void normalize();
    // False only when the boxes are apart on some axis: touching boxes intersect.
    bool intersects(const IntBox& other) const;
    bool equals(const IntBox& other) const;
    IntBox copy() const { return *this; }
    // Grows this box to the smallest one holding both.
    void unite(const IntBox& other);
};

// The integer box under the name its normaliser goes by in the element code.
using PointBox = IntBox;

struct FloatBox {
    float lowerX;
    float lowerY;
    float upperX;
    float upperY;

    void normalize();
    void unite(const FloatBox& other);
    // All four values are 0 (either sign): the box of nothing.
    bool isEmpty() const;
};

// 1e-5 degree units to degrees: the integer times 1e-5 in double, narrowed.
FloatPoint toDegrees(const IntPoint& p);
FloatBox toFloatBox(const IntBox& box);

// Degrees to 1e-5 degree units: times 99999.99999999999 in double, 0.5 added
// away from zero, truncated. Values beyond the 32-bit range saturate and NaN
// gives 0 (a search box next to a pole can reach them).
IntPoint toIntPoint(const FloatPoint& p);
IntBox toIntBox(const FloatBox& box);

// Exact float equality of both coordinates.
bool pointsEqual(const FloatPoint& a, const FloatPoint& b);

// The box 0.002 degree around a point on each side, in float.
FloatBox pickBox(const FloatPoint& p);

// Moves a position by dx metres east and dy metres north. metresToDegrees
// takes the latitude through radians and back; offsetPointByMetres adds the
// northward offset to the latitude as it is.
FloatPoint metresToDegrees(float longitude, float latitude, std::int32_t dx, std::int32_t dy);
FloatPoint offsetPointByMetres(const FloatPoint& p, std::int32_t dx, std::int32_t dy);

// The box from the point moved radius metres south-west to the point moved
// radius metres north-east.
FloatBox searchBox(const FloatPoint& p, std::int32_t radius);

// The corridor of a search along elements: the first element's points whole,
// every further element's without its first point, the one it shares with
// the element before.
void appendToCorridor(std::vector<FloatPoint>& corridor, const std::vector<FloatPoint>& points, bool first);
// The box of every corridor point, widened by the radius at both corners: a
// corridor that runs west or south, or bends, stays inside. The corridor is
// not empty.
FloatBox corridorBox(const std::vector<FloatPoint>& corridor, std::int32_t radius);

FloatPoint boxCentre(const FloatBox& box);
