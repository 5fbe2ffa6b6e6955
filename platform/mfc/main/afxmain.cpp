// The entry point of a program written against the application framework:
// the platform's options, then the application object's start, loop and end.
#include <cstdio>

#include "platform/files/program.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/backend.h"

#include <string>

int main(int argc, char** argv)
{
    if (!platform::takePlatformOptions(argc, argv)) {
        std::fprintf(stderr, "bad platform option\n");
        return 2;
    }
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "no application object\n");
        return 2;
    }
    std::string error;
    if (!platform::ui::startBackend(error)) {
        std::fprintf(stderr, "cannot start the user interface: %s\n", error.c_str());
        return 1;
    }
    const int status = app->RunMain(argc, argv);
    platform::ui::stopBackend();
    return status;
}
