// One repaint of the moving map, and the drawing state a map keeps between
// repaints.
//
// The map control core builds a mapdisplay::MapPaintPass on the stack for
// each paint. Its constructor works out how the view changed since the last
// paint (ViewChange), prepares the labels, the back buffer and a clip region
// that stops at the horizon, and tells the drawing window through its
// listener whether a zoom or scroll may be animated. The painter then draws
// through the pass; finishDrawing (or the destructor) puts the clip back,
// draws the sky and the labels, and the destructor copies the back buffer to
// the screen and draws the compass rose.
//
// What outlives a pass lives in the map's mapdisplay::MapDrawContext (the
// display options) and the MapDrawState it owns (last view, back buffer,
// labels, shape drawer). The engine keeps the context of the last paint
// through the engine's ::MapDrawContext base and clears its labels when a
// layer goes.
//
// Threads: passes, contexts and their state are used on the user-interface
// thread only and take no lock; the pass's signals are single-threaded.
#pragma once

#include "foundation/signals.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/storage/coordinates.h"
#include "mapdisplay/maplabels.h"
#include "mapdisplay/memorysurface.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/shapedrawer.h"
#include "platform/ui/gdi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NamesFile;

// Whether a single-point element of this type is a point of interest: the
// types 20 to 399. Below lie the settlements' points (1 to 19), from 400 on
// the other named places.
constexpr bool isPointOfInterestType(std::uint32_t typeCode) { return typeCode >= 20 && typeCode < 400; }

// How the view changed since the last paint.
enum class ViewChange : std::int32_t {
    firstView = 0,
    sizeChanged = 1,
    rotatedOnly = 2,
    scaleDown = 3,
    scaleUp = 4,
    scrolled = 5,
    unchanged = 6,
    redrawAll = 7,
    movedSameScale = 8,
    movedNewScale = 9,
};

// The map's drawing state between paints (fields in this order).
struct MapDrawState {
    ViewChange viewChange = ViewChange::firstView;
    MemorySurfaceHandle backBuffer;
    float lastScale = 0.0f;
    float lastRotation = 0.0f;
    IntPoint lastCentre { 0, 0 };
    RECT lastRect { 0, 0, 0, 0 };
    // World points of the last rectangle's corners: top-left, top-right,
    // bottom-right, bottom-left.
    std::array<IntPoint, 4> lastCorners {};
    // What the pass copies to the screen at its end.
    RECT flushRect { 0, 0, 0, 0 };
    // Screen pixels, set when a paint classifies as scrolled.
    POINT scrollOffset { 0, 0 };
    HRGN savedClipRegion = nullptr;
    LabelLayer labels;
    ShapeDrawer shapeDrawer;
    COLORREF backgroundColour = RGB(255, 255, 255);
    // When false no shift counts as a scroll.
    bool scrollDetection = true;
    // Cleared as each pass starts and set by the owner once the paint ran to
    // its end. Only then are the picture in the back buffer and the labels
    // whole, so that a later paint of the same view may draw just its clip
    // box over them; after a paint cut short the next one draws the whole
    // picture and places the labels afresh.
    bool lastPaintFinished = false;
};

// The classification of a new paint rectangle and view against the state;
// sets the state's scrollOffset when it answers scrolled.
ViewChange classifyViewChange(MapDrawState& state, const RECT& rect, const Projection& view);
// Remembers the view and rectangle for the next classification.
void rememberView(MapDrawState& state, const RECT& rect, const Projection& view);

// Receives the transitions a pass announces (the drawing window).
class IPaintPassListener : public SignalReceiver {
public:
    virtual ~IPaintPassListener() = default;
    virtual void onZoomStarted() = 0;
    virtual void onZoomFinished() = 0;
    // The offset by which the old picture moves, in screen pixels.
    virtual void onScrollStarted(POINT offset) = 0;
    virtual void onScrollFinished() = 0;
    // The world box the pass shows.
    virtual void onVisibleArea(IntBox box) = 0;
};

namespace mapdisplay {

// A map's display options, shared by its paints through a counted handle of
// the engine's ::MapDrawContext. Owns the MapDrawState.
class MapDrawContext final : public ::MapDrawContext {
public:
    // A new context in the engine's handle; empty when memory runs out.
    static MapDrawContextHandle create();
    // The map display's context behind an engine handle made by create().
    static MapDrawContext* from(const MapDrawContextHandle& handle);

    MapDrawContext() = default;
    ~MapDrawContext() override = default;

    bool labelFlushFlag = true;
    bool backBufferEnabled = true;
    bool namesEnabled = true;
    bool smallScaleNames = false;
    bool lineNamesEnabled = true;
    bool compassRoseEnabled = false;
    std::array<COLORREF, 5> highlightColours {};
    float scaleDivisor = 1.0f;
    bool lookUpRoadNumbers = false;
    bool scaleWidths = true;
    float referenceScale = 4.0f;
    // False: no point of interest is painted, nor its name.
    bool pointsOfInterest = true;

    void setLabelFont(const LOGFONTW& font, COLORREF textColour, COLORREF haloColour);
    void getLabelFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour) const;
    void setPerspective(bool perspective);
    void setDarkLabels(bool dark);
    void clearTextCache() override;
    bool pointsOfInterestShown() const override { return pointsOfInterest; }
    // The back buffer's DC, or null.
    HDC backBufferDC() const;
    COLORREF backgroundColour() const;

    MapDrawState& state() { return *m_state; }

private:
    std::unique_ptr<MapDrawState> m_state;
};

class MapPaintPass final : public ::MapPaintPass {
public:
    // `context` must hold a mapdisplay::MapDrawContext. A null reference DC
    // means the paint DC. `view` must outlive the pass.
    MapPaintPass(const MapDrawContextHandle& context, HDC paintDc, HDC referenceDc, const RECT& rect,
        const Projection& view, IPaintPassListener* listener, bool forceRedraw);
    ~MapPaintPass() override;

    EventSource<void, STModel> zoomStarted;
    EventSource<void, STModel> zoomFinished;
    EventSource<POINT, STModel> scrollStarted;
    EventSource<void, STModel> scrollFinished;
    EventSource<IntBox, STModel> visibleArea;

    MapDrawContext& context() const { return *m_context; }
    // The DC drawn into: the back buffer's during a back-buffered pass.
    HDC dc() const { return m_dc; }
    const RECT& clientRect() const { return m_rect; }
    const Projection& view() const { return *m_view; }
    float scale() const { return m_scale; }
    bool depthDiffers() const { return m_depthDiffers; }
    bool hasListener() const { return m_hasListener; }
    int screenDpiX() const { return m_screenDpiX; }
    int screenDpiY() const { return m_screenDpiY; }
    int targetDpiX() const { return m_targetDpiX; }
    int targetDpiY() const { return m_targetDpiY; }
    ViewChange viewChange() const { return m_context->state().viewChange; }

    // The style set the painter draws with (its background colour becomes
    // the map's at the end); null until set.
    IMapStyle* style() const { return m_style; }
    void setStyle(IMapStyle* style) { m_style = style; }
    // The map's names file, held for this paint by the painter, whose map
    // stays open meanwhile.
    NamesFile* namesFile() const { return m_namesFile; }
    void setNamesFile(NamesFile* names) { m_namesFile = names; }
    // The map's shape drawer unless pointed elsewhere.
    ShapeDrawer* shapeDrawer() const { return m_shapeDrawer; }
    void setShapeDrawer(ShapeDrawer* drawer) { m_shapeDrawer = drawer; }

    // The compass direction suffixes that road numbers drop, and the road
    // numbers' position in them.
    const std::vector<std::u16string>& directionSuffixes() const { return m_directionSuffixes; }
    std::size_t suffixCursor = 0;

    // Puts the clip back, draws the sky and the labels; only the first call
    // acts.
    void finishDrawing();
    // The sky above the horizon of a perspective view.
    void drawSky();
    // Fills the rectangle with the style set's background while the
    // background fill is on.
    void paintBackground();
    // A polyline of screen points in a style's line style, into this paint.
    std::int32_t drawStyledLine(const std::vector<POINT>& points, std::uint32_t styleId);
    // A name at a point, with a text style or none; the label layer's
    // answer, 0 when nothing was offered.
    std::int32_t drawPointName(std::uint32_t nameRef, POINT point, std::uint32_t kind,
        const TextStyleRecord* style, COLORREF textColour, COLORREF haloColour);
    // A name laid along a polyline of screen points.
    std::int32_t drawPointNameAt(
        std::uint32_t nameRef, const POINT* points, std::size_t count, std::uint32_t kind);

    static void drawCompassRose(HDC dc, POINT anchor, double rotation, const Projection& view);
    // (radius cos angle, radius sin angle), each rounded half away from zero.
    static POINT rotatePolar(double angle, std::int32_t radius);

private:
    bool readName(std::uint32_t nameRef, std::u16string& text) const;

    MapDrawContext* m_context;
    HDC m_dc;
    HDC m_paintDc;
    RECT m_rect;
    IMapStyle* m_style = nullptr;
    const Projection* m_view;
    float m_scale;
    bool m_depthDiffers = false;
    bool m_clipInstalled = true;
    bool m_hasListener = false;
    int m_screenDpiX = 0;
    int m_screenDpiY = 0;
    int m_targetDpiX = 0;
    int m_targetDpiY = 0;
    NamesFile* m_namesFile = nullptr;
    ShapeDrawer* m_shapeDrawer;
    std::vector<std::u16string> m_directionSuffixes;
    bool m_swapped = false;
};

} // namespace mapdisplay
