#include "mapdisplay/routedrawer.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "mapdisplay/mapwindow.h"
#include "mapdisplay/tiltedprojection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr FloatBox kNoBox { 180.0F, 180.0F, -180.0F, -180.0F };
// A piece left out of the line.
constexpr std::size_t kNotDrawn = static_cast<std::size_t>(-1);

bool known(const FloatPoint& p) { return p.x != RouteDrawer::kMissing; }

bool hasBox(const FloatBox& b) { return b.lowerX <= b.upperX && b.lowerY <= b.upperY; }

// Extends the box by a known point; an unknown one leaves it.
void extend(FloatBox& box, const FloatPoint& p)
{
    if (!known(p))
        return;
    if (!hasBox(box)) {
        box = FloatBox { p.x, p.y, p.x, p.y };
        return;
    }
    box.lowerX = std::min(box.lowerX, p.x);
    box.lowerY = std::min(box.lowerY, p.y);
    box.upperX = std::max(box.upperX, p.x);
    box.upperY = std::max(box.upperY, p.y);
}

void unite(FloatBox& box, const FloatBox& other)
{
    if (!hasBox(other))
        return;
    extend(box, FloatPoint { other.lowerX, other.lowerY });
    extend(box, FloatPoint { other.upperX, other.upperY });
}

FloatBox boxAt(const FloatPoint& p)
{
    FloatBox box = kNoBox;
    extend(box, p);
    return box;
}

// Touching boxes intersect; a box without points meets nothing.
bool intersects(const FloatBox& a, const FloatBox& b)
{
    if (!hasBox(a) || !hasBox(b))
        return false;
    return !(a.upperX < b.lowerX || a.lowerX > b.upperX || a.upperY < b.lowerY || a.lowerY > b.upperY);
}

// Bounds included; a box without points holds nothing.
bool inBox(const FloatBox& b, const FloatPoint& p)
{
    return hasBox(b) && p.x >= b.lowerX && p.x <= b.upperX && p.y >= b.lowerY && p.y <= b.upperY;
}

bool hasMissing(const RoutePiece& piece)
{
    return std::any_of(
        piece.points.begin(), piece.points.end(), [](const FloatPoint& p) { return !known(p); });
}

std::uint64_t packPoint(FloatPoint p)
{
    return std::uint64_t(std::bit_cast<std::uint32_t>(p.x))
        | (std::uint64_t(std::bit_cast<std::uint32_t>(p.y)) << 32);
}

FloatPoint unpackPoint(std::uint64_t v)
{
    return FloatPoint { std::bit_cast<float>(std::uint32_t(v)),
        std::bit_cast<float>(std::uint32_t(v >> 32)) };
}

// The pointer's rectangle around a screen point; a point far off keeps it
// far off.
RECT rectAround(const RECT& pointer, const POINT& at)
{
    const auto add = [](LONG a, LONG b) { return mapdisplay::saturateToInt(std::int64_t(a) + b); };
    return RECT { add(pointer.left, at.x), add(pointer.top, at.y), add(pointer.right, at.x),
        add(pointer.bottom, at.y) };
}

bool inRect(const RECT& r, const POINT& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Where the foot of q on the segment a-b lies, from 0 (at a) to 1 (at b).
double footOnSegment(const POINT& q, const POINT& a, const POINT& b)
{
    const double dx = double(b.x) - double(a.x);
    const double dy = double(b.y) - double(a.y);
    const double len2 = dx * dx + dy * dy;
    if (len2 <= 0.0)
        return 0.0;
    return std::clamp(((double(q.x) - double(a.x)) * dx + (double(q.y) - double(a.y)) * dy) / len2, 0.0, 1.0);
}

// Squared distance from q to the segment a-b, the projection clamped to its ends.
double segmentDistance2(const POINT& q, const POINT& a, const POINT& b)
{
    const double t = footOnSegment(q, a, b);
    const double px = double(a.x) + t * (double(b.x) - double(a.x)) - double(q.x);
    const double py = double(a.y) + t * (double(b.y) - double(a.y)) - double(q.y);
    return px * px + py * py;
}

// The distance from q to the segment a-b in degrees of latitude (a degree of
// longitude counts as the cosine of the latitude of one).
double degreesToSegment(const FloatPoint& q, const FloatPoint& a, const FloatPoint& b)
{
    const double shrink = std::cos(double(q.y) * 0.017453292519943295);
    const double ax = double(a.x) * shrink;
    const double bx = double(b.x) * shrink;
    const double qx = double(q.x) * shrink;
    const double dx = bx - ax;
    const double dy = double(b.y) - double(a.y);
    const double len2 = dx * dx + dy * dy;
    const double t
        = len2 > 0.0 ? std::clamp(((qx - ax) * dx + (double(q.y) - double(a.y)) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx - qx, double(a.y) + t * dy - double(q.y));
}

// A piece's points whose coordinates are known, in route order.
std::vector<FloatPoint> knownPoints(const RoutePiece& piece)
{
    std::vector<FloatPoint> points;
    std::copy_if(piece.points.begin(), piece.points.end(), std::back_inserter(points), known);
    return points;
}

// The length of a piece's known points, metres. A piece whose element was not
// fetched yet counts its chord, a little shorter than the element.
double pieceMetres(const RoutePiece& piece)
{
    double metres = 0.0;
    const FloatPoint* last = nullptr;
    for (const FloatPoint& p : piece.points) {
        if (!known(p))
            continue;
        if (last)
            metres += geoDistance(*last, p.x, p.y);
        last = &p;
    }
    return metres;
}

// Walks the pieces from `from` on while a piece begins within `reach` metres
// of a point `toFirstEnd` metres before the end of the first: the first piece
// for which `take` holds, or none; `end`, when given, gets the first piece
// not walked.
template <class Take>
std::optional<std::size_t> firstWithinReach(const std::vector<RoutePiece>& pieces, std::size_t from,
    double toFirstEnd, double reach, Take take, std::size_t* end = nullptr)
{
    double toStart = 0.0;
    std::size_t i = from;
    for (; i < pieces.size() && toStart <= reach; ++i) {
        if (take(i))
            return i;
        toStart += i == from ? toFirstEnd : pieceMetres(pieces[i]);
    }
    if (end)
        *end = i;
    return std::nullopt;
}

// Holds a lock entered with its busy line.
class TracedLock {
public:
    TracedLock(CritSec& cs, const WCHAR* busyLine)
        : m_cs(cs)
    {
        m_cs.enterTraced(busyLine);
    }
    ~TracedLock() { m_cs.leave(); }
    TracedLock(const TracedLock&) = delete;
    TracedLock& operator=(const TracedLock&) = delete;

private:
    CritSec& m_cs;
};

// The point a fraction t of the way from a to b, in whole pixels.
POINT pointAlong(const POINT& a, const POINT& b, double t)
{
    return POINT { LONG(std::lround(double(a.x) + t * (double(b.x) - double(a.x)))),
        LONG(std::lround(double(a.y) + t * (double(b.y) - double(a.y)))) };
}

// The point of the segment a-b nearest to q, in whole pixels.
POINT nearestOnSegment(const POINT& q, const POINT& a, const POINT& b)
{
    return pointAlong(a, b, footOnSegment(q, a, b));
}

double pointDistance2(const POINT& q, const POINT& a)
{
    const double dx = double(a.x) - double(q.x);
    const double dy = double(a.y) - double(q.y);
    return dx * dx + dy * dy;
}

} // namespace

RouteDrawer::RouteDrawer() { DebugTrace(u"Constructor RouteDrawer\n"); }

RouteDrawer::~RouteDrawer() { DebugTrace(u"Destructor RouteDrawer\n"); }

void RouteDrawer::setMapWindow(MapWindow* window)
{
    ScopedLockGuard lock(csRoute);
    m_MapWindow = window;
}

void RouteDrawer::setEngine(const EnginePtr& engine)
{
    ScopedLockGuard lock(csRoute);
    m_Engine = engine;
}

void RouteDrawer::setPointerRect(const RECT& rect)
{
    ScopedLockGuard lock(csRoute);
    m_PositionPointer = rect;
}

void RouteDrawer::setGuidanceMode(bool on) { m_GuidanceMode.store(on ? 1 : 0, std::memory_order_relaxed); }

bool RouteDrawer::guidanceMode() const { return m_GuidanceMode.load(std::memory_order_relaxed) != 0; }

void RouteDrawer::setPositions(FloatPoint current, FloatPoint previous)
{
    m_CurrentPosition.store(packPoint(current), std::memory_order_relaxed);
    m_PreviousPosition.store(packPoint(previous), std::memory_order_relaxed);
}

void RouteDrawer::setMatch(
    std::int32_t link, FloatPoint segmentStart, FloatPoint segmentEnd, std::uint32_t tick)
{
    std::lock_guard<std::mutex> guard(m_MatchLock);
    m_Match = Match { link, segmentStart, segmentEnd, tick };
}

void RouteDrawer::setRouteManager(LegSourcePtr source)
{
    {
        ScopedLockGuard lock(csRoute);
        m_RouteManager = std::move(source);
    }
    rebuild();
}

void RouteDrawer::refresh()
{
    ClearRoute();
    rebuild();
}

void RouteDrawer::rebuild()
{
    LegSourcePtr source;
    {
        ScopedLockGuard lock(csRoute);
        source = m_RouteManager;
    }
    if (!source)
        return;
    std::vector<RouteCalcResult> legs;
    if (guidanceMode()) {
        RouteCalcResult leg(0);
        if (!source->currentLeg(leg))
            return;
        legs.push_back(std::move(leg));
    } else {
        source->remainingLegs(legs);
    }
    SetRoute(legs);
}

void RouteDrawer::SetRoute(const std::vector<RouteCalcResult>& legs)
{
    TracedLock lock(csRoute, u"RouteDrawer::SetRoute - csRoute is busy...\n");
    const bool wasShown = !m_Pieces.empty();
    m_Pieces.clear();
    m_Anchor = Anchor {};
    if (!m_MapWindow || legs.empty()) {
        // A route that was on screen must not stay there.
        if (wasShown && m_MapWindow)
            m_MapWindow->invalidate();
        return;
    }
    if (m_Engine) {
        m_RouteBox = kNoBox;
        for (const RouteCalcResult& leg : legs) {
            // A cursor of our own: the leg's cursor is shared with guidance.
            RouteCursorPtr cursor = leg.route() ? leg.route()->clone() : RouteCursorPtr();
            if (!cursor || !cursor->isValid())
                break; // the legs built so far stay, and the screen follows below
            const RouteElement first = *cursor->current();
            RoutePiece start;
            start.link = first.link;
            start.box = boxAt(FloatPoint { first.x, first.y });
            static_cast<void>(cursor->getShape(RouteShapeKey { first.x, first.y, first.link }, start.points));
            for (const FloatPoint& p : start.points)
                extend(start.box, p);
            FloatPoint previous
                = start.points.empty() ? FloatPoint { first.x, first.y } : start.points.back();
            m_Pieces.push_back(std::move(start));
            cursor->next();
            while (cursor->isValid()) {
                const RouteElement a = *cursor->current();
                RoutePiece piece;
                piece.elementId = a.link;
                piece.link = a.link;
                piece.box = boxAt(previous);
                if (!cursor->next() || !cursor->isValid()) {
                    // The last record: the geometry up to the route's exact end.
                    piece.elementId = -1;
                    static_cast<void>(cursor->getShape(RouteShapeKey { a.x, a.y, a.link }, piece.points));
                    for (const FloatPoint& p : piece.points)
                        extend(piece.box, p);
                    m_Pieces.push_back(std::move(piece));
                    break;
                }
                const RouteElement* b = cursor->current();
                const FloatPoint next { b->x, b->y };
                piece.points = { previous, next };
                extend(piece.box, next);
                if (!known(next)) {
                    expand(piece);
                    previous = piece.points.back();
                } else {
                    previous = next;
                }
                m_Pieces.push_back(std::move(piece));
            }
        }
        for (const RoutePiece& piece : m_Pieces)
            unite(m_RouteBox, piece.box);
    }
    if (wasShown || !m_Pieces.empty())
        m_MapWindow->invalidate();
    if (!m_Pieces.empty() && hasBox(m_RouteBox)) {
        const float w = (m_RouteBox.upperX - m_RouteBox.lowerX) * 0.1F;
        const float h = (m_RouteBox.upperY - m_RouteBox.lowerY) * 0.1F;
        m_RouteBox = FloatBox { m_RouteBox.lowerX - w, m_RouteBox.lowerY - h, m_RouteBox.upperX + w,
            m_RouteBox.upperY + h };
    }
}

void RouteDrawer::expand(RoutePiece& piece)
{
    if (piece.elementId == -1 || !m_Engine)
        return;
    RetrievalEngine::MapElementHandle element;
    m_Engine->elementById(element, std::uint32_t(piece.elementId));
    if (!element)
        return;
    std::vector<FloatPoint> shape;
    if (!element->shapePoints(shape) || shape.empty())
        return;
    // The element's shape runs either way along the route: take the end that
    // lies nearer the piece's first point as its start (or, with that point
    // unknown, the end nearer its last point as its end).
    auto gap = [](const FloatPoint& a, const FloatPoint& b) {
        return std::fabs(double(a.x) - double(b.x)) + std::fabs(double(a.y) - double(b.y));
    };
    bool forward = true;
    if (!piece.points.empty() && known(piece.points.front()))
        forward = gap(shape.front(), piece.points.front()) <= gap(shape.back(), piece.points.front());
    else if (!piece.points.empty() && known(piece.points.back()))
        forward = gap(shape.back(), piece.points.back()) <= gap(shape.front(), piece.points.back());
    if (!forward)
        std::reverse(shape.begin(), shape.end());
    piece.box = kNoBox;
    unite(piece.box, element->boundingBox());
    for (const FloatPoint& p : shape)
        extend(piece.box, p);
    unite(m_RouteBox, piece.box);
    piece.points = std::move(shape);
    piece.elementId = -1;
}

void RouteDrawer::ClearRoute()
{
    TracedLock lock(csRoute, u"RouteDrawer::ClearRoute - csRoute is busy...\n");
    m_Pieces.clear();
    m_Anchor = Anchor {};
}

bool RouteDrawer::HasRoute()
{
    TracedLock lock(csRoute, u"RouteDrawer::HasRoute - csRoute is busy...\n");
    return !m_Pieces.empty();
}

FloatBox RouteDrawer::routeBox()
{
    ScopedLockGuard lock(csRoute);
    if (m_Pieces.empty())
        return FloatBox { 0.0F, 0.0F, 0.0F, 0.0F };
    return m_RouteBox;
}

std::vector<POINT> RouteDrawer::calculateRoute(bool cut)
{
    std::vector<POINT> points;
    for (const std::vector<POINT>& line : calculateRouteLines(cut))
        points.insert(points.end(), line.begin(), line.end());
    return points;
}

mapdisplay::ScreenLines RouteDrawer::calculateRouteLines(bool cut)
{
    TracedLock lock(csRoute, u"RouteDrawer::calculateRoute - csRoute is busy...\n");
    m_ScreenPoints.clear();
    if (m_Pieces.empty() || !m_MapWindow)
        return {};
    const FloatBox view = m_MapWindow->getViewRect();
    RECT client {};
    if (!GetClientRect(m_MapWindow->getHwnd(), &client))
        client = RECT {};
    const bool perspective = m_MapWindow->viewKind() == 1;
    // In perspective the line is built and cut in the plan, before tilting:
    // there the position and the route behind it are finite points even
    // where they lie behind the eye. One copy of the view serves the call.
    std::unique_ptr<Projection> copy;
    if (perspective) {
        if (const Projection* shown = m_MapWindow->currentView())
            copy.reset(shown->clone());
        m_MapWindow->releaseView(false);
    }
    const auto* tilted = dynamic_cast<const PerspectiveProjection*>(copy.get());
    const double viewWidth = double(view.upperX) - double(view.lowerX);
    const double viewHeight = double(view.upperY) - double(view.lowerY);
    const double pixelsX = viewWidth > 0.0 ? double(client.right - client.left) / viewWidth : 0.0;
    const double pixelsY = viewHeight > 0.0 ? double(client.bottom - client.top) / viewHeight : 0.0;
    const bool allInView = intersects(m_Pieces.front().box, view) && intersects(m_Pieces.back().box, view);
    const FloatPoint position = unpackPoint(m_CurrentPosition.load(std::memory_order_relaxed));

    auto append = [this, tilted](const FloatPoint& p) {
        if (!known(p))
            return;
        const POINT s = screenOf(p, tilted);
        if (m_ScreenPoints.empty() || m_ScreenPoints.back() != s)
            m_ScreenPoints.push_back(s);
    };
    const std::size_t vehicle = cut ? vehiclePiece() : 0;
    // Where each piece's points begin in the line; kNotDrawn for a piece
    // left out.
    std::vector<std::size_t> starts(m_Pieces.size(), kNotDrawn);
    for (std::size_t i = 0; i < m_Pieces.size(); ++i) {
        RoutePiece& piece = m_Pieces[i];
        if (!allInView && !intersects(piece.box, view) && !(cut && i == vehicle))
            continue;
        starts[i] = m_ScreenPoints.empty() ? 0 : m_ScreenPoints.size() - 1;
        const double w = double(piece.box.upperX) - double(piece.box.lowerX);
        const double h = double(piece.box.upperY) - double(piece.box.lowerY);
        // A piece with an unknown point is always worth another fetch of its shape.
        const bool detailed = perspective || pixelsX * w > 2.0 || pixelsY * h > 2.0
            || (piece.elementId != -1 && hasMissing(piece));
        if (detailed && piece.elementId != -1)
            expand(piece);
        if (detailed) {
            for (const FloatPoint& p : piece.points)
                append(p);
        } else if (!piece.points.empty()) {
            append(piece.points.front());
            append(piece.points.back());
        }
    }
    if (cut && !m_ScreenPoints.empty()) {
        if (tilted) {
            // The first point of the vehicle's piece, or of the first piece
            // after it that was drawn.
            std::size_t from = m_ScreenPoints.size();
            for (std::size_t i = vehicle; i < starts.size() && from == m_ScreenPoints.size(); ++i)
                from = starts[i] == kNotDrawn ? from : starts[i];
            cutAtPoint(from, screenOf(position, tilted));
        } else {
            cutAtPosition(vehicle, starts);
        }
    }
    // Tilted last, cut where the line passes behind the eye.
    if (tilted)
        return mapdisplay::tiltedLines(*tilted, m_ScreenPoints.data(), m_ScreenPoints.size());
    if (m_ScreenPoints.empty())
        return {};
    return { m_ScreenPoints };
}

POINT RouteDrawer::screenOf(const FloatPoint& point, const PerspectiveProjection* tilted) const
{
    return tilted ? tilted->planPoint(toIntPoint(point)) : m_MapWindow->geoToScreen(point);
}

// Where the vehicle is along the route. A fix matched onto the route says
// it, and becomes the anchor that later fixes are measured from. A fix
// matched to no street (GPS scatter in a town, a car park, a tunnel's exit)
// may lie inside the box of any later piece, so it moves the vehicle on from
// the anchor only to a piece whose box holds it and that begins no farther
// along the route than the vehicle can have driven since the anchor's fix;
// and it leaves the anchor as it was, so that the next fix does not start
// from where a wrong one put the vehicle. Without an anchor (no fix matched
// onto this route yet) the first piece whose box holds the position is taken.
std::size_t RouteDrawer::vehiclePiece()
{
    Match match;
    {
        std::lock_guard<std::mutex> guard(m_MatchLock);
        match = m_Match;
    }
    if (m_Pieces.empty())
        return 0;
    const FloatPoint position = unpackPoint(m_CurrentPosition.load(std::memory_order_relaxed));
    const double reach = reachSinceAnchor(match.tick);
    if (match.link != -1 && known(match.from) && known(match.to)) {
        const std::size_t matched = matchedPiece(match, position, reach);
        if (matched != kNoPiece) {
            m_Anchor = Anchor { true, matched,
                remainingPolylineDistance(position, knownPoints(m_Pieces[matched])), match.tick };
            return matched;
        }
        // A street off the route: as a fix matched to none.
    }
    if (!m_Anchor.set) {
        for (std::size_t i = 0; i < m_Pieces.size(); ++i)
            if (inBox(m_Pieces[i].box, position))
                return i;
        return 0;
    }
    // From the anchor's piece on, as long as a piece begins within reach.
    const auto holdsPosition = [&](std::size_t i) { return inBox(m_Pieces[i].box, position); };
    return firstWithinReach(m_Pieces, m_Anchor.piece, m_Anchor.toPieceEnd, reach, holdsPosition)
        .value_or(m_Anchor.piece);
}

// How far a car can have driven since the anchor's fix: the time between the
// two fixes at 250 km/h, faster than any car drives on a road. The bound
// must hold whatever a wrong fix says, so it takes from the fixes nothing but
// when they came: not their positions (a wrong one jumps as far as it
// likes) nor their speeds (in the receiver's unit, and missing from some).
// The ticks are when the fixes came in: a replay faster than its drive gives
// less time, and the cut then stays further back, never ahead of the
// vehicle. A fix without a tick, or one older than the anchor's, gives none.
// The bound grows with the time: a long stop off the streets inside a later
// piece's box may move the cut there for that stop's paints, until the next
// matched fix.
double RouteDrawer::reachSinceAnchor(std::uint32_t tick) const
{
    constexpr double kFastestMetresPerMs = 250.0 / 3600.0;
    if (!m_Anchor.set || m_Anchor.tick == 0 || tick == 0)
        return 0.0;
    const std::uint32_t ms = tick - m_Anchor.tick; // the tick wraps
    if (ms > 0x7FFFFFFFU)
        return 0.0;
    return double(ms) * kFastestMetresPerMs;
}

std::size_t RouteDrawer::matchedPiece(const Match& match, const FloatPoint& position, double reach)
{
    // The piece runs the way the vehicle drives where the matched segment
    // lies on it: one of its segments goes the same way and passes the
    // position within a metre or so (a piece whose shape could not be
    // fetched has only its ends, which still tell the way it runs).
    const double wayX = double(match.to.x) - double(match.from.x);
    const double wayY = double(match.to.y) - double(match.from.y);
    constexpr double kOnPiece = 1.5e-5;
    const auto runsThrough = [&](const RoutePiece& piece) {
        const FloatPoint* last = nullptr;
        for (const FloatPoint& p : piece.points) {
            if (!known(p))
                continue;
            if (last) {
                const double dx = double(p.x) - double(last->x);
                const double dy = double(p.y) - double(last->y);
                if (dx * wayX + dy * wayY > 0.0
                    && (piece.elementId != -1 || degreesToSegment(position, *last, p) <= kOnPiece))
                    return true;
            }
            last = &p;
        }
        return false;
    };
    const auto candidate = [&](std::size_t i) {
        RoutePiece& piece = m_Pieces[i];
        if (piece.link != match.link)
            return false;
        expand(piece);
        return runsThrough(piece);
    };
    if (!m_Anchor.set) {
        for (std::size_t i = 0; i < m_Pieces.size(); ++i)
            if (candidate(i))
                return i;
        return kNoPiece;
    }
    // The first one the vehicle can have reached since the anchor's fix.
    std::size_t i = 0;
    if (const auto reached
        = firstWithinReach(m_Pieces, m_Anchor.piece, m_Anchor.toPieceEnd, reach, candidate, &i))
        return *reached;
    // Else the anchor came from a wrong fix further along: the nearest one
    // before it; else the matcher's street is all there is to go by.
    for (std::size_t j = m_Anchor.piece; j-- > 0;)
        if (candidate(j))
            return j;
    for (; i < m_Pieces.size(); ++i)
        if (candidate(i))
            return i;
    return kNoPiece;
}

void RouteDrawer::cutAtPosition(std::size_t pieceIndex, const std::vector<std::size_t>& starts)
{
    if (pieceIndex >= m_Pieces.size())
        return;
    const POINT centre = screenOf(unpackPoint(m_PreviousPosition.load(std::memory_order_relaxed)), nullptr);
    const RECT r = rectAround(m_PositionPointer, centre);
    auto firstKnown = [](const RoutePiece& piece, FloatPoint& out) {
        for (const FloatPoint& p : piece.points)
            if (known(p)) {
                out = p;
                return true;
            }
        return false;
    };
    std::size_t p = pieceIndex;
    FloatPoint point {};
    if (!firstKnown(m_Pieces[p], point))
        return;
    POINT q = screenOf(point, nullptr);
    if (inRect(r, q)) {
        // The pointer covers the piece's start: walk back to the piece that
        // begins outside it.
        while (p > 0) {
            if (firstKnown(m_Pieces[p], point)) {
                q = screenOf(point, nullptr);
                if (!inRect(r, q))
                    break;
            }
            --p;
        }
    }
    POINT last = q;
    bool haveLast = false;
    for (const FloatPoint& pt : m_Pieces[p].points) {
        if (!known(pt))
            continue;
        const POINT s = screenOf(pt, nullptr);
        if (inRect(r, s))
            break;
        q = s;
    }
    for (auto it = m_Pieces[p].points.rbegin(); it != m_Pieces[p].points.rend(); ++it)
        if (known(*it)) {
            last = screenOf(*it, nullptr);
            haveLast = true;
            break;
        }
    if (haveLast && q == last && firstKnown(m_Pieces[p], point))
        q = screenOf(point, nullptr);
    // Q is looked for from the first piece drawn at or after the one the
    // walk back ended at; where that piece lay off the view and was left
    // out, the line starts at its own point nearest to Q, never with a jump
    // across the map to Q.
    std::size_t from = m_ScreenPoints.size();
    for (std::size_t i = p; i < starts.size() && from == m_ScreenPoints.size(); ++i)
        from = starts[i] == kNotDrawn ? from : starts[i];
    cutFrom(from, q);
}

void RouteDrawer::cutFrom(std::size_t from, const POINT& at)
{
    if (from >= m_ScreenPoints.size())
        return;
    if (from + 1 == m_ScreenPoints.size()) {
        m_ScreenPoints.erase(m_ScreenPoints.begin(), m_ScreenPoints.begin() + std::ptrdiff_t(from));
        return;
    }
    // The nearest segment; of equally near ones the first, so that a route
    // that comes back along its way is cut where the vehicle is on it.
    std::size_t best = from + 1;
    double bestDistance = segmentDistance2(at, m_ScreenPoints[from], m_ScreenPoints[from + 1]);
    for (std::size_t i = from + 2; i < m_ScreenPoints.size(); ++i) {
        const double d = segmentDistance2(at, m_ScreenPoints[i - 1], m_ScreenPoints[i]);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    const POINT start = nearestOnSegment(at, m_ScreenPoints[best - 1], m_ScreenPoints[best]);
    // Where that is the segment's end, the line starts with the next one.
    const std::size_t drop = start == m_ScreenPoints[best] ? best : best - 1;
    m_ScreenPoints.erase(m_ScreenPoints.begin(), m_ScreenPoints.begin() + std::ptrdiff_t(drop));
    m_ScreenPoints.front() = start;
}

void RouteDrawer::cutAtPoint(std::size_t from, const POINT& at)
{
    if (from + 1 >= m_ScreenPoints.size())
        return;
    cutFrom(from, at);
    // The pointer covers the route where it stands: the line starts as far
    // along the route as the pointer's rectangle reaches ahead, so that the
    // band's rounded end reaches back no further than the pointer. A route
    // that ends before that stays whole.
    double ahead = -double(m_PositionPointer.top);
    for (std::size_t i = 1; i < m_ScreenPoints.size() && ahead > 0.0; ++i) {
        const POINT a = m_ScreenPoints[i - 1];
        const POINT b = m_ScreenPoints[i];
        const double length = std::sqrt(pointDistance2(a, b));
        // A reach that ends at a point where the line goes on starts the
        // line there, never with a segment of no length.
        const bool last = i + 1 == m_ScreenPoints.size();
        if (length < ahead || (length == ahead && last)) {
            ahead -= length;
            continue;
        }
        m_ScreenPoints.erase(m_ScreenPoints.begin(), m_ScreenPoints.begin() + std::ptrdiff_t(i - 1));
        m_ScreenPoints.front() = pointAlong(a, b, ahead / length);
        if (m_ScreenPoints.front() == m_ScreenPoints[1])
            m_ScreenPoints.erase(m_ScreenPoints.begin());
        return;
    }
}
