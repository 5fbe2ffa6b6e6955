// Writes RIFF WAVE images in every format the sound calls play (PCM, 8 or 16
// bits, one or two channels, plain or WAVE_FORMAT_EXTENSIBLE), with extra
// chunks, and with one chosen defect for the reader's tests.
//
//   testsupport::WavWriter wav(2, 44100, 16, 1000);
//   wav.extraChunk("LIST", 3);             // an odd chunk, padded
//   std::vector<std::uint8_t> image = wav.bytes(testsupport::WavDefect::LyingDataSize);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

enum class WavDefect {
    None,
    FormatTag, // a format tag other than PCM (3, floating point)
    ExtensibleFloat, // extensible with a sub-format other than PCM
    BlockAlign, // a block size that does not fit the format
    LyingRiffSize, // the RIFF size claims more bytes than the image has
    LyingDataSize, // the data chunk claims more bytes than the image has
    LyingFormatSize, // the "fmt " chunk claims more bytes than the image has
    ShortFormat, // a "fmt " chunk of 12 bytes
    NoFormat, // no "fmt " chunk
    NoData, // no "data" chunk
    DataFirst, // "data" before "fmt "
    NotWave, // "RIFF" holding "AVI "
    Truncated, // the image cut in the middle of its samples
};

class WavWriter {
public:
    WavWriter(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bitsPerSample,
        std::uint32_t frames);

    WavWriter& extensible(bool on = true);
    // A chunk of `size` bytes written before "data" (padded when odd).
    WavWriter& extraChunk(std::string_view id, std::uint32_t size);

    std::vector<std::uint8_t> bytes(WavDefect defect = WavDefect::None) const;
    // Writes the image at a device path; false when it cannot.
    bool writeFile(std::u16string_view devicePath, WavDefect defect = WavDefect::None) const;

private:
    std::uint16_t m_channels;
    std::uint32_t m_rate;
    std::uint16_t m_bits;
    std::uint32_t m_frames;
    bool m_extensible = false;
    struct Chunk {
        std::uint32_t id;
        std::uint32_t size;
    };
    std::vector<Chunk> m_extra;
};

} // namespace testsupport
