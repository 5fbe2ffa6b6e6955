#include "app/trekkomain.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "platform/files/program.h"
#include "platform/kernel/diagnostics.h"
#include "platform/ui/backend.h"
#include "platform/ui/runoptions.h"
#include "platform/ui/winuser.h"

int trekkoMain(int argc, char** argv, TrekkoWiring wiring)
{
    platform::ui::markProgramStart();
    platform::setDefaultProgramPath(kTrekkoProgramPath);
    platform::setProgramFolderRequired(true);
    // Debug traces are for developers: on stderr only with TREKKO_DEBUG.
    platform::QuietDebugTraces quiet;
    CTrekkoApp app(std::move(wiring));
    // Closing the desktop window ends the program through the document's
    // close; the frame puts it off while a popup or a calculation runs.
    // Before there is a frame (the notice of a start without texts), the
    // close answers the box that stands.
    platform::ui::HostCloseAction previous = platform::ui::setHostCloseAction([] {
        if (CWnd* frame = AfxGetMainWnd(); frame && frame->GetSafeHwnd())
            frame->PostMessage(WM_TREKKO_QUIT);
        else if (const HWND box = GetActiveWindow())
            PostMessageW(box, WM_CLOSE, 0, 0);
    });
    const int status = AfxRunMain(argc, argv);
    platform::setProgramFolderRequired(false);
    platform::ui::setHostCloseAction(std::move(previous));
    return status;
}
