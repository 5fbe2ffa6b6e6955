/*
 * Does set arithmetic on areas held as lists of non-empty rectangles that never overlap.
 * Subtraction and union rest on one step that cuts a rectangle into the parts outside another;
 * intersection clips pairwise. Right and bottom edges are exclusive, so neighbours can share an
 * edge without sharing a pixel. Nothing merges pieces back together.
 */
#include "platform/ui/region.h"

#include <algorithm>

namespace platform::ui {

RECT rectIntersect(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
    // Rectangles that do not meet give inverted edges here, such as left 8 and right 5.
    if (rectEmpty(r))
        return RECT { 0, 0, 0, 0 };
    return r;
}

namespace {

// Appends the parts of `r` outside `cut` (at most four).
void appendDifference(const RECT& r, const RECT& cut, std::vector<RECT>& out)
{
    const RECT common = rectIntersect(r, cut);
    if (rectEmpty(common)) {
        out.push_back(r);
        return;
    }
    // The bands above and below take the full width of `r`, the side pieces only the height of
    // `common`, so no two overlap. Cutting 3,3,6,6 out of 0,0,10,10 gives 0,0,10,3, then
    // 0,6,10,10, then 0,3,3,6 and 6,3,10,6: 91 pixels of 100.
    if (r.top < common.top)
        out.push_back(RECT { r.left, r.top, r.right, common.top });
    if (common.bottom < r.bottom)
        out.push_back(RECT { r.left, common.bottom, r.right, r.bottom });
    if (r.left < common.left)
        out.push_back(RECT { r.left, common.top, common.left, common.bottom });
    if (common.right < r.right)
        out.push_back(RECT { common.right, common.top, r.right, common.bottom });
}

} // namespace

Region::Region(const RECT& rect)
{
    if (!rectEmpty(rect))
        m_rects.push_back(rect);
}

RECT Region::bounds() const
{
    if (m_rects.empty())
        return RECT { 0, 0, 0, 0 };
    RECT b = m_rects.front();
    for (const RECT& r : m_rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::contains(LONG x, LONG y) const
{
    return std::any_of(m_rects.begin(), m_rects.end(),
        [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

void Region::unite(const RECT& rect)
{
    if (rectEmpty(rect))
        return;
    // The new rectangle is cut by each existing one in turn and only the uncovered rest is added,
    // which keeps the list disjoint.
    std::vector<RECT> pieces { rect };
    for (const RECT& existing : m_rects) {
        std::vector<RECT> next;
        for (const RECT& p : pieces)
            appendDifference(p, existing, next);
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    m_rects.insert(m_rects.end(), pieces.begin(), pieces.end());
}

void Region::unite(const Region& other)
{
    for (const RECT& r : other.m_rects)
        unite(r);
}

void Region::intersect(const RECT& rect)
{
    // In place: each kept piece moves to a slot already read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rects.size(); ++i) {
        const RECT c = rectIntersect(m_rects[i], rect);
        if (!rectEmpty(c))
            m_rects[kept++] = c;
    }
    m_rects.resize(kept);
}

void Region::intersect(const Region& other)
{
    // Two disjoint lists give disjoint pairwise overlaps, so the result needs no further cutting.
    std::vector<RECT> next;
    for (const RECT& a : m_rects)
        for (const RECT& b : other.m_rects) {
            const RECT c = rectIntersect(a, b);
            if (!rectEmpty(c))
                next.push_back(c);
        }
    m_rects.swap(next);
}

void Region::subtract(const RECT& rect)
{
    if (rectEmpty(rect))
        return;
    std::vector<RECT> next;
    for (const RECT& r : m_rects)
        appendDifference(r, rect, next);
    m_rects.swap(next);
}

void Region::subtract(const Region& other)
{
    for (const RECT& r : other.m_rects)
        subtract(r);
}

void Region::offset(LONG dx, LONG dy)
{
    for (RECT& r : m_rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

long long Region::area() const
{
    long long total = 0;
    // Disjoint rectangles let the areas simply be added; the cast makes the product 64-bit.
    for (const RECT& r : m_rects)
        total += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return total;
}

bool Region::sameArea(const Region& other) const
{
    // Equal when neither region has anything left after the other is taken away; comparing the
    // lists would fail for one area cut in two ways.
    Region a = *this;
    a.subtract(other);
    Region b = other;
    b.subtract(*this);
    return a.empty() && b.empty();
}

} // namespace platform::ui
