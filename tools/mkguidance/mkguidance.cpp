// mkguidance: packs the authored guidance configuration into the containers
// the program opens.
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/mkguidance/guidancepack.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: mkguidance DATADIR OUTDIR\n";
const char kHelp[] = "Writes ADVISOR.SFS, ADVISOR_FSE.SFS and ADVISOR_FOOT.SFS into OUTDIR from the\n"
                     "configuration in DATADIR (config/, and the overlays fse/ and foot/, whose rows\n"
                     "come first). Prints one line per container: NAME<TAB>FILES<TAB>BYTES.\n";

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    // Accepted just as the sole argument; next to others, --help ends up as an unknown option in
    // the loop below.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Runs before the count check, so that "mkguidance -x" is told about the option and not about
    // missing folders. A lone "-" passes as a folder name.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return tools::usageError("mkguidance", kUsage, "unknown option %s", argv[i]);
    if (argc != 3)
        return tools::usageError("mkguidance", kUsage, "expected DATADIR and OUTDIR");
    std::vector<mkguidance::PackedContainer> containers;
    std::string error;
    if (!mkguidance::packGuidance(argv[1], argv[2], containers, error)) {
        std::fprintf(stderr, "mkguidance: %s\n", error.c_str());
        return 2;
    }
    // Reached once all containers are in place, so a failed run prints nothing on standard output.
    for (const auto& c : containers)
        std::printf("%s\t%zu\t%zu\n", c.name.c_str(), c.files, c.bytes);
    return 0;
}
