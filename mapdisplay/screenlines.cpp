#include "mapdisplay/screenlines.h"

namespace mapdisplay {

void ScreenLineBuilder::segment(bool visible, const POINT& a, const POINT& b)
{
    if (!visible || !isScreenPoint(a) || !isScreenPoint(b)) {
        m_open = false;
        return;
    }
    // A start that is not where the polyline stands was cut by the view
    // (the line went behind the eye and came back): a new polyline.
    if (!m_open || m_out.back().back() != a) {
        m_out.emplace_back();
        m_out.back().push_back(a);
        m_open = true;
    }
    if (m_out.back().back() != b) {
        m_out.back().push_back(b);
    }
}

void ScreenLineBuilder::point(const POINT& p)
{
    m_open = false;
    if (isScreenPoint(p)) {
        m_out.push_back({ p });
    }
}

namespace {

// A line of `count` points cut piece by piece: `single` places a line of one
// point, `piece(i, a, b)` the segment from point i − 1 to point i (false
// where it lies wholly behind the eye).
template <typename Single, typename Piece>
ScreenLines cutScreenLines(std::size_t count, Single single, Piece piece)
{
    ScreenLines lines;
    ScreenLineBuilder builder(lines);
    if (count == 1) {
        builder.point(single());
        return lines;
    }
    for (std::size_t i = 1; i < count; ++i) {
        POINT a {};
        POINT b {};
        const bool visible = piece(i, a, b);
        builder.segment(visible, a, b);
    }
    return lines;
}

} // namespace

bool screenSegment(const Projection& view, const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB)
{
    return view.projectSegment(a, b, outA, outB) != 0 && isScreenPoint(outA) && isScreenPoint(outB);
}

bool tiltedSegment(const Projection& view, const POINT& a, const POINT& b, POINT& outA, POINT& outB)
{
    return view.tiltSegment(a, b, outA, outB) != 0 && isScreenPoint(outA) && isScreenPoint(outB);
}

ScreenLines screenLines(const Projection& view, const IntPoint* points, std::size_t count)
{
    return cutScreenLines(
        count, [&] { return view.worldToScreen(points[0]); },
        [&](std::size_t i, POINT& a, POINT& b) {
            return screenSegment(view, points[i - 1], points[i], a, b);
        });
}

ScreenLines tiltedLines(const Projection& view, const POINT* plan, std::size_t count)
{
    return cutScreenLines(
        count, [&] { return view.toTilted(plan[0]); },
        [&](std::size_t i, POINT& a, POINT& b) { return tiltedSegment(view, plan[i - 1], plan[i], a, b); });
}

ScreenRingBuilder::ScreenRingBuilder(const Projection& view, std::vector<POINT>& out, bool repeatFirst)
    : m_view(view)
    , m_out(out)
    , m_start(out.size())
    , m_repeatFirst(repeatFirst)
{
}

void ScreenRingBuilder::add(const IntPoint& p)
{
    if (m_points == 0) {
        m_first = p;
    } else {
        edge(m_previous, p, false);
    }
    m_previous = p;
    ++m_points;
}

std::size_t ScreenRingBuilder::close()
{
    if (m_points >= 3 && (m_repeatFirst || m_previous.x != m_first.x || m_previous.y != m_first.y)) {
        edge(m_previous, m_first, true);
    }
    return m_out.size() - m_start;
}

void ScreenRingBuilder::edge(const IntPoint& from, const IntPoint& to, bool closing)
{
    POINT a {};
    POINT b {};
    if (!screenSegment(m_view, from, to, a, b)) {
        m_previousVisible = false;
        return;
    }
    if (!m_previousVisible || a != m_out.back()) {
        m_out.push_back(a);
    }
    if (!closing || m_repeatFirst || b != m_out[m_start]) {
        m_out.push_back(b);
    }
    m_previousVisible = true;
}

} // namespace mapdisplay
