// Cost of one key comparison: exact and prefix comparisons of Text64 columns
// in variants 0 and 5, wide name comparison, and the folded contains test.
#include "mapdata/tables/collation.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pairs of Text64 columns that share a long beginning, as neighbouring keys of
// a street table do; the comparison has to walk most of the text.
struct Text64Pairs {
    std::vector<std::array<std::uint8_t, 64>> keys, records;
    Text64Pairs()
    {
        const char* names[] = { "HAUPTSTRASSE", "M\xDCLLERSTRASSE", "BAHNHOFSTRASSE",
            "SCHLO\xDF"
            "ALLEE",
            "Am Alten M\xFChlgraben",
            "Friedrich-Ebert-Stra\xDF"
            "e",
            "GOETHESTRASSE",
            "Bergstra\xDF"
            "e" };
        for (const char* n : names) {
            std::array<std::uint8_t, 64> k {}, r {};
            std::memcpy(k.data(), n, std::strlen(n));
            std::memcpy(r.data(), n, std::strlen(n));
            r[std::strlen(n) - 1] ^= 1; // differ in the last letter
            keys.push_back(k);
            records.push_back(r);
        }
    }
};

void compareText64(benchmark::State& state, const FieldComparator& cmp)
{
    Text64Pairs pairs;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t j = i++ % pairs.keys.size();
        benchmark::DoNotOptimize(cmp.compare({ pairs.keys[j].data(), 64 }, { pairs.records[j].data(), 64 }));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExactText64_Variant0(benchmark::State& s)
{
    compareText64(s, collation::exactComparator(0, FieldType::Text64));
}
void BM_ExactText64_Variant5(benchmark::State& s)
{
    compareText64(s, collation::exactComparator(5, FieldType::Text64));
}
void BM_PrefixText64_Variant0(benchmark::State& s)
{
    compareText64(s, collation::prefixComparator(0, FieldType::Text64));
}
void BM_PrefixText64_Variant5(benchmark::State& s)
{
    compareText64(s, collation::prefixComparator(5, FieldType::Text64));
}

void BM_CollateCompare20(benchmark::State& state)
{
    const std::u16string a = u"Friedrichshainer Str", b = u"Friedrichshainer STR";
    for (auto _ : state)
        benchmark::DoNotOptimize(collateCompare(a.c_str(), b.c_str()));
    state.SetItemsProcessed(state.iterations());
}

// Names with letters beyond ASCII, which are weighed through the code page.
void BM_CollateCompare20Accented(benchmark::State& state)
{
    const std::u16string a = u"M\u00FChlenstra\u00DFe S\u00FCd", b = u"M\u00DCHLENSTRASSE S\u00DCD";
    for (auto _ : state)
        benchmark::DoNotOptimize(collateCompare(a.c_str(), b.c_str()));
    state.SetItemsProcessed(state.iterations());
}

void BM_ContainsText64(benchmark::State& state)
{
    std::array<std::uint8_t, 64> record {}, key {};
    const char text[] = "Friedrich-Ebert-Stra\xDF"
                        "e am M\xFChlenberg Nord";
    std::memcpy(record.data(), text, sizeof text - 1);
    std::memcpy(key.data(), "MUHLENB", 7);
    const FieldComparator& cmp = collation::containsComparator();
    for (auto _ : state)
        benchmark::DoNotOptimize(cmp.compare({ key.data(), 64 }, { record.data(), 64 }));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ExactText64_Variant0);
BENCHMARK(BM_ExactText64_Variant5);
BENCHMARK(BM_PrefixText64_Variant0);
BENCHMARK(BM_PrefixText64_Variant5);
BENCHMARK(BM_CollateCompare20);
BENCHMARK(BM_CollateCompare20Accented);
BENCHMARK(BM_ContainsText64);

} // namespace
