#include "testsupport/navlib/routeframes.h"

#include "navlib/imapcontrol.h"
#include "navlib/iroutemanager.h"
#include "navlib/itarget.h"
#include "navlib/mapcontrolimpl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace testsupport {
namespace {

// The guided route's and the planned route's colours of the default style set.
constexpr COLORREF kGuidedRouteColour = RGB(0xC0, 0x00, 0xC0);
constexpr COLORREF kPlannedRouteColour = RGB(0x9A, 0x70, 0xFF);

// The frames are judged until the vehicle is this near the destination
// (where the pointer and the flag cover what is left of the route); the
// route is looked for at points along it, this far apart, this far ahead;
// in the bird view this far behind the pointer none may show.
constexpr double kRouteCheckEndMetres = 40.0;
constexpr double kRouteSampleMetres = 2.0;
constexpr double kRouteAheadMetres = 80.0;
constexpr double kRouteBehindMetres = 60.0;
// A turn at the pointer: the route turns by more than this many degrees
// within this many metres of it. The guided route's band is some 24 m wide
// on the ground and starts where the pointer's rectangle ends, so around a
// turn its corner covers ground behind the pointer: there the route behind
// is not judged.
constexpr double kTurnDegrees = 30.0;
constexpr double kTurnMetres = 30.0;
constexpr double kMetresPerDegree = 111320.0;
// A pointer further from the route than this stands off it.
constexpr double kOffRouteMetres = 20.0;
// The pointer's box at most, in pixels of a 96-dots-an-inch screen: the
// arrow drawn flat spans some 21 pixels each way, tilted at the anchor no
// more than 24; one drawn through a projection that the follow left
// shifted spans 50 and more.
constexpr int kPointerMost = 36;

// Whether a screen pixel is within a 5-6-5 step of a colour.
bool nearColour(COLORREF pixel, COLORREF colour)
{
    const auto close = [](int a, int b) { return std::abs(a - b) <= 12; };
    return pixel != CLR_INVALID && close(GetRValue(pixel), GetRValue(colour))
        && close(GetGValue(pixel), GetGValue(colour)) && close(GetBValue(pixel), GetBValue(colour));
}

// The screen, read pixel by pixel while a frame is judged.
class ScreenPixels {
public:
    ScreenPixels()
        : m_dc(GetDC(nullptr))
    {
    }
    ~ScreenPixels() { ReleaseDC(nullptr, m_dc); }
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    int countNear(RECT area, COLORREF colour) const
    {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += nearColour(GetPixel(m_dc, x, y), colour) ? 1 : 0;
        return n;
    }

private:
    HDC m_dc;
};

std::string xy(POINT p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

} // namespace

// --- RouteLine -------------------------------------------------------------------------------

RouteLine::RouteLine(IRouteManager& route)
{
    for (std::int32_t i = 0; i < route.getCount(); ++i) {
        const zeb::IntfPtr<ITarget> target = route.getTarget(i);
        if (!target)
            continue;
        RouteCalcResult leg(0);
        target->getRoute(leg);
        RouteCursorPtr cursor = leg.route() ? leg.route()->clone() : RouteCursorPtr();
        if (leg.status() != RouteCalcResult::kRouteFound || !cursor)
            continue;
        std::vector<FloatPoint> shape;
        for (; cursor->isValid(); cursor->next()) {
            const RouteElement* e = cursor->current();
            shape.clear();
            static_cast<void>(cursor->getShape(RouteShapeKey { e->x, e->y, e->link }, shape));
            for (std::size_t k = m_points.empty() ? 0 : 1; k < shape.size(); ++k)
                add(shape[k]);
        }
    }
}

double RouteLine::metres(FloatPoint p, FloatPoint q) const
{
    const double dx = (double(p.x) - q.x) * m_xScale * kMetresPerDegree;
    const double dy = (double(p.y) - q.y) * kMetresPerDegree;
    return std::sqrt(dx * dx + dy * dy);
}

double RouteLine::locate(FloatPoint p, double& off) const
{
    double best = -1.0;
    off = 1e12;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        const double bx = (double(m_points[i].x) - m_points[i - 1].x) * m_xScale * kMetresPerDegree;
        const double by = (double(m_points[i].y) - m_points[i - 1].y) * kMetresPerDegree;
        const double px = (double(p.x) - m_points[i - 1].x) * m_xScale * kMetresPerDegree;
        const double py = (double(p.y) - m_points[i - 1].y) * kMetresPerDegree;
        const double len2 = bx * bx + by * by;
        const double t = len2 > 0.0 ? std::clamp((px * bx + py * by) / len2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(px - t * bx, py - t * by);
        if (d < off) {
            off = d;
            best = m_along[i - 1] + t * (m_along[i] - m_along[i - 1]);
        }
    }
    return best;
}

FloatPoint RouteLine::at(double along) const
{
    if (m_points.empty())
        return FloatPoint { 0, 0 };
    const auto it = std::upper_bound(m_along.begin(), m_along.end(), along);
    if (it == m_along.begin())
        return m_points.front();
    if (it == m_along.end())
        return m_points.back();
    const std::size_t i = std::size_t(it - m_along.begin());
    const double span = m_along[i] - m_along[i - 1];
    const double t = span > 0.0 ? (along - m_along[i - 1]) / span : 0.0;
    return FloatPoint { float(m_points[i - 1].x + t * (double(m_points[i].x) - m_points[i - 1].x)),
        float(m_points[i - 1].y + t * (double(m_points[i].y) - m_points[i - 1].y)) };
}

double RouteLine::turnAround(double along, double metres) const
{
    if (m_points.size() < 2)
        return 0.0;
    const auto heading = [&](std::size_t i) {
        return std::atan2((double(m_points[i].x) - m_points[i - 1].x) * m_xScale,
                   double(m_points[i].y) - m_points[i - 1].y)
            * 57.29577951308232;
    };
    const auto it = std::upper_bound(m_along.begin(), m_along.end(), along);
    const std::size_t at = std::clamp<std::size_t>(std::size_t(it - m_along.begin()), 1, m_points.size() - 1);
    double most = 0.0;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        if (m_along[i] < along - metres || m_along[i - 1] > along + metres)
            continue;
        const double turn = std::fabs(std::remainder(heading(i) - heading(at), 360.0));
        most = std::max(most, turn);
    }
    return most;
}

void RouteLine::add(FloatPoint p)
{
    if (!m_points.empty() && p.x == m_points.back().x && p.y == m_points.back().y)
        return;
    if (m_points.empty())
        m_xScale = std::cos(double(p.y) * 0.017453292519943295);
    m_along.push_back(m_points.empty() ? 0.0 : m_along.back() + metres(m_points.back(), p));
    m_points.push_back(p);
}

// --- one frame -----------------------------------------------------------------------------

std::string judgeRouteFrame(IMapControl& map, const RouteLine& line, IRouteManager& route, bool offRoute)
{
    auto* impl = dynamic_cast<MapControlImpl*>(&map);
    if (!impl)
        return "no map control to ask";
    const HWND hwnd = map.getWindow();
    RECT window {};
    GetWindowRect(hwnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int k = width >= 480 || height >= 480 ? 2 : 1;
    const bool birdView = map.isPerspective();
    const PointerStyle pointer = impl->pointerStyle();
    std::int32_t ax = 0;
    std::int32_t ay = 0;
    map.getPointerAnchor(ax, ay);
    const std::optional<POINT> vehicle = impl->mapCore().geoToScreenPoint(pointer.position);
    if (!vehicle)
        return "the pointer's place is behind the eye";
    // The follow holds the position at the anchor to the pixel; the slack is
    // the pointer's own rounding.
    const int slack = 2 * k;
    if (std::abs(vehicle->x - ax) > slack || std::abs(vehicle->y - ay) > slack)
        return "the pointer at " + xy(*vehicle) + ", its anchor at " + xy(POINT { ax, ay });
    // Drawn at the anchor, the arrow keeps its size (a projection left
    // shifted by the follow draws it larger).
    const int pointerWidth = pointer.box.right - pointer.box.left;
    const int pointerHeight = pointer.box.bottom - pointer.box.top;
    if (pointerWidth > kPointerMost * k || pointerHeight > kPointerMost * k)
        return "the pointer drawn " + std::to_string(pointerWidth) + "x" + std::to_string(pointerHeight)
            + " pixels large";
    const ScreenPixels screen;
    const RECT arrow { window.left + ax - 6 * k, window.top + ay - 6 * k, window.left + ax + 6 * k + 1,
        window.top + ay + 6 * k + 1 };
    int arrowPixels = screen.countNear(arrow, pointer.colourNavigating);
    if (pointer.colour != pointer.colourNavigating)
        arrowPixels += screen.countNear(arrow, pointer.colour);
    if (arrowPixels < 8 * k * k)
        return "no pointer at its anchor " + xy(POINT { ax, ay });
    double off = 0.0;
    const double along = line.locate(pointer.position, off);
    if (along < 0.0 || off > kOffRouteMetres)
        return offRoute ? std::string() : "the pointer is " + std::to_string(int(off)) + " m off the route";

    // Where nothing can be judged: off the map, near or above the horizon,
    // under another window, the pointer or a point's flag.
    const int top = birdView ? std::max(0, int(map.getHorizonRow())) + 8 * k : 0;
    std::vector<RECT> flags;
    for (std::int32_t i = 0; i < route.getCount(); ++i) {
        FloatPoint p { 0, 0 };
        const zeb::IntfPtr<ITarget> target = route.getTarget(i);
        if (target && target->getPosition(p))
            if (const std::optional<POINT> f = impl->mapCore().geoToScreenPoint(p))
                flags.push_back(RECT { f->x - 6 * k, f->y - 28 * k, f->x + 24 * k, f->y + 6 * k });
    }
    const auto inside = [](const RECT& r, POINT p, int grow) {
        return p.x >= r.left - grow && p.x < r.right + grow && p.y >= r.top - grow && p.y < r.bottom + grow;
    };
    const auto judged = [&](const std::optional<POINT>& q, int pointerMargin) {
        if (!q || q->x < 3 * k || q->x >= width - 3 * k || q->y < top || q->y >= height - 3 * k)
            return false;
        if (inside(pointer.box, *q, pointerMargin))
            return false;
        if (std::any_of(flags.begin(), flags.end(), [&](const RECT& f) { return inside(f, *q, 0); }))
            return false;
        return WindowFromPoint(POINT { window.left + q->x, window.top + q->y }) == hwnd;
    };
    const auto routeNear = [&](POINT q, int r) {
        const RECT around { window.left + q.x - r, window.top + q.y - r, window.left + q.x + r + 1,
            window.top + q.y + r + 1 };
        return screen.countNear(around, kGuidedRouteColour) + screen.countNear(around, kPlannedRouteColour)
            > 0;
    };

    // A name drawn over the band hides a few rows of it: the route is
    // missing where it cannot be found over a longer stretch.
    std::vector<POINT> ahead;
    std::optional<POINT> missingFrom;
    double missingMetres = 0.0;
    bool missing = false;
    const double aheadEnd = std::min(along + kRouteAheadMetres, line.length());
    for (double d = along + kRouteSampleMetres; d <= aheadEnd; d += kRouteSampleMetres) {
        const std::optional<POINT> q = impl->mapCore().geoToScreenPoint(line.at(d));
        if (!judged(q, 2))
            continue;
        ahead.push_back(*q);
        if (routeNear(*q, 2 * k + 1)) {
            missingFrom.reset();
            continue;
        }
        if (!missingFrom) {
            missingFrom = *q;
            missingMetres = d - along;
        }
        missing = std::abs(q->x - missingFrom->x) + std::abs(q->y - missingFrom->y) > 12 * k;
        if (missing)
            break;
    }
    if (missing)
        return "no route " + std::to_string(int(missingMetres)) + " m ahead of the pointer, at "
            + xy(*missingFrom) + " (the pointer at " + xy(*vehicle) + ")";
    if (!birdView || line.turnAround(along, kTurnMetres) > kTurnDegrees)
        return {};
    for (double d = along - kRouteSampleMetres; d >= std::max(0.0, along - kRouteBehindMetres);
         d -= kRouteSampleMetres) {
        const std::optional<POINT> q = impl->mapCore().geoToScreenPoint(line.at(d));
        if (!judged(q, 10 * k))
            continue;
        const bool nearAhead = std::any_of(ahead.begin(), ahead.end(),
            [&](POINT a) { return std::abs(a.x - q->x) <= 8 * k && std::abs(a.y - q->y) <= 8 * k; });
        if (!nearAhead && routeNear(*q, 1))
            return "the route shows " + std::to_string(int(along - d)) + " m behind the pointer, at " + xy(*q)
                + " (the pointer at " + xy(*vehicle) + ")";
    }
    return {};
}

// --- the frames of a drive -----------------------------------------------------------------

DriveFrames::DriveFrames(IRouteManager& route, bool offRoute)
    : m_route(route)
    , m_legs(legs())
    , m_line(route)
    , m_allowOffRoute(offRoute)
{
    if (const zeb::IntfPtr<ITarget> last = route.getTarget(route.getCount() - 1))
        static_cast<void>(last->getPosition(m_destination));
}

std::vector<const ICalculatedRoute*> DriveFrames::legs() const
{
    std::vector<const ICalculatedRoute*> out;
    for (std::int32_t i = 0; i < m_route.getCount(); ++i) {
        RouteCalcResult leg(0);
        if (const zeb::IntfPtr<ITarget> target = m_route.getTarget(i))
            target->getRoute(leg);
        out.push_back(leg.route().get());
    }
    return out;
}

double DriveFrames::metresToTheEnd(FloatPoint at) const
{
    return geoDistance(at, m_destination.x, m_destination.y);
}

bool DriveFrames::frame(IMapControl& map, FloatPoint at, bool guidance, bool over, std::uint64_t ms)
{
    const double toTheEnd = metresToTheEnd(at);
    m_guiding = m_guiding || guidance;
    const bool judged = m_guiding && !over && toTheEnd > kRouteCheckEndMetres;
    if (!judged)
        return false;
    // A recalculation gave the drive a route of its own from where it was.
    if (std::vector<const ICalculatedRoute*> now = legs(); now != m_legs) {
        m_legs = std::move(now);
        m_line = RouteLine(m_route);
    }
    ++m_judged;
    if (m_allowOffRoute) {
        if (auto* impl = dynamic_cast<MapControlImpl*>(&map)) {
            double off = 0.0;
            m_offRoute
                += m_line.locate(impl->pointerStyle().position, off) < 0.0 || off > kOffRouteMetres ? 1 : 0;
        }
    }
    const std::string fault = judgeRouteFrame(map, m_line, m_route, m_allowOffRoute);
    if (!fault.empty())
        m_faults.push_back(
            std::to_string(ms) + " ms, " + std::to_string(int(toTheEnd)) + " m before the end: " + fault);
    return true;
}

} // namespace testsupport
