/*
 * Creates the style, raster, cursor and painter objects on the first call and passes their
 * addresses to the overload taking hooks. As function-local statics they stay the same objects on
 * later calls; only the hooks record is rebuilt.
 */
#include "mapdisplay/registermapdisplay.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/elementcursors.h"
#include "mapdisplay/mappainter.h"
#include "mapdisplay/mapstyle.h"
#include "platform/kernel/neverdestroyed.h"

void registerMapDisplay()
{
    static platform::NeverDestroyed<MapStyleFactory> styles;
    MapDisplayHooks hooks;
    static platform::NeverDestroyed<BackgroundRasterFactory> rasters;
    hooks.styles = &*styles;
    hooks.rasters = &*rasters;
    static platform::NeverDestroyed<mapdisplay::VisibleCursorFactory> cursors;
    hooks.cursors = &*cursors;
    static platform::NeverDestroyed<mapdisplay::MapPainter> painter;
    hooks.painter = &*painter;
    registerMapDisplay(hooks);
}
