// cfbdump FILE [--stream NAME]: the directory of a compound file, one line per
// entry in use ("NAME<TAB>root|storage|stream<TAB>SIZE<TAB>START"), or one
// stream of the root storage as hexadecimal lines of 16 bytes. FILE is a host
// path. Exit 1 for a file that is not a well-formed compound file or a stream
// that is not in it, 2 for a usage error or a file that cannot be opened.
#include <cstdio>
#include <string>

#include "platform/text/codepage.h"
#include "testsupport/platform/compoundfilereader.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

namespace {

const char* typeName(std::uint8_t type)
{
    switch (type) {
    case 1:
        return "storage";
    case 2:
        return "stream";
    case 5:
        return "root";
    default:
        return "unknown";
    }
}

} // namespace

int main(int argc, char** argv)
{
    static const char usage[] = "usage: cfbdump FILE [--stream NAME]\n";
    const char* file = nullptr;
    const char* streamName = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::fputs("  lists the directory entries of a compound file as\n"
                       "  NAME<TAB>root|storage|stream<TAB>SIZE<TAB>START SECTOR, or with --stream\n"
                       "  prints that stream of the root storage (any case) as hexadecimal lines\n"
                       "  of 16 bytes.\n"
                       "Exit status: 0 done, 1 not a compound file or no such stream, 2 usage or\n"
                       "other error.\n",
                stdout);
            return 0;
        }
        if (arg == "--stream" && i + 1 < argc && !streamName && argv[i + 1][0] != '\0') {
            streamName = argv[++i];
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
        } else {
            return tools::usageError(
                "cfbdump", usage, "%s", tools::argumentFault(argc, argv, i, { { "--stream", 1 } }).c_str());
        }
    }
    if (!file)
        return tools::usageError("cfbdump", usage, "missing FILE");
    if (const char* problem = tools::fileProblem(file, false)) {
        std::fprintf(stderr, "cfbdump: %s: %s\n", file, problem);
        return 2;
    }
    testsupport::CompoundFileReader reader;
    if (!reader.parseFile(file)) {
        std::fprintf(stderr, "cfbdump: %s: not a well-formed compound file\n", file);
        return 1;
    }
    if (!streamName) {
        for (const auto& e : reader.entries()) {
            if (e.type == 0)
                continue;
            std::printf("%s\t%s\t%llu\t%lu\n", platform::toUtf8(e.name).c_str(), typeName(e.type),
                static_cast<unsigned long long>(e.size), static_cast<unsigned long>(e.start));
        }
    } else {
        auto bytes = reader.stream(platform::fromUtf8(streamName));
        if (!bytes) {
            std::fprintf(stderr, "cfbdump: %s: no such stream\n", streamName);
            return 1;
        }
        for (std::size_t i = 0; i < bytes->size(); ++i)
            std::printf("%02x%c", (*bytes)[i], (i % 16 == 15 || i + 1 == bytes->size()) ? '\n' : ' ');
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "cfbdump: cannot write the output\n");
        return 2;
    }
    return 0;
}
