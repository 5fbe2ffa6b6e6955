// A region as a list of disjoint rectangles: the update regions of windows
// and the visible regions of device contexts.
#pragma once

#include <vector>

#include "platform/wintypes.h"

namespace platform::ui {

// True for a rectangle with no area.
inline bool rectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// The common part of two rectangles (empty when they do not meet).
RECT rectIntersect(const RECT& a, const RECT& b);

class Region {
public:
    Region() = default;
    explicit Region(const RECT& rect);

    bool empty() const { return m_rects.empty(); }
    const std::vector<RECT>& rects() const { return m_rects; }
    // The smallest rectangle around the region (all zero when empty).
    RECT bounds() const;
    bool contains(LONG x, LONG y) const;

    void clear() { m_rects.clear(); }
    void unite(const RECT& rect);
    void unite(const Region& other);
    void intersect(const RECT& rect);
    void intersect(const Region& other);
    void subtract(const RECT& rect);
    void subtract(const Region& other);
    void offset(LONG dx, LONG dy);

    // Same covered area (the rectangles may be cut differently).
    bool sameArea(const Region& other) const;
    // The number of pixels covered.
    long long area() const;

private:
    std::vector<RECT> m_rects;
};

} // namespace platform::ui
