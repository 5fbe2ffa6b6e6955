/*
 * Builds in code the dialog templates that the screens are created from, and ties each view role
 * to the class that serves it. One base form without controls is registered under a list of ids;
 * it is then copied for each screen that has buttons, and the copy is filled and registered under
 * that screen's own id. The class registration runs the template step first, so a caller needs
 * just that one call. A new screen with buttons needs both halves: a template holding the ids its
 * view binds, and a class under a role.
 */
#include "views/viewclasses.h"

#include "app/viewregistry.h"
#include "platform/mfc/winctl.h"
#include "views/adressview.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/poimainview.h"
#include "views/poinationalview.h"
#include "views/poinearestview.h"
#include "views/poiotherview.h"
#include "views/preferencesview.h"
#include "views/resource.h"
#include "views/routemanagerview.h"
#include "views/routeoptionsview.h"
#include "views/targetview.h"

namespace {

// The buttons of a screen's template, bound to the view's controls by its
// DoDataExchange; the layout file places them.
void addButtons(platform::mfc::DialogTemplate& form, std::initializer_list<UINT> ids)
{
    // The list order becomes the item order of the template, which Windows uses as the tab order.
    // Ids need to be unique within one form only, so IDC_STARTNAVI can occur in several screens.
    for (UINT id : ids) {
        platform::mfc::DialogItem item;
        item.className = u"BUTTON";
        // Control ids in a template are 16 bits wide; an id above 65535 would lose its upper bits
        // here and no longer match the one the view binds.
        item.id = static_cast<WORD>(id);
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        item.cx = 40;
        item.cy = 14;
        form.items.push_back(item);
    }
}

} // namespace

void registerViewResources()
{
    // A borderless child the size of the portrait screen in dialog units;
    // the frame sizes each view to its client area.
    platform::mfc::DialogTemplate form;
    // Without WS_VISIBLE, creating the form does not yet show it.
    form.style = WS_CHILD;
    // Dialog units follow the font: a quarter of its average character width across, an eighth of
    // its height down. With a 6 by 12 pixel font, 160 by 212 units give 240 by 318 pixels.
    form.cx = 160;
    form.cy = 212;
    for (UINT id : kViewTemplateIds)
        platform::mfc::registerDialog(static_cast<WORD>(id), form);
    registerMapViewResources();

    // The screens whose buttons come from their templates.
    platform::mfc::DialogTemplate mainMenu = form;
    // Works on a copy, so form keeps no items and the next screen starts without these buttons.
    addMainMenuTemplateItems(mainMenu);
    platform::mfc::registerDialog(static_cast<WORD>(IDD_MAINMENU_VIEW), mainMenu);
    platform::mfc::DialogTemplate targetView = form;
    addTargetViewTemplateItems(targetView);
    platform::mfc::registerDialog(static_cast<WORD>(IDD_TARGET_VIEW), targetView);

    platform::mfc::DialogTemplate adress = form;
    addButtons(adress,
        { IDC_ADRESS_CITY, IDC_ADRESS_STREET, IDC_ADRESS_HOUSENUMBER, IDC_ADRESS_CROSSING, IDC_STARTNAVI,
            IDC_SHOWINMAP, IDC_SAVE_TARGET });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_ADRESS_VIEW), adress);
    platform::mfc::DialogTemplate preferences = form;
    addPreferencesTemplateItems(preferences);
    platform::mfc::registerDialog(static_cast<WORD>(IDD_PREFERENCES_VIEW), preferences);

    platform::mfc::DialogTemplate poiMain = form;
    addButtons(poiMain, { IDC_POI_NEAREST, IDC_POI_NATIONAL, IDC_POI_OTHER });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_POI_MAIN_VIEW), poiMain);
    platform::mfc::DialogTemplate poiNational = form;
    addButtons(
        poiNational, { IDC_POI_SELECT, IDC_POI_CATEGORY, IDC_SHOWINMAP, IDC_SAVE_TARGET, IDC_STARTNAVI });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_POI_NATIONAL_VIEW), poiNational);
    platform::mfc::DialogTemplate poiNearest = form;
    addButtons(poiNearest,
        { IDC_POI_RADIUS, IDC_POI_CATEGORY, IDC_POI_SUBCATEGORY, IDC_POI_SELECT, IDC_SHOWINMAP,
            IDC_SAVE_TARGET, IDC_STARTNAVI });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_POI_NEAREST_VIEW), poiNearest);
    platform::mfc::DialogTemplate poiOther = form;
    addButtons(poiOther,
        { IDC_POI_CITY, IDC_POI_CATEGORY, IDC_POI_SUBCATEGORY, IDC_POI_SELECT, IDC_SHOWINMAP, IDC_SAVE_TARGET,
            IDC_STARTNAVI });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_POI_OTHER_VIEW), poiOther);
    platform::mfc::DialogTemplate routeOptions = form;
    addButtons(routeOptions, { IDC_RO_ROUTETYPE, IDC_RO_HIGHWAY, IDC_RO_FERRY, IDC_RO_TOLL, IDC_STARTNAVI });
    platform::mfc::registerDialog(static_cast<WORD>(IDD_ROUTEOPTIONS_VIEW), routeOptions);
}

void registerViewClasses()
{
    registerViewResources();
    registerViewClass(ViewRole::RouteManager, RUNTIME_CLASS(CRouteManagerView));
    registerViewClass(ViewRole::Map, RUNTIME_CLASS(CMapView));
    registerViewClass(ViewRole::MainMenu, RUNTIME_CLASS(CMainMenuView));
    registerViewClass(ViewRole::Target, RUNTIME_CLASS(CTargetView));
    registerViewClass(ViewRole::Address, RUNTIME_CLASS(CAdressView));
    registerViewClass(ViewRole::Preferences, RUNTIME_CLASS(CPreferencesView));
    registerViewClass(ViewRole::PoiMain, RUNTIME_CLASS(CPOIMainView));
    registerViewClass(ViewRole::PoiNational, RUNTIME_CLASS(CPOINationalView));
    registerViewClass(ViewRole::PoiNearest, RUNTIME_CLASS(CPOINearestView));
    registerViewClass(ViewRole::PoiOther, RUNTIME_CLASS(CPOIOtherView));
    registerViewClass(ViewRole::RouteOptions, RUNTIME_CLASS(CRouteOptionsView));
}
