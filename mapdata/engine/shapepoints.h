// Evenly spaced points along the shape of one element. The shape is taken
// into a local plane in metres around its middle point, so that lengths along
// it compare in both axes; the points placed there are taken back to degrees.
// Each step keeps the precision it is written in.
//
// Made on the stack over one element's shape; every setPoints writes the
// shape in metres to the debug output, one line per point, whatever the trace
// settings.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>
#include <vector>

class ShapePoints {
public:
    // The reference before any shape is set: (0, 90), where nothing converts.
    explicit ShapePoints(const std::vector<FloatPoint>& shape);
    virtual ~ShapePoints() = default;

    // Empties `out`, then appends the n points at the centres of n equal parts
    // of the shape, in degrees. Rounding can lose the last point, so `out` may
    // hold fewer than n points; a shape of fewer than two points gives none.
    virtual void pointsAlong(std::int32_t n, std::vector<FloatPoint>& out);
    // Metres along the shape.
    virtual double length();
    // The reference becomes the shape's middle point (number count / 2) and
    // the shape is taken into the plane around it. A reference at latitude 90
    // or -90 (or beyond) converts nothing and leaves the plane as it was.
    virtual void setPoints(const std::vector<FloatPoint>& shape);
    // Places the points of pointsAlong in the plane.
    virtual void distribute(std::int32_t n);

    const std::vector<FloatPoint>& points() const { return m_points; }
    const std::vector<FloatPoint>& placed() const { return m_placed; }
    const FloatPoint& reference() const { return m_reference; }

private:
    // False when the reference's latitude leaves nothing to convert.
    bool toPlane(const std::vector<FloatPoint>& in, std::vector<FloatPoint>& out) const;
    bool toDegrees(const std::vector<FloatPoint>& in, std::vector<FloatPoint>& out) const;

    std::vector<FloatPoint> m_points;
    std::vector<FloatPoint> m_placed;
    FloatPoint m_reference { 0.0f, 90.0f };
};
