// The map control facade over the map display: it embeds the map control
// core and the route overlay, creates the traffic overlay, keeps the map
// screen's display flags, follows the position and draws the highlighted
// elements, element paths, the route, the position pointer and the marker
// through the core's paint callbacks.
//
// Threads: onPosition runs on the route server's position thread; it changes
// only the view model (which the map window guards against the paint) and
// invalidates rectangles. The follow of the last fix also runs on the user-
// interface thread when the pointer is resumed or the navigation mode
// entered; m_followLock keeps the two apart. The pointer position, the
// previous one, the matched byte, the last fix, the last raw position and
// the zoom profile are kept under m_posLock,
// a short lock that calls nothing while held; the paint copies them. The flags
// that onPosition reads are atomics written on the user-interface thread.
// Everything else, the signals included, stays on the user-interface thread.
#pragma once

#include "foundation/critsec.h"
#include "mapdisplay/mapcontrolcore.h"
#include "mapdisplay/routedrawer.h"
#include "mapdisplay/trafficoverlay.h"
#include "navlib/imapcontrol.h"
#include "navlib/iroutemanager.h"
#include "positionrecords/positionrecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class INavLibCore;
class Projection;

// The route overlay's legs, taken from the route list the facade holds.
class RouteListLegSource final : public IRouteLegSource {
public:
    void setList(const zeb::IntfPtr<IRouteManager>& list);
    bool currentLeg(RouteCalcResult& leg) override;
    void remainingLegs(std::vector<RouteCalcResult>& legs) override;

private:
    zeb::IntfPtr<IRouteManager> copy();

    CritSec m_lock;
    zeb::IntfPtr<IRouteManager> m_list;
};

// The pointer's drawing state, shared with the route overlay's cut.
struct PointerStyle {
    FloatPoint position { 0, 0 };
    FloatPoint previous { 0, 0 };
    std::int32_t angle = 0;
    RECT box { -20, -20, 20, 20 };
    POINT arrowCentre { 0, 0 };
    std::uint8_t drawn = 0;
    std::uint8_t matched = 0;
    COLORREF colourNavigating = 0x0000FF;
    COLORREF colour = 0x0000FF;
};

// Draws the position pointer at p (screen pixels) with the style's angle;
// with a projection the corners are tilted. Nothing beyond 16,384 pixels.
// On a screen of twice the density (192 pixels an inch) every length is
// doubled. Sets the style's arrow centre, box and drawn byte.
void drawPointer(PointerStyle& style, HDC dc, POINT p, const Projection* projection, bool navigating);

class MapControlImpl final : public IMapControl, public SignalReceiver {
public:
    explicit MapControlImpl(INavLibCore* core);
    ~MapControlImpl() override;
    MapControlImpl(const MapControlImpl&) = delete;
    MapControlImpl& operator=(const MapControlImpl&) = delete;

    bool create(
        HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
    HWND getWindow() override;
    void refreshView() override;
    void setOverlaysLast(std::uint8_t on) override { m_overlaysLast = on; }
    std::uint8_t getOverlaysLast() override { return m_overlaysLast; }
    void setLineNames(std::uint8_t on) override;
    std::uint8_t getLineNames() override { return m_lineNames; }
    void setNavigationMode(std::uint8_t on) override;
    std::uint8_t isNavigationMode() override { return m_navigationMode.load(); }
    void setDragMode(std::int32_t mode) override;
    std::int32_t getDragMode() override { return m_dragMode; }
    void setNorthUpBrowsing(std::uint8_t on) override;
    std::uint8_t getNorthUpBrowsing() override { return m_northUpBrowsing; }
    void setNorthUpNavigating(std::uint8_t on) override;
    std::uint8_t getNorthUpNavigating() override { return m_northUpNavigating; }
    std::uint8_t isNorthUp() override { return m_northUp.load(); }
    void setFollowPosition(std::uint8_t on) override;
    std::uint8_t getFollowPosition() override { return m_followPosition.load(); }
    void setShowPointer(std::uint8_t on) override;
    std::uint8_t getShowPointer() override { return m_showPointer.load(); }
    void setShowMarker(std::uint8_t on) override;
    std::uint8_t getShowMarker() override { return m_showMarker; }
    void setMarkerColour(COLORREF colour) override { m_markerColour = colour; }
    void setPointerAnchor(std::int32_t x, std::int32_t y) override;
    void getPointerAnchor(std::int32_t& x, std::int32_t& y) override;
    void setPointerColourNavigating(COLORREF colour) override;
    void setPointerColour(COLORREF colour) override;
    void setRouteList(const zeb::IntfPtr<IRouteManager>& list) override;
    void getRouteList(zeb::IntfPtr<IRouteManager>& out) override { out = m_routeList; }
    void setDestinationMark(const RECT& box) override
    {
        m_destinationMark = box;
        m_mapCore.relabel();
    }
    bool hasRoute() override;
    void setAutoZoom(std::uint8_t on) override { m_autoZoom = on; }
    std::uint8_t getAutoZoom() override { return m_autoZoom.load(); }
    void setZoomProfile(const char16_t* text) override;
    void setPerspective(std::uint8_t on) override;
    std::uint8_t getPerspective() override { return m_perspective.load(); }
    void setOptionA(std::uint8_t on) override { m_optionA = on; }
    std::uint8_t getOptionA() override { return m_optionA; }
    bool isPerspective() override;
    void setEyeOffset(std::int32_t offset) override;
    void setEyeDistance(std::int32_t distance) override;
    void setPerspectiveScale(float scale) override;
    void setTilt(std::int32_t degrees) override;
    std::int32_t getHorizonRow() override;
    void suspendPointer() override { m_pointerSuspended = 1; }
    void resumePointer() override;
    void setStyleVariant(std::uint8_t variant) override;
    std::uint8_t getStyleVariant() override { return m_styleVariant; }
    void setDrawingMode(std::int32_t mode, std::int32_t parameter) override;
    std::int32_t getDrawingMode() override { return m_drawingMode; }
    void centreOn(const FloatPoint& point) override;
    void showWholeMap() override;
    void zoomIn() override;
    void zoomOut() override;
    double getScale() override;
    void setScale(double scale) override;
    void scrollUp() override;
    void scrollDown() override;
    void scrollLeft() override;
    void scrollRight() override;
    void showTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t kind) override;
    void setElementPath(const std::vector<BlockedElement>& records) override;
    void showWholeRoute() override;
    void clearHighlights() override;
    void ClearRoute() override;
    void targetAtScreenPoint(zeb::IntfPtr<ITarget>& out, POINT screen) override;
    void targetAtPoint(zeb::IntfPtr<ITarget>& out, const FloatPoint& point) override;
    FloatPoint screenToGeo(POINT screen) override;
    POINT geoToScreen(const FloatPoint& point) override;
    GeoBox getViewRect() override;
    bool setViewRectText(const char16_t* text) override;
    std::u16string getViewRectText() override;
    void setShowPois(std::uint8_t on) override;
    std::uint8_t getShowPois() override { return m_showPois; }
    void setAutoPerspective(std::uint8_t on) override;
    std::uint8_t getAutoPerspective() override { return m_autoPerspective; }

    void onPosition(const PositionRecord& position) override;
    void onRecalculationStarted(std::int32_t value) override;
    void onRecalculationFinished() override;
    void onNavigationState(bool navigating) override;
    void onRouteUpdated() override;
    void setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& engine) override;
    void shutdown() override;
    bool elementInScreenBox(const RECT& box, std::uint32_t& elementId) override;

    // The paint and input handlers.
    void onPaintBegin(PaintBeginEvent& event);
    void onPaintLevel(PaintLevelEvent& event);
    void onPaintElementId(PaintElementIdEvent& event);
    void onPaintLevelDone(PaintLevelDoneEvent& event);
    void onPaintDone(PaintDoneEvent& event);
    void onPainted();
    void onButtonDown(const MapWindowEvent& event);
    void onMouseMove(const MapWindowEvent& event);
    void onButtonUp(const MapWindowEvent& event);

    // For tests and tools.
    MapControlCore& mapCore() { return m_mapCore; }
    RouteDrawer& routeOverlay() { return m_routeDrawer; }
    bool isCreated() const { return m_created.load() != 0; }
    // The pointer state as the last paint left it.
    PointerStyle pointerStyle();
    const std::vector<std::uint32_t>& highlightedElements() const { return m_highlighted; }
    // Highlights these elements in place of a target's, until the next clear.
    void setHighlightedElements(std::vector<std::uint32_t> ids) { m_highlighted = std::move(ids); }
    const std::vector<std::vector<FloatPoint>>& elementPaths() const { return m_elementPaths; }
    FloatPoint highlightPoint() const { return m_highlightPoint; }
    // The width the zoom profile gives for a speed; updates the last width.
    double zoomWidthFor(double speed);

private:
    void connectHandlers();
    // Scale, rotation and centre for the last fix, and the pointer's old
    // place repainted; nothing while the pointer is suspended or a route is
    // recalculated.
    void follow();
    // The perspective's parameters changed by `change`: a perspective view
    // is built anew with them.
    void rebuildPerspective(const std::function<void()>& change);
    void disconnectHandlers();
    void applyPerspective(bool on);
    // The perspective choice of the current mode: automatic or not.
    bool wantedPerspective() const
    {
        return (m_navigationMode ? m_autoPerspective : m_perspective.load()) != 0;
    }
    void showBox(const FloatBox& box);
    void showHighlightPoint(const FloatPoint& point);
    void highlightMolecule(std::uint32_t moleculeId, FloatBox* box);
    bool mapOpen();
    void drawRoute(HDC dc, std::int32_t style);
    // Highlights, element paths and the planned route, over a level of lines.
    void drawLineOverlays(HDC dc, bool created);
    void emitSettings() { settingsChanged.fire(); }

    INavLibCore* m_core;
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> m_engine;
    MapControlCore m_mapCore;
    RouteDrawer m_routeDrawer;
    RouteListLegSource m_legSource;
    TrafficOverlayPtr m_overlay;
    zeb::IntfPtr<IRouteManager> m_routeList;
    RECT m_destinationMark { 0, 0, 0, 0 };
    std::vector<FloatPoint> m_markedPoints; // of the last paint
    // The screen boxes of the destination marks of the route list's points.
    std::vector<RECT> destinationMarks();
    std::vector<RECT> controlsOverMap();
    bool m_connected = false;

    // Flags read on the position thread.
    std::atomic<std::uint8_t> m_northUp { 0 };
    std::atomic<std::uint8_t> m_created { 0 };
    std::atomic<std::uint8_t> m_recalculating { 0 };
    std::atomic<std::uint8_t> m_pointerSuspended { 0 };
    std::atomic<std::uint8_t> m_navigationMode { 0 };
    std::atomic<std::uint8_t> m_followPosition { 0 };
    std::atomic<std::uint8_t> m_showPointer { 1 };
    std::atomic<std::uint8_t> m_autoZoom { 1 };
    std::atomic<std::uint8_t> m_perspective { 0 };
    std::atomic<float> m_perspectiveScale { 0.65F };
    std::atomic<std::int32_t> m_anchorX { 120 };
    std::atomic<std::int32_t> m_anchorY { 204 };
    std::atomic<std::int32_t> m_pointerAngle { 0 };

    std::uint8_t m_routePending = 0;
    std::uint8_t m_navigating = 0;
    std::uint8_t m_styleVariant = 0;
    std::uint8_t m_optionA = 0;
    std::uint8_t m_northUpNavigating = 1;
    std::uint8_t m_overlaysLast = 1;
    std::uint8_t m_lineNames = 1;
    std::uint8_t m_northUpBrowsing = 1;
    std::uint8_t m_showMarker = 0;
    std::uint8_t m_showPois = 1;
    std::uint8_t m_autoPerspective = 0;
    std::int32_t m_dragMode = 2;
    std::int32_t m_drawingMode = 1;
    COLORREF m_highlightColour = 0xFF3200;
    COLORREF m_pointColour = 0xFF0000;
    COLORREF m_markerColour = 0x00FF00;
    double m_highlightScaleLimit = 5.0;
    std::int32_t m_eyeOffset = 10;
    std::int32_t m_eyeDistance = 70;
    std::int32_t m_tilt = 65;

    // Under m_posLock.
    CritSec m_posLock;
    PointerStyle m_pointer;
    FloatPoint m_lastRaw { -1.0F, -1.0F };
    PositionRecord m_lastFix;
    bool m_haveFix = false;
    // Serialises the follow of the position thread's fixes and the user-
    // interface thread's (a resumed pointer, the navigation mode entered);
    // taken before the view models' locks.
    std::mutex m_followLock;
    struct ZoomEntry {
        double speed;
        double width;
    };
    std::vector<ZoomEntry> m_zoomProfile;
    double m_lastWidth = 0.0;

    RECT m_rect {};
    double m_lastScale = 0.0;
    std::vector<std::uint32_t> m_highlighted;
    std::vector<std::vector<FloatPoint>> m_elementPaths;
    FloatPoint m_highlightPoint { -1.0F, 0.0F };
    // Reused by the paint so that it allocates only when a list grows.
    std::vector<POINT> m_screenPoints;
    std::vector<FloatPoint> m_linePoints;
    std::vector<FloatPoint> m_shape;
    // Whether this paint drew what comes over the lines and the route: after
    // a level of lines, or, where the view holds no line, at its last level.
    bool m_lineOverlaysPainted = false;
    bool m_routePainted = false;
};
