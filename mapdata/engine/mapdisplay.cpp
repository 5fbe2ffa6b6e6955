/*
 * Holds the map display's four hook objects in process-wide atomic pointers, through which the
 * engine reaches code that sits above it. Registration stores each pointer with release and
 * readers load it with acquire, so whoever sees a pointer also sees the object behind it fully
 * built.
 */
#include "mapdata/engine/mapdisplay.h"

#include <atomic>
#include <new>

namespace {

struct Registered {
    std::atomic<IMapStyleFactory*> styles { nullptr };
    std::atomic<IMapPainter*> painter { nullptr };
    std::atomic<IVisibleCursorFactory*> cursors { nullptr };
    std::atomic<IBackgroundRasterFactory*> rasters { nullptr };
};

Registered& registered()
{
    // Built at the first call, so a registration made during another file's static initialisation
    // still finds it constructed.
    static Registered hooks;
    return hooks;
}

// The style object while the map display has registered none.
class UnloadableStyle final : public IMapStyle {
public:
    bool load(const std::u16string&) override { return false; }
    std::uint32_t backgroundColour() const override { return 0xFFFFFF; }
};

} // namespace

void registerMapDisplay(const MapDisplayHooks& hooks)
{
    Registered& r = registered();
    // Each pointer is swapped on its own; a reader running alongside can get old and new hooks
    // mixed.
    r.styles.store(hooks.styles, std::memory_order_release);
    r.painter.store(hooks.painter, std::memory_order_release);
    r.cursors.store(hooks.cursors, std::memory_order_release);
    r.rasters.store(hooks.rasters, std::memory_order_release);
}

MapDisplayHooks mapDisplayHooks()
{
    Registered& r = registered();
    MapDisplayHooks hooks;
    hooks.styles = r.styles.load(std::memory_order_acquire);
    hooks.painter = r.painter.load(std::memory_order_acquire);
    hooks.cursors = r.cursors.load(std::memory_order_acquire);
    hooks.rasters = r.rasters.load(std::memory_order_acquire);
    return hooks;
}

IMapStyle* createMapStyle()
{
    // One load serves both the null test and the call, so a registration in between cannot turn
    // the tested pointer null.
    if (IMapStyleFactory* factory = registered().styles.load(std::memory_order_acquire))
        return factory->createStyle();
    return new (std::nothrow) UnloadableStyle;
}
