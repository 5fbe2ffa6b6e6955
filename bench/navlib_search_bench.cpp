// The search object on the generated demo town, keystroke by keystroke as the
// list screens call it: cities by a growing prefix of the town's name, street
// groups in the town by the prefixes of its longest street name, cities by a
// growing postal code (the first batch) and the house numbers of the street
// with the most numbers. One iteration types the whole sequence; the counters
// `first_us` and `tenth_us` are the mean time per keystroke from the search
// call to the first and to the tenth result (or the last, when there are
// fewer), `results` the mean number taken per keystroke. Run with
// --benchmark_repetitions for medians.
#include "navlib/adresssearchimpl.h"
#include "platform/text/codepage.h"
#include "testsupport/navlib/navmapfixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Town {
    Town()
    {
        std::ifstream in(TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!map.openDescribed(text.str(), "demo-town"))
            return;
        search.setEngine(map.core.retrievalEngine);
        search.setCountry(17);
        city = map.cityArea(u"Mühlenau");
        // Street names of the description, for the longest one and the one
        // with the most house numbers.
        std::string line;
        std::istringstream lines(text.str());
        std::size_t most = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("street \"", 0) != 0)
                continue;
            const std::size_t end = line.find('"', 8);
            const std::u16string name = platform::fromUtf8(line.substr(8, end - 8));
            if (name.size() > longest.size())
                longest = name;
            std::size_t count = 0;
            SearchEntry entry;
            if (search.findHouseNumbers(name.c_str(), city))
                while (search.nextHouseNumberEntry(entry))
                    ++count;
            if (count > most) {
                most = count;
                numbered = name;
            }
        }
        ok = city != NavMapFixture::kNone && !longest.empty() && !numbered.empty();
        if (!ok)
            std::fprintf(stderr, "city %u longest %zu numbered %zu\n", city, longest.size(), numbered.size());
    }
    NavMapFixture map;
    AdressSearchImpl search;
    std::uint32_t city = NavMapFixture::kNone;
    std::u16string longest;
    std::u16string numbered;
    bool ok = false;
};

Town& town()
{
    static Town t;
    return t;
}

std::vector<std::u16string> prefixes(const std::u16string& word)
{
    std::vector<std::u16string> out;
    for (std::size_t n = 1; n <= word.size(); ++n)
        out.push_back(word.substr(0, n));
    return out;
}

// Types the keystrokes: `find` starts the search for one, `next` takes one
// result.
void typeSequence(benchmark::State& state, const std::vector<std::u16string>& keys,
    const std::function<bool(const std::u16string&)>& find, const std::function<bool()>& next)
{
    if (!town().ok) {
        state.SkipWithError(("demo town: " + town().map.error()).c_str());
        return;
    }
    double first = 0;
    double tenth = 0;
    double taken = 0;
    for (auto _ : state) {
        for (const std::u16string& key : keys) {
            const Clock::time_point start = Clock::now();
            Clock::time_point firstAt = start;
            Clock::time_point lastAt = start;
            int n = 0;
            if (find(key)) {
                while (n < 10 && next()) {
                    lastAt = Clock::now();
                    if (n++ == 0)
                        firstAt = lastAt;
                }
            }
            first += std::chrono::duration<double, std::micro>(firstAt - start).count();
            tenth += std::chrono::duration<double, std::micro>(lastAt - start).count();
            taken += n;
        }
    }
    const double keystrokes = double(state.iterations()) * double(keys.size());
    state.counters["first_us"] = first / keystrokes;
    state.counters["tenth_us"] = tenth / keystrokes;
    state.counters["results"] = taken / keystrokes;
    state.counters["keystrokes"] = double(keys.size());
}

void cities(benchmark::State& state)
{
    AdressSearchImpl& s = town().search;
    AddressRecord r;
    typeSequence(
        state, prefixes(u"Mühlenau"), [&](const std::u16string& k) { return s.findCities(k.c_str()); },
        [&] { return s.nextCity(r); });
}

void streetGroups(benchmark::State& state)
{
    AdressSearchImpl& s = town().search;
    AddressRecord r;
    typeSequence(
        state, prefixes(town().longest),
        [&](const std::u16string& k) {
            std::u16string name = k;
            return s.findStreetGroups(name, town().city);
        },
        [&] { return s.nextStreetGroup(r); });
}

void postalCodes(benchmark::State& state)
{
    AdressSearchImpl& s = town().search;
    AddressRecord r;
    typeSequence(
        state, prefixes(u"74101"),
        [&](const std::u16string& k) { return s.findCitiesByPostalCode(k.c_str()); },
        [&] { return s.nextCity(r); });
}

void houseNumbers(benchmark::State& state)
{
    AdressSearchImpl& s = town().search;
    SearchEntry entry;
    typeSequence(
        state, { town().numbered },
        [&](const std::u16string& k) { return s.findHouseNumbers(k.c_str(), town().city); },
        [&] { return s.nextHouseNumberEntry(entry); });
}

} // namespace

BENCHMARK(cities)->Unit(benchmark::kMicrosecond);
BENCHMARK(streetGroups)->Unit(benchmark::kMicrosecond);
BENCHMARK(postalCodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(houseNumbers)->Unit(benchmark::kMicrosecond);
