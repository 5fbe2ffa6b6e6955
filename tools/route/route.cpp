// route: calculates one route from the shell through the route calculation
// object, on a map and its road network or on a road network alone.
//
//   route [--root DIR] LEVELLIST|- ROADNET.rd FROMLON FROMLAT TOLON TOLAT
//         [--type fast|short|mixed] [--weight W] [--kind N] [--speeds LINE]
//         [--factors LINE] [--avoid CLASS[,CLASS...]] [--block ID[,ID...]]
//         [--course DEG] [--leg] [--shape] [--geojson FILE] [--stats]
//
// With a level list the map set is opened through the retrieval engine and
// the route points are found on its roads; with "-" there is no map and each
// point stands for itself (no link), the road network reading its own
// positions files. With --root both files are device paths; without it the
// device root is the nearest folder that holds both files (the folder of
// ROADNET.rd for "-").
//
// The start is a position record with its fix at FROM, the destination the
// route point of TO; --leg calculates a leg between the route points of FROM
// and TO instead. Without --course the position has no heading and the route
// may start either way along the start's street; with --course DEG (0-360,
// clockwise from north) it starts along the street in the direction nearer
// to the course and keeps it where it can. Output, tab-separated: `status` (8 route found),
// `distance` and `time` (whole metres and seconds), `elements` and their
// count; then one line per element (index, link, length, time, x, y,
// attribute code in hex, crossing page, offset, value, level), each followed
// with --shape by its shape points ("lon,lat", blank-separated). --stats adds
// the search's counters per network level. Exit status: 0 a route was found,
// 1 none (with one line on stderr naming the reason) or a damaged road
// network ("route: damaged road network: FILE"), 2 usage or a map list or
// network that cannot be opened.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/lasterror.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "roadnet/roadnetwork.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using tools::parseFloat;
namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: route [--root DIR] LEVELLIST|- ROADNET.rd FROMLON FROMLAT TOLON TOLAT\n"
                      "             [--type fast|short|mixed] [--weight W] [--kind N] [--speeds LINE]\n"
                      "             [--factors LINE] [--avoid CLASS[,CLASS...]] [--block ID[,ID...]]\n"
                      "             [--course DEG] [--leg] [--shape] [--geojson FILE] [--stats]\n";

int usage(const char* fault) { return tools::usageError("route", kUsage, "%s", fault); }

int usage(int argc, char** argv, int i)
{
    return usage(tools::argumentFault(argc, argv, i,
        { { "--root", 1 }, { "--type", 1 }, { "--weight", 1 }, { "--kind", 1 }, { "--speeds", 1 },
            { "--factors", 1 }, { "--avoid", 1 }, { "--block", 1 }, { "--geojson", 1 }, { "--course", 1 } })
                     .c_str());
}

// Comma-separated whole numbers within [low, high].
bool parseList(const char* text, long low, long high, std::vector<long>& out)
{
    const std::string all = text;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = all.find(',', at);
        const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || errno != 0 || value < low || value > high)
            return false;
        out.push_back(value);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
}

// The device path of a host file under the root folder.
std::u16string devicePath(const fs::path& file, const fs::path& root)
{
    std::u16string path = u"\\" + platform::fromUtf8(file.lexically_relative(root).generic_string());
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

// Why a route was not found, for the line on stderr; null for a found route.
const char* failureReason(std::int32_t status)
{
    switch (status) {
    case RouteCalculation::kFound:
        return nullptr;
    case RouteCalculation::kCancelled:
        return "the calculation was cancelled";
    case RouteCalculation::kNoStart:
        return "the start is outside the map";
    case RouteCalculation::kNoDestination:
        return "the destination is outside the map";
    case RouteCalculation::kSamePoint:
        return "start and destination are the same point";
    case RouteCalculation::kNoRouteData:
        return "the road network cannot be searched";
    case RouteCalculation::kOutOfMemory:
    case 13:
        return "the search ran out of memory";
    case 9:
        return "the start's road is closed";
    case 10:
        return "the destination's road is closed";
    case 11:
        return "the start lies on no road of the network";
    case 12:
        return "the destination lies on no road of the network";
    case 14:
        return "start and destination are not connected";
    case RouteCalculation::kDeadEndAhead:
        return "a dead end lies ahead of the start";
    case 16:
    case 17:
    case 18:
    case 22:
        return "the start's road cannot be driven by this vehicle";
    case 19:
    case 20:
    case 21:
    case 23:
        return "the destination's road cannot be driven by this vehicle";
    default:
        return "no connection was found";
    }
}

void printShape(const std::vector<FloatPoint>& shape)
{
    for (std::size_t i = 0; i < shape.size(); ++i)
        std::printf("%s%.5f,%.5f", i == 0 ? "" : " ", double(shape[i].x), double(shape[i].y));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::vector<const char*> positional;
    RouteOptions options(1, 1);
    const char* root = nullptr;
    const char* geojson = nullptr;
    std::vector<long> blocks;
    bool stats = false;
    bool leg = false;
    bool shapes = false;
    float course = -1.0F; // none
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Calculates a route between two points (degrees) on a map set and its road network, or\n"
                "on a road network alone (\"-\"), and prints the status, the totals and the route's\n"
                "elements. --type picks the fastest, shortest or mixed route, --weight the mixed route's\n"
                "distance weight, --kind the vehicle kind, --speeds a speed profile line (NAME|16 speeds),\n"
                "--factors a route-factor line (NAME|19 factors), --avoid road classes (0-15) to leave\n"
                "out, --block element ids to close first; --course the heading at the start (degrees,\n"
                "without it the route may start either way); --leg calculates a leg between two route\n"
                "points, --shape prints each element's shape, --geojson writes the route as a GeoJSON\n"
                "LineString, --stats the search's counters per level.\n"
                "Exit status: 0 a route was found, 1 no route (the reason on stderr), 2 usage error or a\n"
                "map list or network that cannot be opened.\n",
                stdout);
            return 0;
        }
        if (arg == "--root" && hasValue && !root) {
            root = argv[++i];
        } else if (arg == "--type" && hasValue) {
            const std::string type = argv[++i];
            if (type == "fast")
                options.routeMode = 1;
            else if (type == "short")
                options.routeMode = 0;
            else if (type == "mixed")
                options.routeMode = 2;
            else
                return usage(argc, argv, i - 1);
        } else if (arg == "--weight" && hasValue) {
            float weight = 0.0F;
            if (!parseFloat(argv[i + 1], weight) || weight < 0.0F || weight > 1.0F)
                return usage(argc, argv, i);
            options.mixedWeight = weight;
            ++i;
        } else if (arg == "--kind" && hasValue) {
            std::vector<long> kind;
            if (!parseList(argv[i + 1], 0, 15, kind) || kind.size() != 1)
                return usage(argc, argv, i);
            options.vehicleKind = std::int32_t(kind[0]);
            ++i;
        } else if (arg == "--speeds" && hasValue) {
            SpeedProfileRecord profile;
            if (!profile.parse(platform::fromUtf8(argv[i + 1])))
                return usage(argc, argv, i);
            // The profile lists classes 8-15 first, then 0-7.
            for (int k = 0; k < SpeedProfileRecord::kSpeeds; ++k)
                options.speedOverrides[(k + 8) % 16] = std::uint16_t(profile.speeds[k]);
            ++i;
        } else if (arg == "--factors" && hasValue) {
            RouteFactorRecord factors;
            if (!factors.parse(platform::fromUtf8(argv[i + 1])))
                return usage(argc, argv, i);
            std::copy(std::begin(factors.factors), std::end(factors.factors), options.routeFactors);
            ++i;
        } else if (arg == "--avoid" && hasValue) {
            std::vector<long> classes;
            if (!parseList(argv[i + 1], 0, 15, classes))
                return usage(argc, argv, i);
            for (long c : classes)
                options.preferenceValues[c] = 4; // speed 0
            ++i;
        } else if (arg == "--block" && hasValue) {
            if (!parseList(argv[i + 1], 0, 0x0FFFFFFF, blocks))
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--geojson" && hasValue) {
            geojson = argv[++i];
        } else if (arg == "--course" && hasValue) {
            float degrees = 0.0F;
            if (!parseFloat(argv[i + 1], degrees) || degrees < 0.0F || degrees > 360.0F)
                return usage(argc, argv, i);
            course = degrees;
            ++i;
        } else if (arg == "--leg") {
            leg = true;
        } else if (arg == "--shape") {
            shapes = true;
        } else if (arg == "--stats") {
            stats = true;
        } else if (arg.rfind("--", 0) == 0 || positional.size() >= 6) {
            return usage(argc, argv, i);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() < 6)
        return usage("expected LEVELLIST|- ROADNET.rd FROMLON FROMLAT TOLON TOLAT");
    float coordinates[4];
    for (int k = 0; k < 4; ++k) {
        if (!parseFloat(positional[std::size_t(2 + k)], coordinates[k]))
            return usage((std::string("not a coordinate: ") + positional[std::size_t(2 + k)]).c_str());
    }
    const char* levelFile = std::string(positional[0]) == "-" ? nullptr : positional[0];
    const char* networkFile = positional[1];

    // The device root and the device paths of both files.
    std::u16string levelList;
    std::u16string profile;
    if (root) {
        std::error_code ec;
        const fs::path host = fs::absolute(root, ec);
        if (ec || tools::hostKind(host.string()) != tools::HostKind::Folder) {
            std::fprintf(stderr, "route: %s: not a folder\n", root);
            return 2;
        }
        platform::setDeviceRoot(host.string());
        profile = platform::fromUtf8(networkFile);
        if (levelFile)
            levelList = platform::fromUtf8(levelFile);
    } else {
        const auto problem = [](const char* file, const char* what) {
            std::fprintf(stderr, "route: cannot open %s: %s\n", what, file);
            return 2;
        };
        if (levelFile && tools::fileProblem(levelFile, false))
            return problem(levelFile, "map list");
        if (tools::fileProblem(networkFile, false))
            return problem(networkFile, "road network");
        std::error_code ec;
        const fs::path network = fs::weakly_canonical(fs::absolute(networkFile, ec), ec);
        fs::path top = network.parent_path();
        fs::path map;
        if (levelFile) {
            map = fs::weakly_canonical(fs::absolute(levelFile, ec), ec);
            // The nearest folder above both files.
            while (!top.empty() && map.lexically_relative(top).generic_string().starts_with(".."))
                top = top.parent_path();
        }
        if (ec || top.empty())
            return problem(networkFile, "road network");
        platform::setDeviceRoot(top.string());
        profile = devicePath(network, top);
        if (levelFile)
            levelList = devicePath(map, top);
    }
    platform::cesfs::registerModule();

    static testsupport::FakeStyleLoader styles;
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
    EngineIntfPtr access;
    if (levelFile) {
        registerMapDisplay({ &styles, nullptr, nullptr });
        handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        if (!handle) {
            std::fputs("route: map list: out of memory\n", stderr);
            return 2;
        }
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine->open(levelList)) {
            std::fprintf(stderr, "route: cannot open map list: %s\n", levelFile);
            return 2;
        }
        access = EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(engine));
    }
    int status = 2;
    {
        const RouteCalculationPtr calc = RouteCalculation::create(access);
        if (!calc) {
            std::fputs("route: route calculation: out of memory\n", stderr);
            return 2;
        }
        clearDamagedFile();
        if (!calc->openRouteData(profile.c_str())) {
            const std::u16string damage = lastDamagedFile();
            if (!damage.empty()) {
                std::fprintf(stderr, "route: damaged road network: %s\n", platform::toUtf8(damage).c_str());
                if (engine)
                    engine->close();
                return 1;
            }
            std::fprintf(stderr, "route: cannot open road network: %s\n", networkFile);
            if (engine)
                engine->close();
            return 2;
        }
        calc->setOptions(options);
        for (long id : blocks) {
            const ElementSpeedRef closure { std::uint32_t(id) | (2U << 30), {} };
            if (!calc->setElementSpeedCap({ closure }, 0))
                std::fprintf(stderr, "route: --block: element %ld cannot be closed\n", id);
        }
        const FloatPoint from { coordinates[0], coordinates[1] };
        const FloatPoint to { coordinates[2], coordinates[3] };
        const RoutePointPtr destination = calc->createRoutePointFromCoordinates(to, -1);
        RouteCalcResult result(1);
        if (leg) {
            result
                = calc->calculateLeg(calc->createRoutePointFromCoordinates(from, -1), destination, nullptr);
        } else {
            PositionRecord position;
            position.Longitude = from.x;
            position.Latitude = from.y;
            position.PositionTolerance = 0;
            position.matchedPoint = from;
            position.linkId = -1;
            if (course >= 0.0F) {
                position.Course = std::int16_t(std::lround(course) % 360);
                position.CourseTolerance = 0;
            }
            result = calc->calculate(position, destination, 0, nullptr, -1);
        }

        // The elements and their shapes through a cursor of the route.
        std::vector<RouteElement> elements;
        std::vector<std::vector<FloatPoint>> elementShapes;
        if (result.route()) {
            const RouteCursorPtr cursor = result.route()->clone();
            for (; cursor && cursor->isValid(); cursor->next()) {
                const RouteElement& e = *cursor->current();
                elements.push_back(e);
                // Shapes come from the map's elements: read only when printed.
                std::vector<FloatPoint> shape;
                if (access && (shapes || geojson))
                    (void)cursor->getShape({ e.x, e.y, e.link }, shape);
                elementShapes.push_back(std::move(shape));
            }
        }
        std::printf("status\t%" PRId32 "\tdistance\t%" PRId32 "\ttime\t%" PRId32 "\telements\t%zu\n",
            result.status(), result.distance(), result.time(), elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const RouteElement& e = elements[i];
            std::printf("%zu\t%" PRId32 "\t%" PRId32 "\t%" PRId32 "\t%.5f\t%.5f\t%04X\t%u\t%u\t%" PRId32
                        "\t%u\n",
                i, e.link, e.length, e.time, double(e.x), double(e.y), unsigned(e.attributeCode),
                unsigned(e.crossing.page), unsigned(e.crossing.offset), e.crossing.spare,
                unsigned(e.crossing.level));
            if (shapes)
                printShape(elementShapes[i]);
        }
        const RouteSearchEnginePtr searched = calc->searchEngine();
        const RoadNetworkPtr network = calc->getRoadNetwork();
        if (stats && searched && network) {
            const RouteSearchStats& s = searched->stats();
            for (std::uint16_t level = 0; level < network->levelCount(); ++level) {
                std::printf("level\t%u\tsettled\t%" PRIu32 "\trelaxed\t%" PRIu32 "\topen\t%" PRIu32
                            "\tpages\t%" PRIu32 "\n",
                    unsigned(level), s.settled[level], s.relaxed[level], s.largestOpenList[level],
                    s.pagesUsed[level]);
            }
            std::printf("reused\t%u\n", unsigned(s.reused));
        }
        status = result.status() == RouteCalculation::kFound ? 0 : 1;
        if (const std::u16string damage = lastDamagedFile(); !damage.empty()) {
            std::fprintf(stderr, "route: damaged road network: %s\n", platform::toUtf8(damage).c_str());
            status = 1;
        } else if (const char* reason = failureReason(result.status())) {
            std::fprintf(stderr, "route: no route: %s\n", reason);
        }

        if (geojson) {
            // Built whole, then written through a temporary file renamed over
            // the old one: a failed write leaves no cut file.
            std::string text
                = "{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
            char buffer[128];
            bool first = true;
            FloatPoint last {};
            const auto point = [&](FloatPoint p) {
                if (!first && p.x == last.x && p.y == last.y)
                    return;
                std::snprintf(
                    buffer, sizeof buffer, "%s[%.6f,%.6f]", first ? "" : ",", double(p.x), double(p.y));
                text += buffer;
                first = false;
                last = p;
            };
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (elementShapes[i].empty())
                    point({ elements[i].x, elements[i].y });
                for (const FloatPoint& p : elementShapes[i])
                    point(p);
            }
            std::snprintf(buffer, sizeof buffer,
                "]},\"properties\":{\"status\":%" PRId32 ",\"distance\":%" PRId32 ",\"time\":%" PRId32 "}}\n",
                result.status(), result.distance(), result.time());
            text += buffer;
            if (!platform::replaceFileAtomically(geojson, text)) {
                std::fprintf(stderr, "route: %s: cannot write: %s\n", geojson,
                    platform::errorName(GetLastError()).c_str());
                status = 2;
            }
        }
#if TREKKO_ROUTE_QUICK_EXIT
        // Everything is written: the process ends here and the system takes
        // back its memory and mappings at once, which the destructors would
        // give back one by one (about a quarter of a whole route's CPU time).
        // The sanitizer builds tear down in full, for the leak check.
        std::fflush(stdout);
        std::_Exit(status);
#endif
    }
    if (engine)
        engine->close();
    std::fflush(stdout);
    return status;
}
