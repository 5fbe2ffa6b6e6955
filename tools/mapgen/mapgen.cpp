// mapgen DESCRIPTION OUTDIR [--sfs]: generates a data folder (map, dataset
// tables, road network) from a map description (docs/mapgen.md); mapgen
// --grid ROWS COLS DLON DLAT ... OUTDIR does so from the description of a grid
// town, which it writes into OUTDIR/grid.txt. Prints one
// line per file written ("PATH<TAB>SIZE", relative to OUTDIR) and a summary
// line. Exit 0 on success, 1 when the description is refused or OUTDIR is not
// empty, 2 on a usage or any other error (a description that cannot be read,
// an output folder that cannot be written, grid arguments that make no grid).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/mapgen/generator.h"

namespace {

const char kUsage[] = "usage: mapgen DESCRIPTION OUTDIR [--sfs]\n"
                      "       mapgen --grid ROWS COLS DLON DLAT [--origin LON LAT] [--tiers K M]\n"
                      "              [--oneway-every N] [--sfs] OUTDIR\n";

int report(const mapgen::Result& result)
{
    if (!result.ok) {
        std::fprintf(stderr, "mapgen: %s\n", result.error.c_str());
        return result.refused ? 1 : 2;
    }
    for (const mapgen::FileLine& file : result.files)
        std::printf("%s\t%llu\n", file.relativePath.c_str(), static_cast<unsigned long long>(file.size));
    std::printf("%s\n", result.summary.c_str());
    return 0;
}

int gridMode(int argc, char** argv)
{
    mapgen::GridCommand command;
    std::string message;
    switch (mapgen::parseGridCommand(std::vector<std::string>(argv + 1, argv + argc), command, message)) {
    case mapgen::GridFault::Usage:
        return tools::usageError("mapgen", kUsage, "%s", message.c_str());
    case mapgen::GridFault::Value:
        std::fprintf(stderr, "mapgen: --grid: %s\n", message.c_str());
        return 2;
    case mapgen::GridFault::None:
        break;
    }
    return report(mapgen::generateGrid(command.shape, command.outDir, command.options));
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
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
                       "  --grid ROWS COLS DLON DLAT  describe a grid town (spacings in degrees) into\n"
                       "         OUTDIR/grid.txt and generate from it\n"
                       "  --origin LON LAT  the grid's first point (default 11.00000 50.00000)\n"
                       "  --tiers K M  every K-th row and column secondary, every K*M-th motorway\n"
                       "               (default 4 4)\n"
                       "  --oneway-every N  residential rows and columns of index N, 2N, ... one-way\n"
                       "Exit status: 0 written, 1 description refused or OUTDIR not empty, 2 usage\n"
                       "or other error.\n",
                stdout);
            return 0;
        }
        if (std::strcmp(arg, "--grid") == 0) {
            if (i != 1)
                return tools::usageError("mapgen", kUsage, "--grid comes first");
            return gridMode(argc, argv);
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
    return report(mapgen::generateFromFile(description, outDir, options));
}
