// fsrmake OUT.fsr: writes a small sample table to try fsrdump on: a town name
// (Text32, the key, code-page text) and a number (UInt32) per record, in the
// order the readers expect. OUT is written through a temporary file in its
// folder and a rename. Exit 0 when written; one line on stderr and exit 2
// otherwise.
#include "platform/files/atomicfile.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kUsage[] = "usage: fsrmake OUT.fsr\n";

// Names in Windows-1252, as the tables hold them.
struct Town {
    const char* name;
    std::int64_t number;
};
const Town kTowns[] = {
    { "BERLIN", 10115 },
    { "BERN", 3011 },
    { "BERGEN", 5003 },
    { "BREMEN", 28195 },
    { "HAMBURG", 20095 },
    { "K\xD6LN", 50667 },
    { "M\xDCNCHEN", 80331 },
    { "WIEN", 1010 },
    { "Z\xDCRICH", 8001 },
};

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("  writes a sample .fsr table of nine towns (name, number), keyed by name.\n"
                       "Exit status: 0 written, 2 usage or other error.\n",
                stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (i > 1 || argv[i][0] == '-' || argv[i][0] == '\0')
            return tools::usageError(
                "fsrmake", kUsage, "%s", tools::argumentFault(argc, argv, i, {}).c_str());
    }
    if (argc < 2)
        return tools::usageError("fsrmake", kUsage, "missing OUT.fsr");
    testsupport::FsrWriter table({ FieldType::Text32, FieldType::UInt32 }, 1);
    for (const Town& town : kTowns) {
        if (!table.add({ std::string(town.name), town.number })) {
            std::fprintf(stderr, "fsrmake: %s: cannot lay out the sample\n", town.name);
            return 2;
        }
    }
    const std::vector<std::uint8_t> bytes = table.bytes();
    if (bytes.empty()) {
        std::fprintf(stderr, "fsrmake: %s: the table cannot be laid out\n", argv[1]);
        return 2;
    }
    if (!platform::replaceFileAtomically(
            argv[1], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        std::fprintf(stderr, "fsrmake: %s: cannot be written: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    return 0;
}
