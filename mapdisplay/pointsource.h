// The polyline of a map element, read point by point: what the shape drawer
// projects and clips. Borrows the element, which must outlive it.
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

    std::uint32_t count() const { return m_element.pointCount(); }
    IntPoint at(std::uint32_t i) const { return m_element.pointAt(i); }
    const GeoElement& element() const { return m_element; }

private:
    const GeoElement& m_element;
};
