// What the engine's map list needs of the map display, which sits above the
// engine: the per-level style object, the painter, the paint pass with its
// draw context, the paint callbacks and the visible-element cursor. The map
// display implements them and registers its implementations once at start
// (registerMapDisplay); until then the list works without them: a style
// object never loads (so no map set opens), painting and line drawing answer
// 0 and picking finds nothing.
#pragma once

#include "foundation/geometry.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/engine/enginehandles.h"
#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/geoelement.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IsoStyleList;
class MapDatabase;

// The drawing state that outlives one paint: the label text cache and what
// the view leaves out. Shared by the passes of one view through a counted
// handle.
class MapDrawContext {
public:
    virtual ~MapDrawContext() = default;
    // Forgets the laid-out label texts, so that labels are laid out again at
    // the next paint.
    virtual void clearTextCache() = 0;
    // False when the view shows no points of interest: neither those of the
    // map nor the layers of point-of-interest data sets are painted.
    virtual bool pointsOfInterestShown() const { return true; }
};
using MapDrawContextHandle = RetrievalEngine::LocalHandle<MapDrawContext>;

// One paint of a view: the view's draw context and whether the background is
// filled before the map is drawn. The map display derives its pass from it.
class MapPaintPass {
public:
    MapPaintPass() = default;
    explicit MapPaintPass(MapDrawContextHandle context)
        : m_drawContext(std::move(context))
    {
    }
    virtual ~MapPaintPass() = default;
    MapPaintPass(const MapPaintPass&) = delete;
    MapPaintPass& operator=(const MapPaintPass&) = delete;

    const MapDrawContextHandle& drawContext() const { return m_drawContext; }
    void setDrawContext(MapDrawContextHandle context) { m_drawContext = std::move(context); }
    bool backgroundFill() const { return m_backgroundFill; }
    void setBackgroundFill(bool fill) { m_backgroundFill = fill; }

private:
    MapDrawContextHandle m_drawContext;
    bool m_backgroundFill = true;
};

// The hooks a paint reports through. Every answer is a flag word; the
// defaults answer 0 and do nothing.
class PaintCallbacks {
public:
    virtual ~PaintCallbacks() = default;
    // Bit 0: the callbacks painted everything; bit 1: call onPaintDone at
    // the end; bit 2: send the level notices.
    virtual std::uint32_t onPaintBegin(MapPaintPass&) { return 0; }
    // Bit 0: leave the level out; bit 1: call onPaintLevelDone after it; bit
    // 3: offer each element to onPaintElement; bit 4: ask onPaintElementId.
    // The callbacks may store an attribute filter (0: none). The final notice
    // has level key 0x300FF.
    virtual std::uint32_t onPaintLevel(MapPaintPass&, std::uint32_t /*levelKey*/, std::uint32_t& /*filter*/)
    {
        return 0;
    }
    // Bit 0: leave the element out.
    virtual std::uint32_t onPaintElementId(MapPaintPass&, std::uint32_t /*typeCode*/) { return 0; }
    // Bit 0: the callbacks drew the element.
    virtual std::uint32_t onPaintElement(MapPaintPass&, const RetrievalEngine::MapElementHandle&)
    {
        return 0;
    }
    virtual void onPaintLevelDone(MapPaintPass&, std::uint32_t /*levelKey*/) { }
    virtual void onPaintDone(MapPaintPass&) { }
};

// The style library of one map level. A new one is empty, with the
// background colour 0xFFFFFF.
class IMapStyle {
public:
    virtual ~IMapStyle() = default;
    // Reads a style library file; only on success are the contents replaced.
    [[nodiscard]] virtual bool load(const std::u16string& path) = 0;
    virtual std::uint32_t backgroundColour() const = 0;
};

class IMapStyleFactory {
public:
    virtual ~IMapStyleFactory() = default;
    // A new, empty style object, owned by the caller; null when memory runs
    // out.
    virtual IMapStyle* createStyle() = 0;
};

// The elements of one map that a view shows within a box at a scale with a
// style library, in index order. Used under the map lock.
class IVisibleCursor {
public:
    virtual ~IVisibleCursor() = default;
    virtual bool isValid() const = 0;
    virtual void next() = 0;
    // The current element's id in its map.
    virtual std::uint32_t position() const = 0;
    // The current element's index record and its geometry.
    virtual const std::uint8_t* record() const = 0;
    virtual const GeoElementHandle& element() const = 0;
};

class IVisibleCursorFactory {
public:
    virtual ~IVisibleCursorFactory() = default;
    // A cursor over the elements of `map` that the box, scale and styles let
    // through, owned by the caller; null when memory runs out. Called under
    // the map lock.
    virtual IVisibleCursor* openCursor(MapDatabase& map, const IntBox& box, float scale, IMapStyle& styles)
        = 0;
};

// The level a paint draws, as the map list hands it to the painter inside
// its gate.
class MapPaintLevel {
public:
    virtual ~MapPaintLevel() = default;
    // The level's map.
    virtual MapDatabase& map() = 0;
    // The first level's map (its dataset tables serve maps without).
    virtual MapDatabase& baseMap() = 0;
    // The list's background rasters.
    virtual const IsoStyleList& rasters() = 0;
    // The style variant the list wants.
    virtual std::uint32_t variant() = 0;
    // The level's styles, reloaded first when their variant is not the
    // wanted one (then empty when that reload failed).
    virtual IMapStyle& styles() = 0;
};

class IMapPainter {
public:
    virtual ~IMapPainter() = default;
    // Paints one level; the painter's result.
    virtual std::int32_t paint(
        MapPaintLevel& level, MapPaintPass& pass, float scale, PaintCallbacks* callbacks)
        = 0;
    // Draws the points as a line in the style of that index through the pass
    // of the last paint: two passes, the second only when the first answers
    // 0; the result of the last pass run (1 for fewer than two points).
    virtual std::int32_t drawLine(
        MapPaintPass& pass, const std::vector<FloatPoint>& points, std::int32_t styleIndex)
        = 0;
};

// A background raster decoded from a style table of the level list; opaque
// to the engine, which only keeps it with its table.
class IBackgroundRaster {
public:
    virtual ~IBackgroundRaster() = default;
};

class IBackgroundRasterFactory {
public:
    virtual ~IBackgroundRasterFactory() = default;
    // The raster of an open table, owned by the caller; null when the table
    // is no raster or memory runs out.
    virtual IBackgroundRaster* createRaster(const CachedFileHandle& table) = 0;
};

// The map display's implementations; any may be null. The objects must live
// until they are replaced (tests register null again when they end).
struct MapDisplayHooks {
    IMapStyleFactory* styles = nullptr;
    IMapPainter* painter = nullptr;
    IVisibleCursorFactory* cursors = nullptr;
    IBackgroundRasterFactory* rasters = nullptr;
};

void registerMapDisplay(const MapDisplayHooks& hooks);
[[nodiscard]] MapDisplayHooks mapDisplayHooks();

// A new style object from the registered factory; without one, an object
// whose load always fails. Null when memory runs out.
[[nodiscard]] IMapStyle* createMapStyle();
