#include "mapdisplay/roadbandbuilder.h"

#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/screenlines.h"
#include "platform/ui/gdi.h"

#include <cmath>

namespace {

constexpr double kBandRadiansPerDegree = 0.017453292519944444;
// The cap points' angles to the segment's direction, in degrees.
constexpr double kCapAngles[4] = { 55.0, 15.0, -15.0, -55.0 };

bool sameBandPoint(const IntPoint& a, const IntPoint& b) { return a.x == b.x && a.y == b.y; }

LONG roundBandAway(double v) { return LONG(mapdisplay::saturateToInt(std::round(v))); }

// A side of the band through the view's tilt. Where the centre is in front
// of the eye's near limit but a side lies wholly beyond it, the side runs
// along the limit instead (its ends moved straight towards the centre row
// onto the limit), so that the band is drawn down to the limit as the
// ground is, rather than lost for want of that side.
bool sideSegment(const Projection& view, const POINT& a, const POINT& b, POINT& outA, POINT& outB)
{
    if (mapdisplay::tiltedSegment(view, a, b, outA, outB)) {
        return true;
    }
    const LONG centreRow = view.getSize().cy / 2;
    POINT unused;
    return mapdisplay::tiltedSegment(view, a, POINT { a.x, centreRow }, outA, unused)
        && mapdisplay::tiltedSegment(view, b, POINT { b.x, centreRow }, outB, unused);
}

int penWidth(HPEN pen)
{
    LOGPEN lp {};
    if (!pen || !GetObjectW(pen, sizeof lp, &lp)) {
        return 0;
    }
    return lp.lopnWidth.x;
}

} // namespace

double RoadBandBuilder::halfWidth(
    const mapdisplay::MapPaintPass& pass, const LineStyle* lineStyle, std::uint32_t phase)
{
    if (!lineStyle) {
        return 0.0;
    }
    const double wo = penWidth(lineStyle->outerPen);
    const double wi = penWidth(lineStyle->innerPen);
    double f = 1.0;
    const mapdisplay::MapDrawContext& context = pass.context();
    if (context.scaleWidths && pass.scale() <= context.referenceScale && pass.scale() > 0.0f) {
        f = double(context.referenceScale) / double(pass.scale()) * 0.5;
    }
    if (!lineStyle->twoPass) {
        return phase == 0 ? wo * f : 0.0;
    }
    return phase == 0 ? ((wo - wi) * 0.5 + wi) * f : wi * f;
}

void RoadBandBuilder::addSegment(mapdisplay::MapPaintPass& pass, std::uint32_t drawCode, bool coarse,
    const IntPoint& from, const IntPoint& to, std::uint32_t styleId, const LineStyle* lineStyle)
{
    const std::uint32_t phase = drawCode >> 2;
    if (m_count == 0) {
        m_styleId = styleId;
        m_lineStyle = lineStyle;
        m_halfWidthKnown = false;
        m_coarse = coarse;
    }
    if (!sameBandPoint(from, m_lastEnd) || styleId != m_styleId) {
        flush(pass, phase);
        m_styleId = styleId;
        m_lineStyle = lineStyle;
        // The next band is drawn as its own style asks.
        m_coarse = coarse;
    }
    if (m_centre.empty()) {
        m_centre.push_back(from);
    }
    if (sameBandPoint(from, to)) {
        return;
    }
    m_centre.push_back(to);
    if (!m_coarse) {
        const double h = bandHalfWidth(pass, phase);
        if (h != 0.0) {
            offsetSegment(pass, from, to, h);
        }
    }
    m_lastEnd = to;
    ++m_count;
}

void RoadBandBuilder::offsetSegment(
    const mapdisplay::MapPaintPass& pass, const IntPoint& from, const IntPoint& to, double h)
{
    if (h == 0.0) {
        return;
    }
    const Projection& view = pass.view();
    POINT pa, pb;
    if (!mapdisplay::screenSegment(view, from, to, pa, pb)) {
        return;
    }
    const POINT a = view.fromTilted(pa);
    const POINT b = view.fromTilted(pb);
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Both ends on one point of the plane: no direction to offset across.
    if (len == 0.0) {
        return;
    }
    const POINT o { roundBandAway(dy * (h / len)), roundBandAway(-dx * (h / len)) };
    POINT outA, outB;
    if (sideSegment(view, POINT { a.x - o.x, a.y - o.y }, POINT { b.x - o.x, b.y - o.y }, outA, outB)) {
        m_sideA.push_back(outA);
        m_sideA.push_back(outB);
    }
    if (sideSegment(view, POINT { a.x + o.x, a.y + o.y }, POINT { b.x + o.x, b.y + o.y }, outA, outB)) {
        m_sideB.push_back(outA);
        m_sideB.push_back(outB);
    }
}

void RoadBandBuilder::endCap(const mapdisplay::MapPaintPass& pass, double h, bool atEnd)
{
    // The cap goes the way of the last (or first) stretch of the line that
    // has a length on the plane: a line whose end point lies on the point
    // before it, as a cut line's may after rounding, still ends round.
    const Projection& view = pass.view();
    const std::size_t n = m_centre.size();
    const IntPoint& q = atEnd ? m_centre[n - 1] : m_centre[0];
    POINT q1 {};
    double dx = 0.0;
    double dy = 0.0;
    double len = 0.0;
    for (std::size_t k = 1; k < n && len == 0.0; ++k) {
        const IntPoint& p = atEnd ? m_centre[n - 1 - k] : m_centre[k];
        POINT pp, qq;
        if (!mapdisplay::screenSegment(view, p, q, pp, qq) || !view.isOnScreen(qq)) {
            return;
        }
        const POINT p1 = view.fromTilted(pp);
        q1 = view.fromTilted(qq);
        dx = double(q1.x) - p1.x;
        dy = double(q1.y) - p1.y;
        len = std::sqrt(dx * dx + dy * dy);
    }
    if (len == 0.0) {
        return;
    }
    const double k = h / len;
    POINT cap[4];
    for (int i = 0; i < 4; ++i) {
        const double angle = kCapAngles[i] * kBandRadiansPerDegree;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double rx = dx * c + dy * s;
        const double ry = -dx * s + dy * c;
        const POINT point { LONG(mapdisplay::saturateToInt(double(q1.x) + double(roundBandAway(rx * k)))),
            LONG(mapdisplay::saturateToInt(double(q1.y) + double(roundBandAway(ry * k)))) };
        POINT shownQ;
        if (!mapdisplay::tiltedSegment(view, point, q1, cap[i], shownQ)) {
            return;
        }
    }
    if (atEnd) {
        m_sideB.push_back(cap[0]);
        m_sideB.push_back(cap[1]);
        m_sideA.push_back(cap[3]);
        m_sideA.push_back(cap[2]);
    } else {
        m_sideA.insert(m_sideA.begin(), cap[0]);
        m_sideA.insert(m_sideA.begin(), cap[1]);
        m_sideB.insert(m_sideB.begin(), cap[3]);
        m_sideB.insert(m_sideB.begin(), cap[2]);
    }
}

void RoadBandBuilder::flush(mapdisplay::MapPaintPass& pass, std::uint32_t phase)
{
    if (m_count == 0) {
        clear();
        return;
    }
    if (!m_coarse) {
        const double h = halfWidth(pass, m_lineStyle, phase);
        if (h != 0.0 && m_centre.size() >= 2 && !m_sideA.empty() && !m_sideB.empty()) {
            endCap(pass, h, true);
            endCap(pass, h, false);
        }
    }
    if (auto* styles = dynamic_cast<MapStyle*>(pass.style())) {
        styles->drawRoadShape(pass, phase != 0, m_styleId, m_sideA, m_sideB, m_centre);
    }
    clear();
}

double RoadBandBuilder::bandHalfWidth(const mapdisplay::MapPaintPass& pass, std::uint32_t phase)
{
    if (!m_halfWidthKnown || m_halfWidthPhase != phase) {
        m_halfWidth = halfWidth(pass, m_lineStyle, phase);
        m_halfWidthPhase = phase;
        m_halfWidthKnown = true;
    }
    return m_halfWidth;
}

void RoadBandBuilder::clear()
{
    m_halfWidthKnown = false;
    m_centre.clear();
    m_sideA.clear();
    m_sideB.clear();
    m_lastEnd = IntPoint { -1, -1 };
    m_count = 0;
}
