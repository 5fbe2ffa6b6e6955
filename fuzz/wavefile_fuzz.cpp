// A wave read back from mkdevice's and mkwaves' wave cache
// (tools/mkguidance/waves.h): the whole-wave check never reads past the
// bytes, and a wave it takes carries a RIFF size that agrees with its
// length; the same bytes with their last one cut are never whole.
#include "fuzz/fuzzroot.h"

#include "tools/mkguidance/waves.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view wave(reinterpret_cast<const char*>(data), size);
    if (!mkguidance::waveIsWhole(wave))
        return 0;
    fuzz::reachedOpen();
    const std::uint32_t riff = std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8
        | std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24;
    if (size < 12 || riff != size - 8 || mkguidance::waveIsWhole(wave.substr(0, size - 1)))
        std::abort();
    return 0;
}
