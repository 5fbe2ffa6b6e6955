// RDS group text through the RDS-TMC decoder, fed 8 bytes at a time as the
// TMC source reads it, and the same bytes as an off-air capture.
#include "fuzz/fuzzroot.h"

#include "testsupport/traffic/rdscapturereader.h"
#include "traffic/rdstmcdecoder.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RdsTmcDecoder decoder;
    bool decoded = false;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = size - at < 8 ? size - at : 8;
        const std::size_t used = decoder.decode(data + at, n);
        if (used == 0 || used > n)
            std::abort(); // no progress, or more consumed than given
        if (decoder.hasMessage()) {
            decoded = true;
            if (decoder.takeMessage()->tableNumber() > 63)
                std::abort();
        }
        at += used;
    }
    testsupport::RdsCaptureReader capture;
    if (capture.read(std::string_view(reinterpret_cast<const char*>(data), size)) || decoded)
        fuzz::reachedOpen();
    return 0;
}
