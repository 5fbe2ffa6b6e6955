// The view class of each screen role. The views lie above the shell: the
// program registers one runtime class per role at start (before the document
// template is made), and the frame and the template take their classes from
// here. A role without a class gives null.
#pragma once

struct CRuntimeClass;

enum class ViewRole {
    MainMenu,
    Target,
    RouteManager,
    Address,
    Map,
    RouteOptions,
    PoiMain,
    PoiNational,
    PoiNearest,
    PoiOther,
    Preferences,
};

inline constexpr int kViewRoleCount = 11;

void registerViewClass(ViewRole role, const CRuntimeClass* viewClass);
// The registered class, or null.
const CRuntimeClass* viewClassFor(ViewRole role);
// The role's name for debug lines ("MainMenu", …).
const char16_t* viewRoleName(ViewRole role);
// Forgets every class; for tests.
void resetViewRegistry();
