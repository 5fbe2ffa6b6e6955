/*
 * Records the sizes it is given and paints a fixed junction picture at the latest one. The main
 * and secondary views keep separate size lists but share the paint counter and the drawing code,
 * and the lock guards the lists and the counter.
 */
#include "testsupport/controls/fakeschematicdrawer.h"

#include "platform/ui/gdi.h"

namespace testsupport {

namespace {

void fill(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

} // namespace

void FakeSchematicDrawer::setMainSize(const RECT& rect)
{
    ScopedLockGuard guard(m_lock);
    m_mainSizes.push_back(rect);
}

void FakeSchematicDrawer::setSecondarySize(const RECT& rect)
{
    ScopedLockGuard guard(m_lock);
    m_secondarySizes.push_back(rect);
}

void FakeSchematicDrawer::paintMain(HDC dc)
{
    RECT size {};
    {
        // Held only to copy the size and count the call, so drawing does not block other threads.
        // With no size set yet the rectangle stays empty, and the call still counts.
        ScopedLockGuard guard(m_lock);
        if (!m_mainSizes.empty())
            size = m_mainSizes.back();
        ++m_paints;
    }
    paint(dc, size);
}

void FakeSchematicDrawer::paintSecondary(HDC dc)
{
    RECT size {};
    {
        ScopedLockGuard guard(m_lock);
        if (!m_secondarySizes.empty())
            size = m_secondarySizes.back();
        ++m_paints;
    }
    paint(dc, size);
}

void FakeSchematicDrawer::paint(HDC dc, const RECT& size)
{
    const int w = size.right - size.left;
    const int h = size.bottom - size.top;
    fill(dc, size, kGrey);
    if (w < 8 || h < 8)
        return;
    // The road from the bottom up to the middle, then to the right edge.
    const int road = w / 5;
    // For 100 x 100, road is 20 and the centre is 50,50: the upright part covers x 40 to 60 from y
    // 40 down, the other runs from x 40 to the right edge.
    const int cx = w / 2;
    const int cy = h / 2;
    fill(dc, RECT { cx - road / 2, cy - road / 2, cx + road / 2, h }, kRoad);
    fill(dc, RECT { cx - road / 2, cy - road / 2, w, cy + road / 2 }, kRoad);
    // The arrow along the road, its tip pointing right.
    const int shaft = road / 4 + 1;
    fill(dc, RECT { cx - shaft / 2, cy, cx + shaft / 2, h - 2 }, kArrow);
    fill(dc, RECT { cx - shaft / 2, cy - shaft / 2, w - road, cy + shaft / 2 }, kArrow);
    // Draws the tip as one-pixel columns that shrink by two pixels each. In the same example they
    // run from x 80, 20 high, to x 89, 2 high.
    for (int i = 0; i < road / 2; ++i)
        fill(dc, RECT { w - road + i, cy - road / 2 + i, w - road + i + 1, cy + road / 2 - i }, kArrow);
}

std::vector<RECT> FakeSchematicDrawer::mainSizes()
{
    ScopedLockGuard guard(m_lock);
    // The copy is made before the guard releases the lock.
    return m_mainSizes;
}

std::vector<RECT> FakeSchematicDrawer::secondarySizes()
{
    ScopedLockGuard guard(m_lock);
    return m_secondarySizes;
}

int FakeSchematicDrawer::paints()
{
    ScopedLockGuard guard(m_lock);
    return m_paints;
}

} // namespace testsupport
