/*
 * Draws traffic messages and parking occupancy over a map picture and shows a message's text when
 * its line is tapped. A message becomes an item when its links are chained into one world line,
 * and each change invalidates the screen area around the item or parking entry. In a paint pass
 * the begin handler resets a flag, the first suitable level draws lines and parking, and the done
 * handler adds arrows and icons. The line step stores the screen points that the marks and the tap
 * test read later, so it has to run before them. Message, paint and tap handlers take the
 * overlay's lock first and the item set's own lock inside it.
 */
#include "mapdisplay/trafficoverlay.h"

#include "mapdisplay/projection.h"
#include "mapdisplay/screenlines.h"
#include "mapdisplay/signiconcache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t kBlockingStyle = 1003;
constexpr std::int32_t kOtherStyle = 1004;
// Pixels by which the repainted rectangle reaches past an item's box, because arrows and icons
// stick out beyond the line itself.
constexpr int kItemMargin = 60;
constexpr int kParkingMargin = 8;

// Orders points by x, then y, exactly.
struct PointLess {
    // There is no tolerance: used as the key order of the piece maps, it lets two pieces join only
    // where their end coordinates are exactly equal.
    bool operator()(const FloatPoint& a, const FloatPoint& b) const
    {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    }
};

// Boxes that merely touch count as overlapping. An inverted box, as an item without any element
// keeps, overlaps no ordinary box, so such an item is skipped by drawing and taps.
bool boxesOverlap(const FloatBox& a, const FloatBox& b)
{
    return !(a.upperX < b.lowerX || b.upperX < a.lowerX || a.upperY < b.lowerY || b.upperY < a.lowerY);
}

// Expects box to start inverted (largest values as lower, most negative as upper), so that the
// first box united simply replaces it.
void uniteInto(FloatBox& box, const FloatBox& other)
{
    box.lowerX = std::min(box.lowerX, other.lowerX);
    box.lowerY = std::min(box.lowerY, other.lowerY);
    box.upperX = std::max(box.upperX, other.upperX);
    box.upperY = std::max(box.upperY, other.upperY);
}

// Returns false and leaves out untouched when there is no engine or no element of that index; the
// caller then skips the link.
bool fetchElement(RetrievalEngine::MapListBase* engine, std::uint32_t index, TrafficElement& out)
{
    if (!engine)
        return false;
    RetrievalEngine::MapElementHandle element;
    engine->elementById(element, index);
    if (!element)
        return false;
    out.box = element->boundingBox();
    out.shape.clear();
    element->shapePoints(out.shape);
    out.attributes = element->attributeWord();
    return true;
}

// The view's projection for the perspective checks of arrows and icons.
class ViewAccess {
public:
    explicit ViewAccess(MapControlCore* core)
        : m_core(core)
        , m_view(core->currentView())
    {
    }
    // Gives back the view the constructor took, and only if there was one. Copying is deleted so
    // that a view is released once.
    ~ViewAccess()
    {
        if (m_view)
            m_core->releaseView(false);
    }
    ViewAccess(const ViewAccess&) = delete;
    ViewAccess& operator=(const ViewAccess&) = delete;
    Projection* operator->() const { return m_view; }
    explicit operator bool() const { return m_view != nullptr; }

private:
    MapControlCore* m_core;
    Projection* m_view;
};

POINT plus(POINT a, POINT b) { return { a.x + b.x, a.y + b.y }; }
POINT sub(POINT a, POINT b) { return { a.x - b.x, a.y - b.y }; }

// Draws an arrow with its tip at q, pointing away from p. Only the direction from p to q matters;
// the size is fixed. In perspective the shape is built on the plan and its corners are tilted
// afterwards, so it lies on the ground like the line. The view can be null, and then nothing is
// drawn.
void drawArrow(HDC dc, POINT p, POINT q, bool singleArrowhead, MapControlCore* core)
{
    const bool tilted = core->viewKind() == 1;
    if (tilted) {
        ViewAccess view(core);
        // Both ends must be on screen before they are taken back to the plan: fromTilted maps a
        // row above the horizon to the far edge of the plane, which would give a meaningless
        // direction.
        if (!view || !view->isOnScreen(p) || !view->isOnScreen(q))
            return;
        p = view->fromTilted(p);
        q = view->fromTilted(q);
    }
    // For p (0,0) and q (100,0) theta is 0, h1 is (26,-8), h2 (26,8), d32 (32,0), w4 (0,-4) and d8
    // (8,0). The corners become (68,4), (76,4), (74,8), (100,0), (74,-8), (76,-4), (68,-4): a
    // shaft 8 wide behind a head 26 long. The casts cut towards zero.
    const double theta = std::atan2(double(q.y - p.y), double(q.x - p.x));
    const double a1 = theta - 0.314159;
    const double a2 = theta + 0.314159;
    const POINT h1 { LONG(28 * std::cos(a1)), LONG(28 * std::sin(a1)) };
    const POINT h2 { LONG(28 * std::cos(a2)), LONG(28 * std::sin(a2)) };
    const POINT d32 { LONG(32 * std::cos(theta)), LONG(32 * std::sin(theta)) };
    const POINT w4 { LONG(4 * std::sin(theta)), LONG(-4 * std::cos(theta)) };
    const POINT d8 { LONG(8 * std::cos(theta)), LONG(8 * std::sin(theta)) };
    POINT v[10];
    v[0] = sub(sub(q, w4), d32);
    v[1] = plus(v[0], d8);
    v[2] = sub(q, h1);
    v[3] = q;
    v[4] = sub(q, h2);
    v[6] = sub(plus(q, w4), d32);
    v[5] = plus(v[6], d8);
    int count = 7;
    // The second head points backwards. In the example above c is (44,0), with barbs at (70,-8)
    // and (70,8), and the polygon closes from there to v[0].
    if (!singleArrowhead) {
        const POINT c = sub(POINT { (v[1].x + v[5].x) / 2, (v[1].y + v[5].y) / 2 }, d32);
        v[7] = plus(c, h1);
        v[8] = c;
        v[9] = plus(c, h2);
        count = 10;
    }
    if (tilted) {
        ViewAccess view(core);
        if (!view)
            return;
        for (int i = 0; i < count; ++i)
            v[i] = view->toTilted(v[i]);
    }
    Polygon(dc, v, count);
}

// Lays the icons out in a row to the right, in the sorted order of the name set: each is centred
// at the current point, which then moves on by that icon's width. In perspective each centre must
// be on screen; the plan view draws without that check.
void drawIcons(HDC dc, POINT at, const std::set<std::u16string>& names, MapControlCore* core)
{
    const bool plan = core->viewKind() != 1;
    for (const std::u16string& name : names) {
        bool shown = plan;
        if (!plan) {
            ViewAccess view(core);
            shown = view && view->isOnScreen(at);
        }
        if (!shown)
            continue;
        MaskedBitmap icon = SignIconCache::get(name);
        icon.drawCentered(dc, at);
        at.x += icon.width();
    }
}

// The arrows and icons along one part of an item's line (n points, at
// least 2), by distance along that part alone.
void drawPartMarks(
    HDC dc, const TrafficOverlayItem& item, const POINT* pts, std::size_t n, MapControlCore* core)
{
    // Walks from the end of the part back to its start. The anchor is the last point accepted, and
    // distance is measured straight from it to the vertex, so marks stand only at vertices.
    POINT anchor = pts[n - 1];
    double threshold = 30.0;
    int marks = 0;
    bool iconsDrawn = false;
    for (std::size_t i = n - 1; i-- > 0;) {
        const POINT v = pts[i];
        const double dx = double(v.x) - anchor.x;
        const double dy = double(v.y) - anchor.y;
        if (std::sqrt(dx * dx + dy * dy) < threshold)
            continue;
        // Thresholds below 90 place a mark, 90 only leaves a gap. With vertices every 50 pixels
        // from 0 to 300, the arrow runs from 250 to 300, the gap ends at 150, the icons go to 150
        // when vertex 100 is reached, and the next gap ends at 0. Odd marks are arrows, even ones
        // icons.
        if (threshold < 90.0) {
            ++marks;
            if (marks % 2 == 1) {
                drawArrow(dc, v, anchor, item.singleArrowhead != 0, core);
            } else {
                drawIcons(dc, anchor, item.classNames, core);
                iconsDrawn = true;
            }
            threshold = 90.0;
        } else {
            threshold = 40.0;
        }
        anchor = v;
    }
    // The threshold is still 30 only if no vertex lay that far from the end; a short part then
    // gets one arrow from its first to its last point.
    if (threshold == 30.0)
        drawArrow(dc, pts[0], pts[n - 1], item.singleArrowhead != 0, core);
    // A part that ended before its second mark still shows its icons, at its first point.
    if (!iconsDrawn)
        drawIcons(dc, pts[0], item.classNames, core);
}

// The marks of each part of the item's line: none is placed by a distance
// that runs across what the eye cut away.
void drawItemMarks(HDC dc, const TrafficOverlayItem& item, MapControlCore* core)
{
    const std::vector<POINT>& pts = item.screenPoints;
    for (std::size_t i = 0; i < item.partStarts.size(); ++i) {
        const std::size_t begin = item.partStarts[i];
        // A part ends where the next one begins, the last at the end of the points. Parts of fewer
        // than two points have no direction and get no marks.
        const std::size_t end = i + 1 < item.partStarts.size() ? item.partStarts[i + 1] : pts.size();
        if (begin < end && end - begin >= 2)
            drawPartMarks(dc, item, pts.data() + begin, end - begin, core);
    }
}

// Draws one parking element by its kind: 0 as a small circle, 1 as a thick line, 2 as a filled
// area. Only lines use the occupancy colour; circles and areas are white. The low 28 bits of the
// reference are the element's index, while the whole reference is the key into partial.
void drawParkingElement(HDC dc, std::uint32_t reference, COLORREF colour, const FloatBox& visible,
    const std::map<std::uint32_t, ParkingEntry::Part>& partial, MapControlCore* core,
    RetrievalEngine::MapListBase* engine)
{
    RetrievalEngine::MapElementHandle element;
    engine->elementById(element, reference & 0x0FFFFFFF);
    if (!element || !boxesOverlap(element->boundingBox(), visible))
        return;
    std::vector<FloatPoint> shape;
    element->shapePoints(shape);
    if (shape.empty())
        return;
    const std::int32_t kind = element->kind();
    // In perspective a line or an outline is cut where it passes behind the
    // eye, and a parking place behind the eye is not drawn.
    std::vector<POINT> points;
    mapdisplay::ScreenLines lines;
    // A partly parked street is cut to its part along its whole length
    // first, then at the eye.
    const auto part = partial.find(reference);
    if (kind == 0 || shape.size() == 1) {
        if (const std::optional<POINT> s = core->geoToScreenPoint(shape.front()))
            points.push_back(*s);
    } else if (kind == 2 && shape.size() > 2) {
        points = core->geoToScreenRing(shape.data(), shape.size());
    } else {
        if (kind == 1 && part != partial.end())
            lines = core->geoToScreenLines(shape.data(), shape.size(), [&](const std::vector<POINT>& plan) {
                return CutPolyline(plan, part->second.from, part->second.to);
            });
        else
            lines = core->geoToScreenLines(shape.data(), shape.size());
        for (const std::vector<POINT>& line : lines)
            points.insert(points.end(), line.begin(), line.end());
    }
    if (points.empty())
        return;
    if (kind == 0) {
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Ellipse(dc, points[0].x - 4, points[0].y - 4, points[0].x + 4, points[0].y + 4);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
    } else if (kind == 1) {
        const double scale = core->getScale();
        // Ten pixels per rounded 4 / scale, at least 20. The scale is kept as a
        // float: 1.6 reads back a little above 1.6, and 2.5 would round down
        // without the small allowance.
        const int width = std::max(20, int(4.0 / scale + 0.5 + 1e-6) * 10);
        HPEN pen = CreatePen(PS_SOLID, width, colour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        for (const std::vector<POINT>& line : lines)
            Polyline(dc, line.data(), int(line.size()));
        // The old pen goes back first, because GDI must not delete a pen that is still selected
        // into a device context.
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    } else if (kind == 2) {
        HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        Polygon(dc, points.data(), int(points.size()));
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
    }
}

} // namespace

// Fills the item's points, box and arrowhead flag from its links. Each link gives one directed
// piece per allowed direction; starting at a piece nothing else leads into, the walk follows exact
// end-to-start matches. Only that one chain becomes the line, while every element found widens the
// box. Without such a starting piece, as in a closed ring, the points stay empty.
void BuildTrafficGeometry(
    TrafficOverlayItem& item, const std::vector<TmcLinkRef>& links, const TrafficElementSource& source)
{
    // One element travelled in one direction; start and end are already swapped for a backward
    // piece, so the chain can be followed without looking at forward.
    struct Piece {
        std::uint32_t element;
        FloatPoint start;
        FloatPoint end;
        bool forward;
    };
    item.points.clear();
    const float big = std::numeric_limits<float>::max();
    item.box = { big, big, -big, -big };

    std::map<std::uint32_t, TrafficElement> elements;
    std::multimap<FloatPoint, Piece, PointLess> starts;
    std::multimap<FloatPoint, std::uint32_t, PointLess> ends;
    for (const TmcLinkRef& link : links) {
        const std::uint32_t index = link.element & 0x0FFFFFFF;
        TrafficElement element;
        if (!source(index, element))
            continue;
        // Done before the shape is looked at, so an element without points still counts towards
        // the box.
        uniteInto(item.box, element.box);
        if (element.shape.empty())
            continue;
        const FloatPoint first = element.shape.front();
        const FloatPoint last = element.shape.back();
        // The top two bits give the direction: 1 forward, 3 backward, 2 as the element's
        // attributes allow. Bits 9 and 10 of the attributes use the same codes, so 0x200 gives
        // forward only and 0x400 both ways; 0 gives no piece.
        std::uint32_t code = link.element >> 30;
        if (code == 2)
            code = (element.attributes >> 9) & 3;
        elements.emplace(index, std::move(element));
        if (code == 1 || code == 2) {
            starts.emplace(first, Piece { index, first, last, true });
            ends.emplace(last, index);
        }
        if (code == 3 || code == 2) {
            starts.emplace(last, Piece { index, last, first, false });
            ends.emplace(first, index);
        }
    }

    // Pointers into the map stay valid since it is not changed from here on. They come in order of
    // start point, so pieces with equal starts are neighbours.
    std::vector<const Piece*> order;
    for (const auto& entry : starts)
        order.push_back(&entry.second);

    item.singleArrowhead = 1;
    if (order.size() > 1) {
        std::size_t count = 0;
        // Counts the starts that have no partner at the same point. A two-way chain A-B-C starts
        // pieces at A, B, B and C: the two at B cancel, 2 remain and the arrow gets both heads. A
        // one-way chain of three elements leaves 3 and gets a single head.
        for (std::size_t i = 0; i < order.size();) {
            if (i + 1 < order.size() && pointsEqual(order[i]->start, order[i + 1]->start)) {
                i += 2;
            } else {
                ++count;
                ++i;
            }
        }
        item.singleArrowhead = count > 2 ? 1 : 0;
    }

    // The first piece that only its own element leads into.
    auto current = starts.end();
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        // A two-way element also ends where it starts, through its opposite piece, so its own
        // entries are ignored. An empty range passes too: nothing leads there.
        const auto into = ends.equal_range(it->first);
        if (std::all_of(
                into.first, into.second, [&](const auto& e) { return e.second == it->second.element; })) {
            current = it;
            break;
        }
    }
    if (current == starts.end())
        return;

    std::set<const Piece*> walked;
    FloatPoint pending { 0, 0 };
    // A piece is walked once; meeting it again ends the loop, so a chain that runs into a ring
    // still stops.
    while (current != starts.end() && walked.insert(&current->second).second) {
        const Piece& piece = current->second;
        const std::vector<FloatPoint>& shape = elements[piece.element].shape;
        if (piece.forward)
            item.points.insert(item.points.end(), shape.begin(), shape.end());
        else
            item.points.insert(item.points.end(), shape.rbegin(), shape.rend());
        // The last point is held back because the next piece begins with the same one, which would
        // otherwise stand twice in the line. It is put back after the walk.
        pending = item.points.back();
        item.points.pop_back();

        auto next = starts.find(piece.end);
        // On a two-way street the piece found at the end may be the way back over the same
        // element. Taking it would turn the line round, so the next entry with the same start is
        // used instead, or the walk ends.
        if (next != starts.end() && next->second.element == piece.element) {
            auto after = std::next(next);
            if (after != starts.end() && !PointLess()(piece.end, after->first)
                && !PointLess()(after->first, piece.end))
                next = after;
            else
                next = starts.end();
        }
        current = next;
    }
    if (pending.x != 0 || pending.y != 0)
        item.points.push_back(pending);
}

// --- TrafficItemSet -------------------------------------------------------

void TrafficItemSet::invalidateBox(const FloatBox& box, MapControlCore* core, int margin)
{
    if (!core || box.isEmpty())
        return;
    // A box that never got an element stays inverted: nothing to repaint.
    if (!(box.lowerX <= box.upperX && box.lowerY <= box.upperY))
        return;
    const FloatPoint corners[4] = { { box.lowerX, box.lowerY }, { box.upperX, box.lowerY },
        { box.lowerX, box.upperY }, { box.upperX, box.upperY } };
    RECT r { std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max(),
        std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min() };
    // All four corners are needed: in a turned or tilted view any of them can be the outermost on
    // screen. The rectangle starts inverted so that the first corner sets every side.
    for (const FloatPoint& c : corners) {
        const std::optional<POINT> at = core->geoToScreenPoint(c);
        if (!at) {
            // A corner behind the eye: the box reaches out of the window
            // from wherever it shows, so all of the window is repainted.
            InvalidateRect(core->getHwnd(), nullptr, FALSE);
            return;
        }
        const POINT p = *at;
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    r.left -= margin;
    r.top -= margin;
    r.right += margin;
    r.bottom += margin;
    InvalidateRect(core->getHwnd(), &r, FALSE);
}

void TrafficItemSet::add(const TmcMessagePtr& message, MapControlCore* core)
{
    if (!message || !core)
        return;
    ScopedLockGuard guard(m_lock);
    // Location and event together identify an item. A second message with the same key is ignored,
    // and the first stays until it is removed.
    const std::uint32_t key = message->locationAndEvent();
    if (m_items.count(key))
        return;
    TrafficOverlayItem item;
    const TmcClassNameRecordPtr& names = message->classNameHolder().classNameRecord();
    if (names)
        item.classNames = names->names;
    item.text = message->eventText();
    item.isBlocking = message->isBlocking() ? 1 : 0;
    // This handle keeps the engine's data alive while the lambda below reads through the bare
    // pointer.
    MapDataPtr engine = core->getEngine();
    RetrievalEngine::MapListBase* data = engine.get();
    BuildTrafficGeometry(item, message->links(),
        [data](std::uint32_t index, TrafficElement& out) { return fetchElement(data, index, out); });
    const FloatBox box = item.box;
    m_items.emplace(key, std::move(item));
    invalidateBox(box, core, kItemMargin);
}

void TrafficItemSet::remove(const TmcMessagePtr& message, MapControlCore* core)
{
    if (!message)
        return;
    ScopedLockGuard guard(m_lock);
    const auto it = m_items.find(message->locationAndEvent());
    if (it == m_items.end())
        return;
    // Copied before the erase destroys the item, since the box is still needed to repaint the
    // place where it was.
    const FloatBox box = it->second.box;
    m_items.erase(it);
    invalidateBox(box, core, kItemMargin);
}

// Returns the text of the first item, in key order, with a screen point inside the box; left and
// top count as inside, right and bottom do not. The points are those of the last drawLines, so an
// item not drawn then cannot be hit.
std::u16string TrafficItemSet::textAt(const RECT& box, MapControlCore* core)
{
    if (!core)
        return {};
    ScopedLockGuard guard(m_lock);
    const FloatPoint a = core->screenToGeo(box.left, box.top);
    const FloatPoint b = core->screenToGeo(box.right, box.bottom);
    // Screen and world axes may run in opposite directions, so the lower and upper sides are
    // sorted out here.
    const FloatBox world { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
    for (const auto& [key, item] : m_items) {
        if (!boxesOverlap(item.box, world))
            continue;
        for (const POINT& p : item.screenPoints)
            if (box.left <= p.x && p.x < box.right && box.top <= p.y && p.y < box.bottom)
                return item.text;
    }
    return {};
}

void TrafficItemSet::setParking(std::uint32_t id, int level, ParkingData& data, MapControlCore* core)
{
    ScopedLockGuard guard(m_lock);
    // The first report for an id builds the entry with its elements; later ones change only the
    // occupancy. Both repaint its box.
    auto it = m_parking.find(id);
    if (it == m_parking.end()) {
        MapDataPtr engine = core ? core->getEngine() : MapDataPtr {};
        ParkingEntryPtr entry(new (std::nothrow) ParkingEntry(id, level, data, engine.get()));
        if (!entry)
            return;
        it = m_parking.emplace(id, entry).first;
    } else {
        it->second->occupancy = ParkingOccupancy(level);
    }
    invalidateBox(it->second->box, core, kParkingMargin);
}

void TrafficItemSet::drawLines(HDC, MapControlCore* core)
{
    ScopedLockGuard guard(m_lock);
    const FloatBox visible = core->getViewRect();
    for (auto& entry : m_items) {
        // A named reference, not a structured binding: lambdas capture it on
        // every compiler the tree is built with.
        auto& item = entry.second;
        // Cleared before the visibility test, so that an item that has left the view keeps no old
        // points for marks or taps.
        item.screenPoints.clear();
        item.partStarts.clear();
        if (!boxesOverlap(item.box, visible))
            continue;
        // In perspective a line that runs behind the eye comes in parts, each
        // drawn as a polyline of its own; screenPoints holds them one after
        // another for the taps, and partStarts where each begins for the
        // marks.
        const std::vector<FloatPoint> world(item.points.begin(), item.points.end());
        const mapdisplay::ScreenLines lines = core->geoToScreenLines(world.data(), world.size());
        for (const std::vector<POINT>& part : lines) {
            item.partStarts.push_back(item.screenPoints.size());
            item.screenPoints.insert(item.screenPoints.end(), part.begin(), part.end());
        }
        for (const std::vector<POINT>& part : lines) {
            // A single point cannot be drawn as a line, but it stays in screenPoints and can still
            // be tapped.
            if (part.size() < 2)
                continue;
            std::vector<FloatPoint> line;
            line.reserve(part.size());
            for (const POINT& p : part)
                line.push_back({ float(p.x), float(p.y) });
            core->drawPolyline(line, item.isBlocking ? kBlockingStyle : kOtherStyle);
        }
    }
}

// Needs the screenPoints and partStarts that drawLines filled in the same pass; fewer than two
// points means nothing to mark.
void TrafficItemSet::drawMarks(HDC dc, MapControlCore* core)
{
    ScopedLockGuard guard(m_lock);
    const FloatBox visible = core->getViewRect();
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (const auto& [key, item] : m_items) {
        if (!boxesOverlap(item.box, visible) || item.screenPoints.size() < 2)
            continue;
        drawItemMarks(dc, item, core);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void TrafficItemSet::drawParking(HDC dc, MapControlCore* core)
{
    ScopedLockGuard guard(m_lock);
    if (m_parking.empty())
        return;
    MapDataPtr engine = core->getEngine();
    if (!engine)
        return;
    const FloatBox visible = core->getViewRect();
    for (const auto& [id, entry] : m_parking) {
        COLORREF colour = 0;
        switch (entry->occupancy) {
        case 0:
            colour = RGB(0, 255, 0);
            break;
        case 50:
            colour = RGB(255, 255, 0);
            break;
        case 100:
            colour = RGB(255, 0, 0);
            break;
        default:
            // Continues the loop over the entries: an occupancy other than 0, 50 or 100 is not
            // drawn at all.
            continue;
        }
        for (std::uint32_t ref : entry->elementRefs)
            drawParkingElement(dc, ref, colour, visible, entry->partialStreets, core, engine.get());
    }
}

// Returns a copy made under the lock, so the caller can read it while messages go on changing the
// set.
std::map<std::uint32_t, TrafficOverlayItem> TrafficItemSet::items()
{
    ScopedLockGuard guard(m_lock);
    return m_items;
}

std::size_t TrafficItemSet::parkingCount()
{
    ScopedLockGuard guard(m_lock);
    return m_parking.size();
}

// --- TrafficOverlay -------------------------------------------------------

TrafficOverlay::TrafficOverlay()
    : m_bubble(nullptr, RGB(255, 153, 0))
{
    m_bubble.setDisplayTime(5000);
}

TrafficOverlay::~TrafficOverlay()
{
    // Out of the manager first: its disconnect waits for a running handler,
    // which may be waiting for the overlay lock.
    std::vector<TmcMessageManagerPtr> managers;
    {
        ScopedLockGuard guard(m_lock);
        managers.swap(m_managers);
    }
    for (const TmcMessageManagerPtr& manager : managers) {
        manager->messageAdded.disconnect(this);
        manager->messageRemoved.disconnect(this);
        manager->messageReplaced.disconnect(this);
        manager->messageRefreshed.disconnect(this);
    }
    m_bubble.hide();
    detachCore();
    ScopedLockGuard guard(m_lock);
    m_core = nullptr;
}

int TrafficOverlay::setDataFolder(const std::u16string& folder)
{
    SignIconCache::setFolder(folder);
    ScopedLockGuard guard(m_lock);
    m_parking.load(folder);
    return 1;
}

// Messages are taken in only while a core is attached, so attach has to come first: the handlers
// drop what arrives without one. The lock is not held during the connects and refreshAll, because
// the handlers take it themselves.
void TrafficOverlay::connectMessages(const TmcMessageManagerPtr& manager)
{
    if (!manager)
        return;
    {
        ScopedLockGuard guard(m_lock);
        m_managers.push_back(manager);
    }
    manager->messageAdded.connect(this, &TrafficOverlay::onMessageAdded);
    manager->messageRemoved.connect(this, &TrafficOverlay::onMessageRemoved);
    manager->messageReplaced.connect(this, &TrafficOverlay::onMessageReplaced);
    // Connected just for the refreshAll call and dropped right after. A message that also arrives
    // through messageAdded does no harm, as add ignores a key it already has.
    manager->messageRefreshed.connect(this, &TrafficOverlay::onMessageRefreshed);
    manager->refreshAll();
    manager->messageRefreshed.disconnect(this);
}

// Clears m_core under the lock first, so that handlers still running find no core, then
// disconnects without the lock. The items and parking entries stay in the set. The bubble window
// is destroyed here, which Windows allows only on the thread that created it.
void TrafficOverlay::detachCore()
{
    MapControlCore* core = nullptr;
    {
        ScopedLockGuard guard(m_lock);
        core = m_core;
        m_core = nullptr;
    }
    if (!core)
        return;
    if (m_bubble.hwnd() && IsWindow(m_bubble.hwnd()))
        DestroyWindow(m_bubble.hwnd());
    core->m_PaintBegin.disconnect(this);
    core->m_PaintLevel.disconnect(this);
    core->m_PaintDone.disconnect(this);
    core->m_ButtonDown.disconnect(this);
}

// Leaves the previous core before taking the new one; a null core only detaches. m_core is set
// before the signals are connected, so that the first paint already finds it.
void TrafficOverlay::attach(MapControlCore* core)
{
    detachCore();
    {
        ScopedLockGuard guard(m_lock);
        m_core = core;
    }
    if (!core)
        return;
    core->m_PaintBegin.connect(this, &TrafficOverlay::onPaintBegin);
    core->m_PaintLevel.connect(this, &TrafficOverlay::onPaintLevel);
    core->m_PaintDone.connect(this, &TrafficOverlay::onPaintDone);
    core->m_ButtonDown.connect(this, &TrafficOverlay::onTap);
    if (m_bubble.create(core->getHwnd(), 10, u"MS Sans Serif"))
        m_bubble.hide();
}

void TrafficOverlay::setMode(std::int32_t mode)
{
    MapControlCore* core = nullptr;
    {
        ScopedLockGuard guard(m_lock);
        if (mode == m_mode)
            return;
        m_mode = mode;
        core = m_core;
    }
    // Called after the lock is released, since the paint handlers take the same lock. Setting the
    // current mode again repaints nothing.
    if (core)
        core->invalidate();
}

std::int32_t TrafficOverlay::getMode()
{
    ScopedLockGuard guard(m_lock);
    return m_mode;
}

void TrafficOverlay::updateParking(std::uint32_t id, int level)
{
    ScopedLockGuard guard(m_lock);
    if (m_core && m_parking.tablesOpen())
        m_items.setParking(id, level, m_parking, m_core);
}

void TrafficOverlay::disconnectMessages(const TmcMessageManagerPtr& manager)
{
    if (!manager)
        return;
    // Without the overlay lock: a handler running on another thread may be
    // waiting for it, and the disconnect waits for that handler.
    manager->messageAdded.disconnect(this);
    manager->messageRemoved.disconnect(this);
    manager->messageReplaced.disconnect(this);
    ScopedLockGuard guard(m_lock);
    const auto it = std::find_if(m_managers.begin(), m_managers.end(),
        [&](const TmcMessageManagerPtr& m) { return m.get() == manager.get(); });
    if (it != m_managers.end())
        m_managers.erase(it);
}

void TrafficOverlay::onMessageAdded(const TmcMessagePtr& message)
{
    ScopedLockGuard guard(m_lock);
    if (m_core)
        m_items.add(message, m_core);
}

void TrafficOverlay::onMessageRefreshed(const TmcMessagePtr& message) { onMessageAdded(message); }

void TrafficOverlay::onMessageRemoved(const TmcMessagePtr& message)
{
    ScopedLockGuard guard(m_lock);
    if (m_core)
        m_items.remove(message, m_core);
}

void TrafficOverlay::onMessageReplaced(const TmcMessageReplacement& replacement)
{
    ScopedLockGuard guard(m_lock);
    if (!m_core)
        return;
    // The old message goes first: if both have the same key, add would otherwise find the old item
    // and ignore the new one. The lock is held across both, so no paint shows the state between
    // them.
    m_items.remove(replacement.oldMessage, m_core);
    m_items.add(replacement.newMessage, m_core);
}

void TrafficOverlay::onPaintBegin(PaintBeginEvent& event)
{
    ScopedLockGuard guard(m_lock);
    if (m_mode == 1)
        return;
    m_paintedThisPass = 0;
    event.result |= 6;
}

void TrafficOverlay::onPaintLevel(PaintLevelEvent& event)
{
    ScopedLockGuard guard(m_lock);
    if (m_mode == 1 || !m_core || m_paintedThisPass)
        return;
    // The upper 16 bits of the level key choose the band: 0x00030005 gives 3. Lines and parking
    // are drawn at the first level of band 1 or 3, and the flag keeps later levels of the pass
    // from drawing them again.
    const std::uint32_t band = event.levelKey >> 16;
    if (band != 1 && band != 3)
        return;
    m_paintedThisPass = 1;
    m_items.drawLines(event.dc, m_core);
    m_items.drawParking(event.dc, m_core);
}

// Runs after the levels, so arrows and icons lie on top of the lines whose screen points
// onPaintLevel stored.
void TrafficOverlay::onPaintDone(PaintDoneEvent& event)
{
    ScopedLockGuard guard(m_lock);
    if (m_mode == 1 || !m_core)
        return;
    m_items.drawMarks(event.dc, m_core);
}

void TrafficOverlay::onTap(const MapWindowEvent& event)
{
    std::u16string text;
    {
        ScopedLockGuard guard(m_lock);
        if (!m_core)
            return;
        const int x = int(event.lParam & 0xFFFF);
        const int y = int(event.lParam >> 16);
        // A tap at (100, 50) hits points with x from 97 to 102 and y from 47 to 52. The text is
        // copied out, so the bubble is shown without holding the lock.
        text = m_items.textAt(RECT { x - 3, y - 3, x + 3, y + 3 }, m_core);
    }
    if (!text.empty()) {
        const int x = int(event.lParam & 0xFFFF);
        const int y = int(event.lParam >> 16);
        m_bubble.showText(POINT { x, y }, text.c_str(), 1);
    }
}

TrafficOverlayPtr CreateTrafficOverlay() { return TrafficOverlayPtr(new (std::nothrow) TrafficOverlay()); }
