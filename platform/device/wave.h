// The RIFF WAVE reader of the sound calls: PCM, 8 or 16 bits, one or two
// channels, 8000 to 48000 Hz, plain or as WAVE_FORMAT_EXTENSIBLE with the PCM
// sub-format. Wave images come from files in the device root, so every size
// in them is held to the bytes the caller vouches for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::device {

struct WaveFormat {
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t bitsPerSample = 0;
};

struct WaveImage {
    WaveFormat format;
    // The sample bytes inside the image (whole frames only), and their count.
    const std::uint8_t* samples = nullptr;
    std::size_t byteCount = 0;
    std::uint32_t frames = 0;
};

// The largest image PlaySoundW(SND_MEMORY) reads, whatever its header says.
inline constexpr std::size_t kMaxWaveImageBytes = 16u << 20;

// Reads the image in the first `size` bytes of `data`; never reads beyond
// them. Fails for anything but the formats above, for a missing "fmt " or
// "data" chunk, and for a chunk that claims more bytes than are left.
[[nodiscard]] bool parseWave(const void* data, std::size_t size, WaveImage& image);

} // namespace platform::device
