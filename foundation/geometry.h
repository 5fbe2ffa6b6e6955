// Planar helpers over polylines of single-precision points (x = longitude,
// y = latitude, in degrees) and the great-circle distance in metres. The
// precision of each step is fixed: projections and squared distances in float,
// segment distances of nearestSegmentIndex and every sum in double, so that
// positioning, guidance and the map code agree to the last bit.
#pragma once

#include <cstddef>
#include <span>

struct FloatPoint {
    float x;
    float y;
};

// Distance in metres between two points given in degrees, on a sphere of
// radius 6367444 m. Never negative; two identical points give 0.
double greatCircleDistance(double lon1, double lat1, double lon2, double lat2);

// Distance in metres between two points given in degrees, by the cosine rule
// written with half-angle cosines (approxCos) so that near points keep their
// precision. Never negative. approxCos is never negative either, so the
// distance is right only while the longitudes lie less than 90 degrees apart
// (the near distances it is used for).
double cosineDistance(double lon1, double lat1, double lon2, double lat2);

// sqrt(1 - sin(x)^2), with sin(x) taken as x itself below 0.004 radians.
double approxCos(double radians);

// Flat-earth distance in metres from p to (x2, y2), all in degrees: the
// coordinate differences in float, the scaling to metres in double, the
// longitude shrunk by the cosine of p's latitude (its radians taken in float).
double geoDistance(const FloatPoint& p, float x2, float y2);

// Compass bearing in degrees from a to b: 0 north, 90 east, clockwise, below
// 360. The latitude difference over geoDistance gives the angle from the
// east-west line; equal points give 0. Its radians factor is a shorter one
// than geoDistance's, so due north and due south come out about 0.014 degrees
// off (0.014 and 179.986); east and west are exact.
double geoBearing(const FloatPoint& a, const FloatPoint& b);

// (a.x - b.x)^2 + (a.y - b.y)^2 in float arithmetic.
float squaredDistance(const FloatPoint& a, const FloatPoint& b);

// The point of the segment [from, to] nearest to p, in planar degrees; a
// segment of zero length yields its point. Writes and returns `result`.
FloatPoint& nearestPointOnSegment(
    const FloatPoint& p, FloatPoint& result, const FloatPoint& from, const FloatPoint& to);

// The index i of the segment (point i - 1, point i) nearest to p. 0 when no
// segment comes nearer than the first point, or when the polyline has fewer
// than two points. Equal distances go to the later segment.
std::size_t nearestSegmentIndex(const FloatPoint& p, std::span<const FloatPoint> polyline);

// Metres along the polyline from the projection of p onto its nearest segment
// to the last point, and from the first point to that projection. Polylines
// of fewer than two points give 0.
double remainingPolylineDistance(const FloatPoint& p, std::span<const FloatPoint> polyline);
double travelledPolylineDistance(const FloatPoint& p, std::span<const FloatPoint> polyline);

// The least great-circle distance in metres from p to the polyline: to its
// first point, and to the planar projection of p onto each segment (in
// degrees). A polyline without points gives the largest double.
double distanceToPolyline(const FloatPoint& p, std::span<const FloatPoint> polyline);
