// The route line on the moving map. RouteDrawer keeps the calculated route as
// pieces that draw quickly: a start piece and an end piece with the road
// geometry up to the route's exact ends, and one piece per map element in
// between that carries only its two end points until it is first drawn at a
// useful size, when the element's full shape is fetched once. At every paint
// calculateRouteLines turns the visible pieces into polylines of screen
// points; with the cut flag the line starts at the position pointer, so only
// the way ahead is drawn (in the plan view from the last route point before
// the pointer's rectangle at the fix before, which may lie back at the start
// of the vehicle's route piece; in the perspective view from the position
// itself, as far along the route as the pointer's rectangle reaches ahead,
// since what lies behind the pointer lies near the eye and would fill the
// lower window). The cut is looked for where the vehicle is along the route:
// from the piece it drives on onwards, the first of equally near parts
// winning, so that a part of the route that comes back past the position is
// never taken for it. A fix matched to a street of the route decides that
// piece (found as the route state finds it; where the route drives the
// street more than once the way the fix goes, the first such piece the
// vehicle can have reached since the last matched fix, else the nearest one
// before it, since then that fix was the wrong one, else the first after
// it). A fix matched to no street of the route moves the piece on from the
// last matched fix's only as far as the vehicle can have driven since then,
// and is not kept: each such fix is measured from the last matched one
// again, so that one wrong fix never takes the route ahead away.
// In the perspective view the line is built and cut in plan points and tilted
// last, cut at the eye's near limit, so it holds no point behind the eye and
// comes in parts where the route passes behind it. The drawer never draws:
// its owner hands the polylines to the map data's line drawing.
//
// Threads: SetRoute runs on the thread that reports a new route (the route
// server's thread or the user-interface thread); calculateRoute, HasRoute and
// routeBox run on the user-interface thread. csRoute serialises them; while
// holding it they call the route cursor, the engine and the map window, which
// take their own locks (never the other way round). The positions are written
// by the map control on the position thread without the lock: each pair is
// one 64-bit atomic, so a reader never sees half of a pair; the matched
// street comes with them under a short lock of its own (innermost).
#pragma once

#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "foundation/intfptr.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/storage/coordinates.h"
#include "mapdisplay/screenlines.h"
#include "platform/ui/winuser.h"
#include "routecalc/calc/routecalcresult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class MapWindow;
class PerspectiveProjection;

// Where the drawer takes the route's legs from. The route manager lies in the
// navigation core above the map display; the navigation core's map control
// facade implements this over its route list and hands a holder of it to
// RouteDrawer::setRouteManager.
class IRouteLegSource {
public:
    virtual ~IRouteLegSource() = default;
    // The current target's calculated leg, for guidance; false without a
    // current target.
    virtual bool currentLeg(RouteCalcResult& leg) = 0;
    // The calculated legs of the targets still to be reached, in order; only
    // the legs that were calculated successfully.
    virtual void remainingLegs(std::vector<RouteCalcResult>& legs) = 0;
};

// One piece of the route.
struct RoutePiece {
    // Box of the piece's known points, degrees; lower above upper while no
    // point is known.
    FloatBox box;
    // The route element the piece stands for (its link), kept after the
    // element's shape is fetched.
    std::int32_t link = -1;
    // The points in route order. A point whose longitude is kMissing is not
    // known; it is never drawn or put into a box.
    std::vector<FloatPoint> points;
    // The element whose shape may replace the points; -1 once they are final.
    std::int32_t elementId = -1;
};

class RouteDrawer {
public:
    using EnginePtr = zeb::IntfPtr<RetrievalEngine::EngineBase>;
    using LegSourcePtr = zeb::IntfPtr<IRouteLegSource>;
    // The longitude of a route point whose coordinates the route does not
    // carry: the largest float.
    static constexpr float kMissing = 3.4028235e38F;

    RouteDrawer();
    virtual ~RouteDrawer();
    RouteDrawer(const RouteDrawer&) = delete;
    RouteDrawer& operator=(const RouteDrawer&) = delete;

    // Set by the map control once its window exists; not owned.
    void setMapWindow(MapWindow* window);
    // The engine that gives the elements' shapes.
    void setEngine(const EnginePtr& engine);
    // The position pointer's rectangle relative to the position's screen
    // point; the cut masks the route inside it.
    void setPointerRect(const RECT& rect);
    // Guidance: a rebuild takes only the current target's leg.
    void setGuidanceMode(bool on);
    bool guidanceMode() const;
    // Written on every position fix, from any thread.
    void setPositions(FloatPoint current, FloatPoint previous);
    // The street the current position was matched to (its element id, -1
    // when none) and its segment in the direction of travel: where the
    // vehicle is along the route; and the tick at which the fix came (ms,
    // GetTickCount's; 0 when the fix has none), which bounds how far a fix
    // matched to no street may move the cut. Written on every fix with the
    // positions.
    void setMatch(std::int32_t link, FloatPoint segmentStart, FloatPoint segmentEnd, std::uint32_t tick);

    // Takes the holder over; when it holds a source, rebuilds from it.
    void setRouteManager(LegSourcePtr source);
    // Empties the route and rebuilds it from the route manager held.
    void refresh();
    // Builds the route from the legs, in order.
    void SetRoute(const std::vector<RouteCalcResult>& legs);
    void ClearRoute();
    bool HasRoute();
    // The route's box grown by 10 % on each side; all zero without a route.
    FloatBox routeBox();
    // The polylines to draw, screen pixels; with cut the first starts at the
    // position pointer. One polyline in the plan view; in the perspective view
    // the line ends where the route passes behind the eye and another begins
    // where it comes back. Empty without a route or a map window.
    mapdisplay::ScreenLines calculateRouteLines(bool cut);
    // The points of calculateRouteLines one after another (where the route
    // is cut by the eye, not a line to draw).
    std::vector<POINT> calculateRoute(bool cut);

private:
    void rebuild();
    // Under csRoute.
    void expand(RoutePiece& piece);
    static constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);
    struct Match {
        std::int32_t link = -1;
        FloatPoint from { 0.0F, 0.0F };
        FloatPoint to { 0.0F, 0.0F };
        std::uint32_t tick = 0;
    };
    // The piece the vehicle drives on, from the fix and the last matched fix.
    std::size_t vehiclePiece();
    // Of the pieces of the matched street that run the fix's way, the one the
    // vehicle drives on; kNoPiece when the route has none.
    std::size_t matchedPiece(const Match& match, const FloatPoint& position, double reach);
    // How far the vehicle can have driven since the last matched fix, metres.
    double reachSinceAnchor(std::uint32_t tick) const;
    // The plan view's cut, in screen points, from the vehicle's piece and
    // the screen index where each piece's points begin (the perspective view
    // cuts at the position itself, cutAtPoint).
    void cutAtPosition(std::size_t pieceIndex, const std::vector<std::size_t>& starts);
    // Drops the line before the point of its segments from `from` on that
    // lies nearest to `at` (of equally near ones the first).
    void cutFrom(std::size_t from, const POINT& at);
    // cutFrom, then drops as much of the line as the pointer's rectangle
    // reaches ahead of its start.
    void cutAtPoint(std::size_t from, const POINT& at);
    POINT screenOf(const FloatPoint& point, const PerspectiveProjection* tilted) const;

    MapWindow* m_MapWindow = nullptr;
    RECT m_PositionPointer {};
    EnginePtr m_Engine;
    std::vector<RoutePiece> m_Pieces;
    CritSec csRoute;
    FloatBox m_RouteBox { 0.0F, 0.0F, 0.0F, 0.0F };
    std::vector<POINT> m_ScreenPoints;
    // Longitude bits in the low half, latitude bits in the high half.
    std::atomic<std::uint64_t> m_CurrentPosition { 0 };
    std::atomic<std::uint64_t> m_PreviousPosition { 0 };
    std::mutex m_MatchLock;
    Match m_Match;
    // Under csRoute: where the last fix matched onto the route put the
    // vehicle, as the paint that saw it found it.
    struct Anchor {
        bool set = false;
        std::size_t piece = 0;
        double toPieceEnd = 0.0; // metres along the piece from the fix to its end
        std::uint32_t tick = 0;
    };
    Anchor m_Anchor;
    LegSourcePtr m_RouteManager;
    std::atomic<std::uint8_t> m_GuidanceMode { 0 };
};
