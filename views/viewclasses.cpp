#include "views/viewclasses.h"

#include "app/viewregistry.h"
#include "platform/mfc/winctl.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/resource.h"
#include "views/routemanagerview.h"
#include "views/targetview.h"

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

    // The screens whose buttons come from their templates.
    platform::mfc::DialogTemplate mainMenu = form;
    addMainMenuTemplateItems(mainMenu);
    platform::mfc::registerDialog(static_cast<WORD>(IDD_MAINMENU_VIEW), mainMenu);
    platform::mfc::DialogTemplate targetView = form;
    addTargetViewTemplateItems(targetView);
    platform::mfc::registerDialog(static_cast<WORD>(IDD_TARGET_VIEW), targetView);
}

void registerViewClasses()
{
    registerViewResources();
    registerViewClass(ViewRole::RouteManager, RUNTIME_CLASS(CRouteManagerView));
    registerViewClass(ViewRole::Map, RUNTIME_CLASS(CMapView));
    registerViewClass(ViewRole::MainMenu, RUNTIME_CLASS(CMainMenuView));
    registerViewClass(ViewRole::Target, RUNTIME_CLASS(CTargetView));
}
