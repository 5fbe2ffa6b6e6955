// A protocol section of spgps.ini (delimiters with escapes, Input and Init
// lines, field scaling), read and fed a few fixed sentences.
#include "fuzz/fuzzroot.h"

#include "testsupport/positioning/nmeafuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    if (testsupport::protocolSectionEntry(data, size))
        fuzz::reachedOpen();
    return 0;
}
