// Roads of the perspective view as bands lying on the ground: consecutive
// world segments of one style are collected with the points of the band's
// two sides, offset on the flat plane by half the pen width, and drawn with
// rounded ends as one polygon by the style set. Embedded in the shape
// drawer; used on the user-interface thread only.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

namespace mapdisplay {
class MapPaintPass;
}
struct LineStyle;

class RoadBandBuilder {
public:
    RoadBandBuilder() = default;
    virtual ~RoadBandBuilder() = default;
    RoadBandBuilder(const RoadBandBuilder&) = delete;
    RoadBandBuilder& operator=(const RoadBandBuilder&) = delete;

    // Draws the collected band in the phase (0: casing, 1: filled centre)
    // and empties the builder.
    virtual void flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase);

    void addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, bool coarse, const IntPoint& from,
        const IntPoint& to, std::uint32_t styleId, const LineStyle* lineStyle);

    // Half the band's width in the phase, in flat-plane pixels.
    static double halfWidth(
        const mapdisplay::MapPaintPass& pass, const LineStyle* lineStyle, std::uint32_t phase);

    const std::vector<IntPoint>& centre() const { return m_centre; }
    const std::vector<POINT>& sideA() const { return m_sideA; }
    const std::vector<POINT>& sideB() const { return m_sideB; }
    std::int32_t count() const { return m_count; }

private:
    void offsetSegment(
        const mapdisplay::MapPaintPass& pass, const IntPoint& from, const IntPoint& to, double h);
    // The round cap at the band's end (atEnd) or start, of half width h.
    void endCap(const mapdisplay::MapPaintPass& pass, double h, bool atEnd);
    void clear();
    // halfWidth for the band being built, worked out once per band and phase.
    double bandHalfWidth(const mapdisplay::MapPaintPass& pass, std::uint32_t phase);

    IntPoint m_lastEnd { -1, -1 };
    std::vector<IntPoint> m_centre;
    std::vector<POINT> m_sideA;
    std::vector<POINT> m_sideB;
    std::int32_t m_count = 0;
    std::uint32_t m_styleId = 0;
    const LineStyle* m_lineStyle = nullptr;
    bool m_coarse = false;
    bool m_halfWidthKnown = false;
    std::uint32_t m_halfWidthPhase = 0;
    double m_halfWidth = 0.0;
};
