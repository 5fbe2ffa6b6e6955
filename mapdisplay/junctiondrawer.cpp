/*
 * Draws junction pictograms as stroked arms, an optional ring and a route with an arrow head. draw
 * fetches the records, paints the first into the main view and the later ones into the second,
 * each on an off-screen surface that is copied out when finished. drawItem turns a record's kind
 * into a route angle, side arms and a turning mode, then strokes them with the view's pens.
 * setStyles must run before draw, because it makes those pens and copies the settings. Angles are
 * in degrees, with 0 pointing up and positive values turning clockwise.
 */
#include "mapdisplay/junctiondrawer.h"

#include "mapdisplay/memorysurface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRadiansPerDegree = 0.017453292519944444;

// Half away from zero, decided by the sign of the trigonometric factor.
int roundAway(double value, double factor)
{
    // The cast cuts towards zero, so half is added on the side of the sign: 2.6 becomes 3 and -2.6
    // becomes -3.
    return static_cast<int>(factor > 0.0 ? value + 0.5 : value - 0.5);
}

void line(HDC dc, POINT from, POINT to)
{
    const POINT points[2] = { from, to };
    Polyline(dc, points, 2);
}

// One-degree chords from a to b at radius r; mode 2 takes the angles between
// 0 and 360. A span that is not whole degrees loses its last fraction.
void arc(HDC dc, POINT c, int r, float a, float b, int mode)
{
    if (mode == 2) {
        if (a < 0.0F)
            a += 360.0F;
        if (b < 0.0F)
            b += 360.0F;
    }
    // A span from 180 to a route at 90 is swapped to 90..180 and drawn as 90 chords.
    if (b < a)
        std::swap(a, b);
    for (float x = a; x <= b - 1.0F; x += 1.0F) {
        line(dc, pointOnCircle(c, x, r), pointOnCircle(c, std::min(x + 1.0F, b), r));
    }
}

void arrowHead(HDC dc, POINT tip, float angle, const SchematicViewSettings& s)
{
    if (angle < 0.0F)
        angle += 360.0F;
    const double phi = (angle - 90.0) * kRadiansPerDegree;
    const double length = s.values[SchematicViewSettings::kArrowSize];
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const int lc = static_cast<int>(length * cosPhi);
    const int ls = static_cast<int>(length * sinPhi);
    const int qc = static_cast<int>(-0.25 * length * cosPhi);
    const int qs = static_cast<int>(-0.25 * length * sinPhi);
    const int dc2 = static_cast<int>(-2.0 * length * cosPhi);
    const int ds2 = static_cast<int>(-2.0 * length * sinPhi);
    // The wings lie one arrow size behind the given tip and the point as far beyond it. With tip
    // (50,50), angle 0 and size 10 the corners are (60,60), (50,58), (40,60) and (50,40).
    const POINT base { tip.x - lc, tip.y - ls };
    const POINT points[4] = {
        { base.x - ls, base.y + lc },
        { base.x - qc, base.y - qs },
        { base.x + ls, base.y - lc },
        { base.x - dc2, base.y - ds2 },
    };
    HPEN pen = CreatePen(PS_SOLID, s.values[SchematicViewSettings::kBorderWidth],
        static_cast<COLORREF>(s.values[SchematicViewSettings::kBorderColor]));
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(s.values[SchematicViewSettings::kRouteColor]));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, points, 4);
    // The old objects go back first, since GDI does not delete a pen or brush that is still
    // selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void deletePen(HPEN& pen)
{
    if (pen) {
        DeleteObject(pen);
        // Clearing the handle lets a pen be deleted twice without harm and be replaced by
        // setStyles.
        pen = nullptr;
    }
}

} // namespace

POINT pointOnCircle(POINT centre, float angle, int radius)
{
    if (angle < 0.0F)
        angle += 360.0F;
    // Taking off 90 degrees turns "0 is up" into the screen's x axis. Around (100,100) with radius
    // 50, angle 0 gives (100,50), 90 gives (150,100) and -90 gives (50,100).
    const double theta = (angle - 90.0) * kRadiansPerDegree;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return POINT { centre.x + roundAway(radius * c, c), centre.y + roundAway(radius * s, s) };
}

JunctionDrawer::JunctionDrawer(const AdvicePtr& advice)
    : m_advice(advice)
{
}

JunctionDrawer::~JunctionDrawer()
{
    for (Pens* pens : { &m_mainPens, &m_secondPens }) {
        deletePen(pens->route);
        deletePen(pens->routeBorder);
        deletePen(pens->arm);
        deletePen(pens->armBorder);
        deletePen(pens->forArm);
        deletePen(pens->forArmBorder);
    }
}

void JunctionDrawer::setStyles(const SchematicViewSettings& main, const SchematicViewSettings& second)
{
    m_main = main;
    m_second = second;
    auto make = [](const SchematicViewSettings& s, Pens& pens) {
        using S = SchematicViewSettings;
        const auto& v = s.values;
        const int border = v[S::kBorderWidth];
        const auto colour = [&v](std::size_t i) { return static_cast<COLORREF>(v[i]); };
        auto replace = [](HPEN& pen, int width, COLORREF c) {
            // The old pen is freed first, so the styles can be set again without leaking handles.
            deletePen(pen);
            pen = CreatePen(PS_SOLID, width, c);
        };
        replace(pens.route, v[S::kRouteWidth], colour(S::kRouteColor));
        // The border pen is wider by the border on both sides: a route of 6 with a border of 1
        // gets a pen of 8, which leaves a rim of 1 on each side once the route is drawn over it.
        replace(pens.routeBorder, v[S::kRouteWidth] + 2 * border, colour(S::kBorderColor));
        replace(pens.arm, v[S::kAllWidth], colour(S::kAllColor));
        replace(pens.armBorder, v[S::kAllWidth] + 2 * border, colour(S::kBorderColor));
        replace(pens.forArm, v[S::kForWidth], colour(S::kForColor));
        replace(pens.forArmBorder, v[S::kForWidth] + 2 * border, colour(S::kBorderColor));
    };
    make(m_main, m_mainPens);
    make(m_second, m_secondPens);
}

int JunctionDrawer::draw(
    HDC mainDc, int mainWidth, int mainHeight, HDC secondDc, int secondWidth, int secondHeight)
{
    // With no advice or no records the answer is 0 and neither context is touched.
    if (!m_advice)
        return 0;
    m_items = m_advice->getPictograms();
    if (!m_items || m_items->records.empty())
        return 0;
    const std::vector<JunctionPictogramPtr> items = m_items->records;
    const bool twoViews = items.size() >= 2;

    // A view without a context has no picture: no surface is made for it.
    MemorySurfaceHandle mainSurface;
    MemorySurfaceHandle secondSurface;
    if (mainDc)
        mainSurface = makeMemorySurface(mainDc, RECT { 0, 0, mainWidth + 1, mainHeight + 1 });
    if (secondDc)
        secondSurface = makeMemorySurface(secondDc, RECT { 0, 0, secondWidth + 1, secondHeight + 1 });
    // A view whose surface could not be made is skipped, and the other is still drawn.
    const bool hasMain = mainSurface && !mainSurface->isEmpty();
    const bool hasSecond = secondSurface && !secondSurface->isEmpty();

    auto fill = [](const MemorySurface& surface, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ oldBrush = SelectObject(surface.dc(), brush);
        HGDIOBJ oldPen = SelectObject(surface.dc(), GetStockObject(BLACK_PEN));
        Rectangle(surface.dc(), 0, 0, surface.width(), surface.height());
        SelectObject(surface.dc(), oldPen);
        SelectObject(surface.dc(), oldBrush);
        DeleteObject(brush);
    };
    if (hasMain)
        fill(*mainSurface, static_cast<COLORREF>(m_main.values[SchematicViewSettings::kBackground]));
    if (twoViews) {
        if (hasSecond)
            fill(*secondSurface, static_cast<COLORREF>(m_second.values[SchematicViewSettings::kBackground]));
    } else if (secondDc) {
        // With a single record the second view has nothing to show and is blacked out directly,
        // without its surface.
        const RECT all { 0, 0, secondWidth, secondHeight };
        FillRect(secondDc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }

    // The null brush keeps the rounded rectangle of kind 12 hollow. The old brush and pen are
    // remembered because drawItem leaves its own pens selected.
    HGDIOBJ mainBrush = hasMain ? SelectObject(mainSurface->dc(), GetStockObject(NULL_BRUSH)) : nullptr;
    HGDIOBJ secondBrush = hasSecond ? SelectObject(secondSurface->dc(), GetStockObject(NULL_BRUSH)) : nullptr;
    HGDIOBJ mainPen = hasMain ? GetCurrentObject(mainSurface->dc(), OBJ_PEN) : nullptr;
    HGDIOBJ secondPen = hasSecond ? GetCurrentObject(secondSurface->dc(), OBJ_PEN) : nullptr;

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i])
            continue;
        // The position decides the view, so an empty first record leaves the main view with its
        // background only. All later records are drawn over one another in the second view.
        if (i == 0) {
            if (hasMain)
                drawItem(mainSurface->dc(), mainSurface->rect(), *items[i], m_main, m_mainPens);
        } else if (hasSecond) {
            drawItem(secondSurface->dc(), secondSurface->rect(), *items[i], m_second, m_secondPens);
        }
    }

    if (hasMain) {
        BitBlt(mainDc, 0, 0, mainSurface->width(), mainSurface->height(), mainSurface->dc(), 0, 0, SRCCOPY);
        // The drawer's pens must leave the surface here, or a later setStyles or the destructor
        // could not delete them.
        SelectObject(mainSurface->dc(), mainPen);
        SelectObject(mainSurface->dc(), mainBrush);
    }
    if (hasSecond) {
        if (twoViews)
            BitBlt(secondDc, 0, 0, secondSurface->width(), secondSurface->height(), secondSurface->dc(), 0, 0,
                SRCCOPY);
        SelectObject(secondSurface->dc(), secondPen);
        SelectObject(secondSurface->dc(), secondBrush);
    }
    // The count includes empty records and those whose view was not drawn.
    return static_cast<int>(items.size());
}

void JunctionDrawer::drawItem(
    HDC dc, const RECT& rect, const JunctionPictogram& item, const SchematicViewSettings& s, const Pens& pens)
{
    using S = SchematicViewSettings;
    const POINT c { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    const int radius = s.values[S::kRadius];
    const int raRadius = s.values[S::kRaRadius];
    const int arrowSize = s.values[S::kArrowSize];

    // The record's angle is the route unless the kind sets a fixed one below.
    float route = item.angle;
    std::vector<float> arms;
    std::vector<float> forArms;
    int mode = 0;
    switch (item.kind) {
    case 0:
    case 3:
        arms = item.sideAngles;
        forArms = item.otherSideAngles;
        break;
    case 1:
    case 2: {
        // A picture slot; none is ever filled, so this draws only when a
        // configuration provides one.
        HBITMAP picture = s.pictures[item.kind - 1];
        if (!picture)
            return;
        HDC source = CreateCompatibleDC(dc);
        if (!source)
            return;
        BITMAP info {};
        GetObjectW(picture, sizeof(info), &info);
        HGDIOBJ old = SelectObject(source, picture);
        StretchBlt(
            dc, 0, 0, rect.right - 1, rect.bottom - 1, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        // The bitmap is taken out before its context is deleted; it belongs to the settings and is
        // not freed here.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    case 4:
    case 6:
        // A fork: the route bears 35 degrees left and the other branch 35 degrees right. Kinds 5
        // and 7 are the mirror image.
        route = -35.0F;
        arms = { 35.0F };
        break;
    case 5:
    case 7:
        route = 35.0F;
        arms = { -35.0F };
        break;
    case 8:
        route = -45.0F;
        arms = { 0.0F };
        break;
    case 9:
        route = 45.0F;
        arms = { 0.0F };
        break;
    case 10:
        arms = item.sideAngles;
        // Any mode but 0 adds the ring. A route at 90 gets mode 1 and one at 270 gets mode 2.
        mode = item.angle < 181.0F ? 1 : 2;
        break;
    case 11:
        route = 0.0F;
        break;
    case 12: {
        // A U-turn, drawn as a rounded rectangle of which only part shows. A negative angle turns
        // left: up the right side, across the top and down the left.
        const int side = item.angle < 0.0F ? 0 : 1;
        const POINT a = pointOnCircle(c, 150.0F, raRadius);
        const POINT b = pointOnCircle(c, -30.0F, raRadius);
        // The returning leg ends at 0.8 of the way from the top down to the centre. With c =
        // (100,100) and a ring radius of 20, b is (90,83), a is (110,117) and h is 14, so the
        // arrow's tip is at y = 97.
        const int h = static_cast<int>((c.y - b.y) * 0.8 + 0.5);
        HRGN upright = side == 0 ? CreateRectRgn(c.x, b.y - 5, a.x + 5, a.y - 5)
                                 : CreateRectRgn(b.x - 5, b.y - 5, c.x, a.y - 5);
        // The band keeps the top and the start of the returning leg, while the upright keeps the
        // whole incoming leg. Together they cut off the bottom edge.
        HRGN band = CreateRectRgn(b.x - 5, b.y - 5, a.x + 5, b.y + h - 5);
        // CombineRgn needs an existing region to write its result into.
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(clip, upright, band, RGN_OR);
        // The context takes a copy of the region, so all three can be deleted below.
        SelectClipRgn(dc, clip);
        SelectObject(dc, pens.routeBorder);
        RoundRect(dc, b.x, b.y, a.x, a.y, 5, 5);
        SelectObject(dc, pens.route);
        RoundRect(dc, b.x, b.y, a.x, a.y, 5, 5);
        // Clipping ends before the arrow head is drawn, which may reach outside the region.
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
        DeleteObject(band);
        DeleteObject(upright);
        arrowHead(dc, POINT { side == 0 ? b.x : a.x, b.y + h }, 180.0F, s);
        return;
    }
    default:
        return;
    }

    // Without a ring the arms meet at the centre; with one they start on the ring.
    auto inner = [&](float angle) { return mode == 0 ? c : pointOnCircle(c, angle, raRadius); };
    auto drawArms = [&](const std::vector<float>& angles) {
        for (float a : angles)
            line(dc, inner(a), pointOnCircle(c, a, radius));
    };
    // The ring is a whole circle whatever the turning mode.
    auto ring = [&]() { arc(dc, c, raRadius, -180.0F, 180.0F, 1); };
    auto routeArms = [&]() {
        line(dc, inner(180.0F), pointOnCircle(c, 180.0F, radius));
        // The shaft stops one arrow size short of the radius, where the head's wings are. With
        // radius 40 and size 10 it ends at 30 and the head runs from there to 50.
        line(dc, inner(route), pointOnCircle(c, route, radius - arrowSize));
    };

    // All borders are stroked before any inner line, so that no border cuts across another line
    // where they meet. The route comes last and lies on top.
    SelectObject(dc, pens.armBorder);
    drawArms(arms);
    if (mode != 0)
        ring();
    SelectObject(dc, pens.forArmBorder);
    drawArms(forArms);
    SelectObject(dc, pens.routeBorder);
    routeArms();
    SelectObject(dc, pens.arm);
    drawArms(arms);
    if (mode != 0)
        ring();
    SelectObject(dc, pens.forArm);
    drawArms(forArms);
    SelectObject(dc, pens.route);
    routeArms();
    if (mode != 0)
        arc(dc, c, raRadius, 180.0F, route, mode);
    arrowHead(dc, pointOnCircle(c, route, radius), route, s);
}
