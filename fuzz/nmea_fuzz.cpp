// Receiver bytes through a shipped protocol section, fed in blocks as a
// receiver reads them (the first byte picks the section and the block size).
#include "fuzz/fuzzroot.h"

#include "testsupport/positioning/nmeafuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    if (testsupport::nmeaFeedEntry(data, size))
        fuzz::reachedOpen();
    return 0;
}
