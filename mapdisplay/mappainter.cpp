#include "mapdisplay/mappainter.h"

#include "mapdata/engine/mapdatabase.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/elementcursors.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/shapedrawer.h"
#include "platform/ui/winuser.h"

#include <cmath>

namespace mapdisplay {

namespace {

PaintCallbacks& nullCallbacks()
{
    static PaintCallbacks none;
    return none;
}

constexpr std::uint32_t kBeginPaintedAll = 1u << 0;
constexpr std::uint32_t kBeginWantsDone = 1u << 1;
constexpr std::uint32_t kBeginLevelNotices = 1u << 2;
constexpr std::uint32_t kLevelSkip = 1u << 0;
constexpr std::uint32_t kLevelWantsDone = 1u << 1;
constexpr std::uint32_t kLevelOfferElements = 1u << 3;
constexpr std::uint32_t kLevelAskIds = 1u << 4;

// A waiting tap, or a waiting key that moves or zooms the map or leaves.
bool inputWaiting()
{
    MSG msg {};
    if (PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE))
        return true;
    if (!PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
        return false;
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

// Draws an element by its type letter; true when it asks for a second pass.
bool drawElementByKind(MapStyle& style, MapPaintPass& pass, const ElementCursor& c, std::uint32_t phase)
{
    const StyledElement e { c.element(), c.typeCode(), c.attributes(),
        c.record() ? std::uint32_t(
            c.record()[12] | c.record()[13] << 8 | c.record()[14] << 16 | std::uint32_t(c.record()[15]) << 24)
                   : 0u };
    switch (c.typeLetter()) {
    case 'l':
    case 'm':
    case 'n':
    case 'o':
        return style.paintLineElement(pass, e, 0, phase);
    case 'p':
        return style.paintPointListElement(pass, e, 0, phase);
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
    const int horizon = pass.view().horizonRow();
    if (horizon > 0)
        r.top = horizon + 20;
    if (horizon != 0)
        r.bottom = client.bottom;
    const FloatBox box = sampledWorldBox(pass.view(), r);
    IntBox out { std::int32_t(std::lround(box.lowerX * 100000.0)),
        std::int32_t(std::lround(box.lowerY * 100000.0)), std::int32_t(std::lround(box.upperX * 100000.0)),
        std::int32_t(std::lround(box.upperY * 100000.0)) };
    out.normalize();
    return out;
}

} // namespace

std::uint32_t levelKey(std::uint8_t level, std::uint16_t typeCode)
{
    const std::uint32_t cls = typeCode < 1000 ? 0u : typeCode < 2000 ? 1u : 2u;
    return level | (cls << 16);
}

std::int32_t MapPainter::paint(
    MapPaintLevel& level, ::MapPaintPass& basePass, float scale, PaintCallbacks* given)
{
    if (InSendMessage())
        return 0;
    MapPaintPass& pass = static_cast<MapPaintPass&>(basePass);
    MapStyle& style = static_cast<MapStyle&>(level.styles());
    pass.setStyle(&style);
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
    if (begin & kBeginPaintedAll)
        return 1;
    const bool notices = (begin & kBeginLevelNotices) != 0;
    if (ShapeDrawer* drawer = pass.shapeDrawer())
        drawer->setDetail(map.doHasDatasetTables() && scale < 4.0f);

    std::uint32_t count = 0;
    std::uint8_t current = 0;
    std::vector<std::uint32_t> deferred;
    for (;;) {
        LevelQuery query;
        query.box = box;
        query.level = current;
        ElementCursor c = ElementCursor::openPaint(map, query, scale, style, pass.view());
        std::uint8_t nextLevel = 0;
        auto levelAfter = [](const LevelQuery& q) -> std::uint8_t { return q.next > q.highest ? 0 : q.next; };
        if (!c.isValid()) {
            if (notices) {
                std::uint32_t filter = 0;
                static_cast<void>(callbacks.onPaintLevel(pass, current, filter));
            }
            nextLevel = levelAfter(c.query());
        } else {
            const std::uint32_t key = levelKey(current, c.typeCode());
            std::uint32_t filter = 0;
            const std::uint32_t flags = notices ? callbacks.onPaintLevel(pass, key, filter) : 0;
            if (flags & kLevelSkip) {
                nextLevel = std::uint8_t(current + 1);
            } else {
                style.cachedStyleId = 0;
                deferred.clear();
                for (; c.isValid(); c.next()) {
                    if ((flags & kLevelAskIds) && (callbacks.onPaintElementId(pass, c.typeCode()) & 1u))
                        continue;
                    if ((flags & kLevelOfferElements) && (filter == 0 || filter == c.attributes())) {
                        RetrievalEngine::MapElementHandle element = map.doElementById(c.position());
                        if (element && (callbacks.onPaintElement(pass, element) & 1u))
                            continue;
                    }
                    if (drawElementByKind(style, pass, c, 0))
                        deferred.push_back(c.position());
                    if (++count % 10 == 0 && inputWaiting())
                        return 0;
                }
                if (ShapeDrawer* drawer = pass.shapeDrawer())
                    drawer->flush(pass, 0);
                nextLevel = levelAfter(c.query());
                c.close();
                style.cachedStyleId = 0;
                for (std::uint32_t id : deferred) {
                    ElementData data = elementDataAt(map.index(), map.dataFile(), id);
                    if (!data.element)
                        continue;
                    ElementCursor one = ElementCursor::openStreets(map, *data.element->box(), current);
                    for (; one.isValid() && one.position() != id; one.next()) { }
                    if (one.isValid())
                        static_cast<void>(drawElementByKind(style, pass, one, 1));
                    if (++count % 10 == 0 && inputWaiting())
                        return 0;
                }
                if (ShapeDrawer* drawer = pass.shapeDrawer())
                    drawer->flush(pass, 1);
                if (flags & kLevelWantsDone)
                    callbacks.onPaintLevelDone(pass, key);
            }
        }
        if (nextLevel == 0 || nextLevel == 255)
            break;
        current = nextLevel;
    }

    if (notices) {
        std::uint32_t filter = 0;
        static_cast<void>(callbacks.onPaintLevel(pass, kFinalLevelKey, filter));
    }
    pass.finishDrawing();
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
    for (const FloatPoint& p : points)
        screen.push_back(POINT { LONG(std::lround(p.x)), LONG(std::lround(p.y)) });
    return pass.drawStyledLine(screen, std::uint32_t(styleIndex));
}

} // namespace mapdisplay
