/*
 * Gathers consecutive screen segments into one polyline and hands it to the pass's MapStyle as a
 * casing, a centre line or both. addSegment takes single segments, while appendLine projects a
 * whole part and lets beginLine decide whether it continues the chain. Both share the collected
 * points with one style and one mode, so a change of either, or a gap, flushes first. The phase is
 * not stored: a flush uses the phase of the call that forces it, so the caller must flush between
 * phases and after the last line.
 */
#include "mapdisplay/flatlinedrawer.h"

#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/pointsource.h"
#include "platform/ui/gdi.h"

#include <cmath>

namespace {

// Whether the bounding box of a -> b meets the rectangle.
bool meets(const POINT& a, const POINT& b, const RECT& r)
{
    const LONG left = a.x < b.x ? a.x : b.x;
    const LONG right = a.x < b.x ? b.x : a.x;
    const LONG top = a.y < b.y ? a.y : b.y;
    const LONG bottom = a.y < b.y ? b.y : a.y;
    // The right and bottom edges are exclusive, as is usual for a RECT. A horizontal line has a
    // box of no height and still passes.
    return right >= r.left && left < r.right && bottom >= r.top && top < r.bottom;
}

// The sum of squared segment lengths after which an arrow is drawn.
constexpr float kArrowSpacing = 600.0f;
constexpr double kBarbAngle = 0.314159;

} // namespace

void directionArrow(const POINT& a, const POINT& b, bool forward, POINT out[7])
{
    // The sum is taken in 64 bits because two large LONG coordinates could overflow.
    const POINT m { LONG((std::int64_t(a.x) + b.x) / 2), LONG((std::int64_t(a.y) + b.y) / 2) };
    const double theta = std::atan2(double(b.y) - a.y, double(b.x) - a.x);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const POINT c1 { LONG(12 * std::cos(theta - kBarbAngle)), LONG(12 * std::sin(theta - kBarbAngle)) };
    const POINT c2 { LONG(12 * std::cos(theta + kBarbAngle)), LONG(12 * std::sin(theta + kBarbAngle)) };
    const POINT shaft { LONG(20 * c), LONG(20 * s) };
    const POINT w { LONG(2 * s), LONG(-2 * c) };
    const POINT step { LONG(10 * c), LONG(10 * s) };
    if (forward) {
        // For a = (0,0) and b = (100,0) the tip m is (50,0), the tail corners are (30,2) and
        // (30,-2), the neck is at x = 40 and the barbs are (39,3) and (39,-3).
        out[0] = { m.x - w.x - shaft.x, m.y - w.y - shaft.y };
        out[1] = { m.x - w.x - shaft.x + step.x, m.y - w.y - shaft.y + step.y };
        out[2] = { m.x - c1.x, m.y - c1.y };
        out[3] = m;
        out[4] = { m.x - c2.x, m.y - c2.y };
        out[5] = { m.x + w.x - shaft.x + step.x, m.y + w.y - shaft.y + step.y };
        out[6] = { m.x + w.x - shaft.x, m.y + w.y - shaft.y };
    } else {
        // The same offsets with their signs turned mirror the arrow through m, so the tail lies on
        // b's side.
        out[0] = { m.x + w.x + shaft.x, m.y + w.y + shaft.y };
        out[1] = { m.x + w.x + shaft.x - step.x, m.y + w.y + shaft.y - step.y };
        out[2] = { m.x + c1.x, m.y + c1.y };
        out[3] = m;
        out[4] = { m.x + c2.x, m.y + c2.y };
        out[5] = { m.x - w.x + shaft.x - step.x, m.y - w.y + shaft.y - step.y };
        out[6] = { m.x - w.x + shaft.x, m.y - w.y + shaft.y };
    }
}

FlatLineDrawer::FlatLineDrawer()
{
    m_points.reserve(kCapacity);
    m_part.reserve(kCapacity);
}

void FlatLineDrawer::addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, const POINT& from,
    const POINT& to, std::uint32_t styleId)
{
    const std::uint32_t mode = modeOf(drawCode);
    const std::uint32_t phase = drawCode >> 2;
    // Stopping two points short of the capacity leaves room for a whole new segment within the
    // reserved storage.
    if (styleId != m_styleId || mode != m_mode || m_points.size() >= kCapacity - 2) {
        flush(pass, phase);
    }
    if (m_points.empty()) {
        m_points.push_back(from);
        m_points.push_back(to);
        m_styleId = styleId;
        m_mode = mode;
        return;
    }
    // Only the chain's last point is tried as a joint; a segment touching its first point starts a
    // new polyline.
    const POINT last = m_points.back();
    if (from == last) {
        m_points.push_back(to);
    } else if (mode == 0 && to == last) {
        // An undirected segment joins the chain the other way round.
        m_points.push_back(from);
    } else {
        flush(pass, phase);
        m_points.push_back(from);
        m_points.push_back(to);
        m_styleId = styleId;
        m_mode = mode;
    }
}

bool FlatLineDrawer::beginLine(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, std::size_t count,
    std::uint32_t styleId, const POINT& first)
{
    const std::uint32_t mode = modeOf(drawCode);
    if (m_points.empty()) {
        m_styleId = styleId;
        m_mode = mode;
        return false;
    }
    // Adds no points itself. A line too long for the room left starts afresh, and one longer than
    // kCapacity simply makes the vector grow.
    if (first == m_points.back() && styleId == m_styleId && mode == m_mode
        && count + m_points.size() < kCapacity) {
        return true;
    }
    flush(pass, drawCode >> 2);
    m_styleId = styleId;
    m_mode = mode;
    return false;
}

std::size_t FlatLineDrawer::appendLine(
    mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, PointSource& source, std::uint32_t styleId)
{
    if (!source.start()) {
        return kNoPart;
    }
    const Projection& view = pass.view();
    m_part.clear();
    bool previousVisible = false;
    const std::uint32_t count = source.count();
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        POINT a, b;
        if (!view.projectSegment(source.at(i), source.at(i + 1), a, b)) {
            previousVisible = false;
            continue;
        }
        // Only the first segment of a visible run adds its start. After a hidden segment the next
        // start follows the last kept end, so a straight piece spans the gap.
        if (!previousVisible) {
            m_part.push_back(a);
        }
        m_part.push_back(b);
        previousVisible = true;
    }
    // Nothing visible is not the end of the source, so the answer here differs from kNoPart.
    if (m_part.empty()) {
        return m_points.size();
    }
    const bool joined = beginLine(pass, drawCode, m_part.size(), styleId, m_part.front());
    // Read after beginLine, which may have flushed and emptied the collection.
    std::size_t start = m_points.size();
    if (joined) {
        // The part's first point is the joint, collected already.
        --start;
    }
    const RECT& paint = pass.clientRect();
    bool appended = false;
    bool jointPending = joined;
    POINT current = m_part.front();
    for (std::size_t i = 1; i < m_part.size(); ++i) {
        const POINT next = m_part[i];
        if (next == current) {
            continue;
        }
        // Leading segments outside the paint area are dropped, but once one is kept, or the part
        // continues a chain, all later ones stay so that the line does not break.
        if (appended || joined || meets(current, next, paint)) {
            // Each turn stores the segment's start and the last end follows after the loop. A
            // joined part P0, P1, P2 skips P0 and stores P1, then P2.
            if (jointPending) {
                jointPending = false;
            } else {
                m_points.push_back(current);
            }
            appended = true;
        }
        current = next;
    }
    if (!appended) {
        return kNoPart;
    }
    m_points.push_back(current);
    return start;
}

void FlatLineDrawer::flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase)
{
    if (m_points.empty()) {
        return;
    }
    if (auto* styles = dynamic_cast<MapStyle*>(pass.style())) {
        const std::uint32_t id = m_styleId & 0xFFFFu;
        // Phase 0 draws the casing alone, phase 1 the centre line alone, and other values draw
        // both.
        if (phase != 1) {
            styles->drawCasing(pass, id, m_points.data(), m_points.size());
        }
        if (phase != 0 && styles->drawCentreLine(pass, id, m_points.data(), m_points.size()) && m_detail
            && (m_mode == 1 || m_mode == 2)) {
            drawArrows(pass);
        }
    }
    m_points.clear();
}

void FlatLineDrawer::drawArrows(mapdisplay::MapPaintPass& pass)
{
    HDC dc = pass.dc();
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // No style pen is selected any more: the next line selects its own.
    if (auto* styles = dynamic_cast<MapStyle*>(pass.style())) {
        styles->cachedStyleId = 0;
    }
    float sum = 0.0f;
    POINT arrow[7];
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
        const POINT& a = m_points[i];
        const POINT& b = m_points[i + 1];
        const double dx = double(b.x) - a.x;
        const double dy = double(b.y) - a.y;
        // Squared lengths are summed, not lengths: one segment of 25 pixels gives 625 and gets an
        // arrow at once, while segments of 17 give 289 each and need three. A segment gets at most
        // one arrow, however long it is.
        sum += float(dx * dx + dy * dy);
        if (sum >= kArrowSpacing) {
            directionArrow(a, b, m_mode == 1, arrow);
            Polygon(dc, arrow, 7);
            sum = 0.0f;
        }
    }
}
