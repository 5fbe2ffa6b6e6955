// The guidance configuration: a load of about 200 KB from a container, cold
// and after a language change; a decision over five conditions; a spoken
// sentence with two route numbers. The stored advices: the next two found
// from a position along a long route, as the route server asks for every
// position. The sentence builder: a new advice (templates, distances and
// placeholders loaded) and a repeated one, as asked on every position.
// The generated demo town with the authored configuration: the route list
// of its longest route, the advices per position along it, and making a
// generator with the configuration loaded first and already loaded.
#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "guidance/advicerecords.h"
#include "guidance/advicetext.h"
#include "guidance/advisor.h"
#include "guidance/advisorconfig.h"
#include "guidance/sentencebuilder.h"
#include "guidance/waveplayer.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/modules/cesfs.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/guidance/advisorconfigwriter.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/platform/gatedsoundsink.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/wavwriter.h"
#include "testsupport/routecalc/routefixture.h"
#include "tools/mapgen/generator.h"
#include "tools/mkguidance/guidancepack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::AdvisorConfigWriter;

// About 200 KB: 1200 sentences in 17 language columns, distances, and ten
// decision tables of 81 rows.
AdvisorConfigWriter largeConfig()
{
    AdvisorConfigWriter w;
    w.general = AdvisorConfigWriter::Table {};
    for (int i = 0; i < 100; ++i)
        w.general->push_back({ "Param" + std::to_string(i), { std::to_string(i * 7) } });
    w.sentences = AdvisorConfigWriter::Table {};
    for (int i = 0; i < 1200; ++i) {
        AdvisorConfigWriter::Row row { "Sentence" + std::to_string(i), {} };
        for (int column = 0; column < 17; ++column)
            row.values.push_back("[s" + std::to_string(i) + "]");
        w.sentences->push_back(row);
    }
    w.routeNumbers = AdvisorConfigWriter::Table { { "x0x", std::vector<std::string>(17, "[x00] [x]") } };
    w.distances = AdvisorConfigWriter::Table {};
    for (int i = 0; i < 50; ++i)
        w.distances->push_back(
            { "D" + std::to_string(i), std::vector<std::string>(6, std::to_string(i * 100)) });
    w.decisionTables = std::vector<AdvisorConfigWriter::Decision> {};
    const char* values[] = { "True", "False", "Other" };
    for (int t = 0; t < 10; ++t) {
        AdvisorConfigWriter::Decision table { "Module" + std::to_string(t), { "a", "b", "c", "d" }, {} };
        for (int i = 0; i < 81; ++i)
            table.rows.push_back({ values[i % 3], values[i / 3 % 3], values[i / 9 % 3], values[i / 27 % 3],
                "result" + std::to_string(i) });
        w.decisionTables->push_back(table);
    }
    return w;
}

class ConfigFixture {
public:
    ConfigFixture()
    {
        platform::cesfs::registerModule();
        const AdvisorConfigWriter w = largeConfig();
        std::size_t bytes = 0;
        for (const auto& [name, content] : w.files())
            bytes += content.size();
        size = bytes;
        ok = w.writeContainer(root.hostPath(u"\\CONFIGFILES\\ADVISOR.SFS"));
    }
    ~ConfigFixture()
    {
        AdvisorConfig::resetForTests();
        SfsLibrary::resetForTests();
    }
    testsupport::TempDeviceRoot root;
    std::size_t size = 0;
    bool ok = false;
};

void BM_LoadCold(benchmark::State& state)
{
    ConfigFixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("cannot write the container");
        return;
    }
    for (auto _ : state) {
        AdvisorConfig::resetForTests();
        benchmark::DoNotOptimize(AdvisorConfig::instance().load(u"", {}).get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fixture.size));
    state.counters["config_bytes"] = double(fixture.size);
}
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond);

void BM_ReloadAfterLanguageChange(benchmark::State& state)
{
    ConfigFixture fixture;
    SpeechOptions options;
    static_cast<void>(AdvisorConfig::instance().load(u"", options));
    for (auto _ : state) {
        options.languageCode ^= 1U;
        benchmark::DoNotOptimize(AdvisorConfig::instance().load(u"", options).get());
    }
}
BENCHMARK(BM_ReloadAfterLanguageChange)->Unit(benchmark::kMillisecond);

void BM_EvaluateFiveConditions(benchmark::State& state)
{
    const std::u16string words[] = { u"True", u"False", u"Other" };
    std::vector<std::u16string> keys;
    std::vector<std::u16string> results;
    for (int i = 0; i < 243; ++i) {
        std::u16string key;
        for (int c = 0, n = i; c < 5; ++c, n /= 3)
            key += (c ? u"." : u"") + words[n % 3];
        keys.push_back(key);
        results.push_back(u"result");
    }
    DecisionTableSet set(3);
    static_cast<void>(set[0].set(u"Roundabouts", { u"a" }, { u"x" }, { u"r" }));
    static_cast<void>(set[1].set(u"Bifurcation", { u"a" }, { u"x" }, { u"r" }));
    static_cast<void>(set[2].set(u"T_Street",
        { u"StreetType", u"Relative_Direction_Of_TS", u"More_Than_4Exits", u"TS_Is_PriorityStreet",
            u"Kind_Of_TS" },
        keys, results));
    const PendingJunction junction { u"t_street",
        { { u"StreetType", u"Other" }, { u"Relative_Direction_Of_TS", u"False" },
            { u"More_Than_4Exits", u"True" }, { u"TS_Is_PriorityStreet", u"Other" },
            { u"Kind_Of_TS", u"False" } } };
    for (auto _ : state)
        benchmark::DoNotOptimize(DecisionTable::evaluate(set, junction));
}
BENCHMARK(BM_EvaluateFiveConditions);

void BM_SpokenTwoRouteNumbers(benchmark::State& state)
{
    const AdvisorTextMap table = { { u"x0x", u"[x00] [x]" }, { u"xx", u"[xx]" }, { u"xxx", u"[x00] [xx]" } };
    for (auto _ : state) {
        std::u16string text = u"[Richtung] #A203# [und] #B27a# [bitte]";
        SpokenAdviceText(table, text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SpokenTwoRouteNumbers);

// say of a five-key sentence while the speaker thread is held inside a play,
// so the time is the caller's alone: parsing and queueing.
void BM_SayFiveKeysWhilePlaying(benchmark::State& state)
{
    platform::cesfs::registerModule();
    testsupport::TempDeviceRoot root;
    testsupport::SfsWriter writer;
    const std::vector<std::uint8_t> wave = testsupport::WavWriter(1, 16000, 16, 160).bytes();
    writer.add("Hold.wav", std::string(wave.begin(), wave.end()));
    root.makeDir(u"\\sound");
    if (!writer.write(root.hostPath(u"\\sound\\english_waves.sfs"))) {
        state.SkipWithError("cannot write the container");
        return;
    }
    {
        testsupport::GatedSoundSink sink;
        SpeakerPtr speaker = createWavePlayer();
        if (!speaker || speaker->init(u"\\sound", u"english") != 1) {
            state.SkipWithError("cannot start the player");
            return;
        }
        speaker->say(u"[Hold]");
        if (!sink.waitForPlays(1)) {
            state.SkipWithError("the play did not begin");
            return;
        }
        std::size_t calls = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                speaker->say(u"[Beep] [Attention] [Turn Left] [In200Meters] [Destination]"));
            if (++calls % 4096 == 0) {
                state.PauseTiming();
                speaker->clear();
                state.ResumeTiming();
            }
        }
        speaker->clear();
        sink.open();
        speaker->stop();
    }
    SfsLibrary::resetForTests();
}
BENCHMARK(BM_SayFiveKeysWhilePlaying);

// findPair from positions spread along a route of 5000 elements (three arms
// at each junction) with 200 stored advices, one every 25 elements; each call
// walks a cloneAtPosition of the position, as the route server does.
void BM_FindPairAlongRoute(benchmark::State& state)
{
    constexpr std::int32_t kElements = 5000;
    const RouteCursorPtr route = testsupport::RouteFixture::longRoute(kElements, 3);
    AdviceEntryList list;
    for (std::int32_t link = 25; link <= kElements; link += 25) {
        AdviceEntry e;
        e.setAdviceText(u"Turn.T_Street.Left");
        e.link = link;
        e.nextLink = link < kElements ? link + 1 : -1;
        list.append(e);
    }
    std::vector<RouteCursorPtr> positions;
    const RouteCursorPtr walk = route->clone();
    for (std::int32_t i = 0; i < kElements; ++i, walk->next()) {
        if (i % 7 == 0)
            positions.push_back(walk->cloneAtPosition());
    }
    std::size_t k = 0;
    AdviceEntry first;
    AdviceEntry second;
    for (auto _ : state) {
        const RouteCursorPtr cursor = positions[k++ % positions.size()]->cloneAtPosition();
        benchmark::DoNotOptimize(list.findPair(*cursor, first, second));
    }
}
BENCHMARK(BM_FindPairAlongRoute);

// Sentences and distances of a realistic configuration: 1200 sentences, the
// four phase templates of 40 advice kinds with placeholders and distances,
// and the announcement distances of 40 manoeuvres on 6 street types.
AdvisorTablesPtr builderTables()
{
    AdvisorTextMap sentences;
    for (int i = 0; i < 1200; ++i)
        sentences[u"Sentence" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26 % 10)
            + char16_t(u'0' + i / 260)]
            = u"[s]";
    AdvisorTextMap distances;
    const char16_t* types[] = { u"Ac", u"Bc", u"Sc", u"Ar", u"Br", u"Sr" };
    for (int k = 0; k < 40; ++k) {
        const std::u16string kind
            = u"Kind" + std::u16string(1, char16_t(u'A' + k % 26)) + char16_t(u'0' + k / 26);
        sentences[kind + u".A1"] = u"{in <distance1>} [turn] <next_direction> #<RN>#<DI>";
        sentences[kind + u".A2a"] = u"{in <distance2>} [turn] <next_direction><DI>";
        sentences[kind + u".A2b"] = u"[then] <next_direction>";
        sentences[kind + u".A3"] = u"[now] <next_direction><DI>";
        for (const char16_t* type : types) {
            distances[u"SOD." + kind + u"." + type + u".d1"] = u"1000";
            distances[u"SOD." + kind + u"." + type + u".d2"] = u"500";
            distances[u"SOD." + kind + u"." + type + u".d3"] = u"100";
        }
    }
    sentences[u"left"] = u"[left]";
    sentences[u"DI_onto"] = u" [onto] #<RN>#";
    sentences[u"ShortCA"] = u" [and then] ";
    sentences[u"500m"] = u"[after 500 metres]";
    sentences[u"1.0km"] = u"[after 1 kilometre]";
    distances[u"A2A.ShortDBA"] = u"200";
    auto share = [](AdvisorTextMap map) { return AdvisorTextMapPtr(new AdvisorTextMap(std::move(map))); };
    return AdvisorTablesPtr(new AdvisorTables(
        share({}), share(std::move(sentences)), share(std::move(distances)), DecisionTableSetPtr()));
}

AdviceEntry builderAdvice(std::int32_t item, std::uint32_t distance)
{
    AdviceEntry e;
    e.setAdviceText(u"KindK0");
    copyAdviceText(e.textBlock.manoeuvreName, u"KindK0");
    copyAdviceText(e.textBlock.streetType, u"Ac");
    copyAdviceText(e.textBlock.nextDirection, u"left");
    copyAdviceText(e.textBlock.routeNumberAhead, u"A9");
    e.textBlock.lengthSinceAdvice = 1500;
    e.textBlock.itemIndex = item;
    e.distanceToManoeuvre = distance;
    return e;
}

// Each call a new advice, in its preparing range, with a following one 150 m
// after the junction appended.
void BM_BuildNewAdvice(benchmark::State& state)
{
    SentenceBuilder builder;
    builder.setConfig(builderTables());
    builder.setOptions({});
    AdviceEntry next = builderAdvice(0, 150);
    std::int32_t item = 0;
    for (auto _ : state) {
        AdviceEntryList list;
        list.append(builderAdvice(++item, 450));
        list.append(next);
        benchmark::DoNotOptimize(builder.build(list, false));
    }
}
BENCHMARK(BM_BuildNewAdvice);

// The same advice again between two phases: no sentence to make.
void BM_BuildRepeatedAdvice(benchmark::State& state)
{
    SentenceBuilder builder;
    builder.setConfig(builderTables());
    builder.setOptions({});
    AdviceEntryList first;
    first.append(builderAdvice(1, 1000));
    builder.build(first, false);
    for (auto _ : state) {
        AdviceEntryList list;
        list.append(builderAdvice(1, 800));
        benchmark::DoNotOptimize(builder.build(list, false));
    }
}
BENCHMARK(BM_BuildRepeatedAdvice);

// ---- The advice generator over long generated routes ---------------------------

// A configuration in "\adv" with a table for every manoeuvre the analysis
// names, keyed by the direction of the target street.
class AdvisorBenchFixture {
public:
    AdvisorBenchFixture()
    {
        platform::cesfs::registerModule();
        AdvisorConfigWriter w;
        w.general = AdvisorConfigWriter::Table { { "Crossings", { "2" } } };
        w.sentences
            = AdvisorConfigWriter::Table { { "Turn.A1", { "[turn]" } }, { "Turn.Static", { "[turn]" } } };
        w.distances = AdvisorConfigWriter::Table {};
        w.decisionTables = std::vector<AdvisorConfigWriter::Decision> {};
        for (const char* name :
            { "T_Street", "Geometric_Setting_1", "Geometric_Setting_2", "Geometric_Setting_3", "Bifurcation",
                "Look_Like_Bifurcation", "Priority_Manoeuvre", "UTurn", "Destination" })
            w.decisionTables->push_back({ name, { "Relative_Direction_Of_TS" },
                { { "Left", "Turn" }, { "Right", "Turn" }, { "", "Turn" } } });
        ok = w.writeFolder(root.hostPath(u"\\adv"));
    }
    ~AdvisorBenchFixture()
    {
        AdvisorConfig::resetForTests();
        SfsLibrary::resetForTests();
    }
    AdvisorPtr create(const RouteCursorPtr& route, std::uint32_t mode) const
    {
        SpeechOptions options;
        options.mode = mode;
        return CreateAdvisor(EngineIntfPtr(),
            RouteCalcResult::ok(0, 0, route, RouteCalcResult::kRouteFound, {}, {}), u"\\adv", options);
    }
    testsupport::TempDeviceRoot root;
    bool ok = false;
};

// The route list: one mode-3 generator and its run over the whole route.
void BM_RouteListModeThree(benchmark::State& state)
{
    AdvisorBenchFixture f;
    const RouteCursorPtr route = testsupport::RouteFixture::longRoute(std::int32_t(state.range(0)), 1);
    std::size_t advices = 0;
    for (auto _ : state) {
        const AdvisorPtr advisor = f.create(route, 3);
        const AdviceListPtr list = advisor ? advisor->nextAdvice() : AdviceListPtr();
        advices = list ? static_cast<AdviceList*>(list.get())->entries().size() : 0;
    }
    state.counters["advices"] = double(advices);
}
BENCHMARK(BM_RouteListModeThree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the route server pays after every calculation: a generator with its
// first run of two advices.
void BM_CreateAdvisorFirstRun(benchmark::State& state)
{
    AdvisorBenchFixture f;
    const RouteCursorPtr route = testsupport::RouteFixture::longRoute(10000, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.create(route, 0));
}
BENCHMARK(BM_CreateAdvisorFirstRun)->Unit(benchmark::kMicrosecond);

// The advices of positions along a 10,000-element route whose generator
// holds about 200 advices (one every 50 elements).
void BM_GetAdvicesAlongRoute(benchmark::State& state)
{
    AdvisorBenchFixture f;
    const RouteCursorPtr route = testsupport::RouteFixture::longRoute(10000, 1);
    const AdvisorPtr advisor = f.create(route, 0);
    if (!advisor)
        return;
    // The stored advices come from the generator itself; positions run in
    // route order, as a drive does.
    std::vector<RouteCursorPtr> positions;
    std::vector<PositionRecord> points;
    const RouteCursorPtr walk = route->clone();
    for (std::int32_t i = 0; i < 10000; ++i, walk->next()) {
        if (i % 5 != 0)
            continue;
        positions.push_back(walk->cloneAtPosition());
        PositionRecord p;
        p.matchedPoint = { walk->current()->x, walk->current()->y };
        points.push_back(p);
    }
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t i = k++ % positions.size();
        benchmark::DoNotOptimize(advisor->getAdvices(points[i], positions[i], false));
    }
    state.counters["stored"] = double(static_cast<AdvisorProxy*>(advisor.get())->advisor().entries().size());
}
BENCHMARK(BM_GetAdvicesAlongRoute)->Unit(benchmark::kMicrosecond);

// ---- The generated demo town ----------------------------------------------------

// The demo town generated once, its route calculation, and the authored
// configuration packed as the device holds it. The route runs from the
// town's south-west corner through the bypass exit and the roundabout to
// Gewerbestraße, the longest route of the town (about 5 km).
struct DemoTown {
    static constexpr const char16_t* kConfig = u"\\cfg\\ADVISOR.SFS";

    DemoTown()
    {
        registerMapDisplay({ &styles, nullptr, nullptr });
        platform::cesfs::registerModule();
        const mapgen::Result made = mapgen::generateFromFile(
            TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", root.path() + "/demo", mapgen::Options {});
        std::vector<mkguidance::BuiltContainer> built;
        std::string error;
        if (!made.ok || !mkguidance::buildGuidance(TREKKO_SOURCE_DIR "/data/guidance", built, error)
            || built.empty() || built.front().name != "ADVISOR.SFS"
            || !root.writeFile(kConfig, built.front().bytes))
            return;
        handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine || !engine->open(u"\\demo\\maps\\demo-town.lvl"))
            return;
        access = EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(engine));
        const RouteCalculationPtr calc = RouteCalculation::create(access);
        if (!calc || !calc->openRouteData(u"\\demo\\kwa\\demo-town.rd"))
            return;
        calc->setOptions(RouteOptions(1, 1));
        const FloatPoint from { 8.49995F, 49.50003F };
        PositionRecord position;
        position.Longitude = from.x;
        position.Latitude = from.y;
        position.matchedPoint = from;
        position.linkId = -1;
        result = calc->calculate(
            position, calc->createRoutePointFromCoordinates({ 8.51600F, 49.52430F }, -1), 0, nullptr, -1);
        if (!result.route())
            return;
        for (const RouteCursorPtr walk = result.route()->clone(); walk && walk->isValid(); walk->next())
            ++elements;
        ok = true;
    }

    AdvisorPtr create(std::uint32_t mode) const
    {
        SpeechOptions options;
        options.languageCode = 1;
        options.mode = mode;
        return CreateAdvisor(access, result, kConfig, options);
    }

    testsupport::FakeStyleLoader styles;
    testsupport::TempDeviceRoot root;
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
    EngineIntfPtr access;
    RouteCalcResult result { 0 };
    std::size_t elements = 0;
    bool ok = false;
};

DemoTown& demoTown()
{
    static DemoTown* t = new DemoTown;
    return *t;
}

// The route list of the demo route: a mode-3 generator and its run.
void BM_DemoRouteListModeThree(benchmark::State& state)
{
    DemoTown& t = demoTown();
    if (!t.ok) {
        state.SkipWithError("the demo town could not be generated or routed");
        return;
    }
    std::size_t advices = 0;
    for (auto _ : state) {
        const AdvisorPtr advisor = t.create(3);
        const AdviceListPtr list = advisor ? advisor->nextAdvice() : AdviceListPtr();
        advices = list ? static_cast<AdviceList*>(list.get())->entries().size() : 0;
    }
    state.counters["elements"] = double(t.elements);
    state.counters["advices"] = double(advices);
}
BENCHMARK(BM_DemoRouteListModeThree)->Unit(benchmark::kMillisecond);

// getAdvices for positions every 10 m along each element's shape of the demo
// route, in route order as a drive asks, one position per iteration.
void BM_DemoGetAdvicesAlongRoute(benchmark::State& state)
{
    DemoTown& t = demoTown();
    const AdvisorPtr advisor = t.ok ? t.create(0) : AdvisorPtr();
    if (!advisor) {
        state.SkipWithError("the demo town could not be generated or routed");
        return;
    }
    std::vector<RouteCursorPtr> positions;
    std::vector<PositionRecord> points;
    for (const RouteCursorPtr walk = t.result.route()->clone(); walk && walk->isValid(); walk->next()) {
        const RouteElement& element = *walk->current();
        std::vector<FloatPoint> shape;
        (void)walk->getShape({ element.x, element.y, element.link }, shape);
        if (shape.empty())
            shape.push_back({ element.x, element.y });
        for (std::size_t k = 0; k + 1 < shape.size() || k == 0; ++k) {
            const FloatPoint a = shape[k];
            const FloatPoint b = k + 1 < shape.size() ? shape[k + 1] : a;
            const double length = greatCircleDistance(a.x, a.y, b.x, b.y);
            for (double offset = 0.0; offset < std::max(length, 1.0); offset += 10.0) {
                const double f = length > 0.0 ? offset / length : 0.0;
                PositionRecord p;
                p.matchedPoint = { float(a.x + f * (b.x - a.x)), float(a.y + f * (b.y - a.y)) };
                p.Longitude = p.matchedPoint.x;
                p.Latitude = p.matchedPoint.y;
                points.push_back(p);
                positions.push_back(walk->cloneAtPosition());
            }
        }
    }
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t i = k++ % positions.size();
        benchmark::DoNotOptimize(advisor->getAdvices(points[i], positions[i], false));
    }
    state.counters["positions"] = double(positions.size());
}
BENCHMARK(BM_DemoGetAdvicesAlongRoute)->Unit(benchmark::kMicrosecond);

// A driving generator for the demo route with the authored configuration
// read from its container first (the configuration dropped before each
// iteration) and already loaded, as after every later calculation.
void BM_DemoCreateAdvisor(benchmark::State& state, bool firstLoad)
{
    DemoTown& t = demoTown();
    if (!t.ok) {
        state.SkipWithError("the demo town could not be generated or routed");
        return;
    }
    AdvisorConfig::resetForTests();
    benchmark::DoNotOptimize(t.create(0));
    for (auto _ : state) {
        if (firstLoad) {
            state.PauseTiming();
            AdvisorConfig::resetForTests();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(t.create(0));
    }
    AdvisorConfig::resetForTests();
}
BENCHMARK_CAPTURE(BM_DemoCreateAdvisor, first_load, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DemoCreateAdvisor, later_load, false)->Unit(benchmark::kMicrosecond);

} // namespace
