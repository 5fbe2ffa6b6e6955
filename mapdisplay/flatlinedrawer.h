// The plan-view line drawer: collects consecutive screen segments of one
// style into one polyline and draws it with the style's pens, so that a
// street made of many map segments costs one call per pen. At detailed zooms
// it draws direction arrows on one-way lines. Embedded in the shape drawer;
// used on the user-interface thread only.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapdisplay {
class MapPaintPass;
}
class PointSource;

class FlatLineDrawer {
public:
    // The room reserved once for the collected polyline.
    static constexpr std::size_t kCapacity = 1024;
    // What appendLine answers when the source has no more parts.
    static constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);

    FlatLineDrawer();
    virtual ~FlatLineDrawer() = default;
    FlatLineDrawer(const FlatLineDrawer&) = delete;
    FlatLineDrawer& operator=(const FlatLineDrawer&) = delete;

    // Detail enables the direction modes and the arrows.
    void setDetail(bool detail) { m_detail = detail; }
    bool detail() const { return m_detail; }

    // Appends a segment of screen points. The draw code holds the phase in
    // bit 2 and the direction mode in bits 0-1.
    void addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, const POINT& from,
        const POINT& to, std::uint32_t styleId);
    // Prepares the collection for a line of `count` points starting at
    // `first`; true when the line continues the collected polyline.
    bool beginLine(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, std::size_t count,
        std::uint32_t styleId, const POINT& first);
    // Projects the source's next part and appends its visible stretch; the
    // position in points() where the part begins, or kNoPart when the
    // source has no more parts or nothing of the part was kept.
    std::size_t appendLine(
        mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, PointSource& source, std::uint32_t styleId);
    // Draws the collected polyline in the phase's pen and empties it.
    virtual void flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase);

    // Replaces the collection (the caller has flushed before).
    void setPoints(const POINT* points, std::size_t count) { m_points.assign(points, points + count); }
    const std::vector<POINT>& points() const { return m_points; }
    std::uint32_t styleId() const { return m_styleId; }
    std::uint32_t mode() const { return m_mode; }

private:
    std::uint32_t modeOf(std::uint32_t drawCode) const { return m_detail ? (drawCode & 3u) : 0u; }
    void drawArrows(mapdisplay::MapPaintPass& pass);

    std::vector<POINT> m_points;
    std::uint32_t m_styleId = 0;
    bool m_detail = false;
    std::uint32_t m_mode = 0;
    // The projected part appendLine works on, kept to reuse its storage.
    std::vector<POINT> m_part;
};

// A direction arrow of 7 points with its tip at the middle of a -> b,
// pointing from a to b (forward) or from b to a.
void directionArrow(const POINT& a, const POINT& b, bool forward, POINT out[7]);
