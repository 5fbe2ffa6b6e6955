#include "mapdisplay/shapedrawer.h"

void ShapeDrawer::addSegment(mapdisplay::MapPaintPass&, std::uint32_t, bool, const POINT[2],
    const IntPoint[2], std::uint32_t, const LineStyle*)
{
}

void ShapeDrawer::drawPolyline(const POINT*, std::size_t, mapdisplay::MapPaintPass&, std::uint32_t, bool,
    std::uint32_t, const LineStyle*)
{
}

void ShapeDrawer::drawLineLabels(PointSource&, mapdisplay::MapPaintPass&, const GeoElementHandle&,
    std::uint32_t, bool, bool, bool, std::uint32_t, std::uint16_t, const LineStyle*)
{
}

POINT* ShapeDrawer::clipPolygon(mapdisplay::MapPaintPass&, PointSource&, std::vector<POINT>&)
{
    return nullptr;
}

void ShapeDrawer::setDetail(bool) { }

void ShapeDrawer::flush(mapdisplay::MapPaintPass&, std::uint32_t) { }
