#include "programs/trekko/trekkowiring.h"

#include "navlib/inavlibcore.h"
#include "views/viewclasses.h"

TrekkoWiring realTrekkoWiring()
{
    TrekkoWiring wiring;
    wiring.registerViews = registerViewClasses;
    wiring.createCore = [](std::int32_t cacheKB) { return createNavLib(cacheKB); };
    return wiring;
}
