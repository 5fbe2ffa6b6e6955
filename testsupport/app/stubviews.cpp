/*
 * Turns calls on a view into text entries that a test can read back in order. The shell operations
 * and the two update overrides go through record(), which takes its prefix from the concrete
 * class's role() and appends to the one log behind stubViewLog(). A macro generates the concrete
 * classes, which differ only in their role and runtime class. stubViewClass() maps a role to its
 * class, and registerStubViews() has to run before the registry can supply these classes.
 */
#include "testsupport/app/stubviews.h"

#include "app/mainframe.h"

#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

namespace testsupport {

IMPLEMENT_DYNAMIC(StubShellView, CView)

std::vector<std::string>& stubViewLog()
{
    // Built on the first call and kept until the program ends, so entries carry over from one test
    // to the next unless the caller clears them through the returned reference.
    static std::vector<std::string> log;
    return log;
}

void StubShellView::record(const char* operation)
{
    // role() is pure virtual here, so record() must not be reached from this base's constructor or
    // destructor.
    const char16_t* name = viewRoleName(role());
    std::string line;
    // Narrows one UTF-16 unit at a time, which keeps only ASCII intact, so role names have to stay
    // ASCII. The name "Map" with "onKeyUp" gives "Map:onKeyUp".
    for (const char16_t* c = name; *c; ++c)
        line += static_cast<char>(*c);
    stubViewLog().push_back(line + ":" + operation);
}

void StubShellView::activate(bool active) { record(active ? "activate(1)" : "activate(0)"); }
void StubShellView::onKeyUp() { record("onKeyUp"); }
void StubShellView::onKeyDown() { record("onKeyDown"); }
void StubShellView::onKeyRight() { record("onKeyRight"); }
void StubShellView::onKeyLeft() { record("onKeyLeft"); }
void StubShellView::onKeyReturn() { record("onKeyReturn"); }
void StubShellView::onKeyBack()
{
    // Logged before the switch, so whatever entries switchBack() causes come after this one.
    record("onKeyBack");
    // The cast gives null for a missing parent or another kind of frame; the key is then only
    // recorded.
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
        frame->switchBack();
}
void StubShellView::onKeyZoomIn() { record("onKeyZoomIn"); }
void StubShellView::onKeyZoomOut() { record("onKeyZoomOut"); }
void StubShellView::onKeySettings() { record("onKeySettings"); }
void StubShellView::onKeyDestination() { record("onKeyDestination"); }
void StubShellView::onKeyLouder() { record("onKeyLouder"); }
void StubShellView::onKeyQuieter() { record("onKeyQuieter"); }
void StubShellView::onKeyInfo() { record("onKeyInfo"); }
void StubShellView::reparentSharedControls() { record("reparentSharedControls"); }

void StubShellView::OnInitialUpdate()
{
    // Recorded ahead of the base call, because that call leads to OnUpdate() with hint 0, which
    // adds no entry.
    record("initialUpdate");
    CView::OnInitialUpdate();
}

void StubShellView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    // Hint 0 is the initial update's own, already recorded as such.
    if (hint != 0)
        record(("update(" + std::to_string(hint) + ")").c_str());
    CView::OnUpdate(sender, hint, hintObject);
}

void StubShellView::OnDraw(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(208, 208, 208));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    const std::u16string text = std::u16string(u"stub view: ") + viewRoleName(role());
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    dc->DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// One class per role.
#define TESTSUPPORT_STUB_VIEW(Name, Role)                                                                    \
    class Name final : public StubShellView {                                                                \
        DECLARE_DYNCREATE(Name)                                                                              \
    public:                                                                                                  \
        ViewRole role() const override { return ViewRole::Role; }                                            \
    };                                                                                                       \
    IMPLEMENT_DYNCREATE(Name, StubShellView)

// The second argument must be a ViewRole enumerator. A new role needs a line here and a case in
// stubViewClass().
TESTSUPPORT_STUB_VIEW(StubMainMenuView, MainMenu)
TESTSUPPORT_STUB_VIEW(StubTargetView, Target)
TESTSUPPORT_STUB_VIEW(StubRouteManagerView, RouteManager)
TESTSUPPORT_STUB_VIEW(StubAddressView, Address)
TESTSUPPORT_STUB_VIEW(StubMapView, Map)
TESTSUPPORT_STUB_VIEW(StubRouteOptionsView, RouteOptions)
TESTSUPPORT_STUB_VIEW(StubPoiMainView, PoiMain)
TESTSUPPORT_STUB_VIEW(StubPoiNationalView, PoiNational)
TESTSUPPORT_STUB_VIEW(StubPoiNearestView, PoiNearest)
TESTSUPPORT_STUB_VIEW(StubPoiOtherView, PoiOther)
TESTSUPPORT_STUB_VIEW(StubPreferencesView, Preferences)

#undef TESTSUPPORT_STUB_VIEW

const CRuntimeClass* stubViewClass(ViewRole role)
{
    // There is no default label, so a compiler that checks enum switches can point out a role
    // without a case.
    switch (role) {
    case ViewRole::MainMenu:
        return RUNTIME_CLASS(StubMainMenuView);
    case ViewRole::Target:
        return RUNTIME_CLASS(StubTargetView);
    case ViewRole::RouteManager:
        return RUNTIME_CLASS(StubRouteManagerView);
    case ViewRole::Address:
        return RUNTIME_CLASS(StubAddressView);
    case ViewRole::Map:
        return RUNTIME_CLASS(StubMapView);
    case ViewRole::RouteOptions:
        return RUNTIME_CLASS(StubRouteOptionsView);
    case ViewRole::PoiMain:
        return RUNTIME_CLASS(StubPoiMainView);
    case ViewRole::PoiNational:
        return RUNTIME_CLASS(StubPoiNationalView);
    case ViewRole::PoiNearest:
        return RUNTIME_CLASS(StubPoiNearestView);
    case ViewRole::PoiOther:
        return RUNTIME_CLASS(StubPoiOtherView);
    case ViewRole::Preferences:
        return RUNTIME_CLASS(StubPreferencesView);
    }
    return nullptr;
}

void registerStubViews()
{
    // Relies on the ViewRole values running from 0 to kViewRoleCount - 1 without gaps; a value
    // with no case would be registered with a null class.
    for (int i = 0; i < kViewRoleCount; ++i)
        registerViewClass(static_cast<ViewRole>(i), stubViewClass(static_cast<ViewRole>(i)));
}

} // namespace testsupport
