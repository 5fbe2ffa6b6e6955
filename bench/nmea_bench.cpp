// The NMEA parser over real drives, read from the shared data:
// - BM_FeedLog: 64-byte blocks with isComplete, parseFix and reset after each,
//   as the serial receiver reads; items are the sentences cut.
// - BM_FeedWhole: the whole file in one feed call, which shows that the buffer
//   handling is linear in the input, then the fix its fields hold.
// Both count fixes a second beside the sentences, and both time the wall
// clock: a receiver thread waits on the parser, not on its CPU time.
#include "positioning/gpsprotocol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmeawriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path kDrives = std::filesystem::path(TREKKO_SHARED_DATA) / "nmea" / "drives";
const char* const kLogs[] = { "regensburg-2010-04-11.nmea", "switzerland-2010-04-03.nmea" };

std::string readLog(const char* name)
{
    std::ifstream in(kDrives / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void feedLog(benchmark::State& state, bool whole)
{
    const char* name = kLogs[state.range(0)];
    const std::string bytes = readLog(name);
    if (bytes.empty()) {
        state.SkipWithError((std::string("no log ") + (kDrives / name).string()).c_str());
        return;
    }
    testsupport::TempDeviceRoot root;
    root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni()));
    GpsFixData parser;
    parser.loadProtocol(u"\\spgps.ini", u"NMEA-RMC");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    GpsFix fix;
    std::uint64_t cutBefore = parser.counters().cut;
    std::size_t fixes = 0;
    for (auto _ : state) {
        if (whole) {
            parser.feed(data, bytes.size());
            // a sentence without a checksum ends a feed call: the rest waits
            parser.feed(data, 0);
            // The fields hold the file's last values, whether or not its
            // last sentences completed a fix (the Switzerland drive ends
            // after an RMC).
            parser.parseFix(fix);
            parser.reset();
            ++fixes;
        } else {
            for (std::size_t at = 0; at < bytes.size(); at += 64) {
                const std::size_t n = bytes.size() - at < 64 ? bytes.size() - at : 64;
                parser.feed(data + at, n);
                if (parser.isComplete()) {
                    parser.parseFix(fix);
                    parser.reset();
                    ++fixes;
                }
            }
        }
    }
    benchmark::DoNotOptimize(fix);
    const std::uint64_t cut = parser.counters().cut - cutBefore;
    state.SetItemsProcessed(static_cast<std::int64_t>(cut));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
    state.SetLabel(name);
    state.counters["fixes_per_second"]
        = benchmark::Counter(static_cast<double>(fixes), benchmark::Counter::kIsRate);
}

void BM_FeedLog(benchmark::State& state) { feedLog(state, false); }
BENCHMARK(BM_FeedLog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FeedWhole(benchmark::State& state) { feedLog(state, true); }
BENCHMARK(BM_FeedWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
