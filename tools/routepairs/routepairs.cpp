// routepairs: routes seeded random pairs on a map set and checks each route
// against the turn-aware yardstick (testsupport/roadnet/turnawarerouter.h).
//
//   routepairs DESCRIPTION [--type fast|short|mixed [--weight W]] [--pairs N] [--seed S]
//              [--min-km A] [--max-km B] [--worst K] [--list FILE] [--all]
//
// DESCRIPTION is a map description (as osmimport writes it); the data set is
// generated from it into a temporary folder, with its level-0 graph. N pairs
// (default 300, seed S default 1) are drawn inside the graph's largest
// connected part, their ends A to B km apart (default 1 and 30); each is
// routed from a position at its first end to the route point of its second,
// as the route tool does, in the route mode --type names (default fast; the
// mixed route with its default distance weight 0.3, or the weight W from 0 to
// 1 that --weight gives, as 0.1 and 0.8 of the navigation program's route
// types), and the yardstick routes
// between the same candidates under the same cost. In the shortest mode each
// pair is routed the fastest way too, and a shortest route more than 1 %
// longer than the fastest one fails. Output, tab-separated: with --all a `pair` line per pair; the
// K worst pairs (default 10; failures first, then by cost ratio) as `worst`
// lines (from, to, straight km, status, our km, our cost, the yardstick's,
// ratio, problem); then one `summary` line: pairs the yardstick routed,
// pairs skipped (no road found at an end, or no route for the yardstick
// either), failures (no route where the yardstick has one, a route that
// breaks a turn rule, a one-way or a closed road, or a shortest route too
// long), the median and the worst cost ratio, the type, and for the
// shortest mode the longest route over the fastest route's length. --list writes the pairs as bench/routes
// lines ("label lon1 lat1 lon2 lat2"). Exit status: 0 when there is no failure, the median ratio is at
// most 1.02 and the worst at most 1.10; 1 otherwise; 2 usage or a description that cannot be read or
// generated.
#include "testsupport/routecalc/routepairs.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "roadnet/cachebudget.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/roadnet/turnawarerouter.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/mapgen/generator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[]
    = "usage: routepairs DESCRIPTION [--type fast|short|mixed [--weight W]] [--pairs N] [--seed S]\n"
      "                  [--min-km A] [--max-km B] [--worst K] [--list FILE] [--all]\n";

constexpr double kMedianLimit = 1.02;
constexpr double kWorstLimit = 1.10;

int usage(int argc, char** argv, int i)
{
    return tools::usageError("routepairs", kUsage, "%s",
        tools::argumentFault(argc, argv, i,
            { { "--type", 1 }, { "--weight", 1 }, { "--pairs", 1 }, { "--seed", 1 }, { "--min-km", 1 },
                { "--max-km", 1 }, { "--worst", 1 }, { "--list", 1 }, { "--all", 0 } })
            .c_str());
}

int fail(const std::string& what, const std::string& why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "routepairs: %s: %s\n", what.c_str(), why.c_str());
    return 2;
}

bool parseCount(const char* text, unsigned long low, unsigned long high, unsigned long& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < low || v > high)
        return false;
    out = v;
    return true;
}

// A distance weight of the mixed mode, 0 to 1.
bool parseWeight(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    out = v;
    return true;
}

bool parseKm(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 1000.0))
        return false;
    out = v;
    return true;
}

// The one file of the folder with the extension, or an empty path.
fs::path onlyFile(const fs::path& folder, const std::string& extension)
{
    std::error_code ec;
    fs::path found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() == extension) {
            if (!found.empty())
                return {};
            found = e.path();
        }
    }
    return found;
}

// Removes the temporary folder on every way out.
struct TempFolder {
    fs::path path;
    ~TempFolder()
    {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string description;
    unsigned long pairs = 300;
    unsigned long seed = 1;
    unsigned long worst = 10;
    double minKm = 1.0;
    double maxKm = 30.0;
    std::string listPath;
    std::string type = "fast";
    double mixedWeight = -1.0; // the options' default
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--type" && value
            && (std::strcmp(argv[i + 1], "fast") == 0 || std::strcmp(argv[i + 1], "short") == 0
                || std::strcmp(argv[i + 1], "mixed") == 0)) {
            type = argv[++i];
        } else if (arg == "--weight" && value && parseWeight(argv[i + 1], mixedWeight)) {
            ++i;
        } else if (arg == "--pairs" && value && parseCount(argv[i + 1], 1, 100000, pairs)) {
            ++i;
        } else if (arg == "--seed" && value && parseCount(argv[i + 1], 0, 0xFFFFFFFFUL, seed)) {
            ++i;
        } else if (arg == "--worst" && value && parseCount(argv[i + 1], 0, 100000, worst)) {
            ++i;
        } else if (arg == "--min-km" && value && parseKm(argv[i + 1], minKm)) {
            ++i;
        } else if (arg == "--max-km" && value && parseKm(argv[i + 1], maxKm)) {
            ++i;
        } else if (arg == "--list" && value) {
            listPath = argv[++i];
        } else if (arg == "--all") {
            all = true;
        } else if (arg[0] != '-' && description.empty()) {
            description = arg;
        } else {
            return usage(argc, argv, i);
        }
    }
    if (description.empty())
        return tools::usageError("routepairs", kUsage, "a DESCRIPTION is needed");
    if (minKm > maxKm)
        return tools::usageError("routepairs", kUsage, "--min-km is above --max-km");
    if (mixedWeight >= 0.0 && type != "mixed")
        return tools::usageError("routepairs", kUsage, "--weight goes with --type mixed");
    if (!fs::is_regular_file(description))
        return fail(description, "no such file");

    TempFolder temp;
    {
        std::string pattern = (fs::temp_directory_path() / "routepairs.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return fail(
                description, "a temporary folder cannot be made: " + std::string(std::strerror(errno)));
        temp.path = pattern;
    }
    const fs::path data = temp.path / "data";
    mapgen::Options options;
    options.graph = true;
    const mapgen::Result generated = mapgen::generateFromFile(description, data, options);
    if (!generated.ok) {
        // The data set is the tool's own, in a temporary folder: a write
        // there that failed is told as the description's, with its reason.
        if (generated.writeError != 0)
            return fail(description,
                "its data set cannot be written: " + std::string(std::strerror(generated.writeError)));
        return fail(description, generated.error);
    }
    const testsupport::RoadGraph& graph = generated.graph;
    const fs::path levelList = onlyFile(data / "maps", ".lvl");
    const fs::path roadNetwork = onlyFile(data / "kwa", ".rd");
    if (levelList.empty() || roadNetwork.empty())
        return fail(description, "the data set has no single level list and road network");

    testsupport::ScopedFakeMapDisplay display;
    platform::setDeviceRoot(data.string());
    platform::cesfs::registerModule();
    RetrievalEngine::RetrievalEngineHandle handle
        = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    auto* engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
    if (!engine || !engine->open(u"\\maps\\" + platform::fromUtf8(levelList.filename().string())))
        return fail(levelList.string(), "cannot be opened");
    EngineIntfPtr access(static_cast<RetrievalEngine::EngineBase*>(engine));
    RouteCalculationPtr calculation = RouteCalculation::create(access);
    if (!calculation
        || !calculation->openRouteData(
            (u"\\kwa\\" + platform::fromUtf8(roadNetwork.filename().string())).c_str()))
        return fail(roadNetwork.string(), "cannot be opened");
    // Route modes: 0 the shortest, 1 the fastest, 2 the mixed route.
    RouteOptions routeOptions(type == "short" ? 0 : type == "mixed" ? 2 : 1, 1);
    if (mixedWeight >= 0.0)
        routeOptions.mixedWeight = float(mixedWeight);
    calculation->setOptions(routeOptions);
    const double weight = routeOptions.routeMode == 0 ? 1.0
        : routeOptions.routeMode == 2                 ? double(routeOptions.mixedWeight)
                                                      : 0.0;
    // The shortest routes are held to the fastest routes' lengths too.
    RouteCalculationPtr fastest;
    if (routeOptions.routeMode == 0) {
        fastest = RouteCalculation::create(access);
        if (!fastest
            || !fastest->openRouteData(
                (u"\\kwa\\" + platform::fromUtf8(roadNetwork.filename().string())).c_str()))
            return fail(roadNetwork.string(), "cannot be opened");
        fastest->setOptions(RouteOptions(1, 1));
    }

    const std::vector<testsupport::RoutePair> chosen
        = testsupport::randomPairs(graph, pairs, std::uint32_t(seed), minKm * 1000.0, maxKm * 1000.0);
    if (!listPath.empty()) {
        // Written whole through a temporary file renamed over the old one.
        char line[160];
        std::snprintf(line, sizeof line, "# label lon1 lat1 lon2 lat2: routepairs --pairs %lu --seed %lu\n",
            pairs, seed);
        std::string list = line;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            std::snprintf(line, sizeof line, "pair-%zu %.5f %.5f %.5f %.5f\n", i, double(chosen[i].from.x),
                double(chosen[i].from.y), double(chosen[i].to.x), double(chosen[i].to.y));
            list += line;
        }
        if (!platform::replaceFileAtomically(listPath, list))
            return fail(listPath, "cannot be written: " + std::string(std::strerror(errno)));
    }

    const testsupport::TurnAwareRouter yardstick(graph, weight);
    std::vector<testsupport::PairOutcome> outcomes;
    for (const testsupport::RoutePair& pair : chosen) {
        outcomes.push_back(testsupport::checkPair(*calculation, graph, yardstick, pair, fastest.get()));
        if (all)
            std::printf("pair\t%s\n", testsupport::outcomeLine(outcomes.back()).c_str());
    }
    // The worst first: failures, then the highest ratios.
    std::vector<const testsupport::PairOutcome*> order;
    for (const testsupport::PairOutcome& o : outcomes)
        if (o.candidates && (o.yardstickRouted || o.failed))
            order.push_back(&o);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        if (a->failed != b->failed)
            return a->failed;
        return a->ratio > b->ratio;
    });
    for (std::size_t i = 0; i < order.size() && i < worst; ++i)
        std::printf("worst\t%s\n", testsupport::outcomeLine(*order[i]).c_str());
    const testsupport::PairSummary s = testsupport::summarize(outcomes);
    std::printf("summary\t%s\tpairs\t%zu\tskipped\t%zu\tfailures\t%zu\tmedian\t%.4f\tworst\t%.4f\ttype\t%s",
        levelList.stem().string().c_str(), s.pairs, s.skipped, s.failures, s.medianRatio, s.worstRatio,
        type.c_str());
    if (routeOptions.routeMode == 2)
        std::printf("\tweight\t%.2f", weight);
    if (fastest)
        std::printf("\tover-fastest\t%.4f", s.worstOverFastest);
    std::printf("\n");
    std::fflush(stdout);
    calculation = {};
    fastest = {};
    access = {};
    engine->close();
    handle = {};
    return s.failures == 0 && s.medianRatio <= kMedianLimit && s.worstRatio <= kWorstLimit ? 0 : 1;
}
