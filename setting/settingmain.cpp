#include "setting/settingmain.h"

#include "platform/files/program.h"
#include "platform/kernel/diagnostics.h"
#include "platform/ui/backend.h"
#include "platform/ui/runoptions.h"
#include "setting/settingapp.h"
#include "setting/settingresource.h"

int settingMain(int argc, char** argv)
{
    platform::ui::markProgramStart();
    platform::setDefaultProgramPath(setting::kSettingProgramPath);
    platform::setProgramFolderRequired(true);
    // Debug traces are for developers: on stderr only with TREKKO_DEBUG.
    platform::QuietDebugTraces quiet;
    setting::CSettingApp app;
    // Closing the desktop window ends the program as 0x8AF2 does: the views
    // go, the last page is not stored.
    platform::ui::HostCloseAction previous = platform::ui::setHostCloseAction([] {
        if (CWnd* frame = AfxGetMainWnd(); frame && frame->GetSafeHwnd())
            frame->PostMessage(setting::WM_SETTING_QUIT);
    });
    const int status = AfxRunMain(argc, argv);
    platform::setProgramFolderRequired(false);
    platform::ui::setHostCloseAction(std::move(previous));
    return status;
}
