// The RDS-TMC decoder over group text: fed 8 bytes at a time (as the TMC
// source reads) and as one buffer, over a written stream of TMC system groups,
// single and multi-group messages mixed with 0A and 2A groups, and over the
// converted WDR 5 capture when the shared data has it. Counters: groups per
// second.
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "traffic/rdstmcdecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

// Input for one benchmark: the text handed to the decoder and the number of groups in it. A count
// of zero also marks missing input, which run turns into a skip.
struct Stream {
    std::string text;
    std::size_t groups = 0;
};

Stream written()
{
    testsupport::RdsGroupWriter w;
    for (int i = 0; i < 500; ++i) {
        w.tmcSystemGroup(0xD395, 1);
        w.singleGroupMessage({ .pi = 0xD395, .event = i % 2048, .location = static_cast<std::uint16_t>(i) });
        // The continuity value runs from 1 to 7 and starts again (i = 6 gives 7, i = 7 gives 1),
        // so it is never 0 and differs between neighbouring messages.
        w.multiGroupMessage({ .pi = 0xD395,
                                .event = 101,
                                .location = static_cast<std::uint16_t>(i),
                                .continuity = 1 + i % 7 },
            { { 10, 0x1234 }, { 11, static_cast<std::uint32_t>(i) }, { 9, 1500 }, { 13, 0xFFFF } });
        w.psName(0xD395, "WDR 5");
        w.radioText(0xD395, "Radio text");
    }
    // Each newline counts as one group, so nothing here depends on how many groups a multi-group
    // message takes.
    return { w.text(), static_cast<std::size_t>(std::count(w.text().begin(), w.text().end(), '\n')) };
}

Stream capture()
{
    testsupport::RdsCaptureReader reader;
    Stream s;
    // A capture that cannot be read yields the empty stream, so only the capture benchmarks are
    // skipped.
    if (reader.readFile(std::string(TREKKO_SHARED_DATA) + "/rds/de-wdr5-D395-2019-05-05.spy")
        != testsupport::RdsCaptureReader::FileResult::Read)
        return s;
    for (const auto& g : reader.groups()) {
        if (!g.complete())
            continue;
        s.text += testsupport::RdsGroupWriter::lineOf({ g.block(0), g.block(1), g.block(2), g.block(3) });
        ++s.groups;
    }
    return s;
}

void run(benchmark::State& state, const Stream& s, std::size_t chunk)
{
    if (s.groups == 0) {
        state.SkipWithError("no input (TREKKO_SHARED_DATA)");
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.text.data());
    std::size_t messages = 0;
    for (auto _ : state) {
        // A new decoder for each pass keeps state left at the end of the text out of the next
        // pass.
        RdsTmcDecoder decoder;
        for (std::size_t at = 0; at < s.text.size();) {
            const std::size_t n = std::min(chunk, s.text.size() - at);
            // The position advances by what decode reports as taken, so bytes it leaves are
            // offered again, after any finished message is taken. With all taken, 20 bytes in
            // chunks of 8 go in as 8, 8 and 4.
            at += decoder.decode(bytes + at, n);
            if (decoder.hasMessage()) {
                decoder.takeMessage();
                ++messages;
            }
        }
    }
    benchmark::DoNotOptimize(messages);
    state.counters["groups/s"] = benchmark::Counter(
        static_cast<double>(s.groups) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WrittenBy8(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static const Stream s = written();
    run(state, s, 8);
}
void BM_WrittenWhole(benchmark::State& state)
{
    static const Stream s = written();
    run(state, s, s.text.size());
}
void BM_CaptureBy8(benchmark::State& state)
{
    static const Stream s = capture();
    run(state, s, 8);
}
void BM_CaptureWhole(benchmark::State& state)
{
    static const Stream s = capture();
    // The minimum in run cuts the extra byte off, so the whole text is still offered at once.
    run(state, s, s.text.size() + 1);
}

BENCHMARK(BM_WrittenBy8);
BENCHMARK(BM_WrittenWhole);
BENCHMARK(BM_CaptureBy8);
BENCHMARK(BM_CaptureWhole);

} // namespace
