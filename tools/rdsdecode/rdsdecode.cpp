// rdsdecode FILE: runs the RDS-TMC decoder over group text (a replay file,
// fed 8 bytes at a time as the TMC source reads it) or over an off-air
// capture (".spy" or "RDS hexgroups", told by its first line: each completely
// received group is fed as a 16-digit line, damaged ones are skipped and
// counted). Prints, tab-separated:
//   # ltn N          when a TMC system group gives another table number than
//                    the one before (the first always)
//   # encrypted      once, when a table number is 0 (an encrypted service)
//   BLOCK S|M PI LTN DIRECTION EXTENT EVENT LOCATION
//                    per decoded message: the 22 bytes as 44 hexadecimal
//                    digits, single or multi-group, the PI as 4 hexadecimal
//                    digits, the rest in decimal
//   # groups=N damaged=K messages=M single=S multi=U distinct=D
//                    (groups and damaged for a capture only)
// Exit status: 0 decoded; 1 nothing could be read (a capture without a group
// line, or text without a group); 2 usage error or a file that cannot be read.
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "tools/common/usage.h"
#include "traffic/rdsgroup.h"
#include "traffic/rdstmcdecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

const char kUsage[] = "usage: rdsdecode FILE\n";

struct Counts {
    std::size_t messages = 0;
    std::size_t single = 0;
    std::size_t multi = 0;
    std::set<TmcRawMessage> distinct;
    int lastTable = -1;
    bool encrypted = false;
};

void printMessage(const TmcRawMessage& m, Counts& counts)
{
    char hex[TmcRawMessage::kBlockSize * 2 + 1];
    for (std::size_t i = 0; i < TmcRawMessage::kBlockSize; ++i)
        std::snprintf(hex + i * 2, 3, "%02X", m.block[i]);
    std::printf("%s\t%c\t%04X\t%d\t%d\t%d\t%d\t%u\n", hex, m.singleGroup() ? 'S' : 'M', m.pi(),
        m.tableNumber(), m.direction() ? 1 : 0, m.extent(), m.event(), m.location());
    ++counts.messages;
    ++(m.singleGroup() ? counts.single : counts.multi);
    counts.distinct.insert(m);
}

// Feeds text to the decoder `chunk` bytes at a time. A reader of its own
// follows the same bytes to see the TMC system groups as they complete.
void feed(RdsTmcDecoder& decoder, GroupTextReader& groups, const std::string& text, std::size_t chunk,
    Counts& counts)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min(chunk, text.size() - at);
        const std::size_t used = decoder.decode(bytes + at, n);
        for (std::size_t i = 0; i < used; ++i) {
            if (!groups.feed(bytes[at + i]))
                continue;
            std::uint8_t g[8];
            groups.getGroup(g);
            const auto b = static_cast<std::uint16_t>(g[2] << 8 | g[3]);
            const auto c = static_cast<std::uint16_t>(g[4] << 8 | g[5]);
            const auto d = static_cast<std::uint16_t>(g[6] << 8 | g[7]);
            if (!isTmcSystemGroup(b, c, d))
                continue;
            const int table = tmcTableNumber(c);
            if (table != counts.lastTable)
                std::printf("# ltn %d\n", table);
            counts.lastTable = table;
            if (table == 0 && !counts.encrypted) {
                std::printf("# encrypted\n");
                counts.encrypted = true;
            }
        }
        if (decoder.hasMessage())
            printMessage(*decoder.takeMessage(), counts);
        at += used;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("Decodes the RDS-TMC messages of a group text file or an RDS capture (.spy or\n"
                       "RDS hexgroups): one tab-separated line per message (22-byte block, S or M,\n"
                       "PI, table number, direction, extent, event, location), \"# ltn N\" lines for\n"
                       "table numbers, \"# encrypted\" for table number 0, and a line of counts.\n"
                       "Exit status: 0 decoded, 1 no group could be read, 2 usage error or a file\n"
                       "that cannot be read.\n",
                stdout);
            return 0;
        }
        if (file || (arg.size() > 1 && arg[0] == '-'))
            return tools::usageError(
                "rdsdecode", kUsage, "%s", tools::argumentFault(argc, argv, i, {}).c_str());
        file = argv[i];
    }
    if (!file)
        return tools::usageError("rdsdecode", kUsage, "FILE is missing");

    std::string text;
    std::FILE* f = std::fopen(file, "rb");
    if (!f) {
        std::fprintf(stderr, "rdsdecode: %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (readError) {
        std::fprintf(stderr, "rdsdecode: %s: %s\n", file, std::strerror(readError));
        return 2;
    }

    testsupport::RdsCaptureReader capture;
    const bool isCapture = capture.read(text);
    if (isCapture ? capture.groups().empty() : testsupport::countReplayGroups(text) == 0) {
        std::fprintf(stderr, "rdsdecode: %s: no RDS group could be read\n", file);
        return 1;
    }
    RdsTmcDecoder decoder;
    GroupTextReader groups;
    Counts counts;
    if (isCapture) {
        for (const testsupport::CaptureGroup& g : capture.groups()) {
            if (g.complete())
                feed(decoder, groups,
                    testsupport::RdsGroupWriter::lineOf({ g.block(0), g.block(1), g.block(2), g.block(3) }),
                    17, counts);
        }
        std::printf("# groups=%zu damaged=%zu ", capture.groups().size(), capture.damaged());
    } else {
        feed(decoder, groups, text, 8, counts);
        std::printf("# ");
    }
    std::printf("messages=%zu single=%zu multi=%zu distinct=%zu\n", counts.messages, counts.single,
        counts.multi, counts.distinct.size());
    return 0;
}
