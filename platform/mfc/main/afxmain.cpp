// The entry point of a program written against the application framework:
// the platform's options, then the application object's start, loop and end.
// Errors before the application runs are one line, "PROGRAM: what: why".
#include <cstdio>

#include "platform/files/program.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/backend.h"

#include <string>

int main(int argc, char** argv)
{
    std::string name = argc > 0 && argv[0] ? argv[0] : "program";
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string error;
    if (!platform::takePlatformOptions(argc, argv, &error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "%s: no application object\n", name.c_str());
        return 2;
    }
    if (!platform::ui::startBackend(error)) {
        std::fprintf(stderr, "%s: cannot start the user interface: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    const int status = app->RunMain(argc, argv);
    platform::ui::stopBackend();
    return status;
}
