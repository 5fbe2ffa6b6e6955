// nmeaparse FILE [--ini SPGPS] [--protocol SECTION] [--block N]: the GPS fixes
// of a receiver log, parsed as a receiver does: the file is fed in N-byte
// blocks (default 32), after each block a complete fix is parsed into one
// working fix and the order reset. The protocols are the shipped spgps.ini,
// compiled in, or the --ini file, copied into a private temporary device root.
// The candidates are "Default GPS"'s GPS1, GPS2, ... (GPS alone when GPS1 is
// empty) or the --protocol section; the first that completes a fix within
// the first 64 KB wins; if none does, the first.
// stdout, per fix, tab-separated: time of day hh:mm:ss, longitude, latitude
// ("%.6f"), Speed, Course, quality (-1 without the field), Satellites.
// stderr: "protocol NAME", and last the counters of the pass over the whole
// file.
// Exit status: 0 a fix printed, 1 none, 2 usage error or unreadable file.
#include "foundation/profile.h"
#include "platform/text/codepage.h"
#include "positioning/gpsprotocol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kTool[] = "nmeaparse";
const char kUsage[] = "usage: nmeaparse FILE [--ini SPGPS] [--protocol SECTION] [--block N]\n";
const char kHelp[] = "Prints the GPS fixes of a receiver log, one tab-separated line each: time of day,\n"
                     "longitude, latitude, speed, course, quality and satellites. The protocol is the first\n"
                     "of spgps.ini's candidates (or SECTION) that gives a fix in the first 64 KB; stderr\n"
                     "names it and ends with the parser's counters.\n"
                     "  --ini SPGPS         protocols from this file instead of the shipped spgps.ini\n"
                     "  --protocol SECTION  only this protocol section\n"
                     "  --block N           bytes fed at a time, 1 to 65536 (default 32)\n";
constexpr const WCHAR* kIni = u"\\spgps.ini";
constexpr std::size_t kProbe = 64 * 1024;

testsupport::NmeaRun runSection(
    const std::string& section, const std::string& bytes, std::size_t block, std::size_t limit)
{
    GpsFixData parser;
    const std::u16string name(section.begin(), section.end());
    parser.loadProtocol(kIni, name.c_str());
    return testsupport::runNmea(parser, bytes, block, limit);
}

} // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    const char* ini = nullptr;
    const char* protocol = nullptr;
    long block = 32;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        const auto fault = [&] {
            return tools::usageError(kTool, kUsage, "%s",
                tools::argumentFault(argc, argv, i, { { "--ini", 1 }, { "--protocol", 1 }, { "--block", 1 } })
                    .c_str());
        };
        if ((arg == "--ini" || arg == "--protocol" || arg == "--block") && i + 1 < argc) {
            for (int j = 1; j < i; ++j)
                if (arg == argv[j])
                    return fault();
            const char* value = argv[++i];
            if (arg == "--ini") {
                ini = value;
            } else if (arg == "--protocol") {
                if (*value == '\0')
                    return --i, fault();
                protocol = value;
            } else {
                char* end = nullptr;
                errno = 0;
                block = std::strtol(value, &end, 10);
                if (end == value || *end != '\0' || errno != 0 || block < 1 || block > 65536)
                    return --i, fault();
            }
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
        } else {
            return fault();
        }
    }
    if (!file)
        return tools::usageError(kTool, kUsage, "FILE is missing");

    std::string bytes;
    if (!tools::readHostFile(file, bytes)) {
        std::fprintf(
            stderr, "%s: %s: %s\n", kTool, file, errno ? std::strerror(errno) : "not a readable file");
        return 2;
    }
    std::string iniText(testsupport::shippedSpgpsIni());
    if (ini && !tools::readHostFile(ini, iniText)) {
        std::fprintf(
            stderr, "%s: %s: %s\n", kTool, ini, errno ? std::strerror(errno) : "not a readable file");
        return 2;
    }

    testsupport::TempDeviceRoot root;
    if (!root.writeFile(kIni, iniText)) {
        std::fprintf(stderr, "%s: %s: cannot write the temporary device root\n", kTool, root.path().c_str());
        return 2;
    }
    std::vector<std::string> candidates;
    if (protocol) {
        candidates.push_back(protocol);
    } else {
        for (int n = 1;; ++n) {
            std::u16string name;
            std::string k = "GPS" + std::to_string(n);
            const std::u16string wide(k.begin(), k.end());
            ProfileReadString(name, u"Default GPS", wide.c_str(), kIni, u"");
            if (name.empty())
                break;
            candidates.push_back(platform::toUtf8(name));
        }
        if (candidates.empty()) {
            std::u16string name;
            ProfileReadString(name, u"Default GPS", u"GPS", kIni, u"NMEA");
            candidates.push_back(platform::toUtf8(name));
        }
    }
    const std::size_t blockSize = static_cast<std::size_t>(block);
    std::string chosen = candidates.front();
    for (const std::string& c : candidates) {
        if (!runSection(c, bytes, blockSize, kProbe).fixes.empty()) {
            chosen = c;
            break;
        }
    }
    std::fprintf(stderr, "protocol %s\n", chosen.c_str());

    const testsupport::NmeaRun run = runSection(chosen, bytes, blockSize, static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < run.fixes.size(); ++i) {
        const GpsFix& f = run.fixes[i];
        const std::int32_t t = ((f.TimeUTC % 86400) + 86400) % 86400;
        std::printf("%02d:%02d:%02d\t%.6f\t%.6f\t%d\t%d\t%d\t%d\n", t / 3600, t / 60 % 60, t % 60,
            static_cast<double>(f.Longitude), static_cast<double>(f.Latitude), f.Speed, f.Course,
            run.qualities[i], f.Satellites);
    }
    std::fflush(stdout);
    const gpsprotocol::Counters& c = run.counters;
    std::fprintf(stderr,
        "counters cut=%llu accepted=%llu badchecksum=%llu nochecksum=%llu overlong=%llu "
        "unregistered=%llu nofield=%llu\n",
        static_cast<unsigned long long>(c.cut), static_cast<unsigned long long>(c.accepted),
        static_cast<unsigned long long>(c.badchecksum), static_cast<unsigned long long>(c.nochecksum),
        static_cast<unsigned long long>(c.overlong), static_cast<unsigned long long>(c.unregistered),
        static_cast<unsigned long long>(c.nofield));
    return run.fixes.empty() ? 1 : 0;
}
