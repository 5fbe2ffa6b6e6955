// The polyline of a map element, read point by point: what the shape drawer
// projects and clips. Borrows the element, which must outlive it. A line is
// handed out as parts: start() begins the next part and fails when none is
// left; an element's polyline is one part.
#pragma once

#include "mapdata/engine/geoelement.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>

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
    IntPoint at(std::uint32_t i) const { return m_element.pointAt(i); }
    const GeoElement& element() const { return m_element; }

private:
    const GeoElement& m_element;
    bool m_started = false;
};
