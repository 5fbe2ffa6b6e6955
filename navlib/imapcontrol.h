// The map control facade: the moving map as the views show and steer it. It
// keeps the display flags of the map screen, follows the position, switches
// between plan and perspective view, shows targets, elements and routes and
// converts between screen and map coordinates. Created by the core; the map
// view makes its window with create. Everything but the position and route
// handlers runs on the user-interface thread.
#pragma once

#include "foundation/geometry.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "navlib/irouting.h"
#include "navlib/navrecords.h"
#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

class IRouteManager;
class ITarget;
struct PositionRecord;
namespace RetrievalEngine {
// The engine names its interface through an alias (mapdata/engine/engineinterfaces.h).
class RetrievalEngineBase;
using IRetrievalEngine = RetrievalEngineBase;
} // namespace RetrievalEngine

// A mouse message of the map window passed on to the views; a receiver sets
// handled to 1 to keep the map from acting on it.
struct MapMouseMessage {
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint8_t handled = 0;
};

class MapControlSignals {
public:
    EventSource<HDC, STModel> afterPaint;
    EventSource<HDC, STModel> afterPainted;
    // Just before afterPainted: the map's whole picture as painted (its back
    // buffer, in the window's coordinates), which also holds the map where
    // the window leaves the screen to sibling controls. Not fired without a
    // back buffer.
    EventSource<HDC, STModel> pictureReady;
    EventSource<void, STModel> settingsChanged;
    EventSource<MapMouseMessage&, STModel> mapButtonDown;
    EventSource<MapMouseMessage&, STModel> mapMouseMove;
    EventSource<MapMouseMessage&, STModel> mapButtonUp;
    EventSource<double, STModel> scaleChanged;

protected:
    ~MapControlSignals() = default;
};

class IMapControl : public MapControlSignals {
public:
    virtual ~IMapControl() = default;
    virtual bool create(
        HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
        = 0;
    virtual HWND getWindow() = 0;
    virtual void refreshView() = 0;
    virtual void setOverlaysLast(std::uint8_t on) = 0;
    virtual std::uint8_t getOverlaysLast() = 0;
    virtual void setLineNames(std::uint8_t on) = 0;
    virtual std::uint8_t getLineNames() = 0;
    virtual void setNavigationMode(std::uint8_t on) = 0;
    virtual std::uint8_t isNavigationMode() = 0;
    virtual void setDragMode(std::int32_t mode) = 0;
    virtual std::int32_t getDragMode() = 0;
    virtual void setNorthUpBrowsing(std::uint8_t on) = 0;
    virtual std::uint8_t getNorthUpBrowsing() = 0;
    virtual void setNorthUpNavigating(std::uint8_t on) = 0;
    virtual std::uint8_t getNorthUpNavigating() = 0;
    virtual std::uint8_t isNorthUp() = 0;
    virtual void setFollowPosition(std::uint8_t on) = 0;
    virtual std::uint8_t getFollowPosition() = 0;
    virtual void setShowPointer(std::uint8_t on) = 0;
    virtual std::uint8_t getShowPointer() = 0;
    virtual void setShowMarker(std::uint8_t on) = 0;
    virtual std::uint8_t getShowMarker() = 0;
    virtual void setMarkerColour(COLORREF colour) = 0;
    virtual void setPointerAnchor(std::int32_t x, std::int32_t y) = 0;
    virtual void getPointerAnchor(std::int32_t& x, std::int32_t& y) = 0;
    virtual void setPointerColourNavigating(COLORREF colour) = 0;
    virtual void setPointerColour(COLORREF colour) = 0;
    virtual void setRouteList(const zeb::IntfPtr<IRouteManager>& list) = 0;
    virtual void getRouteList(zeb::IntfPtr<IRouteManager>& out) = 0;
    // The box that the view draws over the map at each point of the route
    // list (its flag and number), relative to the point's screen position;
    // the map's names keep out of it. Empty: no box.
    virtual void setDestinationMark(const RECT& box) = 0;
    virtual bool hasRoute() = 0;
    virtual void setAutoZoom(std::uint8_t on) = 0;
    virtual std::uint8_t getAutoZoom() = 0;
    virtual void setZoomProfile(const char16_t* text) = 0;
    virtual void setPerspective(std::uint8_t on) = 0;
    virtual std::uint8_t getPerspective() = 0;
    virtual void setOptionA(std::uint8_t on) = 0;
    virtual std::uint8_t getOptionA() = 0;
    virtual bool isPerspective() = 0;
    virtual void setEyeOffset(std::int32_t offset) = 0;
    virtual void setEyeDistance(std::int32_t distance) = 0;
    virtual void setPerspectiveScale(float scale) = 0;
    virtual void setTilt(std::int32_t degrees) = 0;
    virtual std::int32_t getHorizonRow() = 0;
    virtual void suspendPointer() = 0;
    virtual void resumePointer() = 0;
    virtual void setStyleVariant(std::uint8_t variant) = 0;
    virtual std::uint8_t getStyleVariant() = 0;
    virtual void setDrawingMode(std::int32_t mode, std::int32_t parameter) = 0;
    virtual std::int32_t getDrawingMode() = 0;
    virtual void centreOn(const FloatPoint& point) = 0;
    virtual void showWholeMap() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual double getScale() = 0;
    virtual void setScale(double scale) = 0;
    virtual void scrollUp() = 0;
    virtual void scrollDown() = 0;
    virtual void scrollLeft() = 0;
    virtual void scrollRight() = 0;
    virtual void showTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t kind) = 0;
    // Each record's first word holds an element id in its low 28 bits.
    virtual void setElementPath(const std::vector<BlockedElement>& records) = 0;
    virtual void showWholeRoute() = 0;
    virtual void clearHighlights() = 0;
    virtual void ClearRoute() = 0;
    // out is empty unless the place resolves to a target.
    virtual void targetAtScreenPoint(zeb::IntfPtr<ITarget>& out, POINT screen) = 0;
    virtual void targetAtPoint(zeb::IntfPtr<ITarget>& out, const FloatPoint& point) = 0;
    virtual FloatPoint screenToGeo(POINT screen) = 0;
    virtual POINT geoToScreen(const FloatPoint& point) = 0;
    virtual GeoBox getViewRect() = 0;
    virtual bool setViewRectText(const char16_t* text) = 0;
    virtual std::u16string getViewRectText() = 0;
    // Points of interest on the map, of the map and of the point-of-interest
    // data sets (1 by default).
    virtual void setShowPois(std::uint8_t on) = 0;
    virtual std::uint8_t getShowPois() = 0;
    // The perspective view while the navigation mode is on; outside it the
    // choice of setPerspective holds (0 by default).
    virtual void setAutoPerspective(std::uint8_t on) = 0;
    virtual std::uint8_t getAutoPerspective() = 0;

    // Handlers and wiring used by the core.
    virtual void onPosition(const PositionRecord& position) = 0;
    virtual void onRecalculationStarted(std::int32_t value) = 0;
    virtual void onRecalculationFinished() = 0;
    virtual void onNavigationState(bool navigating) = 0;
    virtual void onRouteUpdated() = 0;
    virtual void setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& engine) = 0;
    // Disconnects the handlers and lets go of the engine.
    virtual void shutdown() = 0;
    // The id of the map element under the screen box; false when none.
    virtual bool elementInScreenBox(const RECT& box, std::uint32_t& elementId) = 0;
};
