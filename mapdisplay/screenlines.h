// Lines and rings of the map on the screen, cut where they pass behind the
// eye of a tilted view.
//
// A segment is taken to the screen through the view's segment projection
// (projectSegment for world points, tiltSegment for the plan screen points
// of a perspective view): in perspective an end behind the eye is moved to
// the view's near limit, and a segment wholly behind it is left out. Every
// caller that turns a line or an outline into screen points does so here,
// so that none hands on a point behind the eye or joins across what the
// view cut away.
//
// A line becomes one or more polylines: a polyline ends where the line
// goes behind the eye (or its ends leave the range of screen points) and the
// next begins where it comes back. A ring stays one outline: where it is cut,
// the outline runs along the near limit, so the fill reaches down to it.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "mapdisplay/projection.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <vector>

namespace mapdisplay {

// The polylines of one line, in line order; consecutive equal points are
// dropped. A line of one point gives one polyline of that point when it is a
// screen point; a polyline may shrink to one point where a segment is
// shorter than a pixel.
using ScreenLines = std::vector<std::vector<POINT>>;

// Collects the visible segments of a line, in line order.
class ScreenLineBuilder {
public:
    explicit ScreenLineBuilder(ScreenLines& out)
        : m_out(out)
    {
    }
    // The segment's ends as the view's segment projection gave them, or
    // visible false when it gave none. Ends that are not screen points
    // count as invisible.
    void segment(bool visible, const POINT& a, const POINT& b);
    // A line of a single point.
    void point(const POINT& p);

private:
    ScreenLines& m_out;
    bool m_open = false;
};

// One segment through the view's cut, of world points (screenSegment) or of
// the view's plan screen points (tiltedSegment): false where the eye cut it
// all away or an end is no screen point, else its shown ends. The lines and
// rings below are made of such segments; a caller that takes a line segment
// by segment (the road bands, the style set's line elements) cuts each here.
bool screenSegment(const Projection& view, const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB);
bool tiltedSegment(const Projection& view, const POINT& a, const POINT& b, POINT& outA, POINT& outB);

// A line of world points through the view.
ScreenLines screenLines(const Projection& view, const IntPoint* points, std::size_t count);
// A line of the view's plan screen points (a perspective view's inner
// screen points) through the view's tilt.
ScreenLines tiltedLines(const Projection& view, const POINT* plan, std::size_t count);

// Builds the outline of a ring of world points edge by edge, appended to
// out: add each point in order, then close. Each visible edge (screenSegment)
// writes its end, and its
// start where the outline does not already stand there (after an invisible
// edge, or where the view cut the start while the edge before left the view
// at another point: the outline then runs along the cut between the two).
// The closing edge leaves out its end when that is the outline's first
// point, as a polygon joins the last point to the first by itself, unless
// repeatFirst asks for the outline to end where it began. A ring of n points
// writes at most 2n.
class ScreenRingBuilder {
public:
    ScreenRingBuilder(const Projection& view, std::vector<POINT>& out, bool repeatFirst = false);
    void add(const IntPoint& p);
    // The edge back to the first point (none when the ring is stored
    // closed); returns the number of points this ring wrote.
    std::size_t close();

private:
    void edge(const IntPoint& from, const IntPoint& to, bool closing);

    const Projection& m_view;
    std::vector<POINT>& m_out;
    std::size_t m_start;
    IntPoint m_first { 0, 0 };
    IntPoint m_previous { 0, 0 };
    std::size_t m_points = 0;
    bool m_repeatFirst;
    bool m_previousVisible = false;
};

} // namespace mapdisplay
