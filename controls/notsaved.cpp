/*
 * Shows one of three save-failure messages the first time its kind is reported, and keeps one bit
 * per kind in g_notSavedTold to stay silent afterwards.
 */
#include "controls/notsaved.h"

#include "controls/langstring.h"
#include "platform/mfc/afxwin.h"

#include <atomic>

namespace {

constexpr UINT kNotSavedStrings[] = { 326, 327, 328 };

constexpr const char16_t* kNotSavedBuiltIn[] = {
    u"The settings could not be saved on the storage card.",
    u"The targets could not be saved on the storage card.",
    u"The trip log could not be saved on the storage card.",
};

std::atomic<unsigned> g_notSavedTold { 0 };

} // namespace

void tellNotSaved(NotSaved what)
{
    const unsigned index = static_cast<unsigned>(what);
    const unsigned bit = 1u << index;
    // fetch_or returns the mask from before the call: TripLog has bit 4, so its first call finds
    // that bit clear and goes on, the next finds it set and returns.
    if ((g_notSavedTold.fetch_or(bit) & bit) != 0)
        return;
    std::u16string text = loadLanguageString(kNotSavedStrings[index]);
    if (text.empty())
        text = kNotSavedBuiltIn[index];
    AfxMessageBox(text.c_str(), MB_OK);
}

void resetNotSavedForTests() { g_notSavedTold = 0; }
