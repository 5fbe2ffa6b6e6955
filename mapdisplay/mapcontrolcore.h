// The map window that draws map data. It holds the map data it paints (an
// engine handed in by its owner, or a map list of its own), its own draw
// context with the display options, and the paint callbacks through which
// the painter lets the owner's overlays join in: each callback re-emits one
// of the six paint signals with a record whose result cell the listener may
// set, and the painter reads the answer from that cell.
//
// Threads: painting and every window call stay on the user-interface
// thread. The engine announces open and close on the thread that opened or
// closed the map; the core then rebuilds its views on the window's thread
// (posting to itself when the announcement comes from another thread).
// Painting and the queries hold the map-data lock; the queries that read
// the drawing state also hold the second lock.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdisplay/mapwindow.h"
#include "platform/ui/gditext.h"

#include <cstdint>
#include <functional>
#include <vector>

using MapDataPtr = zeb::IntfPtr<RetrievalEngine::MapListBase>;

// The records of the paint signals; a listener answers through `result`.
struct PaintBeginEvent {
    HDC dc;
    std::uint32_t result;
};
struct PaintLevelEvent {
    HDC dc;
    std::uint32_t levelKey;
    std::uint32_t& filter;
    std::uint32_t result;
};
struct PaintElementIdEvent {
    HDC dc;
    std::uint16_t typeCode;
    std::uint32_t result;
};
struct PaintElementEvent {
    HDC dc;
    RetrievalEngine::MapElementHandle element;
    std::uint32_t result;
};
struct PaintLevelDoneEvent {
    HDC dc;
    std::uint32_t levelKey;
};
struct PaintDoneEvent {
    HDC dc;
};

class MapControlCore;

// The paint callbacks of a core: every operation re-emits one of its
// signals and answers the record's result.
class CorePaintCallbacks final : public PaintCallbacks {
public:
    explicit CorePaintCallbacks(MapControlCore& core)
        : m_core(core)
    {
    }
    std::uint32_t onPaintBegin(MapPaintPass& pass) override;
    std::uint32_t onPaintLevel(MapPaintPass& pass, std::uint32_t levelKey, std::uint32_t& filter) override;
    std::uint32_t onPaintElementId(MapPaintPass& pass, std::uint32_t typeCode) override;
    std::uint32_t onPaintElement(
        MapPaintPass& pass, const RetrievalEngine::MapElementHandle& element) override;
    void onPaintLevelDone(MapPaintPass& pass, std::uint32_t levelKey) override;
    void onPaintDone(MapPaintPass& pass) override;

private:
    MapControlCore& m_core;
};

// What the core paints with.
struct MapDataHolder {
    explicit MapDataHolder(MapControlCore& core);

    MapDataPtr data;
    MapDrawContextHandle drawContext;
    CorePaintCallbacks callbacks;
    CritSec dataLock;
    CritSec stateLock;
    CritSec* dataLockPtr = &dataLock;
    CritSec* stateLockPtr = &stateLock;
    bool dataLockHeld = false;
    bool stateLockHeld = false;
};

class MapControlCore : public MapWindow {
public:
    MapControlCore();
    ~MapControlCore() override;

    EventSource<PaintBeginEvent&, STModel> m_PaintBegin;
    EventSource<PaintLevelEvent&, STModel> m_PaintLevel;
    EventSource<PaintElementIdEvent&, STModel> m_PaintElementId;
    EventSource<PaintElementEvent&, STModel> m_PaintElement;
    EventSource<PaintLevelDoneEvent&, STModel> m_PaintLevelDone;
    EventSource<PaintDoneEvent&, STModel> m_PaintDone;
    // Open and close of the map data, on the window's thread.
    EventSource<void, STModel> m_DataChanged;
    EventSource<void, STModel> m_DataChanged2;

    // Takes the map data (none detaches); restarts the views when it is
    // open. Always true.
    bool attachEngine(const MapDataPtr& data);
    // The map data, a map list with a 1024 KB cache attached first when none
    // is; empty only when memory runs out.
    MapDataPtr ensureEngine();
    MapDataPtr getEngine();
    bool isOpen();
    // Opens the path in the map data (a map list with a 4096 KB cache when
    // none is attached); on success the views restart over the whole map.
    // A failure leaves the views as they were.
    bool openMap(const std::u16string& path);
    // The views restart over the map data's box at 10 m per pixel.
    void refreshView();
    void onDataChanged();
    void onDataChanged2();

    // The element under a screen rectangle; empty without open map data.
    RetrievalEngine::MapElementHandle queryAtRect(const RECT& rect);

    // Display options. The first three act only on open map data and
    // answer 0 without.
    void setLabelFlush(bool on);
    bool labelFlush();
    void setNamesEnabled(bool on);
    bool namesEnabled();
    void setLineNames(bool on);
    bool lineNames();
    // Stored only when above 0, also without map data; no repaint.
    void setScaleDivisor(float divisor);
    float scaleDivisor();
    void setScaleWidths(bool on, float referenceScale);
    void setLookUpRoadNumbers(bool on);
    // Points of interest, of the map and of the point-of-interest layers,
    // shown or left out; kept also without map data.
    void setPointsOfInterest(bool on);
    bool pointsOfInterest();
    // The shape drawer's perspective mode (road bands that widen towards
    // the viewer); the view-kind switch sets it to match, so a caller that
    // switches the view need not call this.
    void setPerspective(bool on);
    // A null font stores a zeroed description.
    void setLabelFont(const LOGFONTW* font, COLORREF textColour, COLORREF haloColour);
    void getLabelFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour);
    // Asked at the start of each paint for the screen rectangles that its
    // labels keep out of (LabelLayer::setTaken): what the owner draws over
    // the map afterwards. A view that moves places its labels afresh; when
    // the rectangles change on the map itself, the owner calls relabel and
    // the next paint places them again over an unchanged view too.
    void setLabelKeepOut(std::function<std::vector<RECT>()> boxes) { m_labelKeepOut = std::move(boxes); }
    // The rectangles of the owner's controls over the map, taken at each
    // paint (LabelLayer::setControls).
    void setLabelControls(std::function<std::vector<RECT>()> boxes) { m_labelControls = std::move(boxes); }
    void relabel() { m_relabel = true; }

    void setMode(bool on, std::uintptr_t parameter);
    // The points (screen pixels) as a line in a style, through the last
    // paint; 0 without open map data.
    std::int32_t drawPolyline(const std::vector<FloatPoint>& points, std::int32_t styleIndex);
    // 1 when the styles of that variant load for the current scale.
    std::int32_t selectStyleVariant(std::uint32_t variant);
    void applyDrawOptions(std::uintptr_t argument) override;

    // The draw context, for the tests and the drawing window.
    const MapDrawContextHandle& drawContext() const { return m_holder->drawContext; }

protected:
    void onPrivateMessage(WPARAM wParam, LPARAM lParam) override;
    // Keeps the shape drawer's perspective mode in step with the view.
    void viewKindChanged(int kind) override;

private:
    friend class CorePaintCallbacks;
    void paint(const PaintEvent& event);
    void onEngineOpened();
    void onEngineClosed();
    // The attached data, copied under the map-data lock.
    MapDataPtr data();
    bool openLocked(RetrievalEngine::MapListBase* data);
    void connectEvents(const MapDataPtr& data);
    void disconnectEvents(const MapDataPtr& data);

    MapDataHolder* m_holder;
    std::function<std::vector<RECT>()> m_labelKeepOut;
    std::function<std::vector<RECT>()> m_labelControls;
    bool m_relabel = false;
};
