// nmeasim OUT.gps --leg "LON LAT, LON LAT, …[; LON LAT, …]" [--leg …] [--speed KMH]
// nmeasim OUT.gps [--root DIR] --map LEVELLIST --elements ID,ID,… [--speed KMH]:
// writes a simulation file of NMEA sentences along hand-made legs, or along a
// route over consecutive street elements of a map, as the navigation program
// writes one along a calculated route. Each --leg is one route, ";"
// separating its elements (polylines of "LON LAT" points in degrees,
// separated by ","); --map opens a map set (without --root its folder is the
// device root, with it LEVELLIST is a device path) and --elements names the
// streets in driving order; --speed (default 50) sets the elements' times.
// OUT is a host path; its folder is the device root while it is written.
// stdout: "points N" and "sentences M". Exit status: 0 written; 1 when the
// writer fails (no point to write, or the file could not be replaced; an
// existing OUT stays as it was), the map set is refused, an id names no
// element or two elements do not meet; 2 usage error, an OUT that cannot be
// written or a map that cannot be opened.
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "positioning/nmeasimwriter.h"
#include "testsupport/routecalc/routefixture.h"
#include "testsupport/routecalc/streetroute.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/mapset.h"
#include "tools/common/usage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kTool[] = "nmeasim";
const char kUsage[]
    = "usage: nmeasim OUT.gps --leg \"LON LAT, LON LAT, ...[; LON LAT, ...]\" [--leg ...] "
      "[--speed KMH]\n"
      "       nmeasim OUT.gps [--root DIR] --map LEVELLIST --elements ID,ID,... [--speed KMH]\n";
const char kHelp[]
    = "Writes a simulation file: NMEA GGA and VTG sentences about ten metres apart along the\n"
      "legs, as the navigation program replays a drive. Each --leg is one route; \";\" separates\n"
      "its elements, each a polyline of \"LON LAT\" points in degrees separated by \",\". The\n"
      "drive starts at the first leg's first point; the first point of every other element\n"
      "is not written. With --map the route runs over street elements of a map set instead,\n"
      "each turned to end where the next begins. Prints the points and sentences written.\n"
      "  --leg TEXT          one leg (repeatable; not with --map)\n"
      "  --map LEVELLIST     the map set's level list; without --root its folder is the\n"
      "                      device root, with it a device path\n"
      "  --root DIR          the device root of --map\n"
      "  --elements ID,...   the streets of the route in order, decimal or 0x-hex ids\n"
      "  --speed KMH         the speed that sets the elements' times, above 0 (default 50)\n";

using Polyline = std::vector<FloatPoint>;

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// "LON LAT": two numbers separated by blanks, in range.
bool parsePoint(std::string_view text, FloatPoint& point)
{
    const std::string s(text);
    const char* p = s.c_str();
    char* end = nullptr;
    const double lon = std::strtod(p, &end);
    if (end == p)
        return false;
    p = end;
    const double lat = std::strtod(p, &end);
    if (end == p)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || !std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180.0
        || std::fabs(lat) > 90.0)
        return false;
    point = FloatPoint { float(lon), float(lat) };
    return true;
}

bool parseLeg(const char* text, std::vector<Polyline>& leg)
{
    for (std::string_view element : split(text, ';')) {
        Polyline line;
        for (std::string_view point : split(element, ',')) {
            FloatPoint p {};
            if (!parsePoint(point, p))
                return false;
            line.push_back(p);
        }
        leg.push_back(std::move(line));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    const char* out = nullptr;
    std::vector<std::vector<Polyline>> legs;
    double speed = 50.0;
    bool speedGiven = false;
    const char* root = nullptr;
    const char* map = nullptr;
    std::vector<std::uint32_t> ids;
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
                    { { "--leg", 1 }, { "--speed", 1 }, { "--root", 1 }, { "--map", 1 },
                        { "--elements", 1 } })
                    .c_str());
        };
        if (arg == "--leg" && i + 1 < argc) {
            std::vector<Polyline> leg;
            if (!parseLeg(argv[i + 1], leg))
                return fault();
            legs.push_back(std::move(leg));
            ++i;
        } else if (arg == "--speed" && i + 1 < argc && !speedGiven) {
            float value = 0.0F;
            if (!tools::parseFloat(argv[i + 1], value) || !(value > 0.0F))
                return fault();
            speed = value;
            speedGiven = true;
            ++i;
        } else if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (arg == "--map" && i + 1 < argc && !map) {
            map = argv[++i];
        } else if (arg == "--elements" && i + 1 < argc && ids.empty()) {
            if (!tools::parseIdList(argv[i + 1], ids))
                return fault();
            ++i;
        } else if (!out && !arg.empty() && arg[0] != '-') {
            out = argv[i];
        } else {
            return fault();
        }
    }
    if (!out)
        return tools::usageError(kTool, kUsage, "OUT is missing");
    if (map && !legs.empty())
        return tools::usageError(kTool, kUsage, "--leg and --map exclude each other");
    if (!map && (root || !ids.empty()))
        return tools::usageError(kTool, kUsage, "%s needs --map", root ? "--root" : "--elements");
    if (map && ids.empty())
        return tools::usageError(kTool, kUsage, "--elements is missing");
    if (!map && legs.empty())
        return tools::usageError(kTool, kUsage, "--leg is missing");

    // The output's folder is the device root; the file is at its top.
    std::error_code ec;
    const std::filesystem::path path(out);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string name = path.filename().string();
    if (name.empty() || !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "%s: %s: no folder to write into\n", kTool, out);
        return 2;
    }
    if (std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "%s: %s: is a folder\n", kTool, out);
        return 2;
    }
    const std::string outRoot = std::filesystem::absolute(folder, ec).string();

    std::vector<RouteCursorPtr> routes;
    if (map) {
        tools::OpenedMapSet set;
        if (const int status = tools::openMapSet(kTool, root, map, set))
            return status;
        std::string error;
        RouteCursorPtr route = testsupport::routeFromStreets(*set.engine, ids, speed, &error);
        set.engine->close();
        if (!route) {
            std::fprintf(stderr, "%s: --elements: %s\n", kTool, error.c_str());
            return 1;
        }
        routes.push_back(std::move(route));
    } else {
        for (const std::vector<Polyline>& leg : legs)
            routes.push_back(testsupport::RouteFixture::fromPolylines(leg, speed));
    }

    platform::setDeviceRoot(outRoot);
    const std::u16string device = u"\\" + std::u16string(name.begin(), name.end());
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(device, host);
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound) {
        std::fprintf(stderr, "%s: %s: not a file name the device accepts\n", kTool, out);
        return 2;
    }

    NmeaSimulationWriter writer(device, routes);
    if (writer.write() != 0) {
        if (writer.pointCount() == 0)
            std::fprintf(stderr, "%s: %s: the legs give no point to write\n", kTool, out);
        else
            std::fprintf(stderr, "%s: %s: cannot replace the file\n", kTool, out);
        return 1;
    }
    std::printf("points %zu\nsentences %zu\n", writer.pointCount(), writer.sentencesWritten());
    return 0;
}
