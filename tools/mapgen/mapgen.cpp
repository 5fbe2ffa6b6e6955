// mapgen DESCRIPTION OUTDIR [--sfs]: generates a data folder (map, dataset
// tables, road network) from a map description (docs/mapgen.md). Prints one
// line per file written ("PATH<TAB>SIZE", relative to OUTDIR) and a summary
// line. Exit 0 on success, 1 when the description is rejected, 2 on a usage
// or any other error.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mapgen/generator.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: mapgen DESCRIPTION OUTDIR [--sfs]\n"
               "Generates a data folder (maps, kwa, db, tmc) from a map description.\n"
               "  --sfs  put the files a container may hold into one container per folder\n",
        out);
}

} // namespace

int main(int argc, char** argv)
{
    std::string description;
    std::string outDir;
    mapgen::Options options;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--sfs") == 0) {
            options.sfs = true;
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "mapgen: unknown option %s\n", arg);
            usage(stderr);
            return 2;
        }
        if (positional == 0)
            description = arg;
        else if (positional == 1)
            outDir = arg;
        else {
            usage(stderr);
            return 2;
        }
        ++positional;
    }
    if (positional != 2) {
        usage(stderr);
        return 2;
    }
    const mapgen::Result result = mapgen::generateFromFile(description, outDir, options);
    if (!result.ok) {
        std::fprintf(stderr, "mapgen: %s\n", result.error.c_str());
        return 1;
    }
    for (const mapgen::FileLine& file : result.files)
        std::printf("%s\t%llu\n", file.relativePath.c_str(), static_cast<unsigned long long>(file.size));
    std::printf("%s\n", result.summary.c_str());
    return 0;
}
