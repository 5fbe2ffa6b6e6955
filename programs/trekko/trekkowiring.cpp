#include "programs/trekko/trekkowiring.h"

#include "navlib/inavlibcore.h"
#include "platform/modules/cesfs.h"
#include "views/viewclasses.h"

TrekkoWiring realTrekkoWiring()
{
    TrekkoWiring wiring;
    wiring.registerViews = registerViewClasses;
    wiring.createCore = [](std::int32_t cacheKB) {
        // The device's container module ("ceSfs.dll") is a system library
        // there; here it is built in and must be known before the core opens
        // the map's and the route data's containers.
        platform::cesfs::registerModule();
        return createNavLib(cacheKB);
    };
    return wiring;
}
