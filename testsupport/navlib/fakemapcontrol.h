// A map control for tests: stores every flag and option it is given and
// records the calls that act on the map. create makes a plain child window
// through the platform window system, so that views can place it; the
// window is destroyed with the fake; stylus messages to it are recorded and
// emitted as the button and move signals. Coordinates convert one pixel to
// one thousandth of a degree around the origin.
#pragma once

#include "navlib/imapcontrol.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Setters differ in what they announce. Those that go through change, and setDragMode, fire
// settingsChanged only for a new value; setPerspective fires on every call; the others store
// silently. A test that counts signals has to know which kind it is calling.
class FakeMapControl final : public IMapControl {
public:
    FakeMapControl() = default;
    // Not copyable: the window's user data holds this object's address and the destructor destroys
    // the window, so a copy would share a handle that only one of them may destroy.
    FakeMapControl(const FakeMapControl&) = delete;
    FakeMapControl& operator=(const FakeMapControl&) = delete;
    ~FakeMapControl() override;

    HWND window {};
    // The edges as passed to create, stored before the window is made and so present even when
    // that fails. Later moves of the window do not update them.
    RECT windowRect {};
    std::uint8_t overlaysLast = 1, lineNames = 1, navigationMode = 0, northUpBrowsing = 1,
                 northUpNavigating = 1, followPosition = 0, showPointer = 1, showMarker = 0, autoZoom = 1,
                 perspective = 0, optionA = 0, styleVariant = 0, showPois = 1, autoPerspective = 0;
    std::int32_t dragMode = 2, drawingMode = 1, drawingParameter = 0;
    // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0x00FF00 is green.
    COLORREF markerColour = 0x00FF00, pointerColourNavigating = 0x0000FF, pointerColour = 0x0000FF;
    std::int32_t anchorX = 120, anchorY = 204;
    std::int32_t eyeOffset = 10, eyeDistance = 70, tilt = 65, horizonRow = 0;
    float perspectiveScale = 0.65f;
    std::u16string zoomProfile, viewRectText;
    bool pointerSuspended = false, navigating = false, recalculating = false;
    double scale = -1.0;
    zeb::IntfPtr<IRouteManager> routeList;
    RECT destinationMark { 0, 0, 0, 0 };
    bool route = false; // what hasRoute answers
    FloatPoint centre { 0, 0 };
    // What getViewRect answers. setViewRectText does not parse its text into this box, so a test
    // that needs the two to agree sets both.
    GeoBox viewRect;
    std::vector<BlockedElement> elementPath;
    zeb::IntfPtr<ITarget> shownTarget, targetAtPointAnswer;
    // Stays -1 until showTarget is called.
    std::int32_t shownKind = -1;
    std::uint32_t elementUnderBox = 0xFFFFFFFFu; // none
    // Counts the calls of elementInScreenBox, hits and misses alike.
    int screenBoxQuestions = 0;
    // Names in call order, without arguments. Setters that only store, centreOn, showTarget and
    // clearHighlights leave no entry; check their fields instead.
    std::vector<std::string> calls;
    // The stylus messages the window received, with the handled flag the
    // receivers of the signal left.
    struct MouseRecord {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        // Still 0 while the receivers run; the window procedure copies the flag in after the
        // signal returns.
        std::uint8_t handled = 0;
    };
    std::vector<MouseRecord> mouse;

    bool create(
        HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
    HWND getWindow() override { return window; }
    void refreshView() override { calls.push_back("refreshView"); }
    void setOverlaysLast(std::uint8_t on) override { overlaysLast = on; }
    std::uint8_t getOverlaysLast() override { return overlaysLast; }
    void setLineNames(std::uint8_t on) override { lineNames = on; }
    std::uint8_t getLineNames() override { return lineNames; }
    void setNavigationMode(std::uint8_t on) override { change(navigationMode, on); }
    std::uint8_t isNavigationMode() override { return navigationMode; }
    void setDragMode(std::int32_t mode) override
    {
        // The same rule as change, which takes an 8-bit flag and so cannot serve this 32-bit
        // value.
        if (dragMode != mode) {
            dragMode = mode;
            settingsChanged.fire();
        }
    }
    std::int32_t getDragMode() override { return dragMode; }
    void setNorthUpBrowsing(std::uint8_t on) override { change(northUpBrowsing, on); }
    std::uint8_t getNorthUpBrowsing() override { return northUpBrowsing; }
    void setNorthUpNavigating(std::uint8_t on) override { change(northUpNavigating, on); }
    std::uint8_t getNorthUpNavigating() override { return northUpNavigating; }
    // The navigation mode picks which flag counts: with navigationMode 1 and northUpNavigating 0
    // the answer is 0, whatever northUpBrowsing holds.
    std::uint8_t isNorthUp() override { return navigationMode ? northUpNavigating : northUpBrowsing; }
    void setFollowPosition(std::uint8_t on) override { change(followPosition, on); }
    std::uint8_t getFollowPosition() override { return followPosition; }
    void setShowPointer(std::uint8_t on) override { change(showPointer, on); }
    std::uint8_t getShowPointer() override { return showPointer; }
    void setShowMarker(std::uint8_t on) override { change(showMarker, on); }
    std::uint8_t getShowMarker() override { return showMarker; }
    void setMarkerColour(COLORREF colour) override { markerColour = colour; }
    void setPointerAnchor(std::int32_t x, std::int32_t y) override
    {
        anchorX = x;
        anchorY = y;
    }
    void getPointerAnchor(std::int32_t& x, std::int32_t& y) override
    {
        x = anchorX;
        y = anchorY;
    }
    void setPointerColourNavigating(COLORREF colour) override { pointerColourNavigating = colour; }
    void setPointerColour(COLORREF colour) override { pointerColour = colour; }
    void setRouteList(const zeb::IntfPtr<IRouteManager>& list) override { routeList = list; }
    void getRouteList(zeb::IntfPtr<IRouteManager>& out) override { out = routeList; }
    void setDestinationMark(const RECT& box) override { destinationMark = box; }
    bool hasRoute() override { return route; }
    void setAutoZoom(std::uint8_t on) override { autoZoom = on; }
    std::uint8_t getAutoZoom() override { return autoZoom; }
    // Null is stored as empty text, because a string must not be assigned from a null pointer.
    void setZoomProfile(const char16_t* text) override { zoomProfile = text ? text : u""; }
    void setPerspective(std::uint8_t on) override
    {
        // Unlike the flags that go through change, this fires even when the value stays the same:
        // two calls with 1 give two signals.
        perspective = on;
        settingsChanged.fire();
    }
    std::uint8_t getPerspective() override { return perspective; }
    void setOptionA(std::uint8_t on) override { optionA = on; }
    std::uint8_t getOptionA() override { return optionA; }
    bool isPerspective() override { return perspective != 0; }
    void setEyeOffset(std::int32_t offset) override { eyeOffset = offset; }
    void setEyeDistance(std::int32_t distance) override { eyeDistance = distance; }
    void setPerspectiveScale(float value) override { perspectiveScale = value; }
    void setTilt(std::int32_t degrees) override { tilt = degrees; }
    std::int32_t getHorizonRow() override { return horizonRow; }
    void suspendPointer() override { pointerSuspended = true; }
    void resumePointer() override { pointerSuspended = false; }
    void setStyleVariant(std::uint8_t variant) override { styleVariant = variant; }
    std::uint8_t getStyleVariant() override { return styleVariant; }
    void setDrawingMode(std::int32_t mode, std::int32_t parameter) override
    {
        drawingMode = mode;
        drawingParameter = parameter;
    }
    std::int32_t getDrawingMode() override { return drawingMode; }
    void centreOn(const FloatPoint& point) override { centre = point; }
    void showWholeMap() override { calls.push_back("showWholeMap"); }
    void zoomIn() override { calls.push_back("zoomIn"); }
    void zoomOut() override { calls.push_back("zoomOut"); }
    double getScale() override { return scale; }
    void setScale(double value) override { scale = value; }
    void scrollUp() override { calls.push_back("scrollUp"); }
    void scrollDown() override { calls.push_back("scrollDown"); }
    void scrollLeft() override { calls.push_back("scrollLeft"); }
    void scrollRight() override { calls.push_back("scrollRight"); }
    void showTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t kind) override
    {
        shownTarget = target;
        shownKind = kind;
    }
    void setElementPath(const std::vector<BlockedElement>& records) override { elementPath = records; }
    void showWholeRoute() override { calls.push_back("showWholeRoute"); }
    // Empties the element path only; shownTarget and shownKind stay.
    void clearHighlights() override { elementPath.clear(); }
    // Only recorded: route and routeList keep their values, so hasRoute goes on answering what the
    // test set.
    void ClearRoute() override { calls.push_back("ClearRoute"); }
    // This and targetAtPoint ignore the point and give the same answer, which is empty until a
    // test sets one.
    void targetAtScreenPoint(zeb::IntfPtr<ITarget>& out, POINT) override { out = targetAtPointAnswer; }
    void targetAtPoint(zeb::IntfPtr<ITarget>& out, const FloatPoint&) override { out = targetAtPointAnswer; }
    FloatPoint screenToGeo(POINT screen) override
    {
        // For example, pixel (120, 204) becomes (0.12, 0.204). The window's position, scale and
        // centre play no part.
        return { static_cast<float>(screen.x) / 1000.0f, static_cast<float>(screen.y) / 1000.0f };
    }
    // Unless screenAnswer is set (a point behind the eye of a bird view, say).
    POINT geoToScreen(const FloatPoint& point) override
    {
        if (screenAnswer)
            return *screenAnswer;
        // The cast cuts the fraction toward zero: 0.0129 becomes pixel 12 and -0.0129 becomes -12.
        // A pixel converted to degrees and back can therefore come out one short through float
        // rounding.
        return { static_cast<LONG>(point.x * 1000.0f), static_cast<LONG>(point.y * 1000.0f) };
    }
    std::optional<POINT> screenAnswer;
    GeoBox getViewRect() override { return viewRect; }
    bool setViewRectText(const char16_t* text) override
    {
        // Null and empty text are refused, and the text accepted before stays in place.
        if (!text || !*text)
            return false;
        viewRectText = text;
        return true;
    }
    std::u16string getViewRectText() override { return viewRectText; }
    void setShowPois(std::uint8_t on) override { change(showPois, on); }
    std::uint8_t getShowPois() override { return showPois; }
    void setAutoPerspective(std::uint8_t on) override { change(autoPerspective, on); }
    std::uint8_t getAutoPerspective() override { return autoPerspective; }

    void onPosition(const PositionRecord&) override { calls.push_back("onPosition"); }
    // True between this call and onRecalculationFinished; the value passed is ignored, and neither
    // call is logged.
    void onRecalculationStarted(std::int32_t) override { recalculating = true; }
    void onRecalculationFinished() override { recalculating = false; }
    // Leaves navigationMode alone, so isNorthUp does not follow this state.
    void onNavigationState(bool on) override { navigating = on; }
    void onRouteUpdated() override { calls.push_back("onRouteUpdated"); }
    void setEngine(const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>&) override
    {
        // The engine itself is not kept; a test can see only that the call came.
        calls.push_back("setEngine");
    }
    // Runs after the call is recorded.
    std::function<void()> onShutdown;
    void shutdown() override
    {
        // Leaves the window standing; the destructor destroys it.
        calls.push_back("shutdown");
        // The hook is optional, and calling an empty std::function would throw.
        if (onShutdown)
            onShutdown();
    }
    bool elementInScreenBox(const RECT&, std::uint32_t& elementId) override
    {
        ++screenBoxQuestions;
        // Written on a miss too, when it becomes 0xFFFFFFFF, so callers must go by the return
        // value. The box is ignored.
        elementId = elementUnderBox;
        return elementUnderBox != 0xFFFFFFFFu;
    }

private:
    // The display flags emit settingsChanged only when they change.
    void change(std::uint8_t& flag, std::uint8_t value)
    {
        // Compares the raw bytes, so 1 and 2 count as different although both mean on. Starting
        // from 0, a call with 1 fires and a second call with 1 does not.
        if (flag != value) {
            // Stored before the signal, so a receiver that reads the flag sees the new value, and
            // one that sets the same value again does not cause another signal.
            flag = value;
            settingsChanged.fire();
        }
    }
};
