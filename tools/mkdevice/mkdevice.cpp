// mkdevice: builds the demo device root (docs/device.md).
//   mkdevice ROOT [--data DIR] [--shared DIR] [--cache DIR] [--reset]
//   mkdevice --print-program NAME [--data DIR]
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/mkdevice/builder.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef TREKKO_DATA_DIR
// Fallback for a build that defines no folder. It is relative, so it depends on the folder the
// tool is started from.
#define TREKKO_DATA_DIR "data"
#endif
#ifndef TREKKO_SHARED_DATA_DIR
#define TREKKO_SHARED_DATA_DIR "../shared/data"
#endif
#ifndef TREKKO_DEVICE_CACHE_DIR
#define TREKKO_DEVICE_CACHE_DIR ""
#endif

namespace {

constexpr const char* kUsage = "usage: mkdevice ROOT [--data DIR] [--shared DIR] [--cache DIR] [--reset]\n"
                               "       mkdevice --print-program NAME [--data DIR]\n";

// The fault goes in as an argument of "%s", since it can quote the command line and a '%' there
// must not be read as a format.
int usage(const std::string& fault) { return tools::usageError("mkdevice", kUsage, "%s", fault.c_str()); }

int help()
{
    std::fputs(kUsage, stdout);
    std::fputs("Builds or brings up to date the demo device root ROOT from the manifest\n"
               "device/manifest.txt of the data folder (docs/device.md); --print-program\n"
               "prints the device path of a program file the manifest declares.\n"
               "Exit status: 0 done, 1 the manifest, a data set or a step failed or ROOT is a\n"
               "non-empty folder mkdevice did not build, 2 usage or other error.\n",
        stdout);
    return 0;
}

} // namespace

// Sets the built-in folders first and lets the options overwrite them, so the last of a repeated
// option wins. What may be combined is judged after the loop, which makes the order of the
// arguments free.
int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    mkdevice::Options options;
    options.dataDir = TREKKO_DATA_DIR;
    options.sharedDir = TREKKO_SHARED_DATA_DIR;
    options.cacheDir = TREKKO_DEVICE_CACHE_DIR;
    std::string program;
    bool printProgram = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Moves the loop's own index, so the value is not looked at again as an argument. It is
        // taken even if it starts with "--".
        auto value = [&](std::string& target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        const std::string needsValue = std::string(arg) + ": needs a value";
        // Ends at once; arguments behind --help are not checked, though a fault before it is still
        // reported.
        if (std::strcmp(arg, "--help") == 0) {
            return help();
        } else if (std::strcmp(arg, "--data") == 0) {
            if (!value(options.dataDir))
                return usage(needsValue);
        } else if (std::strcmp(arg, "--shared") == 0) {
            if (!value(options.sharedDir))
                return usage(needsValue);
        } else if (std::strcmp(arg, "--cache") == 0) {
            if (!value(options.cacheDir))
                return usage(needsValue);
        } else if (std::strcmp(arg, "--reset") == 0) {
            options.reset = true;
        } else if (std::strcmp(arg, "--print-program") == 0) {
            if (!value(program))
                return usage(needsValue);
            printProgram = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage(std::string("unknown option ") + arg);
        } else if (options.root.empty() && arg[0] != '\0') {
            options.root = arg;
        } else {
            return usage(std::string("unexpected argument ") + arg);
        }
    }
    if (printProgram) {
        if (!options.root.empty() || options.reset)
            return usage("--print-program: goes without ROOT and --reset");
        // No option changes options.manifest, so both modes read the default path from Options.
        return mkdevice::printProgram(options.dataDir, options.manifest, program, stdout, stderr);
    }
    if (options.root.empty())
        return usage("missing ROOT");
    return mkdevice::build(options, stdout, stderr);
}
