#include "mapdisplay/tiltedprojection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using mapdisplay::saturateToInt;

namespace {

// Degrees to radians for the tilt.
constexpr double kTiltRadiansPerDegree = 0.017453292519944444;
// Points at or below this depth are at or behind the eye.
constexpr double kRefusedDepth = 0.001;
// Segments are cut where the depth falls to this value, unless that shows
// inside the window (see nearLimit).
constexpr double kClipDepth = 0.01;
// How far below the window's bottom a cut nearer the eye is shown, in
// window heights, and the farthest row below the centre a cut is shown at
// (far inside the range of screen points).
constexpr double kCutRowsBelow = 1.0;
constexpr double kFarthestCutRow = 1 << 24;

// Half away from zero, chosen by the sign of the offset the value came from
// (an offset of 0 counts as negative, which rounds its 0 to 0).
std::int32_t roundBy(double value, double source)
{
    return saturateToInt(value + (source <= 0.0 ? -0.5 : 0.5));
}

// The largest plan shift holdAt accepts, in plan pixels: the follow needs
// less than the size of a world unit.
constexpr double kMaxShift = 64.0;

// Half away from zero by the value's own sign.
std::int32_t roundTiltAway(double value) { return saturateToInt(value + (value < 0.0 ? -0.5 : 0.5)); }

} // namespace

PerspectiveProjection::PerspectiveProjection(Projection* inner)
    : m_inner(inner)
{
    const SIZE size = m_inner->getSize();
    m_width = size.cx;
    m_height = size.cy;
    m_tilt = m_minTilt;
    recompute();
}

PerspectiveProjection::PerspectiveProjection(const PerspectiveProjection& other, Projection* inner, CopyTag)
    : Projection(other)
    , m_inner(inner)
    , m_minTilt(other.m_minTilt)
    , m_maxTilt(other.m_maxTilt)
    , m_tiltStep(other.m_tiltStep)
    , m_width(other.m_width)
    , m_height(other.m_height)
    , m_reserved(other.m_reserved)
    , m_cos(other.m_cos)
    , m_sin(other.m_sin)
    , m_eyeDistance(other.m_eyeDistance)
    , m_eyeOffset(other.m_eyeOffset)
    , m_offsetSin(other.m_offsetSin)
    , m_offsetCos(other.m_offsetCos)
    , m_depthBase(other.m_depthBase)
    , m_depthLimit(other.m_depthLimit)
    , m_centreX(other.m_centreX)
    , m_centreY(other.m_centreY)
    , m_radians(other.m_radians)
    , m_tilt(other.m_tilt)
    , m_nearLimit(other.m_nearLimit)
    , m_shiftX(other.m_shiftX)
    , m_shiftY(other.m_shiftY)
{
}

PerspectiveProjection::~PerspectiveProjection() { delete m_inner; }

Projection* PerspectiveProjection::clone() const
{
    Projection* inner = m_inner->clone();
    if (!inner) {
        return nullptr;
    }
    auto* copy = new (std::nothrow) PerspectiveProjection(*this, inner, CopyTag {});
    if (!copy) {
        delete inner;
    }
    return copy;
}

void PerspectiveProjection::recompute()
{
    m_radians = m_tilt * kTiltRadiansPerDegree;
    m_cos = std::cos(m_radians);
    m_sin = std::sin(m_radians);
    m_offsetCos = m_eyeOffset * m_cos;
    m_offsetSin = m_eyeOffset * m_sin;
    m_depthBase = m_eyeOffset / m_eyeDistance + 1.0;
    const SIZE size = m_inner->getSize();
    m_centreX = static_cast<std::int32_t>(std::trunc(static_cast<double>(size.cx / 2) + 0.5));
    m_centreY = static_cast<std::int32_t>(std::trunc(static_cast<double>(size.cy / 2) + 0.5));
    // Without tilt nothing is cut (and the sine is 0).
    m_nearLimit = m_tilt == 0 ? 0.0 : nearLimit();
}

void PerspectiveProjection::recomputeTilt()
{
    // A shift that held a point for the old tilt or eye holds nothing now.
    m_shiftX = 0.0;
    m_shiftY = 0.0;
    recompute();
}

POINT PerspectiveProjection::toTilted(const POINT& plan) const
{
    const double dx = static_cast<double>(static_cast<std::int64_t>(plan.x) - m_centreX) + m_shiftX;
    const double dy = static_cast<double>(static_cast<std::int64_t>(m_centreY) - plan.y) - m_shiftY;
    const double y = dy * m_cos - m_offsetSin;
    const double depth = (dy * m_sin + m_offsetCos) / m_eyeDistance + 1.0;
    if (depth <= kRefusedDepth) {
        return POINT { m_centreX, std::numeric_limits<std::int32_t>::max() };
    }
    const std::int32_t x = roundBy(dx / depth, dx);
    const std::int32_t yy = roundBy(y / depth, dy);
    return POINT { saturateToInt(static_cast<std::int64_t>(x) + m_centreX),
        saturateToInt(static_cast<std::int64_t>(m_centreY) - yy) };
}

void PerspectiveProjection::exactPlan(double shownX, double shownY, double& dx, double& dy) const
{
    const double x = shownX;
    double y = shownY;
    const double g = 1.0 / m_eyeDistance;
    const double k = (m_eyeDistance + m_offsetCos) * g;
    double divisor = y * g * m_sin - m_cos;
    if (divisor >= 0.0) {
        // At or above the horizon: the nearest row below it, the far edge of
        // the plane.
        y = std::floor(m_cos / (g * m_sin));
        while ((divisor = y * g * m_sin - m_cos) >= 0.0) {
            y -= 1.0;
        }
    }
    dy = (-m_offsetSin - y * k) / divisor;
    dx = (g * m_sin * dy + k) * x;
}

POINT PerspectiveProjection::fromTilted(const POINT& shown) const
{
    double dx = 0.0;
    double dy = 0.0;
    exactPlan(static_cast<double>(static_cast<std::int64_t>(shown.x) - m_centreX),
        static_cast<double>(static_cast<std::int64_t>(m_centreY) - shown.y), dx, dy);
    const std::int32_t plainY = roundTiltAway(dy + m_shiftY);
    const std::int32_t plainX = roundTiltAway(dx - m_shiftX);
    return POINT { saturateToInt(static_cast<std::int64_t>(plainX) + m_centreX),
        saturateToInt(static_cast<std::int64_t>(m_centreY) - plainY) };
}

void PerspectiveProjection::exactPlanPoint(const POINT& shown, double& x, double& y) const
{
    double dx = 0.0;
    double dy = 0.0;
    exactPlan(static_cast<double>(static_cast<std::int64_t>(shown.x) - m_centreX),
        static_cast<double>(static_cast<std::int64_t>(m_centreY) - shown.y), dx, dy);
    x = static_cast<double>(m_centreX) + dx;
    y = static_cast<double>(m_centreY) - dy;
}

bool PerspectiveProjection::holdAt(const POINT& plan, const POINT& shown)
{
    m_shiftX = 0.0;
    m_shiftY = 0.0;
    if (m_tilt == 0 || !isOnScreen(shown)) {
        return false;
    }
    // toTilted rounds a half up or down by the side of the centre the plan
    // point lies on, which the tilted value need not share: where the exact
    // place rounds to a neighbour, a place half a pixel beside it does not.
    const double x = static_cast<double>(static_cast<std::int64_t>(shown.x) - m_centreX);
    const double y = static_cast<double>(static_cast<std::int64_t>(m_centreY) - shown.y);
    for (const double nudgeY : { 0.0, 0.4, -0.4 }) {
        for (const double nudgeX : { 0.0, 0.4, -0.4 }) {
            double dx = 0.0;
            double dy = 0.0;
            exactPlan(x + nudgeX, y + nudgeY, dx, dy);
            const double shiftX = dx - static_cast<double>(static_cast<std::int64_t>(plan.x) - m_centreX);
            const double shiftY = static_cast<double>(static_cast<std::int64_t>(m_centreY) - plan.y) - dy;
            if (!(std::fabs(shiftX) <= kMaxShift && std::fabs(shiftY) <= kMaxShift)) {
                continue;
            }
            m_shiftX = shiftX;
            m_shiftY = shiftY;
            const POINT landed = toTilted(plan);
            if (landed.x == shown.x && landed.y == shown.y) {
                return true;
            }
        }
    }
    m_shiftX = 0.0;
    m_shiftY = 0.0;
    return false;
}

double PerspectiveProjection::dyAtDepth(double depth) const
{
    return (m_eyeDistance * (depth - 1.0) - m_offsetCos) / m_sin;
}

double PerspectiveProjection::dyAtRow(double rowsBelowCentre) const
{
    // The shown offset (dy c - d s) / f is -rowsBelowCentre, solved for dy.
    const double t = rowsBelowCentre;
    return (m_offsetSin - t * (m_offsetCos / m_eyeDistance + 1.0)) / (m_cos + t * m_sin / m_eyeDistance);
}

double PerspectiveProjection::nearLimit() const
{
    // Where the ground reaches the clip depth: from the eye's distance and
    // its offset, which lifts the eye and so moves that place towards it.
    double wanted = dyAtDepth(kClipDepth);
    // An eye low and close to the plane shows that place inside the window:
    // the cut goes on towards the eye until it is shown below the bottom, so
    // that a line through it reaches the bottom row as the ground does.
    const double below = static_cast<double>(std::max(m_height, 0)) * (1.0 + kCutRowsBelow) - m_centreY;
    wanted = std::min(wanted, dyAtRow(below));
    // A far eye shows it millions of rows down; no further than a screen
    // point may lie (projection.h).
    wanted = std::max(wanted, dyAtRow(kFarthestCutRow));
    // A whole plan row at or beyond that place, so that the cut point is
    // shown there or lower: near a low eye one plan row spans a good part of
    // the depth. But never a row that toTilted refuses: then the last one in
    // front of it.
    double limit = std::floor(wanted);
    const double refused = dyAtDepth(kRefusedDepth);
    if (limit <= refused) {
        limit = std::floor(refused) + 1.0;
    }
    return limit;
}

int PerspectiveProjection::tiltSegment(const POINT& a, const POINT& b, POINT& outA, POINT& outB) const
{
    if (m_tilt == 0) {
        outA = toTilted(a);
        outB = toTilted(b);
        return 1;
    }
    const double limit = m_nearLimit;
    const double dyA = static_cast<double>(m_centreY) - a.y - m_shiftY;
    const double dyB = static_cast<double>(m_centreY) - b.y - m_shiftY;
    if (dyA < limit && dyB < limit) {
        return 0;
    }
    POINT ca = a;
    POINT cb = b;
    if (dyA < limit || dyB < limit) {
        // The end beyond the limit moves along the segment to the limit's
        // row, to the nearest column of the segment there.
        POINT& cut = dyA < limit ? ca : cb;
        const POINT& kept = dyA < limit ? b : a;
        const double dyCut = dyA < limit ? dyA : dyB;
        const double dyKept = dyA < limit ? dyB : dyA;
        const double t = (limit - dyCut) / (dyKept - dyCut);
        const double x = static_cast<double>(cut.x) + (static_cast<double>(kept.x) - cut.x) * t;
        cut.x = roundTiltAway(x);
        // At the limit's row or in front of it where the plan is shifted.
        cut.y = saturateToInt(m_centreY - limit - m_shiftY);
    }
    outA = toTilted(ca);
    outB = toTilted(cb);
    return 1;
}

POINT PerspectiveProjection::worldToScreen(const IntPoint& world) const
{
    return toTilted(m_inner->worldToScreen(world));
}

IntPoint PerspectiveProjection::screenToWorld(const POINT& screen) const
{
    return m_inner->screenToWorld(fromTilted(screen));
}

int PerspectiveProjection::projectSegment(
    const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const
{
    return tiltSegment(m_inner->worldToScreen(a), m_inner->worldToScreen(b), outA, outB);
}

POINT PerspectiveProjection::planPoint(const IntPoint& world) const { return m_inner->worldToScreen(world); }

IntBox PerspectiveProjection::getBox() const { return m_inner->getBox(); }

void PerspectiveProjection::setScale(double metresPerPixel) { m_inner->setScale(metresPerPixel); }

double PerspectiveProjection::getScale() const { return m_inner->getScale(); }

void PerspectiveProjection::setCentre(const IntPoint& centre)
{
    m_inner->setCentre(centre);
    recompute();
}

IntPoint PerspectiveProjection::getCentre() const { return m_inner->getCentre(); }

void PerspectiveProjection::setSize(int width, int height)
{
    m_inner->setSize(width, height);
    const SIZE size = m_inner->getSize();
    m_width = size.cx;
    m_height = size.cy;
    m_reserved = 0;
    recompute();
}

SIZE PerspectiveProjection::getSize() const { return m_inner->getSize(); }

bool PerspectiveProjection::setTilt(int degrees)
{
    if (degrees <= m_minTilt || degrees >= m_maxTilt) {
        return false;
    }
    m_tilt = degrees;
    recomputeTilt();
    return true;
}

int PerspectiveProjection::getTilt() const { return m_tilt; }

double PerspectiveProjection::depthLimit() const { return m_depthLimit; }

double PerspectiveProjection::rowForDepth(float fraction) const
{
    const double v = std::min(static_cast<double>(fraction), m_depthLimit);
    return (1.0 - (m_cos / m_depthLimit) * v) * m_height;
}

void PerspectiveProjection::setRotation(double degrees) { m_inner->setRotation(degrees); }

double PerspectiveProjection::getRotation() const { return m_inner->getRotation(); }

bool PerspectiveProjection::tiltUp()
{
    if (m_tilt >= m_maxTilt) {
        return false;
    }
    m_tilt = std::min(m_tilt + m_tiltStep, m_maxTilt);
    recomputeTilt();
    return true;
}

bool PerspectiveProjection::tiltDown()
{
    if (m_tilt <= m_minTilt) {
        return false;
    }
    // Below the smallest tilt the horizon would leave the window and
    // fromTilted would find no row of the plane.
    m_tilt = std::max(m_tilt - m_tiltStep, m_minTilt);
    recomputeTilt();
    return true;
}

bool PerspectiveProjection::isOnScreen(const POINT& p) const
{
    return p.x >= 0 && p.x < m_width && p.y >= std::max(horizonRow(), 0) && p.y < m_height;
}

int PerspectiveProjection::horizonRow() const
{
    if (m_tilt == 0) {
        return 0;
    }
    // However far a plan point lies, it is shown below the row cy - e cos / sin
    // (the depth grows with the distance as fast as the height does), so the
    // horizon depends on the eye and the tilt only, never on where the map
    // lies. The first row below that line is found with the test fromTilted
    // makes, so that the two agree on every row.
    const double g = 1.0 / m_eyeDistance;
    const auto isSky = [&](double row) { return (m_centreY - row) * g * m_sin - m_cos >= 0.0; };
    const double line = static_cast<double>(m_centreY) - m_eyeDistance * m_cos / m_sin;
    if (!(line >= -1.0)) {
        return 0;
    }
    if (line >= static_cast<double>(m_height)) {
        return m_height;
    }
    double row = std::floor(line) + 1.0;
    while (row > 0.0 && !isSky(row - 1.0)) {
        row -= 1.0;
    }
    while (row < m_height && isSky(row)) {
        row += 1.0;
    }
    return std::clamp(static_cast<int>(row), 0, std::max(m_height, 0));
}

unsigned PerspectiveProjection::getEyeDistance() const { return static_cast<unsigned>(m_eyeDistance); }

unsigned PerspectiveProjection::getEyeOffset() const { return static_cast<unsigned>(m_eyeOffset); }

bool PerspectiveProjection::setEyeDistance(double distance)
{
    // Every depth divides by it.
    if (!std::isfinite(distance) || distance <= 0.0) {
        return false;
    }
    m_eyeDistance = distance;
    recomputeTilt();
    return true;
}

bool PerspectiveProjection::setEyeOffset(double offset)
{
    // Below 0 the eye would sink under the plane.
    if (!std::isfinite(offset) || offset < 0.0) {
        return false;
    }
    m_eyeOffset = offset;
    recomputeTilt();
    return true;
}

bool PerspectiveProjection::setDepthLimit(double limit)
{
    // rowForDepth divides by it.
    if (!std::isfinite(limit) || limit <= 0.0) {
        return false;
    }
    m_depthLimit = limit;
    return true;
}
