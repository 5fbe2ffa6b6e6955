/*
 * Shows the map in a window, follows the vehicle and draws the pointer, marker, highlights and
 * route into the map's paint. A position arrives in onPosition(), is stored under m_posLock, and
 * follow() then sets scale, rotation and centre; the paint hooks later read the same stored state.
 * create() makes the window, but m_created is set only after the first finished paint: until then
 * positions are dropped and a request to show the whole route is held back. Navigation and
 * browsing differ in scale, perspective and drawing mode, so switching between them resets the
 * view.
 */
#include "navlib/mapcontrolimpl.h"

#include "foundation/debugtrace.h"
#include "mapdata/engine/engineobjects.h"
#include "mapdisplay/mappainter.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapwindow.h"
#include "mapdisplay/tiltedprojection.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "onboard/server/ionboardserver.h"
#include "platform/text/wprintf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"
#include "positionrecords/positionrecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

namespace {

// Each item is a speed and a view width joined by a hyphen, in rising order of speed, because
// zoomWidthFor() keeps the last item whose speed is exceeded. At speed 50 the items for 0 and 20
// are below it, so the width is 0.4.
constexpr const char16_t* kDefaultZoomProfile = u"0-0.2,20-0.4,65-1,90-2,120-4";
constexpr DWORD kChildStyle = 0x56000000;
constexpr std::int32_t kStyleRouteNavigating = 1001;
constexpr std::int32_t kStylePlannedRoute = 1002;
constexpr std::int32_t kStyleElementPath = 1003;
constexpr std::uint32_t kMaxHighlightPoints = 499;
// The perspective view's depth limit: style scale limits up to this value
// move the row below which a point style shows.
constexpr double kPerspectiveDepthLimit = 5.0;

bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// The margin is in map coordinates, not pixels. It also gives a box with some area to an element
// that runs exactly along one axis.
FloatBox grown(const FloatBox& box, float margin)
{
    return { box.lowerX - margin, box.lowerY - margin, box.upperX + margin, box.upperY + margin };
}

// `any` tells whether `into` already holds a box. The first box is copied rather than merged,
// since the zeros `into` starts with would stretch the result to the origin.
void join(FloatBox& into, bool& any, const FloatBox& box)
{
    if (!any) {
        into = box;
        any = true;
        return;
    }
    into.lowerX = std::min(into.lowerX, box.lowerX);
    into.lowerY = std::min(into.lowerY, box.lowerY);
    into.upperX = std::max(into.upperX, box.upperX);
    into.upperY = std::max(into.upperY, box.upperY);
}

} // namespace

// --- route legs -------------------------------------------------------------

void RouteListLegSource::setList(const zeb::IntfPtr<IRouteManager>& list)
{
    ScopedLockGuard guard(m_lock);
    m_list = list;
}

// The caller works on its own pointer, so setList() may replace the list meanwhile, and m_lock is
// free again before any call goes into the route manager.
zeb::IntfPtr<IRouteManager> RouteListLegSource::copy()
{
    ScopedLockGuard guard(m_lock);
    return m_list;
}

// The leg is the route kept by the first unreached target, the one that ends there. Without a list
// or an unreached target the result is false and `leg` is left as it was.
bool RouteListLegSource::currentLeg(RouteCalcResult& leg)
{
    zeb::IntfPtr<IRouteManager> list = copy();
    if (!list)
        return false;
    zeb::IntfPtr<ITarget> target;
    if (!list->getFirstUnreached(target) || !target)
        return false;
    target->getRoute(leg);
    return true;
}

void RouteListLegSource::remainingLegs(std::vector<RouteCalcResult>& legs)
{
    zeb::IntfPtr<IRouteManager> list = copy();
    if (list)
        list->collectRoutes(legs);
}

// --- pointer ------------------------------------------------------------------

// The pointer and the marker are measured in pixels of a screen of 96 an
// inch; a denser screen (480 x 640) draws them larger by whole steps, as it
// draws the map's fonts larger.
static int pointerPixelScale(HDC dc)
{
    // Integer division gives the whole steps: 192 dpi gives 2, 131 dpi gives 1, and 96 or less
    // gives 1.
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    return dpi > 96 ? dpi / 96 : 1;
}

// The arrow's four corners around p (corner, notch, corner, tip) for arrows
// `length` pixels long; its centre, a length behind p, into `centre`.
static void pointerCorners(POINT p, int angle, float length, POINT& centre, POINT (&corners)[4])
{
    // Angle 0 points up and angles grow clockwise; the 90 degrees taken off turn that into screen
    // axes, where y grows downwards. For angle 0, length 10 and p at (100, 100) the centre is
    // (100, 110), the corners (110, 110) and (90, 110), the notch (100, 108) and the tip (100,
    // 90), so p lies midway between centre and tip.
    const float a = static_cast<float>((angle - 90) * 0.017453292519944444);
    const float s = length * std::sin(a);
    const float c = length * std::cos(a);
    const LONG si = static_cast<LONG>(s);
    const LONG ci = static_cast<LONG>(c);
    centre = { p.x - ci, p.y - si };
    corners[0] = { centre.x - si, centre.y + ci };
    corners[1] = { centre.x - static_cast<LONG>(-0.25F * c), centre.y - static_cast<LONG>(-0.25F * s) };
    corners[2] = { centre.x + si, centre.y - ci };
    corners[3] = { centre.x - static_cast<LONG>(-2.0F * c), centre.y - static_cast<LONG>(-2.0F * s) };
}

// The arrow lying on the ground of a perspective view: the arrow of 96 dpi
// is tilted as the view tilts the ground in the middle of its window, where
// its depth is that of the plan, and drawn k times that large where p shows.
// Tilted where p itself lies, the arrow would take the depth of that row,
// which the window's size sets (a taller window shows ground nearer the
// eye), and at 480 x 640 its base would fall behind the eye. False when p
// shows nowhere on the window's plane.
static bool tiltedPointer(const Projection& view, POINT p, int angle, int k, POINT (&corners)[4])
{
    const POINT shown = view.toTilted(p);
    if (shown.x < -16384 || shown.x >= 16385 || shown.y < -16384 || shown.y >= 16385)
        return false;
    const SIZE size = view.getSize();
    const POINT middle { size.cx / 2, size.cy / 2 };
    POINT centre {};
    POINT flat[4];
    // The flat arrow is 10 pixels long on every screen. The factor k enters when the corners are
    // placed, after tilting, so a denser screen enlarges the arrow without changing its depth in
    // the view.
    pointerCorners(middle, angle, 10.0F, centre, flat);
    POINT origin = view.toTilted(middle);
    POINT tilted[4];
    for (int i = 0; i < 4; ++i) {
        tilted[i] = view.toTilted(flat[i]);
        // An eye nearer than the arrow is long (its corners behind the eye
        // or far out): the arrow is drawn flat.
        const std::int64_t dx = std::int64_t(tilted[i].x) - origin.x;
        const std::int64_t dy = std::int64_t(tilted[i].y) - origin.y;
        if (dx < -1000 || dx > 1000 || dy < -1000 || dy > 1000) {
            // All four corners are replaced together and the origin goes back to the untilted
            // middle, so that every offset below is measured in one plane. Tilted and flat corners
            // mixed would tear the shape apart.
            std::copy(std::begin(flat), std::end(flat), std::begin(tilted));
            origin = middle;
            break;
        }
    }
    // Only the offsets from the middle are carried over to p. A corner tilted to 6 pixels right
    // and 4 above the origin is drawn, with k at 2, 12 right and 8 above the spot where p shows.
    for (int i = 0; i < 4; ++i)
        corners[i] = { shown.x + k * (tilted[i].x - origin.x), shown.y + k * (tilted[i].y - origin.y) };
    return true;
}

// `style` is both input and result: on success its box, arrowCentre and drawn mark are set for the
// caller to store. With a projection p is a plan point and the tilted corners replace the flat
// ones; without one p is a window point.
void drawPointer(PointerStyle& style, HDC dc, POINT p, const Projection* projection, bool navigating)
{
    // Points this far out are nowhere near a window. Returning before `style` is touched leaves
    // its box and drawn mark as the caller passed them.
    if (p.x < -16384 || p.x >= 16385 || p.y < -16384 || p.y >= 16385)
        return;
    const int k = pointerPixelScale(dc);
    POINT centre {};
    POINT corners[4];
    pointerCorners(p, style.angle, 10.0F * static_cast<float>(k), centre, corners);
    if (projection && !tiltedPointer(*projection, p, style.angle, k, corners))
        return;
    style.arrowCentre = centre;
    RECT box { corners[0].x, corners[0].y, corners[0].x, corners[0].y };
    for (const POINT& corner : corners) {
        box.left = std::min(box.left, corner.x);
        box.top = std::min(box.top, corner.y);
        box.right = std::max(box.right, corner.x);
        box.bottom = std::max(box.bottom, corner.y);
    }
    style.box = box;
    const COLORREF colour = navigating ? style.colourNavigating : style.colour;
    POINT origin {};
    GetViewportOrgEx(dc, &origin);
    const struct {
        int dx, dy;
        COLORREF colour;
    } layers[3] = { { 2 * k, 2 * k, 0x000000 }, { 0, 2 * k, 0xFFFFFF }, { 0, 0, colour } };
    // Painted from back to front: a black copy moved right and down, a white one moved down, then
    // the coloured arrow in place. The viewport origin makes the shift, so one set of corners
    // serves all three. The old pen and brush go back before the new ones are deleted, as GDI
    // objects must not be deleted while selected.
    for (const auto& layer : layers) {
        HPEN pen = CreatePen(PS_SOLID, 1, layer.colour);
        HBRUSH brush = CreateSolidBrush(layer.colour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        SetViewportOrgEx(dc, origin.x + layer.dx, origin.y + layer.dy, nullptr);
        Polygon(dc, corners, 4);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
    // What is drawn into this DC afterwards, such as the marker, counts from the caller's origin,
    // so the last layer's shift has to be undone.
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    style.drawn = 1;
}

// --- life -------------------------------------------------------------------------

MapControlImpl::MapControlImpl(INavLibCore* core)
    : m_core(core)
{
    clearHighlights();
    m_routeDrawer.setPointerRect(m_pointer.box);
    DebugTrace(u"Constructor MapControlImpl\n");
}

// The handlers go first, so no paint or mouse event reaches a half-destroyed object. The overlay
// and the route drawer were given pointers to m_mapCore and, for the drawer, m_legSource; both are
// told to let go before those members are destroyed.
MapControlImpl::~MapControlImpl()
{
    DebugTrace(u"Destructor MapControlImpl\n");
    disconnectHandlers();
    if (m_overlay) {
        m_overlay->attach(nullptr);
        m_overlay = {};
    }
    m_routeDrawer.setRouteManager({});
    m_routeDrawer.setMapWindow(nullptr);
}

// Cuts the ties to the window's events and to the server's traffic messages while the core can
// still be asked for the server. The window and the overlay themselves stay until the destructor.
void MapControlImpl::shutdown()
{
    disconnectHandlers();
    if (m_overlay && m_core) {
        zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel> server;
        m_core->getOnboardServer(server);
        if (server)
            m_overlay->disconnectMessages(server->getTmcMessageManager());
    }
}

// m_connected keeps a second call from connecting each handler twice, which would run every paint
// hook twice per paint. disconnectHandlers() has to name the same events as are connected here.
void MapControlImpl::connectHandlers()
{
    if (m_connected)
        return;
    m_mapCore.m_PaintBegin.connect(this, &MapControlImpl::onPaintBegin);
    m_mapCore.setLabelKeepOut([this] { return destinationMarks(); });
    m_mapCore.setLabelControls([this] { return controlsOverMap(); });
    m_mapCore.m_PaintLevel.connect(this, &MapControlImpl::onPaintLevel);
    m_mapCore.m_PaintElementId.connect(this, &MapControlImpl::onPaintElementId);
    m_mapCore.m_PaintLevelDone.connect(this, &MapControlImpl::onPaintLevelDone);
    m_mapCore.m_PaintDone.connect(this, &MapControlImpl::onPaintDone);
    m_mapCore.m_Painted.connect(this, &MapControlImpl::onPainted);
    m_mapCore.m_MouseMove.connect(this, &MapControlImpl::onMouseMove);
    m_mapCore.m_ButtonDown.connect(this, &MapControlImpl::onButtonDown);
    m_mapCore.m_ButtonUp.connect(this, &MapControlImpl::onButtonUp);
    m_connected = true;
}

void MapControlImpl::disconnectHandlers()
{
    if (!m_connected)
        return;
    m_mapCore.m_PaintBegin.disconnect(this);
    m_mapCore.m_PaintLevel.disconnect(this);
    m_mapCore.m_PaintElementId.disconnect(this);
    m_mapCore.m_PaintLevelDone.disconnect(this);
    m_mapCore.m_PaintDone.disconnect(this);
    m_mapCore.m_Painted.disconnect(this);
    m_mapCore.m_MouseMove.disconnect(this);
    m_mapCore.m_ButtonDown.disconnect(this);
    m_mapCore.m_ButtonUp.disconnect(this);
    m_connected = false;
}

// False means the window could not be made; nothing has been connected by then. The engine is
// attached before the handlers are connected, and the traffic overlay is optional: without one, or
// without a core or server, the map still works.
bool MapControlImpl::create(
    HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    setZoomProfile(kDefaultZoomProfile);
    m_rect = { left, top, right, bottom };
    if (!m_mapCore.create(parent, &m_rect, kChildStyle, false))
        return false;
    m_northUp = m_northUpBrowsing;
    m_mapCore.setMode(false, 0);
    m_mapCore.attachEngine(MapDataPtr(m_engine));
    connectHandlers();
    m_routeDrawer.setMapWindow(&m_mapCore);
    m_routeDrawer.setEngine(RouteDrawer::EnginePtr(m_engine));
    if (m_core)
        m_mapCore.setLookUpRoadNumbers(m_core->getMapRegionFlag() != 0);
    m_overlay = CreateTrafficOverlay();
    if (m_overlay) {
        m_overlay->attach(&m_mapCore);
        if (m_core) {
            zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel> server;
            m_core->getOnboardServer(server);
            if (server)
                m_overlay->connectMessages(server->getTmcMessageManager());
            m_overlay->setDataFolder(m_core->getProgramFolder() + u"tmc\\");
        }
    }
    // Plan view, unless the navigation mode was switched on before the window
    // existed and asks for the perspective.
    m_perspective = 0;
    applyPerspective(wantedPerspective());
    m_mapCore.setScaleLimits(0.55, 6400.0);
    if (m_routePending && m_routeList) {
        // A route asked for before the window existed is shown now if its targets span some width,
        // and the pending mark is cleared so that onPainted() does not show it again. With no
        // width the mark stays and onPainted() tries once more.
        GeoBox box;
        m_routeList->getBoundingBox(box);
        if (box.x2 - box.x1 != 0.0F) {
            m_routePending = 0;
            setNavigationMode(0);
            setFollowPosition(0);
            setNorthUpBrowsing(1);
            m_mapCore.showRect({ box.x1, box.y1, box.x2, box.y2 });
        }
    }
    return true;
}

HWND MapControlImpl::getWindow() { return m_mapCore.getHwnd(); }

void MapControlImpl::refreshView() { m_mapCore.refreshView(); }

bool MapControlImpl::mapOpen() { return m_engine && m_engine->isOpen(); }

// The route drawer gets the engine in every case. Without a window, or with a closed map, the rest
// is left out, since create() attaches whatever m_engine then holds.
void MapControlImpl::setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& engine)
{
    m_engine = engine;
    m_routeDrawer.setEngine(RouteDrawer::EnginePtr(m_engine));
    if (!m_mapCore.getHwnd() || !mapOpen())
        return;
    const bool wasConnected = m_connected;
    // The handlers are off while the engine is exchanged, so that no paint hook runs between the
    // old map and the new one. They come back only if they were connected before.
    disconnectHandlers();
    m_mapCore.setMode(false, 0);
    m_mapCore.attachEngine(MapDataPtr(m_engine));
    // The upper limit follows the newly attached map: it is twice the scale the view has at this
    // point, so a view at 3000 can be zoomed out to 6000.
    m_mapCore.setScaleLimits(0.55, 2.0 * m_mapCore.getScale());
    if (!m_navigationMode)
        m_mapCore.setMode(m_drawingMode != 0, 0);
    if (wasConnected)
        connectHandlers();
}

// --- flags --------------------------------------------------------------------------

void MapControlImpl::setLineNames(std::uint8_t on)
{
    m_lineNames = on;
    m_mapCore.setLineNames(on != 0);
}

// Entering turns following on; leaving does not turn it off, so callers that want the view to stay
// at a fixed place also call setFollowPosition(0). Setting the mode it already has does nothing,
// and no settings are emitted.
void MapControlImpl::setNavigationMode(std::uint8_t on)
{
    if (on == m_navigationMode)
        return;
    if (on) {
        m_mapCore.setMode(false, 0);
        m_followPosition = 1;
        m_northUp = m_northUpNavigating;
        if (m_northUp)
            m_mapCore.setRotation(0.0);
    } else {
        m_northUpBrowsing = m_northUp;
        m_mapCore.setMode(m_drawingMode != 0, 0);
    }
    // Changed before follow() runs below, because follow() reads it to decide whether it may set
    // the scale.
    m_navigationMode = on;
    // Each mode has its own choice of view: entering the navigation mode
    // shows its perspective setting, leaving it the one of browsing.
    applyPerspective(wantedPerspective());
    emitSettings();
    // The view of navigation from its first picture on: the last fix at the
    // anchor, at the navigation scale.
    if (on)
        follow();
}

void MapControlImpl::setDragMode(std::int32_t mode)
{
    if (mode == m_dragMode)
        return;
    m_dragMode = mode;
    if (m_drawingMode != 0)
        m_mapCore.toggleDragMode();
    emitSettings();
}

void MapControlImpl::setNorthUpBrowsing(std::uint8_t on)
{
    if (on == m_northUpBrowsing)
        return;
    m_northUpBrowsing = on;
    if (!m_navigationMode) {
        m_northUp = on;
        if (on)
            m_mapCore.setRotation(0.0);
    }
    emitSettings();
}

// While browsing, the choice is only stored and setNavigationMode() takes it up on the next entry.
// Switching it off does not turn the map at once: the next follow() rotates it to the course.
void MapControlImpl::setNorthUpNavigating(std::uint8_t on)
{
    if (on == m_northUpNavigating)
        return;
    m_northUpNavigating = on;
    if (m_navigationMode) {
        m_northUp = on;
        if (on)
            m_mapCore.setRotation(0.0);
    }
    emitSettings();
}

void MapControlImpl::setFollowPosition(std::uint8_t on)
{
    if (on == m_followPosition)
        return;
    m_followPosition = on;
    emitSettings();
}

void MapControlImpl::setShowPointer(std::uint8_t on)
{
    if (on == m_showPointer)
        return;
    m_showPointer = on;
    emitSettings();
}

void MapControlImpl::setShowMarker(std::uint8_t on)
{
    if (on == m_showMarker)
        return;
    m_showMarker = on;
    emitSettings();
}

void MapControlImpl::setPointerAnchor(std::int32_t x, std::int32_t y)
{
    m_anchorX = x;
    m_anchorY = y;
}

void MapControlImpl::getPointerAnchor(std::int32_t& x, std::int32_t& y)
{
    x = m_anchorX;
    y = m_anchorY;
}

void MapControlImpl::setPointerColourNavigating(COLORREF colour)
{
    ScopedLockGuard guard(m_posLock);
    m_pointer.colourNavigating = colour;
}

void MapControlImpl::setPointerColour(COLORREF colour)
{
    ScopedLockGuard guard(m_posLock);
    m_pointer.colour = colour;
}

// Returns a snapshot. The current angle is kept in m_pointerAngle, outside m_pointer, and has to
// be put into the copy.
PointerStyle MapControlImpl::pointerStyle()
{
    ScopedLockGuard guard(m_posLock);
    PointerStyle copy = m_pointer;
    copy.angle = m_pointerAngle;
    return copy;
}

void MapControlImpl::setStyleVariant(std::uint8_t variant)
{
    if (variant != m_styleVariant)
        m_mapCore.selectStyleVariant(variant);
    m_styleVariant = variant;
}

void MapControlImpl::setDrawingMode(std::int32_t mode, std::int32_t parameter)
{
    m_drawingMode = mode;
    m_mapCore.setMode(mode != 0, static_cast<std::uintptr_t>(parameter));
}

// --- zoom profile -----------------------------------------------------------------------

void MapControlImpl::setZoomProfile(const char16_t* text)
{
    std::vector<ZoomEntry> entries;
    if (text) {
        std::u16string token;
        for (const char16_t* p = text;; ++p) {
            // The terminating zero ends an item just as a comma does, so the last item needs no
            // comma after it; the loop stops only once that item has been stored.
            if (*p == u',' || *p == 0) {
                if (!token.empty()) {
                    ZoomEntry entry { 0.0, 0.0 };
                    // An item counts only when both numbers were read. "20-0.4" gives speed 20 and
                    // width 0.4, while an item such as "20" is left out and the others stay.
                    if (swscanf(token.c_str(), u"%lf-%lf", &entry.speed, &entry.width) == 2)
                        entries.push_back(entry);
                }
                token.clear();
                if (*p == 0)
                    break;
            } else {
                token.push_back(*p);
            }
        }
    }
    // The text is parsed before the lock is taken, and the swap puts the new list in place in one
    // step, so zoomWidthFor() sees either the old profile or the new one. A null text leaves an
    // empty profile.
    ScopedLockGuard guard(m_posLock);
    m_zoomProfile.swap(entries);
}

// The loop does not stop at the first match, so the last item below the speed wins and the items
// must stand in rising order. When no item is below the speed, as at standstill with the default
// profile or with an empty one, the width chosen last stays in use.
double MapControlImpl::zoomWidthFor(double speed)
{
    ScopedLockGuard guard(m_posLock);
    for (const ZoomEntry& entry : m_zoomProfile) {
        if (entry.speed < speed)
            m_lastWidth = entry.width;
    }
    return m_lastWidth;
}

// --- position -----------------------------------------------------------------------------

void MapControlImpl::onPosition(const PositionRecord& position)
{
    // A negative HDOP marks a record that is not used. Before the first paint positions are
    // dropped too, not kept for later.
    if (!m_created || position.HDOP < 0.0F)
        return;
    const FloatPoint raw { position.Longitude, position.Latitude };
    const FloatPoint shown = position.onStreet ? position.matchedPoint : raw;
    FloatPoint previous {};
    {
        ScopedLockGuard guard(m_posLock);
        m_lastRaw = raw;
        m_lastFix = position;
        m_haveFix = true;
        m_pointer.matched = position.onStreet;
        // `previous` is the place where the pointer was last really painted. If two fixes come
        // between paints, the first was never drawn, so it does not become `previous`, and the old
        // arrow's place is still known for repainting.
        if (!samePoint(shown, m_pointer.position)) {
            if (m_pointer.drawn)
                m_pointer.previous = m_pointer.position;
            m_pointer.drawn = 0;
            m_pointer.position = shown;
        }
        previous = m_pointer.previous;
    }
    // Off the street the drawer is told so by gpsmarkers::noLink. Both calls come before follow(),
    // so the drawer already has the new position when the view moves.
    m_routeDrawer.setMatch(position.onStreet ? position.linkId : gpsmarkers::noLink, position.segmentStart,
        position.segmentEnd, position.TickCount);
    m_routeDrawer.setPositions(shown, previous);
    follow();
}

// Called for each fix and also after mode changes, so calls may overlap. Each one takes
// m_followLock before it reads the last fix, so an older fix cannot overtake a newer one.
// std::mutex is not recursive: nothing called from here may lead back into follow().
void MapControlImpl::follow()
{
    std::lock_guard<std::mutex> order(m_followLock);
    if (m_recalculating || m_pointerSuspended)
        return;
    PositionRecord position;
    {
        ScopedLockGuard guard(m_posLock);
        if (!m_haveFix)
            return;
        position = m_lastFix;
    }
    // The scale first: the follow below places the position at the anchor
    // by the view's offset between centre and anchor, which a later change
    // of scale would stretch (the zoom at the start of a drive put the
    // pointer off the window until the next fix).
    if (m_navigationMode) {
        if (m_mapCore.viewKind() == 1) {
            const double scale = m_perspectiveScale.load();
            if (scale != m_mapCore.getScale())
                m_mapCore.setScale(scale);
        } else if (m_autoZoom) {
            const double width = static_cast<double>(m_rect.right - m_rect.left);
            // The width over the window's pixels, times 1000, is the scale: width 0.4 in a window
            // 240 pixels wide gives about 1.67. The division is in floating point, so a window of
            // no width gives no trap, and the check below discards the result.
            const double scale = zoomWidthFor(position.Speed) / width * 1000.0;
            if (width > 0 && scale != m_mapCore.getScale())
                m_mapCore.setScale(scale);
        }
    }
    const FloatPoint m = position.matchedPoint;
    if (m_followPosition) {
        if (m_northUp) {
            m_mapCore.centreOn(m);
        } else {
            // Turning the map by the rest of the circle puts the course at the top: a course of 90
            // gives a rotation of 270. The rotation comes before holdAt(), which places the point
            // in the view as it is then turned.
            m_mapCore.setRotation(360.0 - position.matchedCourse);
            // At the anchor exactly: near the eye of the perspective view a
            // world unit of the centre spans many rows, and the pointer
            // would hop between them from fix to fix.
            m_mapCore.holdAt(m, m_anchorX, m_anchorY);
        }
    } else if (m_showPointer) {
        FloatPoint before {}, now {};
        std::int32_t width = 0;
        {
            ScopedLockGuard guard(m_posLock);
            before = m_pointer.previous;
            now = m_pointer.position;
            width = m_pointer.box.right - m_pointer.box.left;
        }
        // A pointer behind the eye was never drawn: nothing to repaint.
        const std::optional<POINT> at
            = samePoint(before, now) ? std::nullopt : m_mapCore.geoToScreenPoint(before);
        if (at) {
            // Covers the arrow at its last painted place, with a margin for its shadow. A box 20
            // wide gives h = 15, so around x = 100 the columns from 83 up to 119 are repainted.
            const int h = (width + 10) / 2;
            const RECT dirty { at->x - 2 - h, at->y - 2 - h, at->x + h + 4, at->y + h + 4 };
            InvalidateRect(m_mapCore.getHwnd(), &dirty, FALSE);
        }
    }
    // The arrow turns with the map, so its angle on the screen is rotation plus course. With the
    // map turned to 270 for a course of 90 the sum is 360, which gives 0, straight up; with north
    // up the angle is the course itself.
    m_pointerAngle = (static_cast<std::int32_t>(m_mapCore.getRotation()) + position.matchedCourse) % 360;
}

void MapControlImpl::resumePointer()
{
    m_pointerSuspended = 0;
    // A fix that came while the pointer stood still (the drive's first,
    // which its start waits for) is followed now, not a fix later.
    follow();
}

void MapControlImpl::onRecalculationStarted(std::int32_t) { m_recalculating = 1; }

void MapControlImpl::onRecalculationFinished() { m_recalculating = 0; }

void MapControlImpl::onNavigationState(bool navigating)
{
    m_navigating = navigating ? 1 : 0;
    if (!navigating)
        m_routeDrawer.ClearRoute();
    m_routeDrawer.setGuidanceMode(navigating);
}

void MapControlImpl::onRouteUpdated()
{
    if (m_created)
        m_routeDrawer.refresh();
}

// --- perspective --------------------------------------------------------------------------

void MapControlImpl::applyPerspective(bool on)
{
    // Compared with the view in place, so asking for the kind already shown changes nothing. The
    // tilt, eye and scale settings reach the projection only on the way into the perspective,
    // which is why rebuildPerspective() leaves it and enters again.
    const bool inPerspective = m_mapCore.viewKind() == 1;
    if (on && !inPerspective) {
        m_mapCore.setViewKind(1);
        if (Projection* view = m_mapCore.currentView()) {
            view->setTilt(m_tilt);
            if (auto* tilted = dynamic_cast<PerspectiveProjection*>(view)) {
                // A value the projection refuses (an eye distance of 0) keeps
                // its own.
                tilted->setDepthLimit(kPerspectiveDepthLimit);
                // A negative eye distance or offset means none was set, and the projection keeps
                // its own value.
                if (m_eyeDistance >= 0)
                    tilted->setEyeDistance(m_eyeDistance);
                if (m_eyeOffset >= 0)
                    tilted->setEyeOffset(m_eyeOffset);
            }
            view->setScale(m_perspectiveScale.load());
        }
        // Each currentView() in these methods is paired with a releaseView(), also when it
        // returned null. Here, after a change to the view, the argument is true; where the view
        // was only read it is false.
        m_mapCore.releaseView(true);
    } else if (!on && inPerspective) {
        m_mapCore.setViewKind(0); // the core puts the shape drawer back to plan lines
    }
}

// Stores the view for browsing. While navigating nothing changes on the screen, as
// setAutoPerspective() governs the view there.
void MapControlImpl::setPerspective(std::uint8_t on)
{
    m_perspective = on;
    if (!m_navigationMode)
        applyPerspective(on != 0);
    emitSettings();
}

void MapControlImpl::setAutoPerspective(std::uint8_t on)
{
    if (on == m_autoPerspective)
        return;
    m_autoPerspective = on;
    if (m_navigationMode) {
        applyPerspective(on != 0);
        follow();
    }
    emitSettings();
}

void MapControlImpl::setShowPois(std::uint8_t on)
{
    if (on == m_showPois)
        return;
    m_showPois = on;
    m_mapCore.setPointsOfInterest(on != 0);
    emitSettings();
}

bool MapControlImpl::isPerspective() { return m_mapCore.viewKind() == 1; }

void MapControlImpl::setEyeOffset(std::int32_t offset)
{
    if (offset != m_eyeOffset)
        rebuildPerspective([&] { m_eyeOffset = offset; });
}

void MapControlImpl::setEyeDistance(std::int32_t distance)
{
    if (distance != m_eyeDistance)
        rebuildPerspective([&] { m_eyeDistance = distance; });
}

void MapControlImpl::setPerspectiveScale(float scale)
{
    if (scale != m_perspectiveScale.load())
        rebuildPerspective([&] { m_perspectiveScale = scale; });
}

void MapControlImpl::setTilt(std::int32_t degrees)
{
    if (degrees != m_tilt)
        rebuildPerspective([&] { m_tilt = degrees; });
}

// Runs `change` in plan view and then builds the perspective again with the new value. In plan
// view the value is just stored and takes effect the next time the perspective is entered.
void MapControlImpl::rebuildPerspective(const std::function<void()>& change)
{
    const bool on = isPerspective();
    if (on)
        applyPerspective(false);
    change();
    if (!on)
        return;
    applyPerspective(true);
    // The new view starts unturned, at the perspective's scale: while
    // navigating the position goes back to its anchor at once.
    if (m_navigationMode)
        follow();
}

// Gives 0 in plan view, before the first paint and when there is no view, so a caller cannot tell
// these cases from a horizon at row 0.
std::int32_t MapControlImpl::getHorizonRow()
{
    if (!m_created || !isPerspective())
        return 0;
    std::int32_t row = 0;
    if (Projection* view = m_mapCore.currentView())
        row = view->horizonRow();
    m_mapCore.releaseView(false);
    return row;
}

// --- view ------------------------------------------------------------------------------------

void MapControlImpl::centreOn(const FloatPoint& point) { m_mapCore.centreOn(point); }

// Does nothing in perspective or without an open map. A bounding box of all zeros says nothing
// about the map's shape, so the view is then fitted by height.
void MapControlImpl::showWholeMap()
{
    if (!mapOpen() || isPerspective())
        return;
    FloatBox box {};
    m_engine->boundingBox(box);
    if (box.lowerX == 0 && box.lowerY == 0 && box.upperX == 0 && box.upperY == 0) {
        m_mapCore.fitHeight();
    } else {
        const POINT a = m_mapCore.geoToScreen({ box.lowerX, box.lowerY });
        const POINT b = m_mapCore.geoToScreen({ box.upperX, box.upperY });
        // The box is compared in pixels, so the projection's stretch is taken into account: a map
        // 300 by 200 pixels is fitted by width, one 200 by 300 by height. The 64-bit differences
        // cannot overflow when a corner projects far out.
        if (std::llabs(std::int64_t(b.x) - a.x) > std::llabs(std::int64_t(b.y) - a.y))
            m_mapCore.fitWidth();
        else
            m_mapCore.fitHeight();
    }
    if (m_mapCore.getScale() > 6400.0)
        m_mapCore.setScale(6400.0);
}

void MapControlImpl::zoomIn() { m_mapCore.zoomIn(); }

void MapControlImpl::zoomOut() { m_mapCore.zoomOut(); }

double MapControlImpl::getScale() { return m_created ? m_mapCore.getScale() : -1.0; }

void MapControlImpl::setScale(double scale) { m_mapCore.setScale(scale); }

// The four scroll calls post the message a scroll bar's arrow would send: 0 is a line up or left,
// 1 a line down or right. Posting returns at once, and the window scrolls when it handles its
// messages.
void MapControlImpl::scrollUp() { PostMessageW(m_mapCore.getHwnd(), WM_VSCROLL, 0, 0); }

void MapControlImpl::scrollDown() { PostMessageW(m_mapCore.getHwnd(), WM_VSCROLL, 1, 0); }

void MapControlImpl::scrollLeft() { PostMessageW(m_mapCore.getHwnd(), WM_HSCROLL, 0, 0); }

void MapControlImpl::scrollRight() { PostMessageW(m_mapCore.getHwnd(), WM_HSCROLL, 1, 0); }

FloatPoint MapControlImpl::screenToGeo(POINT screen) { return m_mapCore.screenToGeo(screen.x, screen.y); }

POINT MapControlImpl::geoToScreen(const FloatPoint& point) { return m_mapCore.geoToScreen(point); }

GeoBox MapControlImpl::getViewRect()
{
    const FloatBox box = m_mapCore.getViewRect();
    return { box.lowerX, box.lowerY, box.upperX, box.upperY };
}

// Reads the form that getViewRectText() writes: lower x, lower y, upper x and upper y, each
// followed by a bar. The box is shown only if it has an area and lies wholly inside the map;
// otherwise the whole map is shown and the result is false.
bool MapControlImpl::setViewRectText(const char16_t* text)
{
    if (!mapOpen() || isPerspective())
        return false;
    float values[4] = { 0, 0, 0, 0 };
    const char16_t* p = text ? text : u"";
    // An item that is empty, "-" or unreadable leaves its value at 0. A short text leaves the
    // later values at 0 as well, since p stays on the terminating zero.
    for (float& value : values) {
        std::u16string token;
        while (*p && *p != u'|')
            token.push_back(*p++);
        if (*p == u'|')
            ++p;
        if (!token.empty() && token != u"-") {
            float read = 0;
            if (swscanf(token.c_str(), u"%f", &read) == 1)
                value = read;
        }
    }
    FloatBox map {};
    m_engine->boundingBox(map);
    const float x1 = values[0], y1 = values[1], x2 = values[2], y2 = values[3];
    // A reversed box would ask the window for an inverted rectangle.
    if (x2 - x1 > 0.0F && y2 - y1 > 0.0F && map.lowerX <= x1 && x2 <= map.upperX && map.lowerY <= y1
        && y2 <= map.upperY) {
        m_mapCore.showRect({ x1, y1, x2, y2 });
        return true;
    }
    showWholeMap();
    return false;
}

std::u16string MapControlImpl::getViewRectText()
{
    const FloatBox box = m_mapCore.getViewRect();
    char16_t buffer[128];
    swprintf(buffer, 128, u"%f|%f|%f|%f|", double(box.lowerX), double(box.lowerY), double(box.upperX),
        double(box.upperY));
    return buffer;
}

// --- routes ------------------------------------------------------------------------------

void MapControlImpl::setRouteList(const zeb::IntfPtr<IRouteManager>& list)
{
    m_routeList = list;
    // m_legSource gets the list even before the first paint. The drawer is connected to it here
    // only once the window has painted; before that onPainted() does it.
    m_legSource.setList(list);
    if (m_created)
        m_routeDrawer.setRouteManager(RouteDrawer::LegSourcePtr(static_cast<IRouteLegSource*>(&m_legSource)));
}

bool MapControlImpl::hasRoute()
{
    if (!m_routeList)
        return false;
    // While navigating a single target is enough for a route; while planning it takes two, a start
    // and an end.
    return m_routeList->getCount() >= (m_navigating ? 1 : 2);
}

// Before the first paint the request is only noted, and create() or onPainted() carries it out.
// The box comes from the calculated route if there is one, otherwise from the targets.
void MapControlImpl::showWholeRoute()
{
    if (!m_created) {
        m_routePending = 1;
        return;
    }
    m_routePending = 0;
    FloatBox box { 0, 0, 0, 0 };
    if (m_routeDrawer.HasRoute()) {
        box = m_routeDrawer.routeBox();
    } else if (m_routeList && m_routeList->getCount() > 0) {
        GeoBox targets;
        m_routeList->getBoundingBox(targets);
        box = { targets.x1, targets.y1, targets.x2, targets.y2 };
    }
    // No width means there is nothing to show or just one point. Returning here leaves the
    // navigation and follow settings as they are.
    if (box.upperX - box.lowerX == 0.0F)
        return;
    setNavigationMode(0);
    setFollowPosition(0);
    setNorthUpBrowsing(1);
    m_mapCore.showRect(box);
}

void MapControlImpl::ClearRoute() { m_routeDrawer.ClearRoute(); }

// --- targets and highlights -------------------------------------------------------------------

void MapControlImpl::clearHighlights()
{
    m_highlighted.clear();
    // An x of -1 stands for no highlight point; onPaintBegin() and onPaintLevel() test for it.
    m_highlightPoint = { -1.0F, 0.0F };
    m_elementPaths.clear();
}

void MapControlImpl::showBox(const FloatBox& box) { m_mapCore.showRect(box); }

void MapControlImpl::showHighlightPoint(const FloatPoint& point)
{
    m_highlightPoint = point;
    m_mapCore.setScale(0.8);
    m_mapCore.centreOn(point);
}

// Adds to the highlighted elements without clearing them, so showCrossing can mark two streets one
// after the other. `box` may be null; it is written only if at least one element was found, so a
// caller can preset it to detect that nothing was.
void MapControlImpl::highlightMolecule(std::uint32_t moleculeId, FloatBox* box)
{
    if (!m_engine)
        return;
    RetrievalEngine::MoleculeHandle molecule;
    m_engine->moleculeById(molecule, moleculeId, 0);
    if (!molecule)
        return;
    bool any = false;
    FloatBox joint {};
    for (std::uint32_t id : molecule->getElements()) {
        m_highlighted.push_back(id);
        if (box) {
            RetrievalEngine::MapElementHandle element;
            m_engine->elementById(element, id);
            if (element)
                join(joint, any, element->boundingBox());
        }
    }
    if (box && any)
        *box = joint;
}

// Switches the view to browsing, north up and not following, and clears the old highlights before
// the target is checked. A null target therefore still ends navigation and removes the highlights.
void MapControlImpl::showTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t kind)
{
    setNavigationMode(0);
    setFollowPosition(0);
    setNorthUpBrowsing(1);
    clearHighlights();
    if (!target || !m_engine)
        return;
    ITarget& t = *target;
    auto showCity = [&] {
        RetrievalEngine::MapElementHandle city;
        m_engine->elementById(city, t.getCityElementId());
        if (city)
            showBox(grown(city->boundingBox(), 0.0001F));
    };
    auto showStreet = [&] {
        FloatBox box {};
        // The box starts inverted, from 0 to -1. highlightMolecule() leaves it alone when it finds
        // nothing, and the test below then keeps the view where it is.
        box.upperX = box.lowerX - 1.0F;
        highlightMolecule(t.getStreetId(), &box);
        if (box.upperX >= box.lowerX)
            showBox(grown(box, 0.0008F));
    };
    auto showCrossing = [&] {
        highlightMolecule(t.getStreetId(), nullptr);
        highlightMolecule(t.getCrossingId(), nullptr);
        RetrievalEngine::MoleculeHandle street;
        m_engine->moleculeById(street, t.getStreetId(), 0);
        if (street) {
            RetrievalEngine::MoleculePoint at;
            street->getCrossingPoint(at, t.getCrossingId());
            // An element id of all ones is taken as no common point: both streets stay highlighted
            // and the view does not move.
            if (at.elementId != 0xFFFFFFFFu)
                showHighlightPoint({ at.x, at.y });
        }
    };
    auto showHouseNumber = [&] {
        highlightMolecule(t.getStreetId(), nullptr);
        FloatPoint at {};
        if (t.getPosition(at))
            showHighlightPoint(at);
    };
    auto showPosition = [&] {
        FloatPoint at {};
        if (t.getPosition(at))
            showHighlightPoint(at);
    };
    switch (kind) {
    case 1:
        showCity();
        break;
    case 2:
        showStreet();
        break;
    case 3:
        showCrossing();
        break;
    case 4:
        showHouseNumber();
        break;
    case 5:
        showPosition();
        break;
    case 6:
        // Picks the most exact part the target has, from house number down to city. The position
        // comes first for a named object or a bare point; it comes last as a fallback for targets
        // that have a city or street flag to test before it.
        if (t.hasObject() || (t.hasPosition() && !t.hasStreet() && !t.hasCity()))
            showPosition();
        else if (t.hasHouseNumber())
            showHouseNumber();
        else if (t.hasCrossing())
            showCrossing();
        else if (t.hasStreet())
            showStreet();
        else if (t.hasCity())
            showCity();
        else if (t.hasPosition())
            showPosition();
        break;
    default:
        break;
    }
}

// If the first element has no shape, the whole path is left out, as there is nothing to line the
// others up with. A later element without a shape is skipped, and the next one is compared with
// the last one kept.
void MapControlImpl::setElementPath(const std::vector<BlockedElement>& records)
{
    m_elementPaths.clear();
    if (records.empty() || !m_engine)
        return;
    auto shape = [&](std::uint32_t id, std::vector<FloatPoint>& out) {
        RetrievalEngine::MapElementHandle element;
        // The top four bits of the id are not part of the element number and are masked off for
        // the look-up.
        m_engine->elementById(element, id & 0x0FFFFFFFu);
        out.clear();
        return element && element->shapePoints(out) && !out.empty();
    };
    std::vector<FloatPoint> points;
    if (!shape(records.front().id, points))
        return;
    m_elementPaths.push_back(points);
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!shape(records[i].id, points))
            continue;
        const FloatPoint r = m_elementPaths.back().front();
        const FloatPoint f = points.front();
        const FloatPoint l = points.back();
        // Each shape is turned so that its end nearer to the start of the previous shape comes
        // first, by the sum of the x and y differences. If the previous one starts at (0, 0) and
        // this one runs from (2, 0) to (1, 0), the sums are 2 and 1, so it is reversed to start at
        // (1, 0).
        const double toFirst = double(std::fabs(f.x - r.x)) + double(std::fabs(f.y - r.y));
        const double toLast = double(std::fabs(l.x - r.x)) + double(std::fabs(l.y - r.y));
        if (toFirst > toLast)
            std::reverse(points.begin(), points.end());
        m_elementPaths.push_back(points);
    }
}

void MapControlImpl::targetAtScreenPoint(zeb::IntfPtr<ITarget>& out, POINT screen)
{
    targetAtPoint(out, screenToGeo(screen));
}

// Builds a stored target that holds nothing but the coordinates and lets it search the open map,
// without questions to the user. `out` is emptied first, so every failure leaves the caller with a
// null pointer.
void MapControlImpl::targetAtPoint(zeb::IntfPtr<ITarget>& out, const FloatPoint& point)
{
    out = {};
    StoredTarget stored(m_core);
    stored.m_Longitude = point.x;
    stored.m_Latitude = point.y;
    zeb::RefCntPtr<TargetImpl, zeb::MTModel> target(new (std::nothrow) TargetImpl(m_core));
    if (!target)
        return;
    zeb::IntfPtr<ITarget> holder(target);
    // 2 is kResolved. kResolvedToCity is not accepted, so a point resolved no further than its
    // city gives no target.
    if (stored.toTarget(holder, true, false) == 2)
        out = holder;
}

bool MapControlImpl::elementInScreenBox(const RECT& box, std::uint32_t& elementId)
{
    RetrievalEngine::MapElementHandle element = m_mapCore.queryAtRect(box);
    if (!element)
        return false;
    elementId = element->id();
    return true;
}

// --- paint hooks ---------------------------------------------------------------------------------

// 2 asks for the closing call only, 6 for the level calls as well. With
// overlays last the levels are skipped unless there is something of ours to
// draw between them: highlights, element paths, the highlight point or the
// route would otherwise never show.
void MapControlImpl::onPaintBegin(PaintBeginEvent& event)
{
    // Our own drawing needs the level calls, so anything to draw between the levels overrides
    // m_overlaysLast.
    const bool ownLevels = !m_highlighted.empty() || !m_elementPaths.empty() || m_highlightPoint.x != -1.0F
        || (m_created && m_routeDrawer.HasRoute());
    event.result = (m_overlaysLast && !ownLevels) ? 2 : 6;
    // Both marks start anew with each paint. At the final level onPaintLevel() reads them to draw
    // whatever no earlier level has drawn.
    m_lineOverlaysPainted = false;
    m_routePainted = false;
}

std::vector<RECT> MapControlImpl::controlsOverMap()
{
    // The view's buttons, zoom bar and panels are the map window's visible
    // siblings; their rectangles in the map's client coordinates.
    std::vector<RECT> boxes;
    const HWND map = m_mapCore.getHwnd();
    const HWND parent = map ? GetParent(map) : HWND();
    if (!parent)
        return boxes;
    RECT client {};
    GetClientRect(map, &client);
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == map || !IsWindowVisible(child))
            continue;
        RECT r {};
        GetWindowRect(child, &r);
        POINT corners[2] = { { r.left, r.top }, { r.right, r.bottom } };
        ScreenToClient(map, &corners[0]);
        ScreenToClient(map, &corners[1]);
        // Clipped to the map's client area. A control beside the map comes out with no width or
        // height and is dropped by the test below.
        const RECT box { std::max(corners[0].x, client.left), std::max(corners[0].y, client.top),
            std::min(corners[1].x, client.right), std::min(corners[1].y, client.bottom) };
        if (box.right > box.left && box.bottom > box.top)
            boxes.push_back(box);
    }
    return boxes;
}

// m_destinationMark is the flag's rectangle relative to its point: with left -2 and right 18, a
// point at x = 100 keeps the columns from 98 to 118 free. An empty mark gives no flags, and
// targets without a position are skipped.
std::vector<RECT> MapControlImpl::destinationMarks()
{
    // The view draws its flag at each point of the route over the finished
    // map: the names keep out of the flags.
    std::vector<RECT> flags;
    std::vector<FloatPoint> points;
    const RECT& mark = m_destinationMark;
    if (m_routeList && mark.right > mark.left && mark.bottom > mark.top) {
        const std::int32_t count = m_routeList->getCount();
        for (std::int32_t i = 0; i < count; ++i) {
            zeb::IntfPtr<ITarget> target = m_routeList->getTarget(i);
            FloatPoint at { 0, 0 };
            if (!target || !target->getPosition(at))
                continue;
            points.push_back(at);
            if (const std::optional<POINT> p = m_mapCore.geoToScreenPoint(at))
                flags.push_back(
                    RECT { p->x + mark.left, p->y + mark.top, p->x + mark.right, p->y + mark.bottom });
        }
    }
    // Points added, gone or moved on the map: the labels of an unchanged
    // view are placed again around the flags.
    const bool samePoints
        = std::equal(points.begin(), points.end(), m_markedPoints.begin(), m_markedPoints.end(),
            [](const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; });
    if (!samePoints) {
        // Stored before relabel() is called, so that if the new labelling asks for the marks again
        // it finds the points unchanged and does not start another round.
        m_markedPoints = std::move(points);
        m_mapCore.relabel();
    }
    return flags;
}

// Draws with the style number it is given and notes that the route has had its turn in this paint.
// That mark is set even if no part was long enough to draw, so the final level does not try again.
void MapControlImpl::drawRoute(HDC, std::int32_t style)
{
    // In perspective the route comes in parts where it passes behind the eye.
    for (const std::vector<POINT>& line : m_routeDrawer.calculateRouteLines(m_navigating != 0)) {
        if (line.size() < 2)
            continue;
        m_linePoints.clear();
        for (const POINT& p : line)
            m_linePoints.push_back({ static_cast<float>(p.x), static_cast<float>(p.y) });
        m_mapCore.drawPolyline(m_linePoints, style);
    }
    m_routePainted = true;
}

// The order sets what covers what: highlights first, then element paths, then the planned route on
// top. During navigation the route is left to onPaintLevelDone().
void MapControlImpl::drawLineOverlays(HDC dc, bool created)
{
    m_lineOverlaysPainted = true;
    if (!m_highlighted.empty() && m_engine) {
        HPEN pen = CreatePen(PS_SOLID, 24, m_highlightColour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        for (std::uint32_t id : m_highlighted) {
            RetrievalEngine::MapElementHandle element;
            m_engine->elementById(element, id);
            if (!element)
                continue;
            // An element with more points than the limit is highlighted along its first 499 points
            // only.
            const std::uint32_t count = std::min(element->pointCount(), kMaxHighlightPoints);
            if (count == 0)
                continue;
            const std::int32_t kind = element->kind();
            std::vector<FloatPoint> shape;
            shape.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                shape.push_back(element->point(i));
            // In perspective a line or an outline is cut where it passes
            // behind the eye; an element behind the eye is not drawn.
            switch (kind) {
            case 0:
                if (const std::optional<POINT> p = m_mapCore.geoToScreenPoint(shape.front()))
                    Ellipse(dc, p->x - 10, p->y - 10, p->x + 10, p->y + 10);
                break;
            case 1:
                for (const std::vector<POINT>& line : m_mapCore.geoToScreenLines(shape.data(), shape.size()))
                    if (line.size() > 1)
                        Polyline(dc, line.data(), int(line.size()));
                break;
            case 2:
                m_screenPoints = m_mapCore.geoToScreenRing(shape.data(), shape.size());
                if (m_screenPoints.size() > 2)
                    Polygon(dc, m_screenPoints.data(), int(m_screenPoints.size()));
                break;
            default:
                break;
            }
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    if (!m_elementPaths.empty()) {
        const FloatBox visible = m_mapCore.getViewRect();
        // Each path in view is a line of its own (one path's end is not
        // joined to the next one's start, which may lie elsewhere); where
        // the eye cuts a path, its line ends and the next begins where the
        // path comes back.
        for (const std::vector<FloatPoint>& path : m_elementPaths) {
            // A path counts as in view when at least one of its points lies inside the visible
            // box; the upper edges do not belong to it.
            const bool shown = std::any_of(path.begin(), path.end(), [&](const FloatPoint& p) {
                return visible.lowerX <= p.x && p.x < visible.upperX && visible.lowerY <= p.y
                    && p.y < visible.upperY;
            });
            if (!shown || path.empty())
                continue;
            for (const std::vector<POINT>& part : m_mapCore.geoToScreenLines(path.data(), path.size())) {
                if (part.size() < 2)
                    continue;
                std::vector<FloatPoint> line;
                line.reserve(part.size());
                for (const POINT& s : part)
                    line.push_back(FloatPoint { static_cast<float>(s.x), static_cast<float>(s.y) });
                m_mapCore.drawPolyline(line, kStyleElementPath);
            }
        }
    }
    if (created && !m_navigating)
        drawRoute(dc, kStylePlannedRoute);
}

void MapControlImpl::onPaintLevel(PaintLevelEvent& event)
{
    // The upper 16 bits of the key are the level's class, the lower 16 bits its number within the
    // class: key 0x00010003 is number 3 of class 1.
    const std::uint32_t cls = event.levelKey >> 16;
    const bool created = m_created != 0;
    HDC dc = event.dc;
    // What is drawn over the map's lines comes after each level of them;
    // a view that holds no line the map draws (roads the style leaves out
    // at the scale, open country) still shows it, at the paint's last level.
    const bool last = event.levelKey == mapdisplay::kFinalLevelKey;
    // Class 1 may have several levels, and the overlays are drawn again at each, so that lines of
    // a later level do not cover them. At the final level they are drawn only if none of those
    // came.
    if (cls == 1 || (last && !m_lineOverlaysPainted))
        drawLineOverlays(dc, created);
    if (last && created && !m_routePainted)
        drawRoute(dc, m_navigating ? kStyleRouteNavigating : kStylePlannedRoute);
    if (cls == 3) {
        // The point is marked only while the scale is below m_highlightScaleLimit;
        // showHighlightPoint() sets 0.8 when it moves to the point.
        const std::optional<POINT> highlight
            = m_highlightPoint.x != -1.0F && m_mapCore.getScale() < m_highlightScaleLimit
            ? m_mapCore.geoToScreenPoint(m_highlightPoint)
            : std::nullopt;
        if (highlight) {
            const POINT at = *highlight;
            // Both circles are hollow with pens 16 wide. The black one has radius 8 and reaches 16
            // pixels from the centre, the coloured one has radius 6 and reaches 14, which leaves a
            // black rim of 2 pixels.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            HPEN black = CreatePen(PS_SOLID, 16, 0x000000);
            HGDIOBJ oldPen = SelectObject(dc, black);
            Ellipse(dc, at.x - 8, at.y - 8, at.x + 8, at.y + 8);
            HPEN colour = CreatePen(PS_SOLID, 16, m_pointColour);
            SelectObject(dc, colour);
            Ellipse(dc, at.x - 6, at.y - 6, at.x + 6, at.y + 6);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(black);
            DeleteObject(colour);
        }
    }
    std::uint32_t result = 0;
    if (created && m_navigating)
        result |= 2;
    if (cls == 0 && !m_overlaysLast)
        result |= 16;
    event.result = result;
}

void MapControlImpl::onPaintElementId(PaintElementIdEvent& event)
{
    // The comparison is signed, so a type code with its top bit set counts as negative and does
    // not get the flag.
    if (static_cast<std::int32_t>(event.typeCode) >= 400)
        event.result |= 1;
}

void MapControlImpl::onPaintLevelDone(PaintLevelDoneEvent& event)
{
    // Draws the route of navigation after a class 1 level is finished, over that level's lines. A
    // key whose lower 16 bits are 0 is passed over.
    if ((event.levelKey >> 16) == 1 && (event.levelKey & 0xFFFF) != 0 && m_created && m_navigating)
        drawRoute(event.dc, kStyleRouteNavigating);
}

void MapControlImpl::onPaintDone(PaintDoneEvent& event)
{
    HDC dc = event.dc;
    if (!m_recalculating && !m_pointerSuspended) {
        PointerStyle style;
        FloatPoint raw {};
        {
            // Drawing works on a copy, so m_posLock is not held during the GDI calls and a new fix
            // does not have to wait for the paint.
            ScopedLockGuard guard(m_posLock);
            style = m_pointer;
            raw = m_lastRaw;
        }
        style.angle = m_pointerAngle;
        const bool perspective = isPerspective();
        if (m_showPointer) {
            // A pointer behind the eye, or far off, is not drawn. In
            // perspective it is drawn about its plan point, the point the
            // route is cut at, and tilted with the view.
            if (perspective) {
                Projection* view = m_mapCore.currentView();
                const IntPoint world = toIntPoint(style.position);
                if (view && view->screenPoint(world)) {
                    const auto* tilted = dynamic_cast<const PerspectiveProjection*>(view);
                    const POINT plan = tilted ? tilted->planPoint(world) : view->worldToScreen(world);
                    drawPointer(style, dc, plan, view, m_navigating != 0);
                }
                m_mapCore.releaseView(false);
            } else if (const std::optional<POINT> at = m_mapCore.geoToScreenPoint(style.position)) {
                drawPointer(style, dc, *at, nullptr, m_navigating != 0);
            }
            ScopedLockGuard guard(m_posLock);
            m_pointer.arrowCentre = style.arrowCentre;
            m_pointer.box = style.box;
            // A fix that arrived while the arrow was drawn has already moved the position and
            // cleared the drawn mark. Setting the mark then would make the new, unpainted place
            // count as painted, so it is stored only for the same position.
            if (samePoint(m_pointer.position, style.position))
                m_pointer.drawn = style.drawn;
        }
        const std::optional<POINT> marker
            = m_showMarker && raw.x != -1.0F ? m_mapCore.geoToScreenPoint(raw) : std::nullopt;
        if (marker) {
            // In perspective the marker is filled where the position shows.
            const POINT at = *marker;
            const int half = 4 * pointerPixelScale(dc);
            const RECT square { at.x - half, at.y - half, at.x + half, at.y + half };
            HBRUSH brush = CreateSolidBrush(m_markerColour);
            FillRect(dc, &square, brush);
            DeleteObject(brush);
        }
    }
    const double scale = m_mapCore.getScale();
    // Checked at the end of every paint, so a change of scale is reported once whichever call made
    // it, and after the picture at that scale has been drawn.
    if (scale != m_lastScale) {
        m_lastScale = scale;
        scaleChanged.fire(scale);
    }
    afterPaint.fire(dc);
}

void MapControlImpl::onPainted()
{
    // The first finished paint opens the gates: from here positions are followed and routes drawn.
    // m_created is set before showWholeRoute() runs, which would otherwise just note the request
    // again.
    if (!m_created) {
        if (!m_navigationMode)
            m_mapCore.setMode(m_drawingMode != 0, 0);
        if (m_routeList)
            m_routeDrawer.setRouteManager(
                RouteDrawer::LegSourcePtr(static_cast<IRouteLegSource*>(&m_legSource)));
        m_created = 1;
        if (m_routePending && m_routeList)
            showWholeRoute();
    }
    // pictureReady hands out the back buffer if there is one, afterPainted the window's own DC.
    // That DC is released right after the signal, so a receiver must not keep it.
    if (mapdisplay::MapDrawContext* context = mapdisplay::MapDrawContext::from(m_mapCore.drawContext()))
        if (HDC picture = context->backBufferDC())
            pictureReady.fire(picture);
    HWND hwnd = m_mapCore.getHwnd();
    HDC dc = GetDC(hwnd);
    afterPainted.fire(dc);
    ReleaseDC(hwnd, dc);
}

void MapControlImpl::onButtonDown(const MapWindowEvent& event)
{
    // The first press while navigating only ends the navigation mode. It is marked as handled and
    // not passed on through mapButtonDown, so the same press does not also act on the map.
    if (m_navigationMode) {
        setNavigationMode(0);
        if (m_drawingMode != 0)
            m_mapCore.setMode(true, 0);
        emitSettings();
        if (event.handled)
            *event.handled = true;
        return;
    }
    // A press while browsing stops following, so that the next fix does not pull the map away from
    // under the user's hand.
    if (m_followPosition) {
        m_followPosition = 0;
        emitSettings();
    }
    MapMouseMessage message { event.wParam, event.lParam, 0 };
    mapButtonDown.fire(message);
    if (event.handled)
        *event.handled = message.handled != 0;
}

void MapControlImpl::onMouseMove(const MapWindowEvent& event)
{
    MapMouseMessage message { event.wParam, event.lParam, 0 };
    mapMouseMove.fire(message);
    // A move only ever sets the event's handled mark and leaves it alone otherwise, while the two
    // button handlers write the receivers' answer either way.
    if (event.handled && message.handled)
        *event.handled = true;
}

void MapControlImpl::onButtonUp(const MapWindowEvent& event)
{
    MapMouseMessage message { event.wParam, event.lParam, 0 };
    mapButtonUp.fire(message);
    if (event.handled)
        *event.handled = message.handled != 0;
}
