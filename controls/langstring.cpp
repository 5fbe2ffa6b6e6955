/*
 * Copies a string resource out of the host's language library, asked for afresh on each call.
 */
#include "controls/langstring.h"

#include "controls/controlshost.h"
#include "platform/modules/modules.h"

#include <vector>

std::u16string loadLanguageString(UINT id, int capacity)
{
    IControlsHost* host = controlsHost();
    // With a capacity of 0, LoadStringW would return a pointer instead of copying.
    if (!host || capacity <= 1)
        return {};
    const HINSTANCE library = host->languageLibrary();
    if (!library)
        return {};
    std::vector<WCHAR> buffer(static_cast<std::size_t>(capacity), 0);
    const int length = LoadStringW(library, id, buffer.data(), capacity);
    return std::u16string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}
