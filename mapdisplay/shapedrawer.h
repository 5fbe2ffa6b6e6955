// The per-map drawer of lines, line labels and polygons, embedded in the
// map's drawing state and reached through the paint pass. In plan view it
// collects projected lines into polylines (FlatLineDrawer); in perspective
// view it builds roads as bands lying on the ground (RoadBandBuilder) and
// places no line labels. Used on the user-interface thread only.
#pragma once

#include "mapdata/engine/geoelement.h"
#include "mapdata/storage/coordinates.h"
#include "mapdisplay/flatlinedrawer.h"
#include "mapdisplay/roadbandbuilder.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

namespace mapdisplay {
class MapPaintPass;
}
// The polyline of a map element, read point by point.
class PointSource;
// A style set's line style (pens of the casing and the centre line).
struct LineStyle;

class ShapeDrawer {
public:
    ShapeDrawer() = default;
    virtual ~ShapeDrawer() = default;
    ShapeDrawer(const ShapeDrawer&) = delete;
    ShapeDrawer& operator=(const ShapeDrawer&) = delete;

    // A draw code carries the phase (0 or 1) in bit 2 and the element's
    // direction mode in bits 0-1.
    virtual void addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, bool coarse,
        const POINT projected[2], const IntPoint world[2], std::uint32_t styleId, const LineStyle* lineStyle);
    virtual void drawPolyline(const POINT* points, std::size_t count, mapdisplay::MapPaintPass& pass,
        std::uint32_t drawCode, bool coarse, std::uint32_t styleId, const LineStyle* lineStyle);
    virtual void drawLineLabels(PointSource& source, mapdisplay::MapPaintPass& pass,
        const GeoElementHandle& element, std::uint32_t drawCode, bool coarse, bool roadNumbers, bool names,
        std::uint32_t styleId, std::uint16_t countryKey, const LineStyle* lineStyle);
    // The visible outline of a polygon, cut where it passes behind the eye
    // (mapdisplay::ScreenRingBuilder), written into `out` from its start
    // (grown when the outline needs more room); the end of the written
    // points, or null for fewer than 3 points.
    virtual POINT* clipPolygon(mapdisplay::MapPaintPass& pass, PointSource& source, std::vector<POINT>& out);
    virtual void setDetail(bool detail);
    virtual void flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase);

    // Perspective (bands) or plan view (collected lines).
    void setPerspective(bool perspective) { m_perspective = perspective; }
    bool perspective() const { return m_perspective; }

    FlatLineDrawer& flatLines() { return m_flat; }
    RoadBandBuilder& bands() { return m_bands; }

private:
    bool m_perspective = false;
    FlatLineDrawer m_flat;
    RoadBandBuilder m_bands;
    // The outline clipPolygon builds, kept for its room.
    std::vector<POINT> m_ring;
};
