/*
 * Replays a byte log into a parser and collects each completed fix with its quality and the final
 * counters; the two lists grow together, so equal indices belong to the same fix.
 */
#include "testsupport/positioning/nmearun.h"

namespace testsupport {

NmeaRun runNmea(GpsFixData& parser, std::string_view bytes, std::size_t block, std::size_t limit)
{
    NmeaRun run;
    // A block of 0 would never advance the loop below.
    if (block == 0)
        block = 1;
    const std::size_t size = bytes.size() < limit ? bytes.size() : limit;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    GpsFix fix;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        parser.feed(data + at, n);
        if (parser.isComplete()) {
            parser.parseFix(fix);
            run.fixes.push_back(fix);
            std::int32_t quality = -1;
            run.qualities.push_back(parser.fieldInt(u"quality", quality) ? quality : -1);
            parser.reset();
        }
    }
    run.counters = parser.counters();
    return run;
}

} // namespace testsupport
