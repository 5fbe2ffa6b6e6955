/*
 * Turns lines, polygons and rounded boxes into horizontal pixel runs that callers collect in span
 * vectors. The wide and filled shapes work out, row by row, where the row enters and leaves the
 * shape, then clip that interval to the bounds. Thin lines instead step along their longer axis,
 * after the range of steps has been cut to those inside the bounds. Spans are appended and vectors
 * passed in are never cleared, so several shapes can gather in one. Thin lines emit pixels in
 * drawing order, while the other shapes go from the top row down.
 */
#include "platform/ui/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace platform::ui::raster {
namespace {

using Wide = __int128;

// Rounds towards minus infinity, for a positive den. C++ division truncates towards zero, so an
// inexact negative quotient is lowered by one: -7 / 2 gives -3 and becomes -4.
long long floorDiv(Wide num, long long den)
{
    Wide q = num / den;
    if ((num % den != 0) && ((num < 0) != (den < 0)))
        --q;
    return static_cast<long long>(q);
}

// Uses ceil(v) = -floor(-v): for 7 / 2, floorDiv(-7, 2) is -4, so the result is 4.
long long ceilDiv(Wide num, long long den) { return -floorDiv(-num, den); }

// Appends pixel (x, y), joining it to the last span when they touch.
void appendPixel(std::vector<Span>& out, int x, int y)
{
    if (!out.empty()) {
        Span& last = out.back();
        if (last.y == y && last.x1 == x) {
            ++last.x1;
            return;
        }
        // A line drawn from right to left arrives here, so its run grows at the left end instead
        // of starting a new span for each pixel.
        if (last.y == y && last.x0 == x + 1) {
            --last.x0;
            return;
        }
    }
    out.push_back(Span { y, x, x + 1 });
}

// Appends [x0, x1) of row y clipped to the bounds.
void appendSpan(std::vector<Span>& out, long long y, long long x0, long long x1, const Box& bounds)
{
    // Only columns are clipped; the row must already lie in the bounds. Clipping before the casts
    // means the int values are limited by the bounds rather than by the shape's own coordinates.
    x0 = std::max(x0, bounds.left);
    x1 = std::min(x1, bounds.right);
    if (x0 < x1)
        out.push_back(Span { int(y), int(x0), int(x1) });
}

// Sorts the intervals of one row, joins those that overlap or touch and
// appends them.
void appendMerged(
    std::vector<std::pair<long long, long long>>& row, long long y, const Box& bounds, std::vector<Span>& out)
{
    std::sort(row.begin(), row.end());
    std::size_t i = 0;
    while (i < row.size()) {
        long long x0 = row[i].first, x1 = row[i].second;
        // Because the intervals are sorted by start, one pass is enough: [2, 5), [5, 9), [12, 14)
        // become [2, 9) and [12, 14). The max matters when a later interval ends inside an earlier
        // one.
        for (++i; i < row.size() && row[i].first <= x1; ++i)
            x1 = std::max(x1, row[i].second);
        appendSpan(out, y, x0, x1, bounds);
    }
    // The caller reuses this vector for its next row, so it must come back empty.
    row.clear();
}

// Narrows [lo, hi] to the x for which lo0 <= coef * x + c <= hi0.
void constrain(double coef, double c, double lo0, double hi0, double& lo, double& hi)
{
    // Without an x term the condition holds for every x or for none. None is reported as lo > hi,
    // which later calls cannot undo, since they only raise lo and lower hi.
    if (coef == 0) {
        if (c < lo0 || c > hi0) {
            lo = 1;
            hi = 0;
        }
        return;
    }
    double a = (lo0 - c) / coef, b = (hi0 - c) / coef;
    // Dividing by a negative coef reverses the order of the two limits.
    if (a > b)
        std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
}

} // namespace

void thinLine(Point a, Point b, const Box& bounds, std::vector<Span>& out)
{
    if (bounds.empty())
        return;
    const long long dx = b.x - a.x, dy = b.y - a.y;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // A tie, as on an exact diagonal, counts as x-major.
    const bool xMajor = adx >= ady;
    const long long n = xMajor ? adx : ady;
    // With b left out, a line whose two ends coincide has no pixels. This also keeps the division
    // by 2 * n below away from zero.
    if (n == 0)
        return;
    const long long amin = xMajor ? ady : adx;
    const long long major0 = xMajor ? a.x : a.y, minor0 = xMajor ? a.y : a.x;
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const long long majorLo = xMajor ? bounds.left : bounds.top,
                    majorHi = xMajor ? bounds.right : bounds.bottom;
    const long long minorLo = xMajor ? bounds.top : bounds.left,
                    minorHi = xMajor ? bounds.bottom : bounds.right;

    // The steps whose major coordinate lies in the bounds.
    long long first = 0, last = n; // [first, last)
    if (sMajor > 0) {
        first = std::max(first, majorLo - major0);
        last = std::min(last, majorHi - major0);
    } else {
        // Going backwards the pixel is major0 - i, so the excluded end of the bounds limits the
        // first step: from 10 with majorHi 8, i starts at 3, which is pixel 7.
        first = std::max(first, major0 - majorHi + 1);
        last = std::min(last, major0 - majorLo + 1);
    }
    if (first >= last)
        return;
    // The minor offset at step i, which never decreases with i.
    auto q = [&](long long i) { return floorDiv(Wide(2) * i * amin + n, 2 * n); };
    // The minor bounds expressed as offsets, qLo included and qHi excluded, mirrored when the line
    // moves towards smaller coordinates.
    const long long qLo = sMinor > 0 ? minorLo - minor0 : minor0 - minorHi + 1;
    const long long qHi = sMinor > 0 ? minorHi - minor0 : minor0 - minorLo + 1;
    // The first step in [lo, hi) whose offset reaches `target` (hi if none).
    auto firstReaching = [&](long long lo, long long hi, long long target) {
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (q(mid) >= target)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // Since q never decreases, the visible steps form one run, and two binary searches find its
    // ends without walking the clipped part.
    first = firstReaching(first, last, qLo);
    last = firstReaching(first, last, qHi);
    for (long long i = first; i < last; ++i) {
        const long long major = major0 + sMajor * i, minor = minor0 + sMinor * q(i);
        if (xMajor)
            appendPixel(out, int(major), int(minor));
        else
            appendPixel(out, int(minor), int(major));
    }
}

void wideLine(
    const Point* points, std::size_t count, bool closed, int width, const Box& bounds, std::vector<Span>& out)
{
    if (count == 0 || bounds.empty())
        return;
    const double r = width / 2.0;
    // For width 2 at y = 10 the centre becomes 9.5 and the radius 1, which covers rows 9 and 10.
    // Unshifted, rows 9, 10 and 11 would all be within reach.
    const double shift = width % 2 == 0 ? -0.5 : 0.0;
    struct Segment {
        double ax, ay, bx, by;
    };
    std::vector<Segment> segments;
    // A single point becomes a zero-length segment, which draws as a round dot. Closing two points
    // would only repeat their one segment, so that is left out.
    const std::size_t n = count == 1 ? 1 : (closed && count > 2 ? count : count - 1);
    segments.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        const Point& q = points[count == 1 ? 0 : (i + 1) % count];
        segments.push_back(
            Segment { double(p.x) + shift, double(p.y) + shift, double(q.x) + shift, double(q.y) + shift });
    }
    // The rows each segment may reach, within the bounds.
    struct RowRange {
        long long y0, y1;
    };
    std::vector<RowRange> reach;
    reach.reserve(segments.size());
    // Starts as an empty range, so top stays above bottom when no segment reaches the bounds.
    long long top = bounds.bottom, bottom = bounds.top - 1;
    for (const Segment& s : segments) {
        const long long y0
            = std::max<long long>(bounds.top, static_cast<long long>(std::floor(std::min(s.ay, s.by) - r)));
        const long long y1 = std::min<long long>(
            bounds.bottom - 1, static_cast<long long>(std::ceil(std::max(s.ay, s.by) + r)));
        reach.push_back(RowRange { y0, y1 });
        if (y0 <= y1) {
            top = std::min(top, y0);
            bottom = std::max(bottom, y1);
        }
    }
    if (top > bottom)
        return;
    // Each row from top to bottom lists the segments that may reach it, in
    // one array: row y's segments are byRow[start[y - top], start[y - top + 1]).
    const std::size_t rows = static_cast<std::size_t>(bottom - top + 1);
    std::vector<std::uint32_t> start(rows + 1, 0);
    for (const RowRange& g : reach)
        for (long long y = g.y0; y <= g.y1; ++y)
            ++start[static_cast<std::size_t>(y - top) + 1];
    // Running sums turn the counts into offsets: rows holding 2, 1 and 0 segments give start = 0,
    // 2, 3, 3.
    for (std::size_t i = 0; i < rows; ++i)
        start[i + 1] += start[i];
    std::vector<std::uint32_t> byRow(start[rows]);
    {
        // A separate write position for each row, so that start keeps the offsets that the drawing
        // loop reads.
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < reach.size(); ++i)
            for (long long y = reach[i].y0; y <= reach[i].y1; ++y)
                byRow[fill[static_cast<std::size_t>(y - top)]++] = std::uint32_t(i);
    }
    std::vector<std::pair<long long, long long>> row;
    const double inf = std::numeric_limits<double>::infinity();
    for (long long y = top; y <= bottom; ++y) {
        const double fy = double(y);
        const std::size_t at = static_cast<std::size_t>(y - top);
        for (std::uint32_t k = start[at]; k < start[at + 1]; ++k) {
            const Segment& s = segments[byRow[k]];
            // A segment with its caps is two discs and a rectangle, together a convex shape. A row
            // therefore cuts it in one interval, and the smallest lo and largest hi of the three
            // parts describe it exactly.
            double lo = inf, hi = -inf;
            auto disc = [&](double cx, double cy) {
                const double d = fy - cy;
                if (d * d > r * r)
                    return;
                const double h = std::sqrt(r * r - d * d);
                lo = std::min(lo, cx - h);
                hi = std::max(hi, cx + h);
            };
            disc(s.ax, s.ay);
            disc(s.bx, s.by);
            const double dx = s.bx - s.ax, dy = s.by - s.ay;
            const double length2 = dx * dx + dy * dy;
            // A zero-length segment has no direction to build a rectangle from; its discs already
            // cover it.
            if (length2 > 0) {
                const double rl = r * std::sqrt(length2);
                double blo = -inf, bhi = inf;
                // Along the segment: 0 <= (p - a) . d <= |d|^2.
                constrain(dx, (fy - s.ay) * dy - s.ax * dx, 0, length2, blo, bhi);
                // Across it: |(p - a) x d| <= r |d|.
                constrain(dy, -s.ax * dy - (fy - s.ay) * dx, -rl, rl, blo, bhi);
                if (blo <= bhi) {
                    lo = std::min(lo, blo);
                    hi = std::max(hi, bhi);
                }
            }
            // The row ranges were rounded outwards, so a listed segment may still miss this row.
            if (lo > hi)
                continue;
            // Turns the closed real interval into a half-open pixel range: 2.3 to 5.0 gives [3,
            // 6). Clamping while still in double keeps the casts in range.
            const double x0 = std::max(std::ceil(lo), double(bounds.left));
            const double x1 = std::min(std::floor(hi) + 1, double(bounds.right));
            if (x0 < x1)
                row.emplace_back(static_cast<long long>(x0), static_cast<long long>(x1));
        }
        appendMerged(row, y, bounds, out);
    }
}

void polygonFill(const Point* points, std::size_t count, const Box& bounds, std::vector<Span>& out)
{
    if (count < 3 || bounds.empty())
        return;
    struct Edge {
        long long x0, y0, x1, y1; // y0 < y1
    };
    std::vector<Edge> edges;
    edges.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Point p = points[i], q = points[(i + 1) % count];
        // Horizontal edges, and repeated points with them, cross no row and would make the
        // division by the edge's height fail.
        if (p.y == q.y)
            continue;
        if (p.y > q.y)
            std::swap(p, q);
        edges.push_back(Edge { p.x, p.y, q.x, q.y });
    }
    if (edges.empty())
        return;
    // Sorted by first row, the edges can be taken up with a single index as y advances. The active
    // list points into this vector, so it must not change from here on.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    long long top = edges.front().y0, bottom = top;
    for (const Edge& e : edges)
        bottom = std::max(bottom, e.y1);
    top = std::max(top, bounds.top);
    bottom = std::min(bottom, bounds.bottom);
    std::vector<const Edge*> active;
    std::vector<long long> crossings;
    std::size_t next = 0;
    for (long long y = top; y < bottom; ++y) {
        while (next < edges.size() && edges[next].y0 <= y)
            active.push_back(&edges[next++]);
        // An edge counts for y0 <= y < y1. A vertex where one edge ends and the next goes on
        // downwards is thus counted once, which keeps the crossings of a row even in number. Edges
        // lying wholly above the bounds are also dropped here, in the first row.
        std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
        crossings.clear();
        for (const Edge* e : active)
            crossings.push_back(e->x0 + ceilDiv(Wide(y - e->y0) * (e->x1 - e->x0), e->y1 - e->y0));
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            appendSpan(out, y, crossings[i], crossings[i + 1], bounds);
    }
}

void roundRect(const Box& box, long long cornerWidth, long long cornerHeight, const Box& bounds,
    std::vector<Span>* outline, std::vector<Span>& inside)
{
    if (box.empty() || bounds.empty())
        return;
    // Half the corner size is the ellipse's radius. Limiting the size to the box keeps opposite
    // corners from overlapping.
    const double a = double(std::clamp<long long>(cornerWidth, 0, box.right - box.left)) / 2;
    const double b = double(std::clamp<long long>(cornerHeight, 0, box.bottom - box.top)) / 2;
    // The pixels x0 <= x < x1 of row y; false outside the shape.
    auto rowOf = [&](long long y, long long& x0, long long& x1) {
        // Tests the box and not the bounds, so a row just outside the bounds still counts as a
        // neighbour and clipping creates no false outline.
        if (y < box.top || y >= box.bottom)
            return false;
        long long cut = 0;
        if (a > 0 && b > 0) {
            const double yc = double(y) + 0.5;
            double dy = 0;
            if (yc < double(box.top) + b)
                dy = double(box.top) + b - yc;
            else if (yc > double(box.bottom) - b)
                dy = yc - (double(box.bottom) - b);
            const double t = dy / b;
            const double inset = a - a * std::sqrt(std::max(0.0, 1 - t * t));
            // Pixel k is in when its centre k + 0.5 reaches the inset, hence the half taken off.
            // In a 4 x 4 box with corners of 4, row 0 has an inset of about 0.68 and cut 1,
            // leaving the middle two pixels.
            cut = static_cast<long long>(std::ceil(inset - 0.5));
        }
        x0 = box.left + cut;
        x1 = box.right - cut;
        return x0 < x1;
    };
    const long long top = std::max(box.top, bounds.top), bottom = std::min(box.bottom, bounds.bottom);
    for (long long y = top; y < bottom; ++y) {
        long long x0, x1;
        if (!rowOf(y, x0, x1))
            continue;
        if (!outline) {
            appendSpan(inside, y, x0, x1, bounds);
            continue;
        }
        // Inside: the pixels whose four neighbours are all in the shape.
        long long i0 = x0 + 1, i1 = x1 - 1;
        long long u0, u1, d0, d1;
        if (rowOf(y - 1, u0, u1) && rowOf(y + 1, d0, d1)) {
            // Each row is a single interval, so having all four neighbours means lying in this row
            // shortened by one at both ends and in the rows above and below.
            i0 = std::max({ i0, u0, d0 });
            i1 = std::min({ i1, u1, d1 });
        } else {
            // The shape's first and last rows lack a neighbour row, so the empty interval sends
            // them whole to the outline.
            i1 = i0;
        }
        if (i0 >= i1) {
            appendSpan(*outline, y, x0, x1, bounds);
            continue;
        }
        appendSpan(*outline, y, x0, i0, bounds);
        appendSpan(inside, y, i0, i1, bounds);
        appendSpan(*outline, y, i1, x1, bounds);
    }
}

void subtract(const std::vector<Span>& outer, const std::vector<Span>& inner, std::vector<Span>& out)
{
    std::size_t j = 0;
    for (const Span& s : outer) {
        // Stops at the first inner span of this row and goes no further, because another outer
        // span in the same row may need the same inner spans.
        while (j < inner.size() && inner[j].y < s.y)
            ++j;
        int x = s.x0;
        // x is the first column not yet decided, which requires a row's inner spans to run from
        // left to right. Outer [0, 10) less [2, 4) and [6, 12) gives [0, 2) and [4, 6); x is then
        // 12 and nothing remains.
        for (std::size_t k = j; k < inner.size() && inner[k].y == s.y && x < s.x1; ++k) {
            const Span& cut = inner[k];
            if (cut.x1 <= x || cut.x0 >= s.x1)
                continue;
            if (cut.x0 > x)
                out.push_back(Span { s.y, x, cut.x0 });
            x = std::max(x, cut.x1);
        }
        if (x < s.x1)
            out.push_back(Span { s.y, x, s.x1 });
    }
}

} // namespace platform::ui::raster
