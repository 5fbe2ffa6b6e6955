// The NMEA parser over real drives, read from the shared data:
// - BM_FeedLog: 64-byte blocks with isComplete, parseFix and reset after each,
//   as the serial receiver reads; items are the sentences cut.
// - BM_FeedWhole: the whole file in one feed call, which shows that the buffer
//   handling is linear in the input, then the fix its fields hold.
// Both count fixes a second beside the sentences, and both time the wall
// clock: a receiver thread waits on the parser, not on its CPU time.
// - BM_FeedFlood: lines without a checksum ("$GPTXT,01") in 64-byte blocks
//   or "$\n" lines in one call, or noise without line ends ("$x$$yz") in
//   64-byte blocks, 1 or 12 MB: the time grows with the size, not with its
//   square.
#include "positioning/gpsprotocol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmeawriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

void BM_FeedFlood(benchmark::State& state)
{
    struct Flood {
        const char* unit;
        std::size_t block; // 0: all in one call
    };
    const Flood floods[] = { { "$GPTXT,01\r\n", 64 }, { "$\n", 0 }, { "$x$$yz", 64 } };
    const Flood& flood = floods[state.range(0)];
    const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1000 * 1000;
    std::string bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size)
        bytes += flood.unit;
    testsupport::TempDeviceRoot root;
    root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni()));
    GpsFixData parser;
    parser.loadProtocol(u"\\spgps.ini", u"NMEA-RMC");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t block = flood.block ? flood.block : bytes.size();
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += block)
            parser.feed(data + at, std::min(block, bytes.size() - at));
        parser.reset();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
    state.SetLabel(flood.unit[1] == 'x' ? "noise" : flood.block ? "lines in blocks" : "lines at once");
}
BENCHMARK(BM_FeedFlood)
    ->ArgsProduct({ { 0, 1, 2 }, { 1, 12 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
