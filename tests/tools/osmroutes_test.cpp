// Routes between real addresses of the imported OpenStreetMap extracts: found,
// of a plausible length against the straight line, and near the optimum of a
// plain shortest-path search over the same level-0 roads. Legs between the
// same points are never shorter than the shortest path between their snapped
// points, nor much slower than the fastest one.
#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "guidance/advisor.h"
#include "guidance/advisorconfig.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "roadnet/cachebudget.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/search/routesearchengine.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/osmmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/referencerouter.h"
#include "testsupport/roadnet/turnawarerouter.h"
#include "testsupport/routecalc/routecheck.h"
#include "testsupport/routecalc/routepairs.h"
#include "tools/mapgen/generator.h"
#include "tools/mkguidance/guidancepack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <queue>
#include <string>
#include <vector>

namespace {

using testsupport::ReferenceRouter;
using testsupport::RoadGraph;
using testsupport::RoadGraphLink;

struct AddressPair {
    const osmimport::WrittenAddress* from = nullptr;
    const osmimport::WrittenAddress* to = nullptr;
    double metres = 0.0; // great-circle distance between the two positions
};

// Five pairs, the same on every run: the starts are the first usable
// addresses from 0, 1/5, 2/5, … of the list (ordered by object id), each
// destination the first usable address from half a list further on that lies
// 2 to 20 km away, in another city than its start and than the destinations
// before it (while there are such; otherwise any other city). An address is
// usable when its route point lies on the extract's main road network: the
// nearest road of an address can be a piece whose only ways out were cut off
// at the extract's edge or are tracks closed to cars, and no router finds a
// way from there.
std::vector<AddressPair> choosePairs(const std::vector<osmimport::WrittenAddress>& all,
    const std::function<bool(const osmimport::WrittenAddress&)>& usable)
{
    std::vector<AddressPair> pairs;
    const std::size_t n = all.size();
    const auto usedCity = [&](const std::u16string& city) {
        return std::any_of(
            pairs.begin(), pairs.end(), [&](const AddressPair& p) { return p.to->city == city; });
    };
    for (std::size_t k = 0; k < 5 && n > 0; ++k) {
        std::size_t first = k * n / 5;
        while (first < n && !usable(all[first]))
            ++first;
        if (first == n)
            break;
        const osmimport::WrittenAddress& a = all[first];
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t before = pairs.size();
            for (std::size_t t = 0; t < n; ++t) {
                const osmimport::WrittenAddress& b = all[(k * n / 5 + n / 2 + t) % n];
                const double d = greatCircleDistance(a.lon, a.lat, b.lon, b.lat);
                if (b.city != a.city && (pass == 1 || !usedCity(b.city)) && d >= 2000.0 && d <= 20000.0
                    && usable(b)) {
                    pairs.push_back({ &a, &b, d });
                    break;
                }
            }
            if (pairs.size() > before)
                break;
        }
    }
    return pairs;
}

// The links of the graph's largest connected part, directions left aside.
std::vector<bool> mainNetwork(const RoadGraph& graph)
{
    std::vector<std::uint32_t> parent(graph.crossings.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&](std::uint32_t c) {
        while (parent[c] != c)
            c = parent[c] = parent[parent[c]];
        return c;
    };
    for (const RoadGraphLink& link : graph.links)
        parent[root(link.from)] = root(link.to);
    std::vector<std::size_t> links(parent.size(), 0);
    for (const RoadGraphLink& link : graph.links)
        ++links[root(link.from)];
    const std::uint32_t largest = std::uint32_t(std::max_element(links.begin(), links.end()) - links.begin());
    std::vector<bool> in(graph.links.size());
    for (std::size_t i = 0; i < graph.links.size(); ++i)
        in[i] = root(graph.links[i].from) == largest;
    return in;
}

// The shortest drivable way in metres between two points on links, over the
// same links and directions as the reference router.
double shortestMetres(
    const RoadGraph& graph, const ReferenceRouter::Point& s, const ReferenceRouter::Point& t)
{
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<std::vector<std::pair<std::uint32_t, bool>>> arcs(graph.crossings.size());
    for (std::uint32_t i = 0; i < graph.links.size(); ++i) {
        arcs[graph.links[i].from].push_back({ i, true });
        arcs[graph.links[i].to].push_back({ i, false });
    }
    std::vector<double> dist(graph.crossings.size(), kNone);
    using Item = std::pair<double, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    const RoadGraphLink& a = graph.links[s.link];
    const RoadGraphLink& b = graph.links[t.link];
    const auto seed = [&](std::uint32_t crossing, double metres) {
        if (metres < dist[crossing]) {
            dist[crossing] = metres;
            open.push({ metres, crossing });
        }
    };
    if (ReferenceRouter::drivable(a, true))
        seed(a.to, double(a.lengthMetres) - s.offset);
    if (ReferenceRouter::drivable(a, false))
        seed(a.from, double(s.offset));
    while (!open.empty()) {
        const auto [d, c] = open.top();
        open.pop();
        if (d > dist[c])
            continue;
        for (const auto& [index, forward] : arcs[c]) {
            const RoadGraphLink& link = graph.links[index];
            if (!ReferenceRouter::drivable(link, forward))
                continue;
            const std::uint32_t far = forward ? link.to : link.from;
            if (d + link.lengthMetres < dist[far]) {
                dist[far] = d + link.lengthMetres;
                open.push({ dist[far], far });
            }
        }
    }
    double best = kNone;
    if (ReferenceRouter::drivable(b, true))
        best = std::min(best, dist[b.from] + t.offset);
    if (ReferenceRouter::drivable(b, false))
        best = std::min(best, dist[b.to] + (double(b.lengthMetres) - t.offset));
    if (s.link == t.link && ReferenceRouter::drivable(a, t.offset >= s.offset))
        best = std::min(best, std::fabs(double(t.offset) - double(s.offset)));
    return best;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Extract {
    testsupport::OsmMapSet::Source source;
};

void PrintTo(const Extract& e, std::ostream* out) { *out << e.source.name; }

class OsmRoutes : public ::testing::TestWithParam<Extract> {
protected:
    void SetUp() override
    {
        roadcache::resetForTests();
        const testsupport::OsmMapSet::Source& source = GetParam().source;
        const testsupport::OsmMapSet& set = testsupport::OsmMapSet::get(source);
        if (set.skipped())
            GTEST_SKIP() << set.message();
        ASSERT_TRUE(set.ok()) << set.message();
        m_set = &set;
        // The same data set once more, in-process, for its level-0 graph.
        std::ifstream in(set.descriptionPath(), std::ios::binary);
        const std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(description.empty()) << set.descriptionPath();
        mapgen::Options options;
        options.graph = true;
        const std::string folder = m_root.path() + "/data";
        m_generated = mapgen::generateFromText(description, source.name, folder, options);
        ASSERT_TRUE(m_generated.ok) << m_generated.error;
        ASSERT_FALSE(m_generated.graph.links.empty());

        platform::setDeviceRoot(folder);
        platform::cesfs::registerModule();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        ASSERT_TRUE(m_handle);
        m_engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(m_engine->open(u"\\maps\\" + platform::fromUtf8(source.name) + u".lvl"));
        m_access = EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine));
        m_calc = RouteCalculation::create(m_access);
        ASSERT_TRUE(m_calc);
        ASSERT_TRUE(m_calc->openRouteData((u"\\kwa\\" + platform::fromUtf8(source.name) + u".rd").c_str()));
        m_calc->setOptions(RouteOptions(1, 1));
    }

    void TearDown() override
    {
        m_calc = {};
        m_access = {};
        if (m_engine)
            m_engine->close();
        m_handle = {};
        roadcache::resetForTests();
    }

    // A route as the route tool and the device calculate it: a position
    // record with the fix at the start.
    RouteCalcResult routeBetween(const FloatPoint& from, const FloatPoint& to)
    {
        PositionRecord position;
        position.Longitude = from.x;
        position.Latitude = from.y;
        position.PositionTolerance = 0;
        position.matchedPoint = from;
        position.linkId = -1;
        return m_calc->calculate(position, m_calc->createRoutePointFromCoordinates(to, -1), 0, nullptr, -1);
    }

    static std::vector<RouteElement> elementsOf(const RouteCalcResult& result)
    {
        std::vector<RouteElement> elements;
        if (!result.route())
            return elements;
        const RouteCursorPtr cursor = result.route()->clone();
        for (; cursor && cursor->isValid(); cursor->next())
            elements.push_back(*cursor->current());
        return elements;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::ScopedFakeMapDisplay m_display;
    const testsupport::OsmMapSet* m_set = nullptr;
    mapgen::Result m_generated;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    RetrievalEngine::RetrievalEngineImpl* m_engine = nullptr;
    EngineIntfPtr m_access;
    RouteCalculationPtr m_calc;
};

TEST_P(OsmRoutes, RoutesBetweenAddressesAreFoundPlausibleAndNearTheOptimum)
{
    const std::string& name = GetParam().source.name;
    const RoadGraph& graph = m_generated.graph;
    const std::vector<bool> main = mainNetwork(graph);
    std::size_t offMain = 0;
    const auto usable = [&](const osmimport::WrittenAddress& a) {
        const RoutePointPtr point
            = m_calc->createRoutePointFromCoordinates({ float(a.lon), float(a.lat) }, -1);
        ReferenceRouter::Point p;
        const bool on = point && point->size() > 0 && testsupport::referencePointOf(graph, *point->begin(), p)
            && main[p.link];
        offMain += on ? 0 : 1;
        return on;
    };
    const std::vector<AddressPair> pairs = choosePairs(m_set->addresses(), usable);
    std::printf(
        "[ route    ] %s: %zu addresses looked at lie off the main road network\n", name.c_str(), offMain);
    ASSERT_GE(pairs.size(), 4u) << name;
    const ReferenceRouter reference(graph);
    std::vector<double> detours;
    std::vector<double> shortestDetours; // the shortest way over the roads against the straight line
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const AddressPair& p = pairs[i];
        char label[160];
        std::snprintf(label, sizeof label, "%s pair %zu: %.5f %.5f -> %.5f %.5f (%.0f m)", name.c_str(), i,
            p.from->lon, p.from->lat, p.to->lon, p.to->lat, p.metres);
        SCOPED_TRACE(label);
        const FloatPoint from { float(p.from->lon), float(p.from->lat) };
        const FloatPoint to { float(p.to->lon), float(p.to->lat) };

        const RouteCalcResult result = routeBetween(from, to);
        ASSERT_TRUE(result.start() && result.start()->size() > 0);
        ASSERT_TRUE(result.destination() && result.destination()->size() > 0);
        const RoutePointCandidate start = *result.start()->begin();
        const RoutePointCandidate destination = *result.destination()->begin();
        ReferenceRouter::Point s, t;
        ASSERT_TRUE(testsupport::referencePointOf(graph, start, s));
        ASSERT_TRUE(testsupport::referencePointOf(graph, destination, t));
        const ReferenceRouter::Route best = reference.between(s, t);
        ASSERT_EQ(result.status(), RouteCalculation::kFound);
        ASSERT_TRUE(best.found);
        const double ratio = double(result.distance()) / p.metres;
        EXPECT_GE(ratio, 0.98);
        // Mountain roads: where even the shortest way over the roads is above
        // 1.8 times the straight line, the route is held to that way instead.
        const double shortestWay = shortestMetres(graph, s, t);
        if (shortestWay > 1.8 * p.metres)
            EXPECT_LE(double(result.distance()), 1.25 * shortestWay);
        else
            EXPECT_LE(ratio, 1.8);
        detours.push_back(ratio);
        shortestDetours.push_back(shortestWay / p.metres);

        // The route's cost against the plain optimum between the same candidates.
        const std::vector<RouteElement> elements = elementsOf(result);
        const testsupport::RouteCheck check = testsupport::checkRoute(graph, elements, start, destination);
        ASSERT_TRUE(check.ok) << check.problem;
        const double costRatio = check.cost / best.cost;
        EXPECT_LT(costRatio, 1.5);

        // A leg between the route points of both addresses: never shorter than
        // the shortest way between its snapped points, its time near the fastest.
        const RouteCalcResult leg = m_calc->calculateLeg(m_calc->createRoutePointFromCoordinates(from, -1),
            m_calc->createRoutePointFromCoordinates(to, -1), nullptr);
        ASSERT_EQ(leg.status(), RouteCalculation::kFound);
        ReferenceRouter::Point ls, lt;
        ASSERT_TRUE(testsupport::referencePointOf(graph, *leg.start()->begin(), ls));
        ASSERT_TRUE(testsupport::referencePointOf(graph, *leg.destination()->begin(), lt));
        const double shortest = shortestMetres(graph, ls, lt);
        // Lengths are whole metres per element and the graph's a multiple of 5.
        EXPECT_GE(double(leg.distance()) + 5.0, shortest);
        const ReferenceRouter::Route fastest = reference.between(ls, lt);
        ASSERT_TRUE(fastest.found);
        const double fastestSeconds = fastest.cost * 3.6;
        EXPECT_LE(double(leg.time()), 1.5 * fastestSeconds + 5.0);

        std::printf("[ route    ] %s\tL/d %.3f (shortest way %.3f)\tcost/optimum %.3f\tleg %d m (shortest "
                    "%.0f m)\t%d s "
                    "(fastest %.0f s)\n",
            label, ratio, shortestWay / p.metres, costRatio, leg.distance(), shortest, leg.time(),
            fastestSeconds);
    }
    const double m = median(detours);
    const double ms = median(shortestDetours);
    std::printf("[ route    ] %s: median L/d %.3f over %zu pairs (shortest ways %.3f)\n", name.c_str(), m,
        detours.size(), ms);
    EXPECT_GE(m, 1.1) << name;
    // A network that crosses its valleys and motorways at few places makes
    // even the shortest ways long: where their median is above 1.4, the
    // route's median is held to 1.15 times it instead of 1.5.
    if (ms > 1.4)
        EXPECT_LE(m, 1.15 * ms) << name;
    else
        EXPECT_LE(m, 1.5) << name;
}

// Known pairs of each extract: a route found in the route mode given with the
// status and a length in the range given, every turn of it allowed by the
// network (its forbidden turns, no U-turn), and its time within 1 % of its
// elements' lengths at the speeds of their road classes (each element's own
// time is cut to whole seconds; the total is not).
struct KnownPair {
    const char* extract;
    const char* why;
    FloatPoint from;
    FloatPoint to;
    double minMetres;
    double maxMetres;
    std::int32_t mode = 1; // 0 shortest, 1 fastest, 2 mixed
};

const KnownPair kKnownPairs[] = {
    // A forbidden right turn at 11.52165 49.97796 (from OSM relation 3935581)
    // is got round only by passing that crossing a second time, from another
    // link: north on the B 85, round a loop and back. Without U-turns the
    // shortest loop makes the route about 2 km long.
    { "north-bayreuth", "forbidden turn, long", { 11.5228881F, 49.9742272F }, { 11.5483183F, 50.0155402F },
        7500.0, 11000.0 },
    { "north-bayreuth", "forbidden turn, short", { 11.5228881F, 49.9742272F }, { 11.52190F, 49.97797F },
        800.0, 2200.0 },
    // A start on a two-way street without a course may start either way.
    { "north-bayreuth", "no heading", { 11.4941770F, 50.0199928F }, { 11.4988584F, 50.0276655F }, 800.0,
        1500.0 },
    // Many short elements: cutting each one's time lost 13 % of the total.
    { "liechtenstein", "many elements", { 9.5405484F, 47.1828212F }, { 9.4882912F, 47.0628941F }, 15000.0,
        21000.0 },
    { "liechtenstein", "Vaduz to Eschen", { 9.52298F, 47.12322F }, { 9.53030F, 47.20792F }, 9000.0, 15000.0 },
    // Destinations where two links join the same two crossings: KU 14 split
    // into two one-way pieces, and a one-way service loop beside
    // Malbunstrasse. The route ends on the link it names, not on its twin.
    { "north-bayreuth", "two one-way pieces, fastest", { 11.568105F, 50.024885F }, { 11.545485F, 50.020078F },
        1500.0, 2200.0 },
    { "north-bayreuth", "two one-way pieces, shortest", { 11.568105F, 50.024885F },
        { 11.545485F, 50.020078F }, 1500.0, 2200.0, 0 },
    { "liechtenstein", "a loop beside its road, fastest", { 9.53757F, 47.10138F }, { 9.60513F, 47.10559F },
        10000.0, 14000.0 },
    { "liechtenstein", "a loop beside its road, mixed", { 9.53757F, 47.10138F }, { 9.60513F, 47.10559F },
        10000.0, 14000.0, 2 },
    // The shortest route does not climb to the faster roads: 14.9 km (the
    // fastest is 15.7 km; over the upper levels it went north and back, 19 km).
    { "liechtenstein", "shortest", { 9.55213F, 47.13128F }, { 9.49224F, 47.05965F }, 14000.0, 15200.0, 0 },
};

TEST_P(OsmRoutes, KnownPairsObeyEveryTurnRuleAndTakeTheirElementsTime)
{
    const std::string& name = GetParam().source.name;
    const RoadNetworkPtr network = m_calc->getRoadNetwork();
    ASSERT_TRUE(network);
    std::size_t checked = 0;
    for (const KnownPair& pair : kKnownPairs) {
        if (name != pair.extract)
            continue;
        SCOPED_TRACE(pair.why);
        m_calc->setOptions(RouteOptions(pair.mode, 1));
        PositionRecord position;
        position.Longitude = pair.from.x;
        position.Latitude = pair.from.y;
        position.PositionTolerance = 0;
        position.matchedPoint = pair.from;
        position.linkId = -1;
        const RouteCalcResult result = m_calc->calculate(
            position, m_calc->createRoutePointFromCoordinates(pair.to, -1), 0, nullptr, -1);
        ASSERT_EQ(result.status(), RouteCalculation::kFound);
        EXPECT_GE(double(result.distance()), pair.minMetres);
        EXPECT_LE(double(result.distance()), pair.maxMetres);
        const std::vector<RouteElement> elements = elementsOf(result);
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(
            testsupport::forbiddenTurnIn(*network, RouteElementVector(elements.begin(), elements.end())), "");
        const RouteCalcSettings& settings = *m_calc->searchEngine()->getSettings();
        double seconds = 0.0;
        double cut = 0.0;
        for (const RouteElement& e : elements) {
            const float speed
                = std::max(RouteSearchEngine::speedOfPackedCode(settings, e.attributeCode), 10.0F);
            seconds += double(e.length) / double(speed) * 3.6;
            cut += double(e.time);
        }
        EXPECT_NEAR(double(result.time()), seconds, 0.01 * seconds);
        std::printf(
            "[ known    ] %s %s: %d m, %d s (elements at their speeds %.0f s, their own times %.0f s)\n",
            name.c_str(), pair.why, result.distance(), result.time(), seconds, cut);
        ++checked;
    }
    EXPECT_GT(checked, 0U);
}

// Seeded random pairs inside the connected network, 1 to 30 km apart (the
// routepairs tool draws the same with --seed 146, hundreds of them): where
// the turn-aware yardstick routes, the route search routes too, obeys every
// turn rule, one-way and closed road, and costs at most 2 % above the
// optimum in the median and 10 % for every pair.
TEST_P(OsmRoutes, RandomPairsRouteNearTheTurnAwareOptimum)
{
    const std::string& name = GetParam().source.name;
    const RoadGraph& graph = m_generated.graph;
    const testsupport::TurnAwareRouter yardstick(graph);
    const std::vector<testsupport::RoutePair> pairs
        = testsupport::randomPairs(graph, 40, 146, 1000.0, 30000.0);
    ASSERT_EQ(pairs.size(), 40U);
    std::vector<testsupport::PairOutcome> outcomes;
    for (const testsupport::RoutePair& pair : pairs) {
        outcomes.push_back(testsupport::checkPair(*m_calc, graph, yardstick, pair));
        const testsupport::PairOutcome& o = outcomes.back();
        EXPECT_FALSE(o.failed) << name << ": " << testsupport::outcomeLine(o);
        EXPECT_LE(o.ratio, 1.10) << name << ": " << testsupport::outcomeLine(o);
    }
    const testsupport::PairSummary summary = testsupport::summarize(outcomes);
    std::printf("[ pairs    ] %s: %zu pairs, %zu skipped, %zu failures, median ratio %.4f, worst %.4f\n",
        name.c_str(), summary.pairs, summary.skipped, summary.failures, summary.medianRatio,
        summary.worstRatio);
    EXPECT_GE(summary.pairs, 30U) << name;
    EXPECT_EQ(summary.failures, 0U) << name;
    EXPECT_LE(summary.medianRatio, 1.02) << name;
}

// The extracts as the import tests take them: the European part of the
// Liechtenstein file, and north Bayreuth whole.
INSTANTIATE_TEST_SUITE_P(Extracts, OsmRoutes,
    ::testing::Values(Extract { { "liechtenstein-apidb-test-data.osm.pbf", "8.8,46.9,9.7,47.6",
                          "liechtenstein", "Liechtenstein=26", "Liechtenstein=1" } },
        Extract { { "north-bayreuth.osm.gz", "", "north-bayreuth", "Deutschland=17", "Bayern=9" } }),
    [](const ::testing::TestParamInfo<Extract>& info) {
        return std::string(info.index == 0 ? "Liechtenstein" : "NorthBayreuth");
    });

} // namespace

// The Adlerkreisel of the Liechtenstein extract (OpenStreetMap draws it as
// several ways, imported as a ring of roundabout streets): a route through it gets
// one roundabout advice with its exit number, and nothing else inside the
// ring, with the authored guidance configuration.
class OsmRoundabout : public OsmRoutes { };

TEST_P(OsmRoundabout, RouteThroughARoundaboutGetsOneRoundaboutAdvice)
{
    EXPECT_GE(m_set->count("roundabouts\twritten"), 1u);
    std::vector<mkguidance::BuiltContainer> built;
    std::string error;
    ASSERT_TRUE(mkguidance::buildGuidance(std::string(TREKKO_SOURCE_DIR) + "/data/guidance", built, error))
        << error;
    ASSERT_FALSE(built.empty());
    // The device root is the data folder (SetUp).
    const std::string cfg = m_root.path() + "/data/cfg";
    std::filesystem::create_directories(cfg);
    std::ofstream(cfg + "/ADVISOR.SFS", std::ios::binary) << built.front().bytes;

    const FloatPoint centre { 9.52078F, 47.14100F };
    // From Äulestrasse in the south into the Adlerkreisel, out by its second
    // exit into Herrengasse in the north.
    const FloatPoint from { 9.52140F, 47.14019F };
    const FloatPoint to { 9.51976F, 47.14220F };
    const RouteCalcResult result = routeBetween(from, to);
    ASSERT_EQ(result.status(), RouteCalcResult::kRouteFound);

    SpeechOptions options;
    options.languageCode = 1;
    options.mode = 5;
    const AdvisorPtr advisor = CreateAdvisor(m_access, result, u"\\cfg\\ADVISOR.SFS", options);
    ASSERT_TRUE(advisor);
    ASSERT_TRUE(advisor->hasConfiguration());
    const AdviceListPtr list = advisor->nextAdvice();
    ASSERT_TRUE(list);
    const AdviceEntryList& entries = static_cast<AdviceList*>(list.get())->entries();
    int roundabouts = 0;
    std::string near;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AdviceEntry e;
        entries.get(std::int32_t(i), e);
        const std::string kind = platform::toUtf8(e.adviceText);
        RetrievalEngine::MapElementHandle element;
        std::vector<FloatPoint> shape;
        if (!m_engine->elementById(element, std::uint32_t(e.link)) || !element->shapePoints(shape))
            continue;
        if (distanceToPolyline(centre, shape) > 40.0)
            continue;
        near += kind + " ";
        if (kind.rfind("Roundabout", 0) == 0) {
            ++roundabouts;
            EXPECT_GT(e.textBlock.exitNumber, 0) << kind;
        } else {
            EXPECT_TRUE(kind.rfind("KeepLeft", 0) != 0 && kind.rfind("Turn", 0) != 0) << kind;
        }
    }
    EXPECT_EQ(roundabouts, 1) << near;
    AdvisorConfig::resetForTests();
}

INSTANTIATE_TEST_SUITE_P(Liechtenstein, OsmRoundabout,
    ::testing::Values(Extract { { "liechtenstein-apidb-test-data.osm.pbf", "8.8,46.9,9.7,47.6",
        "liechtenstein", "Liechtenstein=26", "Liechtenstein=1" } }));
