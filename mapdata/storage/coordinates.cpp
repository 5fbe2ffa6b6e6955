/*
 * Converts between degrees and integer units of 1/100000 degree, does the arithmetic of the
 * integer and float boxes, and shifts positions by metres. The shifts treat the earth as a sphere:
 * latitude changes by a fixed factor, longitude by one that depends on the cosine of the latitude.
 * The search and corridor boxes are built from these shifts and come out in degrees, ready for
 * toIntBox.
 */
#include "mapdata/storage/coordinates.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr double kDegreesToUnits = 99999.99999999999;
constexpr double kUnitsToDegrees = 1e-5;
constexpr float kDegreesToRadiansF = 0.017453292f;
constexpr float kRadiansToDegreesF = 57.295784f;
constexpr double kRadiansToDegrees = 57.29577951307855;
constexpr double kSphereRadius = 6367444.0;
constexpr float kDegreesPerMetre = 8.998239e-6f;
// In degrees; about 222 m along a meridian.
constexpr float kPickHalfSize = 0.002f;

std::int32_t toUnits(float v)
{
    double d = static_cast<double>(v) * kDegreesToUnits;
    // Half a unit away from zero followed by truncation rounds to the nearest unit on both sides:
    // -2.7 becomes -3.2 and then -3.
    d += v >= 0.0f ? 0.5 : -0.5;
    // Truncation toward zero; outside the 32-bit range the conversion would be
    // undefined, so the result saturates there.
    if (!(d > -2147483649.0)) {
        // The negated test above also lets NaN in here, and it becomes 0.
        return std::isnan(d) ? 0 : INT32_MIN;
    }
    if (d >= 2147483648.0) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(d);
}

// Beyond 128 degrees neighbouring floats lie about 0.000015 apart, more than one unit, so
// converting back with toUnits need not return the same number.
float toDegree(std::int32_t v) { return static_cast<float>(static_cast<double>(v) * kUnitsToDegrees); }

// The longitude moved by dx metres at the given latitude in radians.
float shiftLongitude(float longitude, float latRad, std::int32_t dx)
{
    double c = std::cos(static_cast<double>(latRad));
    // 1000 m is about 0.009 degrees at the equator and 0.018 at latitude 60. Towards a pole the
    // cosine nears zero and the shift grows without limit. The result is not wrapped at 180
    // degrees.
    double dLon = static_cast<double>(dx) / (c * kSphereRadius);
    float lonRad = longitude * kDegreesToRadiansF;
    return static_cast<float>((dLon + static_cast<double>(lonRad)) * kRadiansToDegrees);
}

// Both box kinds: the smaller value of each axis into the lower corner.
template <class Box> void normalizeBox(Box& box)
{
    if (box.lowerX > box.upperX) {
        std::swap(box.lowerX, box.upperX);
    }
    if (box.lowerY > box.upperY) {
        std::swap(box.lowerY, box.upperY);
    }
}

// Both box kinds: grows `box` to hold `other` too. A coordinate of `other`
// replaces one of `box` only when it lies beyond it (so a NaN never does).
template <class Box> void uniteBoxes(Box& box, const Box& other)
{
    if (other.lowerX < box.lowerX) {
        box.lowerX = other.lowerX;
    }
    if (other.lowerY < box.lowerY) {
        box.lowerY = other.lowerY;
    }
    if (other.upperX > box.upperX) {
        box.upperX = other.upperX;
    }
    if (other.upperY > box.upperY) {
        box.upperY = other.upperY;
    }
}

} // namespace

// The division truncates toward zero, so the middle of -3 and 0 is -1.
IntPoint IntBox::center() const
{
    // Summed in 64 bits: the halves of any two 32-bit values fit.
    return IntPoint { static_cast<std::int32_t>((std::int64_t { lowerX } + upperX) / 2),
        static_cast<std::int32_t>((std::int64_t { lowerY } + upperY) / 2) };
}

void IntBox::normalize() { normalizeBox(*this); }

bool IntBox::intersects(const IntBox& other) const
{
    // Edges that merely touch count as an overlap: 0..10 meets 10..20. Both boxes must have their
    // corners in order.
    return !(
        other.lowerX > upperX || other.upperX < lowerX || other.lowerY > upperY || other.upperY < lowerY);
}

bool IntBox::equals(const IntBox& other) const
{
    return lowerX == other.lowerX && lowerY == other.lowerY && upperX == other.upperX
        && upperY == other.upperY;
}

// An all-zero box is no neutral start, since it counts as the point (0, 0) and keeps the origin
// inside the result.
void IntBox::unite(const IntBox& other) { uniteBoxes(*this, other); }

void FloatBox::normalize() { normalizeBox(*this); }

void FloatBox::unite(const FloatBox& other) { uniteBoxes(*this, other); }

// Only the all-zero box is empty; a box shrunk to some other point is not.
bool FloatBox::isEmpty() const
{
    return lowerX == 0.0f && lowerY == 0.0f && upperX == 0.0f && upperY == 0.0f;
}

FloatPoint toDegrees(const IntPoint& p) { return FloatPoint { toDegree(p.x), toDegree(p.y) }; }

FloatBox toFloatBox(const IntBox& box)
{
    return FloatBox { toDegree(box.lowerX), toDegree(box.lowerY), toDegree(box.upperX),
        toDegree(box.upperY) };
}

IntPoint toIntPoint(const FloatPoint& p) { return IntPoint { toUnits(p.x), toUnits(p.y) }; }

// Corners go to the nearest unit, not outward, so a side can move inward by up to half a unit.
IntBox toIntBox(const FloatBox& box)
{
    return IntBox { toUnits(box.lowerX), toUnits(box.lowerY), toUnits(box.upperX), toUnits(box.upperY) };
}

// An exact comparison without tolerance, meant for copies of the same value; a NaN coordinate
// equals nothing.
bool pointsEqual(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// The square is in degrees, so on the ground it narrows with latitude: at 60 degrees it is about
// half as wide as it is high.
FloatBox pickBox(const FloatPoint& p)
{
    return FloatBox { p.x - kPickHalfSize, p.y - kPickHalfSize, p.x + kPickHalfSize, p.y + kPickHalfSize };
}

FloatPoint metresToDegrees(float longitude, float latitude, std::int32_t dx, std::int32_t dy)
{
    float latRad = latitude * kDegreesToRadiansF;
    float lon = shiftLongitude(longitude, latRad, dx);
    // The latitude makes a round trip through float radians, so even with dy = 0 it can differ in
    // its last digits from the input. offsetPointByMetres adds to the latitude directly and has no
    // such drift.
    float lat = static_cast<float>(dy) * kDegreesPerMetre + latRad * kRadiansToDegreesF;
    return FloatPoint { lon, lat };
}

FloatPoint offsetPointByMetres(const FloatPoint& p, std::int32_t dx, std::int32_t dy)
{
    float latRad = p.y * kDegreesToRadiansF;
    float lon = shiftLongitude(p.x, latRad, dx);
    float lat = static_cast<float>(dy) * kDegreesPerMetre + p.y;
    return FloatPoint { lon, lat };
}

FloatBox searchBox(const FloatPoint& p, std::int32_t radius)
{
    // Negated in unsigned arithmetic so that the most negative radius stays defined.
    std::int32_t back = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(radius));
    // Both corners are shifted from the same point and latitude, so the margins on either side of
    // it match apart from rounding.
    FloatPoint lower = offsetPointByMetres(p, back, back);
    FloatPoint upper = offsetPointByMetres(p, radius, radius);
    return FloatBox { lower.x, lower.y, upper.x, upper.y };
}

void appendToCorridor(std::vector<FloatPoint>& corridor, const std::vector<FloatPoint>& points, bool first)
{
    // A later stretch loses its first point without a comparison, so it must begin where the
    // corridor ends or a real point is lost. Empty input skips nothing, as begin() + 1 would lie
    // past the end.
    const std::size_t skip = first || points.empty() ? 0 : 1;
    corridor.insert(corridor.end(), points.begin() + std::ptrdiff_t(skip), points.end());
}

FloatBox corridorBox(const std::vector<FloatPoint>& corridor, std::int32_t radius)
{
    // The corridor must hold at least one point. Starting from it instead of from a zero box keeps
    // the origin out of the result.
    FloatBox box { corridor[0].x, corridor[0].y, corridor[0].x, corridor[0].y };
    for (const FloatPoint& p : corridor)
        box.unite({ p.x, p.y, p.x, p.y });
    // Each corner is shifted at its own latitude, so the west and east margins in degrees can
    // differ.
    const FloatPoint lower = metresToDegrees(box.lowerX, box.lowerY, -radius, -radius);
    const FloatPoint upper = metresToDegrees(box.upperX, box.upperY, radius, radius);
    return { lower.x, lower.y, upper.x, upper.y };
}

FloatPoint boxCentre(const FloatBox& box)
{
    return FloatPoint { (box.lowerX + box.upperX) * 0.5f, (box.lowerY + box.upperY) * 0.5f };
}
