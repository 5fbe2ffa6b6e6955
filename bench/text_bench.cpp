// Throughput of the text layer's hot paths: debug lines, plain numbers, map-name conversion.
#include "platform/text/text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void BM_FormatDebugLine(benchmark::State& state)
{
    WCHAR buf[1024];
    const WCHAR* name = u"CRouteCalculation";
    int line = 417;
    for (auto _ : state) {
        int n = swprintf(buf, 1024, u"%s - %s is busy... line %d, %5.1f km, flags %04X\r\n", name,
            u"m_RouteLock", line, 12.25, 0x1F);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_FormatDebugLine);

void BM_FormatInt(benchmark::State& state)
{
    WCHAR buf[32];
    int value = 123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        int n = swprintf(buf, 32, u"%d", value);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_FormatInt);

// Values of the lengths and fractions that distances, speeds and coordinates have.
constexpr double kFixedValues[]
    = { 12.25, 3.14159265, 1234.5678, 0.001953125, 98765.4321, 7.0, 51.477928, -0.0014, 160.934, 0.5 };
constexpr int kFixedCount = sizeof kFixedValues / sizeof kFixedValues[0];

// %.Nf of the wide formatter, N from the argument.
void BM_FormatFixed(benchmark::State& state)
{
    const int places = int(state.range(0));
    WCHAR buf[64];
    if (swprintf(buf, 64, u"%.*f", 2, 12.25) != 5 || buf[4] != u'5') {
        state.SkipWithError("the formatter does not print 12.25");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        int n = swprintf(buf, 64, u"%.*f", places, kFixedValues[i]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        i = i + 1 == kFixedCount ? 0 : i + 1;
    }
}
BENCHMARK(BM_FormatFixed)->DenseRange(0, 6);

// The C library's snprintf of the same values, the mark the formatter is held against.
void BM_SnprintfFixed(benchmark::State& state)
{
    const int places = int(state.range(0));
    char buf[64];
    int i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buf, 64, "%.*f", places, kFixedValues[i]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        i = i + 1 == kFixedCount ? 0 : i + 1;
    }
}
BENCHMARK(BM_SnprintfFixed)->DenseRange(0, 6);

// A 64-character street name with letters of the upper half of the code page.
const char kName[] = "Stra\xDF"
                     "e der Vereinigten Gr\xFCnanlagen und \xC4pfelb\xE4ume am S\xFC"
                     "dhang 123";
static_assert(sizeof kName - 1 == 64);

void BM_AnsiToWide64(benchmark::State& state)
{
    WCHAR wide[65];
    for (auto _ : state) {
        int n = MultiByteToWideChar(CP_ACP, 0, kName, 64, wide, 65);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(wide);
    }
}
BENCHMARK(BM_AnsiToWide64);

void BM_WideToAnsi64(benchmark::State& state)
{
    WCHAR wide[65];
    MultiByteToWideChar(CP_ACP, 0, kName, 65, wide, 65);
    char out[65];
    for (auto _ : state) {
        int n = WideCharToMultiByte(CP_ACP, 0, wide, 64, out, 65, nullptr, nullptr);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WideToAnsi64);

} // namespace
