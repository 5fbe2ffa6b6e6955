#include "views/viewclasses.h"

#include "app/viewregistry.h"
#include "platform/mfc/winctl.h"
#include "views/preferencesview.h"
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

    // The preferences screen's header and footer buttons come from its
    // template; its layout file places them.
    platform::mfc::DialogTemplate preferences = form;
    const struct {
        UINT id;
        const char16_t* caption;
    } prefButtons[] = { { IDC_PREF_PREV, u"a" }, { IDC_PREF_NEXT, u"d" }, { IDC_PREF_SELECT, u"" },
        { IDC_PREF_SAVE, u"" }, { IDC_PREF_CANCEL, u"" } };
    for (const auto& b : prefButtons) {
        platform::mfc::DialogItem item;
        item.className = u"BUTTON";
        item.text = b.caption;
        item.id = static_cast<WORD>(b.id);
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        item.cx = 20;
        item.cy = 10;
        preferences.items.push_back(item);
    }
    platform::mfc::registerDialog(static_cast<WORD>(IDD_PREFERENCES_VIEW), preferences);
}

void registerViewClasses()
{
    registerViewResources();
    registerViewClass(ViewRole::RouteManager, RUNTIME_CLASS(CRouteManagerView));
    registerViewClass(ViewRole::Preferences, RUNTIME_CLASS(CPreferencesView));
}
