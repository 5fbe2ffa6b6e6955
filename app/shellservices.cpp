/*
 * Answers where the program finds its folders and what its window is called, using program strings
 * that have to be registered first. registerTrekkoStrings supplies a chosen configuration folder,
 * and registerTrekkoResources fills in the default when none is there. A shared orientation flag,
 * false until isLandscape measures the screen, decides which layout folder is used.
 */
#include "app/shellservices.h"

#include "controls/popupdialog.h"
#include "foundation/profile.h"
#include "platform/files/find.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/modules.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool>& landscape()
{
    static std::atomic<bool> flag { false };
    return flag;
}

std::u16string loadProgramString(UINT id)
{
    WCHAR buffer[256];
    const int n = LoadStringW(nullptr, id, buffer, 256);
    // A missing string gives 0 and leaves the buffer unusable, so the length comes from n.
    return std::u16string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

bool exists(const std::u16string& path)
{
    WIN32_FIND_DATAW data {};
    // Matches files as well as folders, and needs a path without a trailing backslash.
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

} // namespace

void registerTrekkoStrings(std::u16string_view configFolder)
{
    platform::modules::registerProgramStrings({
        { kIdrMainFrame, kMainFrameStrings },
        { kIdsConfigFolder, configFolder },
    });
}

void registerTrekkoResources()
{
    platform::modules::registerProgramStrings({ { kIdrMainFrame, kMainFrameStrings } });
    // An empty text counts as not registered, so a folder registered earlier survives.
    if (loadProgramString(kIdsConfigFolder).empty())
        platform::modules::registerProgramStrings({ { kIdsConfigFolder, kDefaultConfigFolder } });
    registerPopupTemplate();
}

std::u16string windowTitle()
{
    std::u16string title = loadProgramString(kIdrMainFrame);
    // Keeps the part before the first line break; without one, find returns npos and min keeps the
    // full length.
    title.resize(std::min(title.size(), title.find(u'\n')));
    return title;
}

std::u16string getProgramFolder() { return resolveProgramPath(u""); }

std::u16string getLayoutFolder()
{
    const std::u16string program = getProgramFolder();
    // The names are appended directly, so the program folder must already end in a backslash.
    if (landscapeFlag() && exists(program + u"LayoutLandscape"))
        return program + u"LayoutLandscape\\";
    return program + u"Layout\\";
}

std::u16string getConfigFolder()
{
    const std::u16string text = loadProgramString(kIdsConfigFolder);
    if (text == u"-")
        return getProgramFolder();
    std::u16string result;
    bool found = false;
    // The empty test comes first because back() on an empty string is undefined. The result ends
    // in a backslash either way, while the check uses the path without it.
    if (!text.empty() && text.back() == u'\\') {
        found = exists(text.substr(0, text.size() - 1));
        result = text;
    } else {
        found = exists(text);
        result = text + u"\\";
    }
    // The path is returned even after this message.
    if (!found)
        AfxMessageBox(u"The UCF-Path does not exist. Correct the Path or set the ressource to \"-\".", MB_OK);
    return result;
}

void isLandscape()
{
    HDC screen = GetDC(HWND());
    // A square screen counts as portrait: 320 by 240 stores true, 240 by 240 false.
    landscape().store(GetDeviceCaps(screen, HORZRES) > GetDeviceCaps(screen, VERTRES));
    ReleaseDC(HWND(), screen);
}

bool landscapeFlag() { return landscape().load(); }

void resetLandscapeFlag() { landscape().store(false); }
