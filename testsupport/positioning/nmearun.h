// Feeding a whole receiver log through a protocol, block by block, as the
// serial receiver reads it: after each block a complete fix is parsed into one
// working fix, which is kept, and the order is reset.
#pragma once

#include "positioning/gpsprotocol.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace testsupport {

struct NmeaRun {
    std::vector<GpsFix> fixes;
    std::vector<int> qualities; // the "quality" field of each fix, -1 without one
    gpsprotocol::Counters counters;
};

// Feeds `bytes` (at most `limit` of them) in blocks of `block` bytes.
NmeaRun runNmea(GpsFixData& parser, std::string_view bytes, std::size_t block,
    std::size_t limit = static_cast<std::size_t>(-1));

} // namespace testsupport
