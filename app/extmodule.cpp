#include "app/extmodule.h"

#include "platform/files/find.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/modules.h"
#include "platform/text/wprintf.h"

#include <string>

namespace {

bool moduleFileExists(const std::u16string& path)
{
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

// The entry point, or null after the box that names it.
FARPROC resolve(HMODULE library, const char16_t* name)
{
    FARPROC address = GetProcAddressW(library, name);
    if (!address)
        AfxMessageBox(platform::formatW(u"Couldn't find %s in extmod.dll!", name).c_str(), MB_OK);
    return address;
}

} // namespace

bool bindExtModule(ExtModule& module)
{
    module = ExtModule();
    const std::u16string path(platform::modules::kOutsideModulePath);
    if (!moduleFileExists(path))
        return false;
    // The file just checked is the one loaded: by its full path, never by
    // bare name, so that no other module of that name can stand in for it.
    HMODULE library = LoadLibraryW(path.c_str());
    if (!library)
        return false;

    FARPROC startPaint = nullptr, init = nullptr, exit = nullptr, notifyClick = nullptr;
    // Resolved in this order; the first one missing ends the binding.
    if (!(startPaint = resolve(library, u"TK_StartExternalPaintNow_V01"))
        || !(init = resolve(library, u"TK_Init_V01")) || !(exit = resolve(library, u"TK_Exit_V01"))
        || !(notifyClick = resolve(library, u"TK_Notify_Click_V01"))) {
        FreeLibrary(library);
        return false;
    }
    module.library = library;
    module.startExternalPaintNow = reinterpret_cast<ExtModule::StartPaintFn>(startPaint);
    module.init = reinterpret_cast<ExtModule::InitFn>(init);
    module.exit = reinterpret_cast<ExtModule::ExitFn>(exit);
    module.notifyClick = reinterpret_cast<ExtModule::NotifyClickFn>(notifyClick);
    module.bound = true;
    return true;
}

void initExtModule(ExtModule& module, ExtModule::Block& block)
{
    if (module.bound && module.init)
        module.init(block.data());
}

void exitExtModule(ExtModule& module, ExtModule::Block& block)
{
    if (!module.bound)
        return;
    if (module.exit)
        module.exit(block.data());
    if (module.library)
        FreeLibrary(module.library);
    module = ExtModule();
}
