// The child window in which the moving map lives. It turns the window's
// messages into view changes (zoom and pan keys, turn and tilt with Shift,
// scroll bars, the rubber-band rectangle zoom) and into events for its
// owner, and runs the paint cycle: while WM_PAINT is handled the paint event
// is set, so every view change from any thread goes to the pending view
// model and the drawn view stays as it is; after the paint the pending
// changes are brought over, which invalidates the window again when
// anything changed. The window knows nothing of map data: the owner
// subscribes to m_Paint and draws.
//
// Points and boxes handed in and out are degrees (x = longitude, y =
// latitude); inside the views they are 1e-5 degree.
//
// Threads: messages, capture, timers and window changes run on the
// user-interface thread. The view operations (centreOn, setScale,
// setRotation, showRect, the getters, the conversions) may be called from
// any thread: each takes the current view pair by counted reference and
// works on it until it returns, so initView may replace the pair meanwhile.
// invalidate works from any thread. The signals are single-threaded:
// connect and disconnect them on the user-interface thread only.
#pragma once

#include "foundation/signals.h"
#include "mapdata/storage/coordinates.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/screenlines.h"
#include "platform/ui/winuser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A message as the window's owner sees it. Setting *handled tells the
// window that the message is dealt with.
struct MapWindowEvent {
    std::uint32_t wParam;
    std::uint32_t lParam;
    bool* handled;
};

// The device context of the running paint.
struct PaintEvent {
    HDC dc;
};

class MapWindowImpl;
class DrawingWindow;

class MapWindow : public SignalReceiver {
public:
    MapWindow();
    virtual ~MapWindow();
    MapWindow(const MapWindow&) = delete;
    MapWindow& operator=(const MapWindow&) = delete;

    // The drawing-options hook of the map control; the window never calls it.
    virtual void applyDrawOptions(std::uintptr_t argument);

    EventSource<const MapWindowEvent&, STModel> m_MouseMove;
    EventSource<const MapWindowEvent&, STModel> m_ButtonDown;
    EventSource<const MapWindowEvent&, STModel> m_ButtonUp;
    EventSource<const MapWindowEvent&, STModel> m_DoubleClick;
    EventSource<const MapWindowEvent&, STModel> m_KeyDown;
    EventSource<const MapWindowEvent&, STModel> m_VScroll;
    EventSource<const MapWindowEvent&, STModel> m_Command;
    EventSource<const PaintEvent&, STModel> m_Paint;
    EventSource<void, STModel> m_Painted;

    // Makes the window over rect (the parent's client rectangle when null,
    // an empty one without a parent). With erase, invalidating erases the
    // background; without, WM_ERASEBKGND is swallowed.
    bool create(HWND parent, const RECT* rect, DWORD style, bool erase);
    HWND getHwnd() const;

    // New views over the box at 10 m per pixel, centred on it.
    void initView(const FloatBox& box);

    FloatPoint screenToGeo(int x, int y);
    POINT geoToScreen(const FloatPoint& point);
    // geoToScreen for callers that do sums with the point: empty when it is
    // not a screen point (behind the eye of the perspective view, or far off).
    std::optional<POINT> geoToScreenPoint(const FloatPoint& point);
    // Both ends to the screen; 1 when the segment is visible.
    int projectSegment(const FloatPoint& a, const FloatPoint& b, POINT& outA, POINT& outB);
    // A line to screen polylines, and a ring to one outline, cut where they
    // pass behind the eye (mapdisplay/screenlines.h); empty without views.
    mapdisplay::ScreenLines geoToScreenLines(const FloatPoint* points, std::size_t count);
    // The same for the part of a line that `part` keeps: it gets the line's
    // points on the ground (the view's plan screen points, before any tilt;
    // consecutive equal ones dropped) and gives back those to draw, which are
    // then cut at the eye. A part measured along the line is measured along
    // the whole line so, not along what the eye leaves of it.
    mapdisplay::ScreenLines geoToScreenLines(const FloatPoint* points, std::size_t count,
        const std::function<std::vector<POINT>(const std::vector<POINT>& plan)>& part);
    std::vector<POINT> geoToScreenRing(const FloatPoint* points, std::size_t count);
    // The displayed projection with its view model's lock held (null without
    // views); every call is followed by releaseView.
    Projection* currentView();
    void releaseView(bool notify);

    // 0 plan, 1 perspective. A change is passed on to viewKindChanged.
    void setViewKind(int kind);
    int viewKind() const;
    // 0 plan; 1 and 2 are accepted and build the plan projection too.
    void setProjectionKind(int kind);
    int projectionKind() const;

    void centreOn(const FloatPoint& point);
    // Centres the view so that the point shows at the window point (x, y):
    // the centre takes the whole world units that put the point's plan
    // point nearest to where the window point shows the plan (turned and,
    // in the perspective view, unshifted), and a perspective view shifts
    // its plan by the fraction left, below a world unit's span or a pixel
    // (PerspectiveProjection::holdAt), so the point's own screen point
    // lands there exactly. Nothing of an earlier shift enters the centre,
    // so getCentre stays the centre shown, within that fraction, fix after
    // fix. The follow of the position keeps the pointer at its anchor with
    // it. In the plan view the point lands within a pixel.
    void holdAt(const FloatPoint& point, int x, int y);
    FloatPoint getCentre();
    // Ignored outside the scale limits.
    void setScale(double metresPerPixel);
    double getScale();
    void setScaleLimits(double minimum, double maximum);
    // Fits the box into the view, the scale clamped to the limits.
    void showRect(const FloatBox& box);
    FloatBox getViewRect();
    void setRotation(double degrees);
    double getRotation();
    void zoomIn();
    void zoomOut();
    void fitHeight();
    void fitWidth();

    // On: makes the drawing window (once) over the displayed view model,
    // with parameter as the cursor shown while panning, and hands it the
    // visible world box. Off: deletes it. User-interface thread only.
    void setDrawingWindow(bool on, std::uintptr_t parameter);
    // Null while the drawing-window mode is off.
    DrawingWindow* drawingWindow() const { return m_drawingWindow; }
    // Rectangle zoom (0) or panning through the drawing window (1).
    void toggleDragMode();
    int dragMode() const;
    // Repaints the whole window; from any thread.
    void invalidate();

protected:
    // The message a derived window posts to itself to get back onto the
    // window's thread; it arrives in onPrivateMessage.
    static constexpr UINT kPrivateMessage = WM_APP + 0x40;
    virtual void onPrivateMessage(WPARAM wParam, LPARAM lParam);
    // After the view kind changed and the projection was rebuilt; the
    // default does nothing.
    virtual void viewKindChanged(int kind);

private:
    friend class MapWindowImpl;
    MapWindowImpl* m_impl;
    DrawingWindow* m_drawingWindow = nullptr;
};
