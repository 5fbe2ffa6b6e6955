#include "mapdisplay/projection.h"

#include <cmath>
#include <limits>
#include <new>

namespace mapdisplay {

std::int32_t saturateToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t saturateToInt(std::int64_t value)
{
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace mapdisplay

using mapdisplay::saturateToInt;

namespace {

// Degrees to radians in the plan view.
constexpr double kProjectionRadiansPerDegree = 0.017453292522222223;
// Metres per pixel to 1e-5 degree per pixel, and back.
constexpr double kToInternalScale = 0.8997417741108301;
constexpr double kFromInternalScale = 1.11143;

// 1 - trunc(v) kept within 1 ... 2147483647 (a NaN gives 1).
std::int32_t unitsFrom(double v)
{
    const double units = 1.0 - std::trunc(v);
    if (!(units >= 1.0)) {
        return 1;
    }
    if (units >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(units);
}

// Float to a 64-bit integer by truncation for the rotated offsets; a float
// offset is far inside the 64-bit range except for infinities and NaN.
std::int64_t truncToInt64(float v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 9.2e18f) {
        return std::numeric_limits<std::int64_t>::max() / 2;
    }
    if (v <= -9.2e18f) {
        return std::numeric_limits<std::int64_t>::min() / 2;
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

bool Projection::setTilt(int) { return false; }

int Projection::getTilt() const { return 0; }

double Projection::depthLimit() const { return 100.0; }

double Projection::rowForDepth(float) const { return 0.0; }

bool Projection::tiltUp() { return false; }

bool Projection::tiltDown() { return false; }

POINT Projection::toTilted(const POINT& plan) const { return plan; }

POINT Projection::fromTilted(const POINT& shown) const { return shown; }

int Projection::tiltSegment(const POINT& a, const POINT& b, POINT& outA, POINT& outB) const
{
    outA = a;
    outB = b;
    return 1;
}

int Projection::horizonRow() const { return 0; }

PlanProjection::PlanProjection(const IntBox& box)
    : m_box(box)
{
    m_box.normalize();
}

Projection* PlanProjection::clone() const { return new (std::nothrow) PlanProjection(*this); }

void PlanProjection::recompute()
{
    if (!m_centreSet || !m_sizeSet || !m_scaleSet) {
        return;
    }
    m_yUnits = unitsFrom(-256.0 * m_scale);
    const double latitude = static_cast<double>(m_centre.y) * 1e-5 * kProjectionRadiansPerDegree;
    m_xUnits = unitsFrom(-256.0 * m_scale / std::cos(latitude));
}

void PlanProjection::rotate(std::int64_t& x, std::int64_t& y, bool inverse) const
{
    const std::int64_t halfWidth = m_width / 2;
    const std::int64_t halfHeight = m_height / 2;
    const float dx = static_cast<float>(x - halfWidth);
    const float dy = static_cast<float>(y - halfHeight);
    float rx;
    float ry;
    if (inverse) {
        rx = dx * m_cos + dy * m_sin;
        ry = dy * m_cos - dx * m_sin;
    } else {
        rx = dx * m_cos - dy * m_sin;
        ry = dx * m_sin + dy * m_cos;
    }
    x = truncToInt64(rx) + halfWidth;
    y = truncToInt64(ry) + halfHeight;
}

POINT PlanProjection::worldToScreen(const IntPoint& world) const
{
    const std::int64_t dx = static_cast<std::int64_t>(world.x) - m_centre.x;
    const std::int64_t dy = static_cast<std::int64_t>(world.y) - m_centre.y;
    std::int64_t x = dx * 256 / m_xUnits + (m_width >> 1);
    std::int64_t y = (m_height >> 1) - dy * 256 / m_yUnits;
    if (m_rotation != 0.0) {
        rotate(x, y, false);
    }
    return POINT { saturateToInt(x), saturateToInt(y) };
}

IntPoint PlanProjection::screenToWorld(const POINT& screen) const
{
    std::int64_t x = screen.x;
    std::int64_t y = screen.y;
    if (m_rotation != 0.0) {
        rotate(x, y, true);
    }
    const std::int64_t wx = (((x - (m_width >> 1)) * m_xUnits) >> 8) + m_centre.x;
    const std::int64_t wy = ((((m_height >> 1) - y) * m_yUnits) >> 8) + m_centre.y;
    return IntPoint { saturateToInt(wx), saturateToInt(wy) };
}

int PlanProjection::projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const
{
    outA = worldToScreen(a);
    outB = worldToScreen(b);
    return 1;
}

IntPoint PlanProjection::centreShowing(const IntPoint& world, double x, double y) const
{
    // The offset from the middle of the window, turned back as
    // screenToWorld turns it: pixels across and up.
    double across = x - static_cast<double>(m_width >> 1);
    double down = y - static_cast<double>(m_height >> 1);
    if (m_rotation != 0.0) {
        const double c = m_cos;
        const double s = m_sin;
        const double turnedAcross = across * c + down * s;
        const double turnedDown = down * c - across * s;
        across = turnedAcross;
        down = turnedDown;
    }
    const double up = -down;
    // worldToScreen shows a world offset d from the centre at the whole
    // pixels d * 256 / units, truncated, and then turns those (truncating
    // again): the place wanted may fall between the points it can reach.
    // So the whole pixels around it are tried, each reached from the middle
    // of the world units that truncate to it (a world unit wider than a
    // pixel reaches only some of them), and the centre whose point lands
    // nearest is kept, of equals the one nearest the exact centre.
    const double unitsX = m_xUnits / 256.0;
    const double unitsY = m_yUnits / 256.0;
    const auto middle = [](double pixel) {
        return pixel > 0.0 ? pixel + 0.5 : pixel < 0.0 ? pixel - 0.5 : 0.0;
    };
    PlanProjection probe(*this);
    IntPoint best = m_centre;
    double bestMiss = std::numeric_limits<double>::infinity();
    double bestAway = std::numeric_limits<double>::infinity();
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const double dx = std::round(middle(std::round(across) + i) * unitsX);
            const double dy = std::round(middle(std::round(up) + j) * unitsY);
            const IntPoint centre { saturateToInt(static_cast<double>(world.x) - dx),
                saturateToInt(static_cast<double>(world.y) - dy) };
            probe.setCentre(centre);
            const POINT p = probe.worldToScreen(world);
            const double missX = static_cast<double>(p.x) - x;
            const double missY = static_cast<double>(p.y) - y;
            const double miss = missX * missX + missY * missY;
            const double away = std::fabs(dx - across * unitsX) + std::fabs(dy - up * unitsY);
            if (miss < bestMiss || (miss == bestMiss && away < bestAway)) {
                best = centre;
                bestMiss = miss;
                bestAway = away;
            }
        }
    }
    return best;
}

IntBox PlanProjection::getBox() const { return m_box; }

void PlanProjection::setScale(double metresPerPixel)
{
    m_scaleSet = true;
    const double internal = metresPerPixel * kToInternalScale;
    if (internal > 0.0) {
        m_scale = internal;
    }
    recompute();
}

double PlanProjection::getScale() const { return m_scale * kFromInternalScale; }

void PlanProjection::setCentre(const IntPoint& centre)
{
    m_centre = centre;
    m_centreSet = true;
    recompute();
}

IntPoint PlanProjection::getCentre() const { return m_centre; }

void PlanProjection::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_sizeSet = true;
    recompute();
}

SIZE PlanProjection::getSize() const { return SIZE { m_width, m_height }; }

void PlanProjection::setRotation(double degrees)
{
    m_rotation = degrees;
    const double radians = degrees * kProjectionRadiansPerDegree;
    m_cos = static_cast<float>(std::cos(radians));
    m_sin = static_cast<float>(std::sin(radians));
}

double PlanProjection::getRotation() const { return m_rotation; }

bool PlanProjection::isOnScreen(const POINT& p) const
{
    return p.x >= 0 && p.x < m_width && p.y >= 0 && p.y < m_height;
}
