/*
 * Keeps one atomic slot per screen role; registering overwrites the slot and lookup reads it, so
 * the last class stored wins.
 */
#include "app/viewregistry.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<const CRuntimeClass*>, kViewRoleCount>& classes()
{
    // Built on first use, so even a call during static initialization finds it ready.
    static std::array<std::atomic<const CRuntimeClass*>, kViewRoleCount> table {};
    return table;
}

// A negative role wraps to a huge index, so the callers' single upper-bound test rejects it too.
std::size_t indexOf(ViewRole role) { return static_cast<std::size_t>(role); }

} // namespace

void registerViewClass(ViewRole role, const CRuntimeClass* viewClass)
{
    if (indexOf(role) < kViewRoleCount)
        classes()[indexOf(role)].store(viewClass);
}

const CRuntimeClass* viewClassFor(ViewRole role)
{
    return indexOf(role) < kViewRoleCount ? classes()[indexOf(role)].load() : nullptr;
}

const char16_t* viewRoleName(ViewRole role)
{
    // Must keep the order of ViewRole: Map is 4 and reads names[4].
    static constexpr std::array<const char16_t*, kViewRoleCount> names
        = { u"MainMenu", u"Target", u"RouteManager", u"Address", u"Map", u"RouteOptions", u"PoiMain",
              u"PoiNational", u"PoiNearest", u"PoiOther", u"Preferences" };
    return indexOf(role) < kViewRoleCount ? names[indexOf(role)] : u"?";
}

void resetViewRegistry()
{
    // Slots clear one by one; a concurrent reader can still find later roles set.
    for (auto& entry : classes())
        entry.store(nullptr);
}
