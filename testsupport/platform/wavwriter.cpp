/*
 * Builds a RIFF WAVE image in memory from the format, the extra chunks and one chosen defect, and
 * can store it through the platform's file calls. The chunks are appended in order behind a
 * placeholder RIFF size, which is filled in once the length is known. Most defects change one
 * field or leave out or move one chunk, while truncation shortens the finished image.
 */
#include "testsupport/platform/wavwriter.h"

#include <string>

#include "platform/files/byteio.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/kernel.h"

namespace testsupport {
namespace {

std::uint32_t fourCc(std::string_view id)
{
    std::uint32_t v = 0;
    // The first letter goes into the lowest byte, so "RIFF" becomes 0x46464952 and reads in order
    // when stored little-endian. Ids shorter than four letters are filled up with spaces.
    for (std::size_t i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(i < id.size() ? id[i] : ' ')) << (8 * i);
    return v;
}

} // namespace

WavWriter::WavWriter(
    std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bitsPerSample, std::uint32_t frames)
    : m_channels(channels)
    , m_rate(samplesPerSec)
    , m_bits(bitsPerSample)
    , m_frames(frames)
{
}

WavWriter& WavWriter::extensible(bool on)
{
    m_extensible = on;
    return *this;
}

WavWriter& WavWriter::extraChunk(std::string_view id, std::uint32_t size)
{
    m_extra.push_back({ fourCc(id), size });
    return *this;
}

std::vector<std::uint8_t> WavWriter::bytes(WavDefect defect) const
{
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    const std::uint16_t frameBytes = static_cast<std::uint16_t>(m_channels * m_bits / 8);
    w.u32(fourCc("RIFF"));
    w.u32(0); // patched below
    w.u32(fourCc(defect == WavDefect::NotWave ? "AVI " : "WAVE"));

    auto writeFormat = [&] {
        const bool ext = m_extensible || defect == WavDefect::ExtensibleFloat;
        std::uint32_t size = ext ? 40 : 16;
        if (defect == WavDefect::ShortFormat)
            size = 12;
        w.u32(fourCc("fmt "));
        // Only the claimed size changes here; the body that follows keeps its normal length.
        w.u32(defect == WavDefect::LyingFormatSize ? 0x7FFFFFF0u : size);
        std::uint16_t tag = ext ? 0xFFFE : 1;
        if (defect == WavDefect::FormatTag)
            tag = 3;
        w.u16(tag);
        w.u16(m_channels);
        w.u32(m_rate);
        if (defect == WavDefect::ShortFormat)
            return;
        w.u32(m_rate * frameBytes);
        w.u16(defect == WavDefect::BlockAlign ? static_cast<std::uint16_t>(frameBytes + 1) : frameBytes);
        w.u16(m_bits);
        if (ext) {
            static const std::uint8_t kGuidTail[14]
                = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
            // The extension counts 22 bytes: 2 for the valid bits, 4 for the channel mask and 16
            // for the sub-format, whose first two bytes hold the format code. With the 16 basic
            // bytes and this count itself that makes 40.
            w.u16(22);
            w.u16(m_bits);
            w.u32(m_channels == 2 ? 3 : 4);
            w.u16(defect == WavDefect::ExtensibleFloat ? 3 : 1);
            w.bytes(kGuidTail, sizeof kGuidTail);
        }
    };
    auto writeData = [&] {
        const std::uint32_t size = m_frames * frameBytes;
        w.u32(fourCc("data"));
        w.u32(defect == WavDefect::LyingDataSize ? size + 64 : size);
        for (std::uint32_t i = 0; i < size; ++i)
            w.u8(static_cast<std::uint8_t>(i * 7));
        // The pad byte keeps the next chunk on an even offset and is not counted in the chunk
        // size: three mono 8-bit frames give size 3 but take 4 bytes.
        if (size & 1)
            w.u8(0);
    };

    if (defect == WavDefect::DataFirst)
        writeData();
    if (defect != WavDefect::NoFormat)
        writeFormat();
    for (const Chunk& c : m_extra) {
        w.u32(c.id);
        w.u32(c.size);
        for (std::uint32_t i = 0; i < c.size + (c.size & 1); ++i)
            w.u8(0xA5);
    }
    if (defect != WavDefect::NoData && defect != WavDefect::DataFirst)
        writeData();

    // The RIFF size leaves out its own id and size field, so a 48-byte image stores 40.
    std::uint32_t riffSize = static_cast<std::uint32_t>(out.size() - 8);
    if (defect == WavDefect::LyingRiffSize)
        riffSize += 100;
    byteio::storeU32(&out[4], riffSize);
    // The cut comes after the sizes are stored, so they still describe the whole image. With 1000
    // frames of 4 bytes, 2001 bytes go. The minimum keeps at least 44 bytes, the length of a plain
    // header, so an image without frames stays whole.
    if (defect == WavDefect::Truncated)
        out.resize(out.size() - std::min<std::size_t>(out.size() - 44, (m_frames * frameBytes) / 2 + 1));
    return out;
}

bool WavWriter::writeFile(std::u16string_view devicePath, WavDefect defect) const
{
    const std::vector<std::uint8_t> file = bytes(defect);
    const std::u16string path(devicePath);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok
        = WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr) && written == file.size();
    // Closing comes first in the condition so that the handle is also released after a failed or
    // short write.
    return CloseHandle(h) && ok;
}

} // namespace testsupport
