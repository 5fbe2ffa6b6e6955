/*
 * Converts one polyline from degrees to a local plane in metres, measures it there and spreads
 * points evenly along it. setPoints chooses m_reference and fills m_points; pointsAlong has
 * distribute fill m_placed from m_points and then converts the result back. Both conversions lean
 * on the same m_reference, so placed points only make sense with the reference they were computed
 * under.
 */
#include "mapdata/engine/shapepoints.h"

#include "platform/kernel/diagnostics.h"
#include "platform/text/wprintf.h"

#include <cmath>

namespace {

constexpr float kRadiansPerDegreeF = 0.0174532924f;
constexpr double kRadiansPerDegree = 0.0174532924;
// kEarthRadius times the radians in one degree; kDegreesPerMetreF is its reciprocal, so the two
// directions of the latitude conversion agree.
constexpr double kMetresPerDegree = 111132.86273636513;
constexpr float kDegreesPerMetreF = 8.9982386e-06f;
constexpr double kEarthRadius = 6367444.0;
constexpr double kDegreesPerRadian = 57.29577951307855;

// At a pole the cosine of the latitude drops to zero and toDegrees would divide by it. A NaN
// latitude fails both comparisons and is refused too.
bool convertible(const FloatPoint& reference) { return reference.y > -90.0f && reference.y < 90.0f; }

double segmentLength(const FloatPoint& a, const FloatPoint& b)
{
    return std::sqrt(static_cast<double>(squaredDistance(a, b)));
}

} // namespace

ShapePoints::ShapePoints(const std::vector<FloatPoint>& shape)
{
    m_placed.clear();
    // A virtual call from a constructor runs this class's setPoints, even when a derived class
    // overrides it.
    setPoints(shape);
}

bool ShapePoints::toPlane(const std::vector<FloatPoint>& in, std::vector<FloatPoint>& out) const
{
    if (!convertible(m_reference))
        return false;
    // A degree of longitude shortens with the cosine of the latitude: at 60 degrees it is about
    // 55566 m instead of 111133 m. One cosine, that of the reference, serves the whole shape.
    const double shrink = std::cos(static_cast<double>(m_reference.y * kRadiansPerDegreeF));
    out.clear();
    for (const FloatPoint& p : in) {
        const float dx = p.x - m_reference.x;
        const float dy = p.y - m_reference.y;
        out.push_back({ static_cast<float>(static_cast<double>(dx) * shrink * kMetresPerDegree),
            static_cast<float>(static_cast<double>(dy) * kMetresPerDegree) });
    }
    return true;
}

// Appends to `out` without emptying it; pointsAlong clears it beforehand.
bool ShapePoints::toDegrees(const std::vector<FloatPoint>& in, std::vector<FloatPoint>& out) const
{
    if (!convertible(m_reference))
        return false;
    const double radius = kEarthRadius * std::cos(static_cast<double>(m_reference.y * kRadiansPerDegreeF));
    const double originX = static_cast<double>(m_reference.x) * kRadiansPerDegree;
    for (const FloatPoint& p : in) {
        // Metres over the radius of the parallel give radians, which are added to the reference
        // longitude before the change to degrees.
        const double x = (static_cast<double>(p.x) / radius + originX) * kDegreesPerRadian;
        out.push_back({ static_cast<float>(x), p.y * kDegreesPerMetreF + m_reference.y });
    }
    return true;
}

void ShapePoints::setPoints(const std::vector<FloatPoint>& shape)
{
    // Index size / 2 picks point 2 of both a four-point and a five-point shape. An empty shape
    // keeps the previous reference and plane points.
    if (!shape.empty())
        m_reference = shape[shape.size() / 2];
    if (!shape.empty())
        static_cast<void>(toPlane(shape, m_points));
    OutputDebugStringW(u"ShapePoints\n");
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const std::u16string line = platform::formatW(u"Shape %d  x = %.3f , y = %.3f \n ",
            static_cast<int>(i), static_cast<double>(m_points[i].x), static_cast<double>(m_points[i].y));
        OutputDebugStringW(line.c_str());
    }
}

double ShapePoints::length()
{
    double sum = 0.0;
    for (std::size_t i = 1; i < m_points.size(); ++i)
        sum += segmentLength(m_points[i - 1], m_points[i]);
    return sum;
}

void ShapePoints::distribute(std::int32_t n)
{
    m_placed.clear();
    if (n < 1 || m_points.size() < 2)
        return;
    // A 100 m shape with n = 4 has a step of 25 m and gets points at 12.5, 37.5, 62.5 and 87.5 m.
    const double step = length() / n;
    // Written as a negation so that a NaN length is refused along with a zero one.
    if (!(step > 0.0))
        return;
    FloatPoint start = m_points[0];
    std::size_t end = 1;
    double toGo = step / 2;
    for (;;) {
        const double d = segmentLength(start, m_points[end]);
        // toGo never falls below zero, so a segment that passes this test has a length above zero
        // and the division by d is defined.
        if (d > toGo) {
            const float scale = static_cast<float>(toGo);
            const float inverse = 1.0f / static_cast<float>(d);
            const FloatPoint& to = m_points[end];
            const FloatPoint next { start.x + (to.x - start.x) * scale * inverse,
                start.y + (to.y - start.y) * scale * inverse };
            m_placed.push_back(next);
            // The walk goes on from the new point towards the same vertex, so one long segment can
            // take several points.
            start = next;
            if (m_placed.size() == static_cast<std::size_t>(n))
                return;
            toGo = step;
        } else {
            // The segment ends before the next point is due, so the rest carries over: 12.5 m to
            // go less a 10 m segment leaves 2.5 m on the next one.
            toGo -= d;
            start = m_points[end];
            if (++end == m_points.size())
                return;
        }
    }
}

void ShapePoints::pointsAlong(std::int32_t n, std::vector<FloatPoint>& out)
{
    out.clear();
    if (m_points.size() < 2)
        return;
    distribute(n);
    if (!m_placed.empty())
        static_cast<void>(toDegrees(m_placed, out));
}
