// route: runs one route search on a road network from the shell.
//
//   route - ROADNET.rd FROMLON FROMLAT TOLON TOLAT [--type fast|short|mixed]
//         [--weight W] [--kind N] [--stats]
//
// The first argument "-" says that no map is used: the network is opened
// without a map engine (positions from its positions files) and both points
// are searched from as points, not on links. The folder of the profile
// becomes the device root, so the profile's level files resolve there.
//
// Output, tab-separated: `code`, the search's result code, `distance` and
// `time` (whole metres and seconds, -1 and -3600 without a route), `elements` and their count; then one
// line per element (index, link, length, time, x, y, attribute code in hex,
// crossing page, offset, value, level). --stats adds one line per network
// level with the crossings settled, links relaxed, the largest open list and
// the node-table pages used, and a line telling whether the first phase was
// reused. Exit status: 0 a route was found, 1 none, 2 usage or a network that
// cannot be opened.
#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"
#include "routecalc/search/routesearchengine.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using tools::parseFloat;

namespace {

const char kUsage[] = "usage: route - ROADNET.rd FROMLON FROMLAT TOLON TOLAT [--type fast|short|mixed] "
                      "[--weight W] [--kind N] [--stats]\n";

int usage(const char* fault) { return tools::usageError("route", kUsage, "%s", fault); }

int usage(int argc, char** argv, int i)
{
    return usage(
        tools::argumentFault(argc, argv, i, { { "--type", 1 }, { "--weight", 1 }, { "--kind", 1 } }).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> positional;
    std::int32_t mode = 1;
    float weight = -1.0F;
    long kind = -1;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Searches a route between two points (degrees) on a road network without a map (\"-\")\n"
                "and prints the result code, the totals and the route's elements; --type picks the\n"
                "fastest, shortest or mixed route, --weight the mixed route's distance weight, --kind\n"
                "the vehicle kind, --stats the search's counters per level.\n"
                "Exit status: 0 a route was found, 1 no route, 2 usage error or a network that\n"
                "cannot be opened.\n",
                stdout);
            return 0;
        }
        if (arg == "--type" && i + 1 < argc) {
            const std::string type = argv[++i];
            if (type == "fast")
                mode = 1;
            else if (type == "short")
                mode = 0;
            else if (type == "mixed")
                mode = 2;
            else
                return usage(argc, argv, i - 1);
        } else if (arg == "--weight" && i + 1 < argc) {
            if (!parseFloat(argv[i + 1], weight) || weight < 0.0F || weight > 1.0F)
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--kind" && i + 1 < argc) {
            char* end = nullptr;
            kind = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || kind < 0 || kind > 15)
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--stats") {
            stats = true;
        } else if (arg.rfind("--", 0) == 0 || positional.size() >= 6) {
            return usage(argc, argv, i);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() < 6)
        return usage("expected - ROADNET.rd FROMLON FROMLAT TOLON TOLAT");
    if (std::string(positional[0]) != "-")
        return usage("only the network form is supported: the first argument must be -");
    float coordinates[4];
    for (int k = 0; k < 4; ++k) {
        if (!parseFloat(positional[std::size_t(2 + k)], coordinates[k]))
            return usage((std::string("not a coordinate: ") + positional[std::size_t(2 + k)]).c_str());
    }
    const char* file = positional[1];
    std::u16string profile;
    std::string hostPath;
    if (!tools::useFileFolderAsRoot(file, profile, &hostPath) || tools::fileProblem(hostPath, false)) {
        std::fprintf(stderr, "route: cannot open road network: %s\n", file);
        return 2;
    }
    platform::cesfs::registerModule();
    const RoadNetworkPtr network = RoadNetwork::create(profile.c_str(), EngineIntfPtr());
    if (!network) {
        std::fprintf(stderr, "route: cannot open road network: %s\n", file);
        return 2;
    }
    const RouteSearchEnginePtr engine = RouteSearchEngine::create();
    if (!engine) {
        std::fprintf(stderr, "route: search: out of memory\n");
        return 2;
    }
    RouteCalcSettings& settings = *engine->getSettings();
    settings.routeMode = mode;
    if (weight >= 0.0F)
        settings.setMixedWeight(weight);
    if (kind >= 0)
        settings.vehicleKind = std::int32_t(kind);
    settings.buildSpeedTable();
    engine->setRoadNetwork(network);

    const auto point = [](float x, float y) {
        RoutePointCandidate candidate;
        candidate.x = x;
        candidate.y = y;
        candidate.refX = x;
        candidate.refY = y;
        candidate.link = -1;
        candidate.offset = 0.0F;
        return candidate;
    };
    RouteSearchRequest request;
    request.keepHeading = 0;
    request.reuseSearch = 0;
    request.trafficEnabled = 1;
    const std::int32_t code = engine->search(
        point(coordinates[0], coordinates[1]), point(coordinates[2], coordinates[3]), request);
    const RouteElementVector& elements = *engine->getRouteElements(-1, 1);
    // Without a route both totals are -1 (the time -3600 seconds).
    const float distance = engine->totalDistance();
    const float hours = engine->totalTimeHours();
    std::printf("code\t%" PRId32 "\tdistance\t%" PRId64 "\ttime\t%" PRId64 "\telements\t%zu\n", code,
        std::int64_t(distance), std::int64_t(hours * 3600.0F), elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const RouteElement& e = elements[i];
        std::printf("%zu\t%" PRId32 "\t%" PRId32 "\t%" PRId32 "\t%.5f\t%.5f\t%04X\t%u\t%u\t%" PRId32 "\t%u\n",
            i, e.link, e.length, e.time, double(e.x), double(e.y), unsigned(e.attributeCode),
            unsigned(e.crossing.page), unsigned(e.crossing.offset), e.crossing.spare,
            unsigned(e.crossing.level));
    }
    if (stats) {
        const RouteSearchStats& s = engine->stats();
        for (std::uint16_t level = 0; level < network->levelCount(); ++level) {
            std::printf("level\t%u\tsettled\t%" PRIu32 "\trelaxed\t%" PRIu32 "\topen\t%" PRIu32
                        "\tpages\t%" PRIu32 "\n",
                unsigned(level), s.settled[level], s.relaxed[level], s.largestOpenList[level],
                s.pagesUsed[level]);
        }
        std::printf("reused\t%u\n", unsigned(s.reused));
    }
    return code == 6 ? 0 : 1;
}
