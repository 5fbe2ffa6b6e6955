// Stored targets resolved on the generated demo town, non-interactive, as
// the route files resolve them: 30 lines of addresses with and without house
// numbers, crossings, objects, positions alone and two shortened city names.
// One iteration resolves the whole list; the counter `per_target_us` is the
// mean, and the case `one_line` gives each line's own time for the median and
// the worst. The fixture's routing is scripted and matches no position to a
// road, so the six positions alone end at status 0 without that match.
#include "navlib/adresssearchimpl.h"
#include "navlib/searchlock.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "testsupport/navlib/navmapfixture.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a list of stored target lines from the demo town once and times turning them back into
// targets. The constructor fills targets by name and id, lets StoredTarget format them, and adds
// hand-written lines; both benchmarks then share that list through town(). Each must check ok
// before using the lines, because a map that does not open or a line that could not be made leaves
// the list incomplete.
struct Town {
    Town()
    {
        std::ifstream in(TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!map.openDescribed(text.str(), "demo-town"))
            return;
        const char16_t* city = u"Mühlenau";
        // Adds one address line. A null number or crossing leaves that part of the target unset.
        auto address = [&](const char16_t* street, const char16_t* number, const char16_t* crossing) {
            TargetImpl t(&map.core);
            t.setCountry(17);
            t.setCity(map.cityId(city), u"");
            t.setStreetName(street);
            t.setStreet(map.streetId(city, street), u"");
            if (number)
                t.setHouseNumber(number, NavMapFixture::kNone);
            if (crossing)
                t.setCrossing(map.streetId(city, crossing));
            add(t);
        };
        // These loops and calls fix the order that oneLine indexes: 0 to 9 with a house number, 10
        // to 15 street only, 16 to 18 crossings, 19 to 21 objects, 22 to 27 positions, 28 and 29
        // shortened cities.
        for (const char16_t* s :
            { u"Sonnenallee", u"Gärtnergasse", u"Sonnenstraße", u"Hafenpfad", u"Mühlenstraße",
                u"Fischergraben", u"Grundgraben", u"Wiesenallee", u"Erlenweg", u"Kirchgraben" })
            address(s, u"9", nullptr);
        for (const char16_t* s :
            { u"Moorgraben", u"Schulpfad", u"Birkenring", u"Glockenweg", u"Turmpfad", u"Bergring" })
            address(s, nullptr, nullptr);
        address(u"Moorgraben", nullptr, u"Schulpfad");
        address(u"Sonnenallee", nullptr, u"Gärtnergasse");
        address(u"Sonnenstraße", nullptr, u"Weidenallee");
        AdressSearchImpl search;
        search.setEngine(map.core.retrievalEngine);
        search.setCountry(17);
        for (const char16_t* poi : { u"Tankstelle am Ring", u"Parkhaus Markt", u"Gasthaus Zum Hirsch" }) {
            AddressRecord r;
            // Only the first hit is taken. An object that is not found adds no line, which the
            // count at the end catches.
            if (!search.findPoisInCity(poi, map.cityArea(city), PoiCategoryKey(u"", 1, 999))
                || !search.nextPoi(r))
                continue;
            TargetImpl t(&map.core);
            t.setCountry(17);
            t.setCity(map.cityId(city), u"");
            t.setObject(r.elementId);
            add(t);
        }
        // Written by hand: eleven empty fields, the position's two numbers as fields 12 and 13,
        // then two more empty ones.
        for (const char16_t* p : { u"8.50100|49.50001", u"8.51300|49.49995", u"8.52300|49.50004",
                 u"8.50500|49.50104", u"8.51500|49.50302", u"8.52100|49.50302" })
            lines.push_back(u"-|-|-|-|-|-|-|-|-|-|-|" + std::u16string(p) + u"|-|-|");
        // Field 6 holds only the start of Mühlenau, so the city has to be found from a part of its
        // name.
        lines.push_back(u"-|-|17|-|-|Mühl|-|Glockenweg|-|-|-|-|-|-|-|");
        lines.push_back(u"-|-|17|-|-|Mühlen|-|Sonnenallee|12|-|-|-|-|-|-|");
        // 10 + 6 + 3 + 3 + 6 + 2 lines. A target that add could not store is missing here and
        // turns both benchmarks off.
        ok = lines.size() == 30;
    }
    void add(TargetImpl& t)
    {
        StoredTarget s(&map.core);
        if (s.fromTarget(t))
            lines.push_back(s.formatLine());
    }

    NavMapFixture map;
    std::vector<std::u16string> lines;
    bool ok = false;
};

Town& town()
{
    static Town t;
    return t;
}

// Returns the status from toTarget, or -1 if the line does not parse. Both objects are new on each
// call, so no target carries over from the line before; their construction and the parsing are
// part of the measured time.
std::int32_t resolveLine(Town& t, const std::u16string& line)
{
    StoredTarget stored(&t.map.core);
    TargetImpl target(&t.map.core);
    if (!stored.parseLine(line.c_str()))
        return -1;
    return stored.toTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&target)), true, true);
}

void resolveList(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("demo town or its lines not made");
        return;
    }
    std::int64_t resolved = 0;
    for (auto _ : state) {
        // A status of 2 or more counts as resolved, so an unparsed line (-1) and a position left
        // at 0 do not.
        for (const std::u16string& line : t.lines)
            resolved += resolveLine(t, line) >= 2 ? 1 : 0;
    }
    state.counters["resolved_per_list"] = double(resolved) / double(state.iterations());
    // The inverted rate is time divided by targets, in seconds: 100 iterations of 30 lines in 0.6
    // s give 0.0002, that is 200 microseconds each.
    state.counters["per_target_us"] = benchmark::Counter(double(state.iterations()) * double(t.lines.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(resolveList)->Unit(benchmark::kMillisecond);

void oneLine(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("demo town or its lines not made");
        return;
    }
    const std::u16string& line = t.lines[std::size_t(state.range(0))];
    std::int32_t status = 0;
    for (auto _ : state)
        status = resolveLine(t, line);
    // The status of the last iteration, which tells a slow success from a slow failure.
    state.counters["status"] = status;
}
// The range includes both ends and must match the 30 lines that ok demands, or the index would
// leave the list.
BENCHMARK(oneLine)->DenseRange(0, 29)->Unit(benchmark::kMicrosecond);

} // namespace
