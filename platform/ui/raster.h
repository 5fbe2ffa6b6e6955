// The shapes of GDI as rows of pixels: one-pixel and wide lines, filled
// polygons, and rectangles, rounded rectangles and ellipses with their
// outlines. Everything works in 64-bit surface coordinates and produces
// only the rows and columns inside a bounding box, so far-off points cost
// no more than near ones.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::ui::raster {

struct Point {
    long long x = 0;
    long long y = 0;
};

// The pixels x0 <= x < x1 of row y.
struct Span {
    int y = 0;
    int x0 = 0;
    int x1 = 0;
};

// A box with right and bottom excluded.
struct Box {
    long long left = 0;
    long long top = 0;
    long long right = 0;
    long long bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
};

// A one-pixel line from a to b without b itself, stepping along the major
// axis; the minor coordinate at step i is a's plus i * d / n rounded to
// the nearest, halves away from a. Pixels are appended as spans of one row.
void thinLine(Point a, Point b, const Box& bounds, std::vector<Span>& out);

// A line of `width` pixels through the points, with round caps and round
// joins: every pixel within width / 2 of a segment. An even width moves
// the pen's centre half a pixel up and left, so that a horizontal line
// covers exactly `width` rows. `closed` adds the segment from the last point
// back to the first. The spans are sorted by row and do not overlap.
void wideLine(const Point* points, std::size_t count, bool closed, int width, const Box& bounds,
    std::vector<Span>& out);

// The inside of a polygon by the alternate (even-odd) rule. A pixel is in
// when its corner point lies inside, with the left and top edges in and
// the right and bottom edges out, so an axis-parallel rectangle covers what
// FillRect covers.
void polygonFill(const Point* points, std::size_t count, const Box& bounds, std::vector<Span>& out);

// A rectangle with corners rounded by ellipses of cornerWidth x
// cornerHeight pixels (0 for square corners; the box's own size for an
// ellipse). A pixel is in when its centre lies inside. With `outline` set,
// the pixels on the shape's edge (those with a 4-neighbour outside) go to
// `outline` and the rest to `inside`; otherwise all go to `inside`.
void roundRect(const Box& box, long long cornerWidth, long long cornerHeight, const Box& bounds,
    std::vector<Span>* outline, std::vector<Span>& inside);

// The pixels of `outer` that are not in `inner`, row by row. Both are
// sorted by row with non-overlapping spans within a row.
void subtract(const std::vector<Span>& outer, const std::vector<Span>& inner, std::vector<Span>& out);

} // namespace platform::ui::raster
