#include "mapdisplay/registermapdisplay.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdisplay/mapstyle.h"
#include "platform/kernel/neverdestroyed.h"

void registerMapDisplay()
{
    static platform::NeverDestroyed<MapStyleFactory> styles;
    MapDisplayHooks hooks;
    hooks.styles = &*styles;
    registerMapDisplay(hooks);
}
