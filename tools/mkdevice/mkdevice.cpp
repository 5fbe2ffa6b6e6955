// mkdevice: builds the demo device root (docs/device.md).
//   mkdevice ROOT [--data DIR] [--shared DIR] [--cache DIR] [--reset]
//   mkdevice --print-program NAME [--data DIR]
#include "tools/mkdevice/builder.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef TREKKO_DATA_DIR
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

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int help()
{
    std::fputs(kUsage, stdout);
    std::fputs("Builds or brings up to date the demo device root ROOT from the manifest\n"
               "device/manifest.txt of the data folder (docs/device.md); --print-program\n"
               "prints the device path of a program file the manifest declares.\n",
        stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    mkdevice::Options options;
    options.dataDir = TREKKO_DATA_DIR;
    options.sharedDir = TREKKO_SHARED_DATA_DIR;
    options.cacheDir = TREKKO_DEVICE_CACHE_DIR;
    std::string program;
    bool printProgram = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (std::strcmp(arg, "--help") == 0) {
            return help();
        } else if (std::strcmp(arg, "--data") == 0) {
            if (!value(options.dataDir))
                return usage();
        } else if (std::strcmp(arg, "--shared") == 0) {
            if (!value(options.sharedDir))
                return usage();
        } else if (std::strcmp(arg, "--cache") == 0) {
            if (!value(options.cacheDir))
                return usage();
        } else if (std::strcmp(arg, "--reset") == 0) {
            options.reset = true;
        } else if (std::strcmp(arg, "--print-program") == 0) {
            if (!value(program))
                return usage();
            printProgram = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage();
        } else if (options.root.empty()) {
            options.root = arg;
        } else {
            return usage();
        }
    }
    if (printProgram) {
        if (!options.root.empty() || options.reset)
            return usage();
        return mkdevice::printProgram(options.dataDir, options.manifest, program, stdout, stderr);
    }
    if (options.root.empty())
        return usage();
    return mkdevice::build(options, stdout, stderr);
}
