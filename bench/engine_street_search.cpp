// Typing a street name in the address entry: per keystroke of "B", "BA",
// "BAH", "BAHN", "BAHNH" the street search of one city (searchInArea, up to
// 20 molecules) and its name groups (resultsInArea, up to 20 groups), over a
// map of 50,000 street names in one city area. Two maps: search level 15
// (the table search over the street-name matcher's candidates) and level 0
// (the area search).
//
// The first keystroke starts from a cleared search state, so the matcher
// refills it; the later keystrokes find it filled for the city. Counters:
// first_ms, the time to the first result, and last_ms, to the 20th (or the
// last when fewer come), in milliseconds per keystroke.
#include "mapdata/engine/mapdatabase.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStreets = 50000;
constexpr int kSide = 224; // streets per row of the grid
constexpr int kTake = 20;
const char16_t* const kKeystrokes[] = { u"B", u"BA", u"BAH", u"BAHN", u"BAHNH" };

// Names from syllables: about one in 12 begins with "B", a few hundred with
// "BAHNH".
std::string streetName(int i)
{
    static const char* const first[] = { "BAHN", "BACH", "BERG", "BUCH", "BAUM", "BRUNNEN", "BAHNHOF",
        "BIRKEN", "ALT", "AM", "AN", "DORF", "EICHEN", "FELD", "GARTEN", "HAUPT", "KIRCH", "LINDEN", "MARKT",
        "MUEHLEN", "NEU", "OBER", "PARK", "RING", "SCHUL", "SEE", "STERN", "TAL", "UNTER", "WALD", "WIESEN",
        "ZEHN", "KOENIG", "ROSEN", "SONNEN", "TANNEN", "WEIDEN", "MOOS", "HOLZ", "STEIN", "HAFEN", "FISCHER",
        "GLOCKEN", "HIRSCH", "LERCHEN", "MEISEN", "NELKEN", "QUELL", "RABEN", "SCHLOSS", "TULPEN", "VEILCHEN",
        "WEIN", "ZIEGEL", "ACKER", "BLUMEN", "DAHLIEN", "ERLEN", "FICHTEN", "GINSTER", "HASEL", "IRIS",
        "JAEGER", "KASTANIEN", "LAERCHEN", "MAGNOLIEN", "NUSS", "OBST", "PAPPEL", "RUEBEN", "SALBEI",
        "THYMIAN", "ULMEN", "VOGEL", "WACHOLDER", "ZEDERN", "AHORN", "BUCHEN", "DISTEL", "EFEU", "FLIEDER",
        "GOLD", "HOLUNDER", "IMKER", "KAMILLEN", "LAVENDEL", "MOHN", "NARZISSEN", "ORCHIDEEN", "PFLAUMEN",
        "QUITTEN", "ROGGEN", "SCHLEHEN", "TRAUBEN", "WEIZEN" };
    static const char* const second[]
        = { "STRASSE", "WEG", "GASSE", "ALLEE", "PLATZ", "RING", "STEIG", "PFAD", "HOF", "UFER", "DAMM" };
    constexpr int firstCount = sizeof first / sizeof first[0];
    constexpr int secondCount = sizeof second / sizeof second[0];
    const int a = i % firstCount;
    const int b = (i / firstCount) % secondCount;
    const int c = i / (firstCount * secondCount);
    std::string name = std::string(first[a]) + second[b];
    if (c > 0)
        name += " " + std::to_string(c);
    return name;
}

struct StreetMap {
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache = BlockCache::create(4096);
    MapDatabasePtr db;
    std::uint32_t city = 0;

    explicit StreetMap(std::uint32_t searchLevel)
    {
        testsupport::MapFilesBuilder builder;
        builder.setDatasetFlag(2);
        builder.setSearchLevel(searchLevel);
        testsupport::DatasetFolderBuilder::Area area;
        area.level = 6;
        area.name = "STADT";
        area.named = true;
        area.box = { 13.0f, 52.0f, 13.0f + 0.003f * kSide, 52.0f + 0.003f * (kStreets / kSide + 1) };
        for (int i = 0; i < kStreets; ++i) {
            testsupport::MapElementSpec e;
            e.type = 'p';
            const IntPoint p { 1300000 + (i % kSide) * 300, 5200000 + (i / kSide) * 300 };
            e.points = { p, { p.x + 200, p.y + 50 } };
            e.name = { { streetName(i), 1 } };
            e.group = std::uint16_t(1010 + i % 20);
            e.attributes = 0x4000;
            area.elements.push_back(builder.idOf(builder.add(e)));
        }
        auto& d = builder.datasets();
        d.addCountry(1, 100, "LAND");
        const std::size_t number = d.addArea(area);
        const std::string folder = root.hostPath(u"\\maps");
        if (!root.makeDir(u"\\maps") || !builder.write(folder, "streets"))
            std::abort();
        city = d.areaCookie(number);
        db = MapDatabase::create(cache);
        if (!db || !db->open(u"\\maps\\streets"))
            std::abort();
    }
};

StreetMap& streetMap(std::uint32_t searchLevel)
{
    static StreetMap* table = new StreetMap(15);
    static StreetMap* area = new StreetMap(0);
    return searchLevel >= 15 ? *table : *area;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One keystroke: the street molecules, or the name groups, of the city.
void keystroke(StreetMap& map, const char16_t* prefix, bool groups, double& first, double& last)
{
    const Clock::time_point start = Clock::now();
    first = 0.0;
    int taken = 0;
    if (groups) {
        RetrievalEngine::ResultIteratorHandle it;
        map.db->resultsInArea(it, map.city, prefix);
        for (bool more = it && it->isValid(); more && taken < kTake; more = it->next()) {
            RetrievalEngine::NameGroupHandle group;
            benchmark::DoNotOptimize(it->current(group).get());
            if (++taken == 1)
                first = msSince(start);
        }
    } else {
        RetrievalEngine::MoleculeSearchHandle search;
        map.db->searchInArea(search, map.city, prefix);
        for (bool more = search && search->isValid(); more && taken < kTake; more = search->next()) {
            RetrievalEngine::MoleculeHandle molecule;
            benchmark::DoNotOptimize(search->current(molecule).get());
            if (++taken == 1)
                first = msSince(start);
        }
    }
    last = msSince(start);
}

// Args: search level, keystroke (0 the first), groups (0 molecules, 1 groups).
void BM_StreetSearch(benchmark::State& state)
{
    StreetMap& map = streetMap(std::uint32_t(state.range(0)));
    const int key = int(state.range(1));
    const bool groups = state.range(2) != 0;
    double firstTotal = 0.0;
    double lastTotal = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        double first = 0.0;
        double last = 0.0;
        if (key == 0)
            map.db->resetSearchState();
        else
            keystroke(map, kKeystrokes[key - 1], groups, first, last);
        state.ResumeTiming();
        keystroke(map, kKeystrokes[key], groups, first, last);
        firstTotal += first;
        lastTotal += last;
    }
    state.counters["first_ms"] = benchmark::Counter(firstTotal, benchmark::Counter::kAvgIterations);
    state.counters["last_ms"] = benchmark::Counter(lastTotal, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_StreetSearch)
    ->ArgNames({ "level", "key", "groups" })
    ->ArgsProduct({ { 15, 0 }, { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

} // namespace
