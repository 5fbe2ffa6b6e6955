/*
 * Holds the one registered host pointer, without owning it, and has the window system's reset
 * clear it.
 */
#include "controls/controlshost.h"

#include "platform/modules/modules.h"
#include "platform/ui/winuser.h"

namespace {

IControlsHost* g_controlsHost = nullptr;

void resetControlsHost() { g_controlsHost = nullptr; }

void hookControlsHostReset()
{
    // The static's initialiser runs once, so repeated registrations add a single hook.
    static const bool hooked = (platform::ui::addResetHook(&resetControlsHost), true);
    static_cast<void>(hooked);
}

} // namespace

void setControlsHost(IControlsHost* host)
{
    hookControlsHostReset();
    g_controlsHost = host;
}

IControlsHost* controlsHost() { return g_controlsHost; }
