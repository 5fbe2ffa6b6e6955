#include "controls/controlshost.h"

#include "platform/modules/modules.h"
#include "platform/ui/winuser.h"

#include <vector>

namespace {

IControlsHost* g_controlsHost = nullptr;

void resetControlsHost() { g_controlsHost = nullptr; }

void hookControlsHostReset()
{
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

std::u16string languageString(UINT id, int maxChars)
{
    IControlsHost* host = controlsHost();
    const HINSTANCE library = host ? host->languageLibrary() : HINSTANCE();
    if (!library || maxChars <= 0)
        return {};
    std::vector<WCHAR> buffer(static_cast<std::size_t>(maxChars), u'\0');
    const int length = LoadStringW(library, id, buffer.data(), maxChars);
    return std::u16string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}
