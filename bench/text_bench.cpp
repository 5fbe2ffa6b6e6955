// Throughput of the text layer's hot paths: debug lines, plain numbers, map-name conversion.
#include "platform/text/text.h"

#include <benchmark/benchmark.h>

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
