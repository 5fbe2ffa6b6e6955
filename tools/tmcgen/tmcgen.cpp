// tmcgen DESCRIPTION OUTDIR [--sfs] [--events ELDAT]: writes a TMC table set
// (the tmc folder's tables and "Loc2Cookie.fsr") from a description
// (docs/tmcgen.md). Prints one line per file written ("PATH<TAB>SIZE",
// relative to OUTDIR). Exit 0 on success, 1 when the description is refused or
// OUTDIR is not empty, 2 on a usage or any other error.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/tmcgen/generator.h"

namespace {

const char kUsage[] = "usage: tmcgen DESCRIPTION OUTDIR [--sfs] [--events ELDAT]\n";

} // namespace

// Sorts the arguments into options and two positional values, which may be mixed in any order,
// then runs the generator and turns its Result into the exit code.
int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string description;
    std::string outDir;
    tmcgen::Options options;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Ends the run as soon as it is reached, so arguments after it are not checked, while a
        // bad one before it has already been reported.
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("Writes a TMC table set (locations, update-class names, event lists, the\n"
                       "location-to-element table) from a table description.\n"
                       "  --sfs           the tmc tables in tmcstatic.SFS and one Events_<Lang>.SFS\n"
                       "                  per language\n"
                       "  --events ELDAT  add every event of an event list in EL.DAT's text form\n"
                       "                  (the description's own events replace rows of their code)\n"
                       "Exit status: 0 written, 1 description refused or OUTDIR not empty, 2 usage\n"
                       "or other error.\n",
                stdout);
            return 0;
        }
        if (std::strcmp(arg, "--sfs") == 0) {
            options.sfs = true;
            continue;
        }
        if (std::strcmp(arg, "--events") == 0) {
            if (i + 1 >= argc)
                return tools::usageError("tmcgen", kUsage, "--events needs a file");
            // Takes the next argument as it is, even one with a leading dash: "--events --sfs"
            // names a file called --sfs.
            options.events = argv[++i];
            continue;
        }
        // A lone "-" is not an option and passes on as a positional argument.
        if (arg[0] == '-' && arg[1] != '\0')
            return tools::usageError("tmcgen", kUsage, "unknown option %s", arg);
        if (positional == 0)
            description = arg;
        else if (positional == 1)
            outDir = arg;
        else
            return tools::usageError("tmcgen", kUsage, "unexpected argument %s", arg);
        ++positional;
    }
    // A third positional argument was refused in the loop, so the count here is 0 or 1.
    if (positional != 2)
        return tools::usageError(
            "tmcgen", kUsage, positional == 0 ? "missing DESCRIPTION" : "missing OUTDIR");
    const tmcgen::Result result = tmcgen::generateFromFile(description, outDir, options);
    if (!result.ok) {
        std::fprintf(stderr, "tmcgen: %s\n", result.error.c_str());
        // Separates an input the user has to change (1) from something that could not be read or
        // written (2).
        return result.refused ? 1 : 2;
    }
    for (const tmcgen::FileLine& file : result.files)
        std::printf("%s\t%llu\n", file.relativePath.c_str(), static_cast<unsigned long long>(file.size));
    return 0;
}
