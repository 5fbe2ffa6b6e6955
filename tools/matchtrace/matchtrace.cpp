// matchtrace [--root DIR] LEVELLIST NMEAFILE [--protocol SECTION] [--route ID,ID,…] [--candidates]:
// matches a receiver log to the streets of a map set, one fix per cycle, as
// the position thread does. The map set opens through the engine (without
// --root the folder of LEVELLIST is the device root, with it LEVELLIST is a
// device path); NMEAFILE is a host path, parsed with the shipped spgps.ini's
// section SECTION (default NMEA). --route sets a route over consecutive
// street elements before the first fix.
// stdout, per fix, tab-separated: time of day hh:mm:ss, raw longitude and
// latitude, matched longitude and latitude ("%.6f"), linkId (-1 off the
// streets), matched course and onStreet; --candidates appends five fields per
// weighted candidate: link, weight, distance, onRoute and percent.
// Exit status: 0 matched; 1 when the map set is refused or the route's
// elements do not exist or do not meet; 2 usage error, or a map or file that
// cannot be read.
#include "positioning/gpsmatcherhost.h"
#include "positioning/gpsprotocol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/streetroute.h"
#include "tools/common/hostfile.h"
#include "tools/common/mapset.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kTool[] = "matchtrace";
const char kUsage[]
    = "usage: matchtrace [--root DIR] LEVELLIST NMEAFILE [--protocol SECTION] [--route ID,ID,...] "
      "[--candidates]\n";
const char kHelp[]
    = "Matches the fixes of a receiver log to the streets of a map set, one fix per cycle, and\n"
      "prints one tab-separated line per fix: time of day, raw longitude and latitude, matched\n"
      "longitude and latitude, the matched element (-1 off the streets), the course along it and\n"
      "1 when the position lies on a street. Without --root the folder of LEVELLIST is the\n"
      "device root; with it LEVELLIST is a device path. NMEAFILE is a host path.\n"
      "  --root DIR          the device root of LEVELLIST\n"
      "  --protocol SECTION  the protocol section of the shipped spgps.ini (default NMEA)\n"
      "  --route ID,...      a route over these consecutive street elements (decimal or 0x-hex)\n"
      "  --candidates        append link, weight, distance, onRoute and percent of every\n"
      "                      weighted candidate\n";

} // namespace

int main(int argc, char** argv)
{
    const char* root = nullptr;
    const char* levelList = nullptr;
    const char* nmeaFile = nullptr;
    const char* protocol = nullptr;
    std::vector<std::uint32_t> routeIds;
    bool candidates = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        const auto fault = [&] {
            return tools::usageError(kTool, kUsage, "%s",
                tools::argumentFault(argc, argv, i,
                    { { "--root", 1 }, { "--protocol", 1 }, { "--route", 1 }, { "--candidates", 0 } })
                    .c_str());
        };
        if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (arg == "--protocol" && i + 1 < argc && !protocol && *argv[i + 1]) {
            protocol = argv[++i];
        } else if (arg == "--route" && i + 1 < argc && routeIds.empty()) {
            if (!tools::parseIdList(argv[i + 1], routeIds))
                return fault();
            ++i;
        } else if (arg == "--candidates" && !candidates) {
            candidates = true;
        } else if (!arg.empty() && arg[0] != '-' && (!levelList || !nmeaFile)) {
            (levelList ? nmeaFile : levelList) = argv[i];
        } else {
            return fault();
        }
    }
    if (!levelList)
        return tools::usageError(kTool, kUsage, "LEVELLIST is missing");
    if (!nmeaFile)
        return tools::usageError(kTool, kUsage, "NMEAFILE is missing");

    std::string bytes;
    if (!tools::readHostFile(nmeaFile, bytes)) {
        std::fprintf(
            stderr, "%s: %s: %s\n", kTool, nmeaFile, errno ? std::strerror(errno) : "not a readable file");
        return 2;
    }

    // The fixes first, in a private device root that holds the shipped protocols.
    std::vector<GpsFix> fixes;
    {
        testsupport::TempDeviceRoot protocols;
        if (!protocols.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni()))) {
            std::fprintf(
                stderr, "%s: %s: cannot write the temporary device root\n", kTool, protocols.path().c_str());
            return 2;
        }
        const std::string section = protocol ? protocol : "NMEA";
        GpsFixData parser;
        parser.loadProtocol(u"\\spgps.ini", std::u16string(section.begin(), section.end()).c_str());
        fixes = testsupport::runNmea(parser, bytes, 32).fixes;
    }

    tools::OpenedMapSet set;
    if (const int status = tools::openMapSet(kTool, root, levelList, set))
        return status;
    GpsMatcherPtr host = GpsMatcherHost::create(
        zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(set.engine)));
    if (!host) {
        std::fprintf(stderr, "%s: out of memory\n", kTool);
        return 2;
    }
    if (!routeIds.empty()) {
        std::string error;
        RouteCursorPtr route = testsupport::routeFromStreets(*set.engine, routeIds, 50.0, &error);
        if (!route) {
            std::fprintf(stderr, "%s: --route: %s\n", kTool, error.c_str());
            return 1;
        }
        host->setRoute(route);
    }

    for (const GpsFix& fix : fixes) {
        host->match({ fix });
        const PositionRecord p = host->position();
        const std::int32_t t = ((fix.TimeUTC % 86400) + 86400) % 86400;
        std::printf("%02d:%02d:%02d\t%.6f\t%.6f\t%.6f\t%.6f\t%d\t%d\t%d", t / 3600, t / 60 % 60, t % 60,
            double(fix.Longitude), double(fix.Latitude), double(p.matchedPoint.x), double(p.matchedPoint.y),
            p.linkId, p.matchedCourse, p.onStreet);
        MatchEntry entry;
        if (candidates && host->statistics(entry)) {
            for (const MatchCandidate& c : entry.candidates())
                std::printf("\t%d\t%d\t%d\t%d\t%d", c.linkId, c.weight, c.distance, c.onRoute, c.percent);
        }
        std::putchar('\n');
    }
    host = {};
    set.engine->close();
    return 0;
}
