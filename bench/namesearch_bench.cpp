// Costs of the name search as the address entry drives it: one search plus
// its first 20 results per keystroke, over 50,000 city names (one key
// column) and over one group of 2,000 street names in a table of 200,000
// (group and name); a key that only the contains phase finds; and reading
// names from a names file, plainly and as a list.
#include "mapdata/storage/namesfile.h"
#include "mapdata/tables/namesearch.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/nameswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates two name tables and a names file in a temporary folder, opens them through one shared
// block cache and times lookups in them. Every benchmark takes its data from the single Device
// that device() builds on its first call. The search cases turn text into a fixed-size key, then
// firstResults runs the search and steps through its results; the name cases read at offsets noted
// while the file was written.
constexpr std::uint32_t kCities = 50000;
constexpr std::uint32_t kGroups = 100;
constexpr std::uint32_t kStreetsPerGroup = 2000;
constexpr std::uint16_t kGroup = 42;
// BERG followed by HAUS gives names that still match at the sixth letter.
constexpr const char* kTyped = "BERGHA"; // typed one letter at a time
// BACH followed by HEIM contains it, and no syllable starts with AC, so no name can.
constexpr const char* kInside = "ACHHEIM"; // begins no name, lies inside many

const char* const kSyllables[]
    = { "BERG", "HAUS", "EN", "STEIN", "BACH", "FELD", "DORF", "KIRCH", "HEIM", "AU", "WALD", "M\xDCHL",
          "MUEHL", "BRUNN", "ROT", "TAL", "LINDEN", "ETT", "OBER", "UNTER", "NEU", "ALT", "HOF", "WIES" };
constexpr std::uint32_t kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];

std::string nameOf(std::mt19937& random, std::uint32_t i)
{
    std::uniform_int_distribution<std::uint32_t> pick(0, kSyllableCount - 1);
    std::string name;
    // i = 0, 1, 2 give 2, 3, 4 syllables. Four of the longest (six letters) plus two digits make
    // 26 bytes, and a street's STR makes 29, within the 32 text bytes of a key.
    const std::uint32_t parts = 2 + i % 3;
    for (std::uint32_t p = 0; p < parts; ++p)
        name += kSyllables[pick(random)];
    return name.substr(0, 26) + std::to_string(i % 97);
}

struct Device {
    testsupport::TempDeviceRoot root;
    // Must stay declared ahead of the tables and the names file: members are built in this order,
    // and those three take the cache in their initialisers.
    BlockCacheHandle cache = BlockCache::create(8192);
    NameTable cities { cache };
    NameTable streets { cache };
    NamesFile names { cache };
    std::vector<std::uint32_t> nameOffsets;

    Device()
    {
        // The fixed seed repeats the names from run to run. All three files draw from this one
        // generator in turn, so a change to the draws for one also changes the names in the files
        // after it.
        std::mt19937 random(20261214);
        testsupport::FsrWriter c({ FieldType::Text32 }, 1);
        c.setPageSize(8192);
        for (std::uint32_t i = 0; i < kCities; ++i)
            c.add({ nameOf(random, i) });
        write(u"\\cities.fsr", c.bytes());

        testsupport::FsrWriter s({ FieldType::UInt16, FieldType::Text32 }, 2);
        s.setPageSize(8192);
        for (std::uint32_t g = 0; g < kGroups; ++g)
            for (std::uint32_t i = 0; i < kStreetsPerGroup; ++i)
                s.add({ std::int64_t(g), nameOf(random, i) + "STR" });
        write(u"\\streets.fsr", s.bytes());

        testsupport::NamesFileWriter n;
        // i, i + 1 and i + 2 differ modulo 3, so each entry holds one name of 2, one of 3 and one
        // of 4 syllables.
        for (std::uint32_t i = 0; i < 10000; ++i)
            nameOffsets.push_back(n.add(
                { { nameOf(random, i), 1 }, { nameOf(random, i + 1), 2 }, { nameOf(random, i + 2), 3 } }));
        write(u"\\map.nam", n.bytes());

        if (!cities.openMapped(u"\\cities.fsr") || !streets.openMapped(u"\\streets.fsr")
            || !names.open(u"\\map")) {
            std::fprintf(stderr, "cannot open the generated files\n");
            std::abort();
        }
    }

    void write(std::u16string_view path, const std::vector<std::uint8_t>& bytes)
    {
        if (bytes.empty() || !root.writeFile(path, std::string(bytes.begin(), bytes.end()))) {
            std::fprintf(stderr, "cannot write a generated file\n");
            std::abort();
        }
    }
};

Device& device()
{
    static Device* d = new Device; // lives until the process ends
    return *d;
}

std::vector<std::uint8_t> cityKey(const std::string& text)
{
    // The zeros fill the rest of the column after the text. The copy has no bound of its own, so
    // text must not exceed 32 bytes.
    std::vector<std::uint8_t> key(32, 0);
    std::copy(text.begin(), text.end(), key.begin());
    return key;
}

std::vector<std::uint8_t> streetKey(const std::string& text)
{
    std::vector<std::uint8_t> key(2 + 32, 0);
    // The group goes first, low byte first: 42 becomes the bytes 42, 0, and the text starts at
    // byte 2.
    key[0] = std::uint8_t(kGroup);
    key[1] = std::uint8_t(kGroup >> 8);
    std::copy(text.begin(), text.end(), key.begin() + 2);
    return key;
}

// Returns fewer than 20 when the search runs out. The step after the last counted result is also
// part of the measured cost.
std::uint32_t firstResults(NameTable& table, const std::vector<std::uint8_t>& key)
{
    std::uint32_t n = 0;
    for (NameSearch s = table.search({ key.data(), std::uint32_t(key.size()) }, true); s.valid() && n < 20;
         s.next())
        ++n;
    return n;
}

void searchKeystroke(
    benchmark::State& state, NameTable& table, std::vector<std::uint8_t> (*keyOf)(const std::string&))
{
    // Built before the loop, so only the search is timed. A range of 3 gives the key for BER; the
    // range must not exceed the length of kTyped.
    const std::vector<std::uint8_t> key = keyOf(std::string(kTyped, std::size_t(state.range(0))));
    // (DoNotOptimize of a result, not of a variable assigned in the loop:
    // GCC may clobber such a variable through the read-write constraint.)
    for (auto _ : state)
        benchmark::DoNotOptimize(firstResults(table, key));
    state.counters["results"] = firstResults(table, key);
}

void BM_CityKeystroke(benchmark::State& state) { searchKeystroke(state, device().cities, cityKey); }
// Both ends are included, one run per letter of kTyped; change the two together.
BENCHMARK(BM_CityKeystroke)->DenseRange(1, 6);

void BM_StreetKeystroke(benchmark::State& state) { searchKeystroke(state, device().streets, streetKey); }
BENCHMARK(BM_StreetKeystroke)->DenseRange(1, 6);

void BM_CityContainsOnly(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = cityKey(kInside);
    for (auto _ : state)
        benchmark::DoNotOptimize(firstResults(device().cities, key));
    state.counters["results"] = firstResults(device().cities, key);
}
BENCHMARK(BM_CityContainsOnly);

void BM_StreetContainsOnly(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = streetKey(kInside);
    for (auto _ : state)
        benchmark::DoNotOptimize(firstResults(device().streets, key));
    state.counters["results"] = firstResults(device().streets, key);
}
BENCHMARK(BM_StreetContainsOnly);

void readNames(benchmark::State& state, bool listMode)
{
    // Fetched before the loop, so that building the files stays out of the timing.
    Device& d = device();
    std::u16string out;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.names.readName(d.nameOffsets[i], out, false, listMode, false));
        i = (i + 1) % d.nameOffsets.size();
    }
}

void BM_ReadNamePlain(benchmark::State& state) { readNames(state, false); }
BENCHMARK(BM_ReadNamePlain);

void BM_ReadNameList(benchmark::State& state) { readNames(state, true); }
BENCHMARK(BM_ReadNameList);

} // namespace

BENCHMARK_MAIN();
