// mkdevice's cached wave key list (tools/mkdevice/wavekeylist.h): a list that
// reads is written again byte for byte; one that does not leaves the keys
// alone.
#include "fuzz/fuzzroot.h"

#include "tools/mkdevice/wavekeylist.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::set<std::string> keys = { "kept" };
    if (!mkdevice::parseWaveKeyList(input, keys)) {
        if (keys.size() != 1 || *keys.begin() != "kept")
            std::abort();
        return 0;
    }
    fuzz::reachedOpen();
    std::set<std::string> read;
    if (!mkdevice::parseWaveKeyList(input, read) || mkdevice::waveKeyListBytes(read) != input)
        std::abort();
    return 0;
}
