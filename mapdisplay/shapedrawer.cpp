/*
 * Sends lines to one of two collectors according to m_perspective: plan view gathers screen points
 * in m_flat, perspective gives pairs of world points to m_bands. What was added stays in that
 * collector until flush, which reaches only the one for the current mode, so the mode must not
 * change between adding and flushing. Polygons use neither: clipPolygon builds an outline in
 * m_ring and copies it to the caller.
 */
#include "mapdisplay/shapedrawer.h"

#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/pointsource.h"
#include "mapdisplay/roadshields.h"
#include "mapdisplay/screenlines.h"
#include "platform/files/byteio.h"

#include <algorithm>

namespace {

// The name reference of an element's index record; 0 without a record.
std::uint32_t nameRefOf(const GeoElementHandle& element)
{
    const std::uint8_t* record = element ? element->record() : nullptr;
    if (!record) {
        return 0;
    }
    // The record is read as 16 bytes, of which the last four hold the reference.
    byteio::ByteReader reader(record, 16);
    reader.seek(12);
    return reader.u32();
}

} // namespace

void ShapeDrawer::addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, bool coarse,
    const POINT projected[2], const IntPoint world[2], std::uint32_t styleId, const LineStyle* lineStyle)
{
    if (m_perspective) {
        m_bands.addSegment(pass, drawCode, coarse, world[0], world[1], styleId, lineStyle);
    } else {
        m_flat.addSegment(pass, drawCode, projected[0], projected[1], styleId);
    }
}

void ShapeDrawer::drawPolyline(const POINT* points, std::size_t count, mapdisplay::MapPaintPass& pass,
    std::uint32_t drawCode, bool coarse, std::uint32_t styleId, const LineStyle* lineStyle)
{
    if (count == 0 || !points) {
        return;
    }
    if (!m_perspective) {
        m_flat.beginLine(pass, drawCode, count, styleId, points[0]);
        m_flat.setPoints(points, count);
        return;
    }
    // The bands lie on the ground, so the screen points are taken back to world points first.
    const Projection& view = pass.view();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // A point behind the eye has no place on the screen to go back from:
        // the segments at it are left out rather than bent to the horizon.
        if (!mapdisplay::isScreenPoint(points[i]) || !mapdisplay::isScreenPoint(points[i + 1])) {
            continue;
        }
        m_bands.addSegment(pass, drawCode, coarse, view.screenToWorld(points[i]),
            view.screenToWorld(points[i + 1]), styleId, lineStyle);
    }
}

void ShapeDrawer::drawLineLabels(PointSource& source, mapdisplay::MapPaintPass& pass,
    const GeoElementHandle& element, std::uint32_t drawCode, bool coarse, bool roadNumbers, bool names,
    std::uint32_t styleId, std::uint16_t countryKey, const LineStyle* lineStyle)
{
    if (m_perspective) {
        const std::uint32_t count = source.count();
        // Comparing i + 1 rather than count - 1 keeps a count of 0 from wrapping round.
        for (std::uint32_t i = 0; i + 1 < count; ++i) {
            m_bands.addSegment(pass, drawCode, coarse, source.at(i), source.at(i + 1), styleId, lineStyle);
        }
        return;
    }
    const std::uint32_t nameRef = nameRefOf(element);
    for (;;) {
        // Each call appends one part of the line to the shared points and returns the index where
        // it begins, so the part runs from there to the end. The data pointer is fetched anew each
        // time because appending may move the points.
        const std::size_t start = m_flat.appendLine(pass, drawCode, source, styleId);
        if (start == FlatLineDrawer::kNoPart) {
            break;
        }
        const std::vector<POINT>& points = m_flat.points();
        // Codes 4 and up belong to phase 1, so a line drawn in both phases is labelled only in
        // phase 0. A part of one point has no direction to place a label along.
        if ((drawCode >> 2) != 0 || start >= points.size() || points.size() - start < 2) {
            continue;
        }
        const POINT* part = points.data() + start;
        const std::size_t n = points.size() - start;
        if (roadNumbers) {
            drawRoadNumber(pass, nameRef, part, n, countryKey, styleId);
        } else if (names) {
            pass.drawPointNameAt(nameRef, part, n, styleId);
        }
    }
}

POINT* ShapeDrawer::clipPolygon(mapdisplay::MapPaintPass& pass, PointSource& source, std::vector<POINT>& out)
{
    const std::uint32_t count = source.count();
    if (count < 3) {
        return nullptr;
    }
    // The builder appends, so the ring is emptied to make its count cover the whole of m_ring.
    m_ring.clear();
    // The outline ends where it began.
    mapdisplay::ScreenRingBuilder ring(pass.view(), m_ring, true);
    for (std::uint32_t i = 0; i < count; ++i) {
        ring.add(source.at(i));
    }
    const std::size_t written = ring.close();
    // A fully visible ring of 4 points writes 5, a cut one up to 8. The vector is never shrunk, so
    // the returned end, not its size, bounds the outline; with nothing visible that end equals the
    // start.
    if (out.size() < std::size_t(count) + 1 || out.size() < written) {
        out.resize(std::max(std::size_t(count) + 1, written));
    }
    std::copy(m_ring.begin(), m_ring.end(), out.begin());
    return out.data() + written;
}

void ShapeDrawer::setDetail(bool detail)
{
    if (!m_perspective) {
        m_flat.setDetail(detail);
    }
}

void ShapeDrawer::flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase)
{
    if (m_perspective) {
        m_bands.flush(pass, phase);
    } else {
        m_flat.flush(pass, phase);
    }
}
