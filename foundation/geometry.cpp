/*
 * Works on points in degrees: measures between them in metres, takes bearings, and locates a point
 * against a polyline. nearestPointOnSegment projects the point in planar degrees and
 * nearestSegmentIndex uses that to pick a segment. The two along-polyline distances then project
 * onto the picked segment again and add great-circle lengths from there to one end.
 * distanceToPolyline runs its own loop and compares in metres. Nothing is kept between calls.
 */
#include "foundation/geometry.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kDegreesToRadians = 0.017453292519944444;
constexpr double kEarthRadius = 6367444.0;

double distanceBetween(const FloatPoint& a, const FloatPoint& b)
{
    return greatCircleDistance(static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x),
        static_cast<double>(b.y));
}

// The segment the along-polyline distances are measured on: the nearest one,
// the first when no segment came nearer than the first point.
std::size_t measuredSegment(const FloatPoint& p, std::span<const FloatPoint> polyline)
{
    // Turning 0 into 1 lets the callers read point i - 1. They must have ruled out polylines of
    // fewer than two points first, or index 1 would lie past the end.
    std::size_t i = nearestSegmentIndex(p, polyline);
    return i == 0 ? 1 : i;
}

} // namespace

double greatCircleDistance(double lon1, double lat1, double lon2, double lat2)
{
    // The cosine formula gives a few centimetres for a point with itself at
    // most latitudes (cos^2 + sin^2 rounds below 1); the answer there is 0.
    if (lon1 == lon2 && lat1 == lat2) {
        return 0.0;
    }
    const double k = kDegreesToRadians;
    double c = std::cos(k * (lon2 - lon1)) * std::cos(k * lat2) * std::cos(k * lat1)
        + std::sin(k * lat2) * std::sin(k * lat1);
    // Rounding can carry the cosine just past 1, where acos gives NaN.
    if (c > 1.0) {
        c = 1.0;
    } else if (c < -1.0) {
        c = -1.0;
    }
    double d = std::acos(c) * kEarthRadius;
    return d < 0.0 ? 0.0 : d;
}

double approxCos(double radians)
{
    const double s = std::fabs(radians) < 0.004 ? radians : std::sin(radians);
    return std::sqrt(1.0 - s * s);
}

double cosineDistance(double lon1, double lat1, double lon2, double lat2)
{
    // This formula's own degree factor, a digit shorter than
    // kDegreesToRadians.
    const double k = 3.14159265359 / 180.0;
    const double a = approxCos(k * (lon2 - lon1));
    const double b = std::cos(k * (lat1 + lat2));
    const double c = approxCos(k * (lat2 - lat1));
    // With a = cos(dlon), b = cos(lat1 + lat2) and c = cos(lat2 - lat1), (c + b) / 2 is the
    // product of the latitude cosines and (c - b) / 2 that of their sines, so this is the cosine
    // rule.
    double x = 0.5 * ((c + b) * a + c - b);
    if (x > 1.0) {
        x = 1.0;
    } else if (x < -1.0) {
        x = -1.0;
    }
    const double d = std::acos(x) * kEarthRadius;
    return d < 0.0 ? 0.0 : d;
}

double geoDistance(const FloatPoint& p, float x2, float y2)
{
    constexpr float kDegreesToRadiansF = 0.017453292f;
    float latRad = p.y * kDegreesToRadiansF;
    double dx = static_cast<double>(x2 - p.x) * kDegreesToRadians * std::cos(static_cast<double>(latRad))
        * kEarthRadius;
    double dy = static_cast<double>(y2 - p.y) * kDegreesToRadians * kEarthRadius;
    return std::sqrt(dx * dx + dy * dy);
}

double geoBearing(const FloatPoint& a, const FloatPoint& b)
{
    const double d = geoDistance(a, b.x, b.y);
    // Also keeps the division below from dividing by zero.
    if (d == 0.0) {
        return 0.0;
    }
    const float dlat = b.y - a.y;
    const float dlon = b.x - a.x;
    double s = std::fabs(static_cast<double>(dlat) * 0.017453292) / d * kEarthRadius;
    if (s > 1.0) {
        s = 1.0;
    } else if (s < -1.0) {
        s = -1.0;
    }
    const double angle = std::asin(s) * 57.29577951307855;
    // A difference of 0 counts as positive.
    if (dlon >= 0.0F) {
        // An angle of 30 gives 60 to the north-east, 120 to the south-east, 240 to the south-west
        // and 300 to the north-west.
        return dlat >= 0.0F ? 90.0 - angle : 90.0 + angle;
    }
    return dlat < 0.0F ? 270.0 - angle : 270.0 + angle;
}

float squaredDistance(const FloatPoint& a, const FloatPoint& b)
{
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

FloatPoint& nearestPointOnSegment(
    const FloatPoint& p, FloatPoint& result, const FloatPoint& from, const FloatPoint& to)
{
    // The vectors start at `to`, so t is 0 there and 1 at `from`. For from (0,0), to (4,0), p
    // (1,1): t = 12 / 16 = 0.75 and the result is (1,0).
    float dx = from.x - to.x;
    float dy = from.y - to.y;
    float wx = p.x - to.x;
    float wy = p.y - to.y;
    float dd = dx * dx + dy * dy;
    float t = 0.0f;
    if (dd != 0.0f) {
        t = (wx * dx + wy * dy) / dd;
    }
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t >= 1.0f) {
        t = 1.0f;
    }
    result.x = to.x + t * dx;
    result.y = to.y + t * dy;
    return result;
}

std::size_t nearestSegmentIndex(const FloatPoint& p, std::span<const FloatPoint> polyline)
{
    if (polyline.size() < 2) {
        return 0;
    }
    double best = squaredDistance(p, polyline[0]);
    std::size_t index = 0;
    FloatPoint q;
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        nearestPointOnSegment(p, q, polyline[i - 1], polyline[i]);
        double dx = static_cast<double>(p.x) - static_cast<double>(q.x);
        double dy = static_cast<double>(p.y) - static_cast<double>(q.y);
        double d = dx * dx + dy * dy;
        // Beside a shared corner both segments project to the corner and tie, and the later one
        // wins. The same test lets segment 1 replace the first point when p projects exactly onto
        // it.
        if (d <= best) {
            best = d;
            index = i;
        }
    }
    return index;
}

double remainingPolylineDistance(const FloatPoint& p, std::span<const FloatPoint> polyline)
{
    if (polyline.size() < 2) {
        return 0.0;
    }
    std::size_t i = measuredSegment(p, polyline);
    FloatPoint q;
    nearestPointOnSegment(p, q, polyline[i - 1], polyline[i]);
    // The partial segment comes first, then the whole ones: with i = 2 of five points, q to 2, 2
    // to 3, 3 to 4.
    double sum = distanceBetween(q, polyline[i]);
    for (std::size_t j = i + 1; j < polyline.size(); ++j) {
        sum += distanceBetween(polyline[j - 1], polyline[j]);
    }
    return sum;
}

double travelledPolylineDistance(const FloatPoint& p, std::span<const FloatPoint> polyline)
{
    if (polyline.size() < 2) {
        return 0.0;
    }
    std::size_t i = measuredSegment(p, polyline);
    FloatPoint q;
    nearestPointOnSegment(p, q, polyline[i - 1], polyline[i]);
    double sum = distanceBetween(q, polyline[i - 1]);
    // Walks back to the first point. j is unsigned, so the test has to stop it at 0; with i = 1
    // the loop doesn't run.
    for (std::size_t j = i - 1; j >= 1; --j) {
        sum += distanceBetween(polyline[j - 1], polyline[j]);
    }
    return sum;
}

double distanceToPolyline(const FloatPoint& p, std::span<const FloatPoint> polyline)
{
    if (polyline.empty()) {
        return std::numeric_limits<double>::max();
    }
    double best = distanceBetween(p, polyline[0]);
    FloatPoint q;
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        // The projection is chosen in degrees but compared in metres, so the winning segment can
        // differ from that of nearestSegmentIndex.
        nearestPointOnSegment(p, q, polyline[i - 1], polyline[i]);
        const double d = distanceBetween(p, q);
        if (d < best) {
            best = d;
        }
    }
    return best;
}
