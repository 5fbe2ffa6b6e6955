/*
 * Checks a RIFF WAVE image and finds its samples without copying them. parseWave() bounds the
 * container, then walks its chunks: the format chunk goes through readFormat(), and the first data
 * chunk after it ends the search. The result points into the caller's bytes, which must outlive
 * it.
 */
#include "platform/device/wave.h"

#include "platform/files/byteio.h"

#include <cstring>

namespace platform::device {
namespace {

constexpr std::uint32_t fourCc(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so "RIFF" is 0x46464952. The casts through
    // uint8_t stop a negative char from spreading its sign bits.
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8)
        | (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The PCM sub-format GUID after its first two bytes (which hold the tag).
constexpr std::uint8_t kPcmGuidTail[14]
    = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

bool readFormat(byteio::ByteReader& chunk, WaveFormat& format)
{
    const std::uint16_t tag = chunk.u16();
    format.channels = chunk.u16();
    format.samplesPerSec = chunk.u32();
    const std::uint32_t byteRate = chunk.u32();
    const std::uint16_t blockAlign = chunk.u16();
    format.bitsPerSample = chunk.u16();
    if (!chunk.ok())
        return false;
    // The extension must hold at least 22 bytes: valid bits (2), channel mask (4) and sub-format
    // GUID (16). For the plain tag, bytes after the common fields are ignored.
    if (tag == kFormatExtensible) {
        const std::uint16_t extraSize = chunk.u16();
        const std::uint16_t validBits = chunk.u16();
        (void)chunk.u32(); // channel mask
        const std::uint16_t subTag = chunk.u16();
        std::uint8_t tail[14] = {};
        if (!chunk.bytes(tail, sizeof tail) || !chunk.ok() || extraSize < 22)
            return false;
        if (subTag != kFormatPcm || std::memcmp(tail, kPcmGuidTail, sizeof tail) != 0)
            return false;
        if (validBits != format.bitsPerSample)
            return false;
    } else if (tag != kFormatPcm) {
        return false;
    }
    if (format.channels != 1 && format.channels != 2)
        return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        return false;
    if (format.samplesPerSec < 8000 || format.samplesPerSec > 48000)
        return false;
    // 16-bit stereo at 44100 Hz needs a block of 4 and a byte rate of 176400. The checks above
    // leave only 1, 2 or 4 here, so parseWave() can divide by the frame size.
    const std::uint32_t frameBytes = format.channels * format.bitsPerSample / 8u;
    // The header's own arithmetic must agree with the format it names.
    return blockAlign == frameBytes && byteRate == frameBytes * format.samplesPerSec;
}

} // namespace

bool parseWave(const void* data, std::size_t size, WaveImage& image)
{
    // Clears an earlier result. A failed call leaves samples null, though format may already be
    // filled in.
    image = WaveImage {};
    if (!data)
        return false;
    byteio::ByteReader header(data, size);
    const std::uint32_t riff = header.u32();
    const std::uint32_t riffSize = header.u32();
    const std::uint32_t wave = header.u32();
    if (!header.ok() || riff != fourCc('R', 'I', 'F', 'F') || wave != fourCc('W', 'A', 'V', 'E'))
        return false;
    // The image ends where its header says, and never beyond what the caller has.
    if (riffSize < 4 || riffSize > size - 8)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // riffSize counts from byte 8 and so includes the 4 bytes of "WAVE". With riffSize 136, the
    // chunks take the 132 bytes from offset 12 and the image ends at 144.
    byteio::ByteReader body(bytes + 12, riffSize - 4);
    bool haveFormat = false;
    while (body.remaining() >= 8) {
        const std::uint32_t id = body.u32();
        const std::uint32_t chunkSize = body.u32();
        if (chunkSize > body.remaining())
            return false;
        const std::size_t start = body.pos();
        if (id == fourCc('f', 'm', 't', ' ')) {
            byteio::ByteReader chunk(bytes + 12 + start, chunkSize);
            if (haveFormat || !readFormat(chunk, image.format))
                return false;
            haveFormat = true;
        } else if (id == fourCc('d', 'a', 't', 'a')) {
            if (!haveFormat)
                return false;
            // A partial last frame is dropped: 10 bytes of 4-byte frames give 2 frames and 8
            // bytes. An empty data chunk succeeds with no frames.
            const std::uint32_t frameBytes = image.format.channels * image.format.bitsPerSample / 8u;
            image.frames = chunkSize / frameBytes;
            image.byteCount = std::size_t(image.frames) * frameBytes;
            image.samples = bytes + 12 + start;
            return true;
        }
        // Chunks of other kinds are stepped over; one of 5 bytes moves the position by 6, pad
        // included.
        body.skip(chunkSize);
        // Chunks start on even offsets; the last one's pad byte may be missing.
        if ((chunkSize & 1) && body.remaining() > 0)
            body.skip(1);
    }
    return false;
}

} // namespace platform::device
