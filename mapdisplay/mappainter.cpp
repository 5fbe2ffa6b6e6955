/*
 * Paints one view of the map onto the DC of its paint pass, from the background up to the closing
 * callbacks. After the background, elements are read level by level through a cursor and drawn by
 * type letter; lines and point lists may ask for a second pass, which runs once the first pass of
 * that level has been flushed. Street highlights and house numbers follow over the finished
 * levels, using the same world box. Optional callbacks can take over, skip levels or claim
 * elements. A result of 0 means the paint was given up, either at the start or because input is
 * waiting.
 */
#include "mapdisplay/mappainter.h"

#include "foundation/byteio.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/elementcursors.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/screenlines.h"
#include "mapdisplay/shapedrawer.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace mapdisplay {

namespace {

// A shared default object, so that paint can call the callbacks without testing for null each
// time.
PaintCallbacks& nullCallbacks()
{
    static PaintCallbacks none;
    return none;
}

// The kBegin bits are read from the answer to onPaintBegin, the kLevel bits from the answer to
// onPaintLevel.
constexpr std::uint32_t kBeginPaintedAll = 1u << 0;
constexpr std::uint32_t kBeginWantsDone = 1u << 1;
constexpr std::uint32_t kBeginLevelNotices = 1u << 2;
constexpr std::uint32_t kLevelSkip = 1u << 0;
constexpr std::uint32_t kLevelWantsDone = 1u << 1;
constexpr std::uint32_t kLevelOfferElements = 1u << 3;
constexpr std::uint32_t kLevelAskIds = 1u << 4;
// Offset of the type letter in an index record. The second pass needs it because it works from
// stored ids, without a cursor to ask.
constexpr std::size_t kTypeLetterByte = 11;

// A waiting tap, or a waiting key that moves or zooms the map or leaves.
bool inputWaiting()
{
    // PM_NOREMOVE leaves the message in the queue: the paint only learns of it, and the message
    // loop still handles it afterwards.
    MSG msg {};
    if (PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE))
        return true;
    if (!PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
        return false;
    // Only the first waiting key press is looked at. Other keys do not interrupt a paint.
    switch (msg.wParam) {
    case 0x1B: // Escape
    case 0x6B: // numeric plus
    case 0x6D: // numeric minus
    case 0x25: // Left
    case 0x26: // Up
    case 0x27: // Right
    case 0x28: // Down
        return true;
    default:
        return false;
    }
}

// The style's view of an element from its 16-byte index record.
StyledElement styledOf(const std::uint8_t* record, const GeoElementHandle& element)
{
    // Picks the 16-bit value at byte 8 and the 32-bit values at bytes 0 and 12. The type letter at
    // byte 11 is not part of the result and is passed separately.
    return StyledElement { element, byteio::loadU16(record + 8), byteio::loadU32(record),
        byteio::loadU32(record + 12) };
}

// Draws an element by its type letter; true when it asks for a second pass.
bool drawElementByKind(MapStyle& style, MapPaintPass& pass, std::uint8_t typeLetter, const StyledElement& e,
    std::uint16_t country, std::uint32_t phase)
{
    // Only lines and point lists can be deferred. Points and areas are drawn in phase 0 and never
    // ask for more, and an unknown letter draws nothing.
    switch (typeLetter) {
    case 'l':
    case 'm':
    case 'n':
    case 'o':
        return style.paintLineElement(pass, e, country, phase);
    case 'p':
        return style.paintPointListElement(pass, e, country, phase);
    case 't':
        if (phase == 0)
            static_cast<void>(style.paintPointElement(pass, e));
        return false;
    case 'y':
        if (phase == 0)
            static_cast<void>(style.paintAreaElement(pass, e));
        return false;
    default:
        return false;
    }
}

// The world box of the paint: the client rectangle grown by 8 pixels, cut
// below the horizon of a tilted view.
IntBox queryBox(const MapPaintPass& pass)
{
    RECT r = pass.clientRect();
    const RECT client = r;
    r.left -= 8;
    r.top -= 8;
    r.right += 8;
    r.bottom += 8;
    // The rows just below the horizon reach the far edge of the plane; the
    // box starts 20 rows lower, but never below the client rectangle.
    const int horizon = pass.view().horizonRow();
    // With a horizon at row 50 the box starts at row 70, replacing the grown top edge. The 64-bit
    // sum cannot overflow before it is limited to the client's bottom.
    if (horizon > 0)
        r.top = LONG(std::min<std::int64_t>(std::int64_t(horizon) + 20, client.bottom));
    if (horizon != 0)
        r.bottom = client.bottom;
    const FloatBox box = sampledWorldBox(pass.view(), r);
    // World coordinates become integers in units of 1/100000, rounded to nearest: 8.68154 gives
    // 868154.
    IntBox out { std::int32_t(std::lround(box.lowerX * 100000.0)),
        std::int32_t(std::lround(box.lowerY * 100000.0)), std::int32_t(std::lround(box.upperX * 100000.0)),
        std::int32_t(std::lround(box.upperY * 100000.0)) };
    out.normalize();
    return out;
}

// The road-number country of an element, looked up only for numbered roads
// that are labelled at this scale.
std::uint16_t countryKeyOf(MapPaintLevel& level, MapDatabase& map, const MapPaintPass& pass,
    const MapStyle& style, const ElementCursor& c, float scale)
{
    // The tests go from cheap to dear: a flag, then type and scale, and only then a table lookup.
    // A result of 0 stands for no country throughout.
    if (!pass.context().lookUpRoadNumbers)
        return 0;
    const std::uint16_t type = c.typeCode();
    if (!looksUpCountry(true, type, style.scaleEntry(type).labelScale, scale))
        return 0;
    // A map with its own dataset tables is asked by the element's position, otherwise the base map
    // is asked by the element's attributes.
    if (map.doHasDatasetTables())
        return map.resultCount(c.position());
    MapDatabase& base = level.baseMap();
    if (!base.doHasDatasetTables())
        return 0;
    return base.resultCount(c.attributes());
}

// The points of a street in screen pixels; false with fewer than two, or
// when one of them is no screen point (behind the eye of the perspective
// view, or far off): the markers and numbers are placed by sums on them.
bool streetPoints(const ElementCursor& c, const Projection& view, std::vector<POINT>& out)
{
    out.clear();
    if (!c.element())
        return false;
    std::vector<IntPoint> world;
    c.element()->points(world);
    if (world.size() < 2)
        return false;
    out.reserve(world.size());
    for (const IntPoint& p : world) {
        // One point that cannot be shown rejects the whole street. On success the screen points
        // match the world points one to one; on failure `out` may be partly filled and must not be
        // used.
        const std::optional<POINT> shown = view.screenPoint(p);
        if (!shown)
            return false;
        out.push_back(*shown);
    }
    return true;
}

// The line of a street on the screen, cut where it passes behind the eye.
mapdisplay::ScreenLines streetLines(const ElementCursor& c, const Projection& view)
{
    if (!c.element())
        return {};
    std::vector<IntPoint> world;
    c.element()->points(world);
    if (world.size() < 2)
        return {};
    // Unlike streetPoints this can return several pieces, which suits strokes but not markers that
    // need the true end points.
    return mapdisplay::screenLines(view, world.data(), world.size());
}

struct EndGroup {
    std::uint32_t bits[4];
};

// A stalk with a circle 12 pixels across at its far end, drawn with whatever pen and brush the
// caller has selected.
void drawMarker(HDC dc, POINT from, POINT to)
{
    POINT line[2] = { from, to };
    Polyline(dc, line, 2);
    Ellipse(dc, to.x - 6, to.y - 6, to.x + 6, to.y + 6);
}

// End markers of one group of four attribute bits around the node the
// street `c` names by its first or last point.
void drawEndMarkers(
    MapDatabase& map, const Projection& view, HDC dc, const ElementCursor& c, const std::uint32_t (&bits)[4])
{
    // The caller must have checked that `c` has an element. bits[0] refers to the street's first
    // point and bits[1] to its last; with neither set there is no node to mark, and the first wins
    // when both are.
    const std::uint32_t attrs = c.attributes();
    std::vector<IntPoint> world;
    c.element()->points(world);
    if (world.size() < 2)
        return;
    IntPoint node {};
    if (attrs & bits[0])
        node = world.front();
    else if (attrs & bits[1])
        node = world.back();
    else
        return;
    // A coordinate of 0 is treated as no usable position.
    if (node.x == 0 || node.y == 0)
        return;
    // A box of a single point, so the query is for the streets at this node. Each of them is then
    // marked by its own attributes, not by those of `c`.
    const IntBox at { node.x, node.y, node.x, node.y };
    std::vector<POINT> pts;
    for (ElementCursor other = ElementCursor::openStreets(map, at, 6); other.isValid(); other.next()) {
        if (!streetPoints(other, view, pts))
            continue;
        const std::uint32_t a = other.attributes();
        const std::size_t n = pts.size();
        // The first two bits put the circle on the street's end, the other two on the point next
        // to it. For three points, bits[0] draws from point 1 to point 0 and bits[3] from point 2
        // to point 1.
        if (a & bits[0])
            drawMarker(dc, pts[1], pts[0]);
        if (a & bits[1])
            drawMarker(dc, pts[n - 2], pts[n - 1]);
        if (a & bits[2])
            drawMarker(dc, pts[0], pts[1]);
        if (a & bits[3])
            drawMarker(dc, pts[n - 1], pts[n - 2]);
    }
}

void drawStreetHighlights(MapDatabase& map, MapPaintPass& pass, const IntBox& box, float scale)
{
    // Colour 0 means that a highlight is off, so pure black cannot be chosen as one.
    const std::array<COLORREF, 5>& colours = pass.context().highlightColours;
    bool any = false;
    for (COLORREF c : colours)
        any = any || c != 0;
    // Written as a negated comparison, so a NaN scale draws nothing either.
    if (!any || !map.doHasDatasetTables() || !(scale < 16.0f))
        return;
    // Within a row the order is the one drawEndMarkers expects: first point, last point, then
    // their two neighbours.
    static constexpr std::uint32_t kGroups[3][4] = {
        { 0x8000, 0x10000, 0x20000, 0x40000 },
        { 0x4000000, 0x8000000, 0x10000000, 0x20000000 },
        { 0x200000, 0x400000, 0x800000, 0x1000000 },
    };
    struct Whole {
        int colour;
        std::uint32_t bit;
    };
    // Pairs an index into the highlight colours with the attribute bit that turns on a stroke
    // along the whole street.
    static constexpr Whole kWhole[3] = { { 2, 0x40000000 }, { 3, 0x80000 }, { 4, 0x100000 } };
    HDC dc = pass.dc();
    const Projection& view = pass.view();
    for (ElementCursor c = ElementCursor::openStreets(map, box, 6); c.isValid(); c.next()) {
        if (!c.element())
            continue;
        const std::uint32_t attrs = c.attributes();
        // Strokes come before the end markers, so a street's own stroke does not hide its circles.
        for (const Whole& w : kWhole) {
            const COLORREF colour = colours[std::size_t(w.colour)];
            if (colour == 0 || !(attrs & w.bit))
                continue;
            const mapdisplay::ScreenLines lines = streetLines(c, view);
            if (lines.empty())
                continue;
            HPEN pen = CreatePen(PS_SOLID, 4, colour);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            for (const std::vector<POINT>& line : lines)
                if (line.size() >= 2)
                    Polyline(dc, line.data(), int(line.size()));
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        for (int g = 0; g < 3; ++g) {
            // The first two groups share colour 0, the third has colour 1; colours 2 to 4 belong
            // to the whole-street strokes.
            const COLORREF colour = colours[g < 2 ? 0 : 1];
            const std::uint32_t mask = kGroups[g][0] | kGroups[g][1] | kGroups[g][2] | kGroups[g][3];
            if (colour == 0 || !(attrs & mask))
                continue;
            HPEN pen = CreatePen(PS_SOLID, 4, colour);
            HBRUSH brush = CreateSolidBrush(colour);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            drawEndMarkers(map, view, dc, c, kGroups[g]);
            // The old objects go back before the pen and brush are deleted, since neither may be
            // deleted while selected.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(brush);
            DeleteObject(pen);
        }
    }
}

// The step from a street end to where its numbers stand, scaled by `share`
// when longer than two pixels, and the offset to either side of it.
void numberPlace(POINT from, POINT to, float share, POINT& d, POINT& o)
{
    // From (0, 0) to (100, 40) with a share of 0.3 the step is (30, 12), and being flatter than
    // steep it gets the offset (0, 10). A steep step is offset sideways instead, by -10 when it
    // runs down the screen and 10 when it runs up. Steps of two pixels or less keep their full
    // length.
    d = POINT { to.x - from.x, to.y - from.y };
    if (std::hypot(double(d.x), double(d.y)) > 2.0) {
        d.x = LONG(float(d.x) * share);
        d.y = LONG(float(d.y) * share);
    }
    const LONG ax = d.x < 0 ? -d.x : d.x;
    const LONG ay = d.y < 0 ? -d.y : d.y;
    if (d.x == 0)
        o = d.y > 0 ? POINT { -10, 0 } : POINT { 10, 0 };
    else if (ax < ay)
        o = d.y > 0 ? POINT { -10, 0 } : POINT { 10, 0 };
    else
        o = POINT { 0, 10 };
}

std::u16string numberText(const HouseNumber& h)
{
    std::u16string text;
    for (char ch : std::to_string(h.number))
        text.push_back(char16_t(ch));
    // A suffix of 0 means none; number 12 with the suffix 'a' reads "12a".
    if (h.suffix != 0)
        text.push_back(char16_t(h.suffix));
    return text;
}

void drawNumber(HDC dc, POINT at, const std::u16string& text)
{
    ExtTextOutW(
        dc, at.x, at.y, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), UINT(text.size()), nullptr);
}

void drawHouseNumbers(MapDatabase& map, MapPaintPass& pass, const IntBox& box, float scale)
{
    // The tests run before any street is read. The negated comparison also turns a NaN scale away.
    if (!pass.context().smallScaleNames || !map.doHasDatasetTables() || !(scale < 1.0f)
        || !map.doHasHouseNumbers())
        return;
    HDC dc = pass.dc();
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    std::vector<POINT> pts;
    for (ElementCursor c = ElementCursor::openStreets(map, box, 6); c.isValid(); c.next()) {
        HouseNumberInfo info;
        if (!map.queryDatasetTables(c.position(), info) || !streetPoints(c, pass.view(), pts))
            continue;
        const std::size_t n = pts.size();
        POINT d {};
        POINT o {};
        // In each side's list, entry 0 belongs to the start of the street and entry 1 to its end.
        // Side 2 is placed by adding the offset and side 1 by subtracting it, which puts them on
        // opposite sides of the line.
        numberPlace(pts[0], pts[1], 0.3f, d, o);
        std::u16string first1;
        std::u16string first2;
        if (!info.side2.empty()) {
            first2 = numberText(info.side2[0]);
            drawNumber(dc, POINT { pts[0].x + d.x + o.x, pts[0].y + d.y + o.y }, first2);
        }
        if (!info.side1.empty()) {
            first1 = numberText(info.side1[0]);
            drawNumber(dc, POINT { pts[0].x + d.x - o.x, pts[0].y + d.y - o.y }, first1);
        }
        // A street of two points has one segment for both ends, so the end number goes to 0.7 of
        // it, clear of the start number at 0.3. With more points the last segment is a separate
        // one.
        numberPlace(pts[n - 2], pts[n - 1], n == 2 ? 0.7f : 0.3f, d, o);
        const POINT q0 = pts[n - 2];
        if (info.side2.size() >= 2) {
            const std::u16string text = numberText(info.side2[1]);
            // When both ends carry the same number it is shown once, at the start.
            if (text != first2)
                drawNumber(dc, POINT { q0.x + d.x + o.x, q0.y + d.y + o.y }, text);
        }
        if (info.side1.size() >= 2) {
            const std::u16string text = numberText(info.side1[1]);
            if (text != first1)
                drawNumber(dc, POINT { q0.x + d.x - o.x, q0.y + d.y - o.y }, text);
        }
    }
}

} // namespace

// Both scale bounds are exclusive, both type bounds inclusive. Type 1020 with a label scale of 100
// is looked up at scale 50, but no longer at scale 100.
bool looksUpCountry(bool roadNumbers, std::uint16_t typeCode, float labelScale, float scale)
{
    // Written so that a NaN scale or label scale looks nothing up.
    return roadNumbers && typeCode >= 1010 && typeCode <= 1030 && labelScale > scale && scale > 2.0f
        && scale < 500.0f;
}

// Level in the low byte, class of the type code from bit 16 up: level 3 with type 1500 gives
// 0x10003.
std::uint32_t levelKey(std::uint8_t level, std::uint16_t typeCode)
{
    const std::uint32_t cls = typeCode < 1000 ? 0u : typeCode < 2000 ? 1u : 2u;
    return level | (cls << 16);
}

std::int32_t MapPainter::paint(
    MapPaintLevel& level, ::MapPaintPass& basePass, float scale, PaintCallbacks* given)
{
    // True while the thread is handling a message sent by another thread, which is blocked until
    // it returns. Nothing has been drawn at this point.
    if (InSendMessage())
        return 0;
    // Neither cast is checked at run time: the pass and the level's styles must really be the
    // mapdisplay types.
    MapPaintPass& pass = static_cast<MapPaintPass&>(basePass);
    MapStyle& style = static_cast<MapStyle&>(level.styles());
    pass.setStyle(&style);
    // Where a raster has been drawn the plain fill is switched off, because paintBackground below
    // would otherwise cover it.
    if (BackgroundRasterList::drawFor(level.rasters(), pass.dc(), pass.clientRect(), scale, pass.view()))
        pass.setBackgroundFill(false);
    pass.context().setDarkLabels((level.variant() & 0xFFu) == 0);
    pass.paintBackground();
    if (style.scaleTableSize() == 0) {
        // The wanted variant did not load: the background alone is the
        // picture (a refusal would only make the owner repaint at once).
        pass.finishDrawing();
        return 1;
    }

    MapDatabase& map = level.map();
    const IntBox box = queryBox(pass);
    pass.setNamesFile(map.namesFile());

    PaintCallbacks& callbacks = given ? *given : nullCallbacks();
    const std::uint32_t begin = callbacks.onPaintBegin(pass);
    // The callback has done the painting itself, which counts as a completed paint.
    if (begin & kBeginPaintedAll)
        return 1;
    // Without this bit the flags of each level are 0, so skipping, offering elements and the
    // level-done call are all off, whatever the callbacks would answer.
    const bool notices = (begin & kBeginLevelNotices) != 0;
    const bool pointsOfInterest = pass.context().pointsOfInterest;
    if (ShapeDrawer* drawer = pass.shapeDrawer())
        drawer->setDetail(map.doHasDatasetTables() && scale < 4.0f);

    // Runs on across levels and both passes, so the check for waiting input comes at an even pace
    // even when levels hold few elements.
    std::uint32_t count = 0;
    std::uint8_t current = 0;
    std::vector<std::uint32_t> deferred;
    for (;;) {
        LevelQuery query;
        query.box = box;
        query.level = current;
        ElementCursor c = ElementCursor::openPaint(map, query, scale, style, pass.view());
        std::uint8_t nextLevel = 0;
        // A next level beyond the highest becomes 0, which ends the loop below: next 5 with
        // highest 4 gives 0.
        auto levelAfter = [](const LevelQuery& q) -> std::uint8_t { return q.next > q.highest ? 0 : q.next; };
        if (!c.isValid()) {
            if (notices) {
                std::uint32_t filter = 0;
                // An empty level has no type code to build a key from, so the bare level number is
                // reported and the answer is not used.
                static_cast<void>(callbacks.onPaintLevel(pass, current, filter));
            }
            nextLevel = levelAfter(c.query());
        } else {
            // The class in the key is that of the level's first element and stands for the level
            // as a whole.
            const std::uint32_t key = levelKey(current, c.typeCode());
            std::uint32_t filter = 0;
            const std::uint32_t flags = notices ? callbacks.onPaintLevel(pass, key, filter) : 0;
            if (flags & kLevelSkip) {
                nextLevel = std::uint8_t(current + 1);
            } else {
                // Reset before and after the first pass, so that an id cached in one pass is not
                // carried into another.
                style.cachedStyleId = 0;
                deferred.clear();
                for (; c.isValid(); c.next()) {
                    // Bit 0 of an answer claims the element, which is then not drawn here. The
                    // same holds for onPaintElement below.
                    if ((flags & kLevelAskIds) && (callbacks.onPaintElementId(pass, c.typeCode()) & 1u))
                        continue;
                    if (!pointsOfInterest && c.typeLetter() == 't' && isPointOfInterestType(c.typeCode()))
                        continue;
                    // A filter of 0 offers each element; any other value offers only those whose
                    // attributes equal it exactly. The element handle is fetched only after that
                    // test, and if none comes back the element is drawn as usual.
                    if ((flags & kLevelOfferElements) && (filter == 0 || filter == c.attributes())) {
                        RetrievalEngine::MapElementHandle element = map.doElementById(c.position());
                        if (element && (callbacks.onPaintElement(pass, element) & 1u))
                            continue;
                    }
                    if (drawElementByKind(style, pass, c.typeLetter(), styledOf(c.record(), c.element()),
                            countryKeyOf(level, map, pass, style, c, scale), 0))
                        deferred.push_back(c.position());
                    // Looks for input after every tenth drawn element. Giving up here leaves the
                    // picture unfinished and skips finishDrawing and the done callbacks.
                    if (++count % 10 == 0 && inputWaiting())
                        return 0;
                }
                // Shapes gathered in the first pass are put out before the second pass starts, so
                // that its drawing comes on top.
                if (ShapeDrawer* drawer = pass.shapeDrawer())
                    drawer->flush(pass, 0);
                // Read before the cursor is closed, as it is the cursor's query that names the
                // next level.
                nextLevel = levelAfter(c.query());
                c.close();
                style.cachedStyleId = 0;
                // The second pass builds each deferred element again from its
                // id: its index record and data stay where the first pass saw
                // them.
                for (std::uint32_t id : deferred) {
                    ElementData data = map.elementDataAt(id);
                    // An id that yields no element is passed over. The country is 0 and the answer
                    // is dropped in phase 1, as there is no third pass.
                    if (data.element)
                        static_cast<void>(
                            drawElementByKind(style, pass, data.record.record()[kTypeLetterByte],
                                styledOf(data.record.record(), data.element), 0, 1));
                    {
                        // Emptying the data inside this block releases the element while the lock
                        // is held, not at the end of the loop body, where the guard would be gone.
                        MapLockGuard lock;
                        data = ElementData();
                    }
                    if (++count % 10 == 0 && inputWaiting())
                        return 0;
                }
                if (ShapeDrawer* drawer = pass.shapeDrawer())
                    drawer->flush(pass, 1);
                if (flags & kLevelWantsDone)
                    callbacks.onPaintLevelDone(pass, key);
            }
        }
        // 255 ends the loop like 0 does, so a skipped level 254 cannot lead to a wrap-around.
        if (nextLevel == 0 || nextLevel == 255)
            break;
        current = nextLevel;
    }

    // Drawn after the last level so that they lie over the map; the house numbers come second and
    // stay readable on the highlights.
    drawStreetHighlights(map, pass, box, scale);
    drawHouseNumbers(map, pass, box, scale);
    if (notices) {
        std::uint32_t filter = 0;
        static_cast<void>(callbacks.onPaintLevel(pass, kFinalLevelKey, filter));
    }
    pass.finishDrawing();
    // Called only when asked for at the start, and only after finishDrawing, so the callback finds
    // the pass completed.
    if (begin & kBeginWantsDone)
        callbacks.onPaintDone(pass);
    return 1;
}

std::int32_t MapPainter::drawLine(
    ::MapPaintPass& basePass, const std::vector<FloatPoint>& points, std::int32_t styleIndex)
{
    MapPaintPass& pass = static_cast<MapPaintPass&>(basePass);
    std::vector<POINT> screen;
    screen.reserve(points.size());
    // The points are already in screen pixels and are only rounded to whole ones, with no
    // projection applied.
    for (const FloatPoint& p : points)
        screen.push_back(POINT { LONG(std::lround(p.x)), LONG(std::lround(p.y)) });
    return pass.drawStyledLine(screen, std::uint32_t(styleIndex));
}

} // namespace mapdisplay
