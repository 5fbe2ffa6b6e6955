// mapgen DESCRIPTION OUTDIR [--sfs]: generates a data folder (map, dataset
// tables, road network) from a map description (docs/mapgen.md). Prints one
// line per file written ("PATH<TAB>SIZE", relative to OUTDIR) and a summary
// line. Exit 0 on success, 1 when the description is refused or OUTDIR is not
// empty, 2 on a usage or any other error (a description that cannot be read,
// an output folder that cannot be written).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/common/usage.h"
#include "tools/mapgen/generator.h"

namespace {

const char kUsage[] = "usage: mapgen DESCRIPTION OUTDIR [--sfs]\n";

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
            std::fputs(kUsage, stdout);
            std::fputs("Generates a data folder (maps, kwa, db, tmc) from a map description.\n"
                       "  --sfs  put the files a container may hold into one container per folder\n"
                       "Exit status: 0 written, 1 description refused or OUTDIR not empty, 2 usage\n"
                       "or other error.\n",
                stdout);
            return 0;
        }
        if (std::strcmp(arg, "--sfs") == 0) {
            options.sfs = true;
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return tools::usageError("mapgen", kUsage, "unknown option %s", arg);
        if (positional == 0)
            description = arg;
        else if (positional == 1)
            outDir = arg;
        else
            return tools::usageError("mapgen", kUsage, "unexpected argument %s", arg);
        ++positional;
    }
    if (positional != 2)
        return tools::usageError(
            "mapgen", kUsage, positional == 0 ? "missing DESCRIPTION" : "missing OUTDIR");
    const mapgen::Result result = mapgen::generateFromFile(description, outDir, options);
    if (!result.ok) {
        std::fprintf(stderr, "mapgen: %s\n", result.error.c_str());
        return result.refused ? 1 : 2;
    }
    for (const mapgen::FileLine& file : result.files)
        std::printf("%s\t%llu\n", file.relativePath.c_str(), static_cast<unsigned long long>(file.size));
    std::printf("%s\n", result.summary.c_str());
    return 0;
}
