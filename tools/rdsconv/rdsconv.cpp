// rdsconv CAPTURE OUT: converts an off-air RDS capture (".spy" or "RDS
// hexgroups") into the group text that the tuner module replays and the TMC
// source reads: one "%04X%04X%04X%04X\n" line per group whose four blocks were
// all received, in the capture's order. OUT is written through a temporary
// file in its folder and renamed into place; on any failure it is not
// created. Prints one line
//   groups=N written=M damaged=K malformed=L
// Exit status: 0 converted; 1 the file is in neither capture form or holds no
// group line; 2 usage error, a capture that cannot be read or an OUT that
// cannot be written.
#include "platform/files/atomicfile.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char kUsage[] = "usage: rdsconv CAPTURE OUT\n";

int fail(const std::string& what, const std::string& why, int status)
{
    std::fflush(stdout);
    std::fprintf(stderr, "rdsconv: %s: %s\n", what.c_str(), why.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string files[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("Converts an RDS capture (.spy or RDS hexgroups) into group text lines\n"
                       "\"%04X%04X%04X%04X\", one per completely received group, for the tuner\n"
                       "module's replay and the TMC source; prints the counts of groups read,\n"
                       "written, damaged (a block missing) and malformed lines.\n"
                       "Exit status: 0 converted, 1 not a capture or no group line in it, 2 usage\n"
                       "error or a file that cannot be read or written.\n",
                stdout);
            return 0;
        }
        if (count == 2 || (arg.size() > 1 && arg[0] == '-'))
            return tools::usageError(
                "rdsconv", kUsage, "%s", tools::argumentFault(argc, argv, i, {}).c_str());
        files[count++] = arg;
    }
    if (count != 2)
        return tools::usageError(
            "rdsconv", kUsage, "%s", count == 0 ? "CAPTURE is missing" : "OUT is missing");

    testsupport::RdsCaptureReader reader;
    std::string error;
    switch (reader.readFile(files[0], &error)) {
    case testsupport::RdsCaptureReader::FileResult::Unreadable:
        return fail(files[0], error, 2);
    case testsupport::RdsCaptureReader::FileResult::NotCapture:
        return fail(files[0], error, 1);
    case testsupport::RdsCaptureReader::FileResult::Read:
        break;
    }
    if (reader.groups().empty())
        return fail(files[0], "no group line could be read", 1);

    std::string text;
    std::size_t written = 0;
    for (const testsupport::CaptureGroup& g : reader.groups()) {
        if (!g.complete())
            continue;
        text += testsupport::RdsGroupWriter::lineOf({ g.block(0), g.block(1), g.block(2), g.block(3) });
        ++written;
    }
    if (!platform::replaceFileAtomically(files[1], text))
        return fail(files[1], std::string("cannot write: ") + std::strerror(errno), 2);
    std::printf("groups=%zu written=%zu damaged=%zu malformed=%zu\n", reader.groups().size(), written,
        reader.damaged(), reader.malformed());
    return 0;
}
