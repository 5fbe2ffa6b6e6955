// What a driver must see in the frames of a drive that the map follows: the
// pointer at the map's anchor and the route's band at it and ahead of it.
// Shared by the demo walk (tests/e2e) and navcli's judged drives
// (tests/tools), which take their frames from the core's map control on the
// headless screen. GTest-free: a frame's verdict is a text, empty when it
// holds.
//
//   testsupport::DriveFrames frames(route);
//   ... after each step of the drive, once everything it set off is done:
//   frames.frame(map, vehiclePosition, guidanceShown, driveOver, ms);
//   ... frames.judged(), frames.faults()
//
// The route is the one the route list's targets hold at the frame (read
// again when a recalculation replaced it), as the route cursors give its
// elements' shapes. The screen is read through the platform's GDI (the
// headless screen), on the user-interface thread.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class IMapControl;
class IRouteManager;
class ICalculatedRoute;

namespace testsupport {

// The route as a drive follows it: the shapes of the legs' elements in route
// order, each after the first without its first point (the end of the one
// before), with the metres along it. Distances are taken in the plane at the
// route's start, where a degree of longitude is the cosine of the latitude
// of one of latitude.
class RouteLine {
public:
    explicit RouteLine(IRouteManager& route);
    bool empty() const { return m_points.size() < 2; }
    double length() const { return m_along.empty() ? 0.0 : m_along.back(); }
    double metres(FloatPoint p, FloatPoint q) const;
    // The metres along the route of the route's point nearest to p, and how
    // far p lies from it; -1 for an empty route.
    double locate(FloatPoint p, double& off) const;
    // The point this many metres along the route.
    FloatPoint at(double along) const;
    // The most the route's heading turns within this many metres before or
    // after the point this far along it, in degrees (0 to 180).
    double turnAround(double along, double metres) const;

private:
    void add(FloatPoint p);
    double m_xScale = 0.65;
    std::vector<FloatPoint> m_points;
    std::vector<double> m_along;
};

// What a driver must see in one frame: the pointer drawn at the map's anchor
// (within 2 pixels, 4 at 480×640) and no larger than the arrow drawn flat,
// the route's band beside the pointer and
// ahead of it along the route for 80 m, looked for every 2 m as the frame
// projects it (a name drawn over the band may hide it for no more than 12
// pixels, 24 at 480×640), and in the bird view nothing of the route at the
// points of the last 60 m behind the pointer, except around a turn (the
// route turning by more than 30° within 30 m of the pointer). Points under
// the pointer, a flag, another window, off the map or near the horizon are
// not judged. A pointer more than 20 m off the route is a fault, unless
// `offRoute` allows it: then only the pointer is judged. Empty when the
// frame holds, else what is wrong.
std::string judgeRouteFrame(
    IMapControl& map, const RouteLine& line, IRouteManager& route, bool offRoute = false);

// The frames of one drive along a route list: judged from the first that
// shows guidance on, until the vehicle is 40 m before the destination or has
// reached it (the guidance and its route are gone then).
class DriveFrames {
public:
    // `offRoute`: the drive may leave the route (a GPS log's wrong fix, a
    // detour): a frame whose pointer stands off it is judged for the pointer
    // alone.
    explicit DriveFrames(IRouteManager& route, bool offRoute = false);

    // One frame of the drive: `at` the vehicle's position, `guidance` whether
    // the frame shows guidance, `over` whether the destination was reached,
    // `ms` the drive's time, for the fault's line. True when it was judged.
    bool frame(IMapControl& map, FloatPoint at, bool guidance, bool over, std::uint64_t ms);
    // Metres from a point to the destination, as the crow flies.
    double metresToTheEnd(FloatPoint at) const;

    bool routeShown() const { return !m_line.empty(); }
    int judged() const { return m_judged; }
    // The frames judged whose pointer stood off the route (with `offRoute`).
    int offRoute() const { return m_offRoute; }
    // One line per frame that failed: its time, the metres to the end, why.
    const std::vector<std::string>& faults() const { return m_faults; }

private:
    // The legs' routes as the frame finds them; the line is read again when
    // one of them changed.
    std::vector<const ICalculatedRoute*> legs() const;

    IRouteManager& m_route;
    FloatPoint m_destination { 0, 0 };
    std::vector<const ICalculatedRoute*> m_legs;
    RouteLine m_line;
    bool m_allowOffRoute = false;
    bool m_guiding = false;
    int m_judged = 0;
    int m_offRoute = 0;
    std::vector<std::string> m_faults;
};

} // namespace testsupport
