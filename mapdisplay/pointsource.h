// The polyline of a map element, read point by point: what the shape drawer
// projects and clips. Borrows the element, which must outlive it. A line is
// handed out as parts: start() begins the next part and fails when none is
// left; an element's polyline is one part.
#pragma once

#include "mapdata/engine/geoelement.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <vector>

class PointSource {
public:
    explicit PointSource(const GeoElement& element)
        : m_element(element)
    {
    }

    // True once, for the element's one part (when it has points).
    bool start()
    {
        if (m_started || count() == 0)
            return false;
        m_started = true;
        return true;
    }
    std::uint32_t count() const { return m_element.pointCount(); }
    // The element's points are decoded once, on the first call: decoding
    // one point of a list walks every point before it.
    IntPoint at(std::uint32_t i) const
    {
        if (m_points.empty())
            m_element.points(m_points);
        return i < m_points.size() ? m_points[i] : m_element.pointAt(i);
    }
    const GeoElement& element() const { return m_element; }

private:
    const GeoElement& m_element;
    bool m_started = false;
    mutable std::vector<IntPoint> m_points;
};
