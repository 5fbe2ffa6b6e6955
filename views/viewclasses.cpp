#include "views/viewclasses.h"

#include "app/viewregistry.h"
#include "platform/mfc/winctl.h"
#include "views/mapview.h"
#include "views/resource.h"
#include "views/routemanagerview.h"

void registerViewResources()
{
    // A borderless child the size of the portrait screen in dialog units;
    // the frame sizes each view to its client area.
    platform::mfc::DialogTemplate form;
    form.style = WS_CHILD;
    form.cx = 160;
    form.cy = 212;
    for (UINT id : kViewTemplateIds)
        platform::mfc::registerDialog(static_cast<WORD>(id), form);
    registerMapViewResources();
}

void registerViewClasses()
{
    registerViewResources();
    registerViewClass(ViewRole::RouteManager, RUNTIME_CLASS(CRouteManagerView));
    registerViewClass(ViewRole::Map, RUNTIME_CLASS(CMapView));
}
