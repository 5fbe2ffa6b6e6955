/*
 * Builds a BMP file in memory from raw pixel values and can write it to a device path. The setters
 * only store options, so their order doesn't matter as long as they come before bytes(), which
 * lays out headers, masks, colour table and pixel rows. m_values keeps the top row first whatever
 * the row order in the file. pixelOffset() computes the size of everything before the rows and has
 * to agree with what bytes() writes there.
 */
#include "testsupport/platform/bmpwriter.h"

#include <string>

#include "platform/files/byteio.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/kernel.h"

namespace testsupport {

// A zero or negative width or height gives an empty pixel store.
BmpWriter::BmpWriter(int width, int height, int bitsPerPixel)
    : m_width(width)
    , m_height(height)
    , m_bpp(bitsPerPixel)
    , m_values(std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0), 0)
{
}

BmpWriter& BmpWriter::topDown(bool on)
{
    m_topDown = on;
    return *this;
}

BmpWriter& BmpWriter::headerSize(std::uint32_t size)
{
    m_headerSize = size;
    return *this;
}

BmpWriter& BmpWriter::bitfields(std::array<std::uint32_t, 3> masks)
{
    m_bitfields = true;
    m_masks = masks;
    return *this;
}

BmpWriter& BmpWriter::palette(std::vector<COLORREF> colours)
{
    m_palette = std::move(colours);
    return *this;
}

void BmpWriter::setPixel(int x, int y, std::uint32_t value)
{
    // Pixels outside the image are ignored.
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_values[std::size_t(y) * std::size_t(m_width) + std::size_t(x)] = value;
}

std::uint32_t BmpWriter::pixelOffset() const
{
    // The masks take 12 extra bytes only after a 40-byte header, as the larger ones contain them.
    // With masks and no palette the rows start at 14 + 40 + 12 = 66.
    const std::uint32_t masks = m_bitfields && m_headerSize == 40 ? 12 : 0;
    return 14 + m_headerSize + masks + std::uint32_t(m_palette.size()) * 4;
}

std::vector<std::uint8_t> BmpWriter::bytes() const
{
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes.
    const std::size_t stride = (std::size_t(m_width) * std::size_t(m_bpp) + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    w.u16(0x4D42);
    w.u32(pixelOffset() + std::uint32_t(stride * std::size_t(m_height)));
    w.u32(0);
    w.u32(pixelOffset());
    w.u32(m_headerSize);
    w.i32(m_width);
    // A negative height marks the rows as stored top-down.
    w.i32(m_topDown ? -m_height : m_height);
    w.u16(1);
    w.u16(std::uint16_t(m_bpp));
    w.u32(m_bitfields ? 3 : 0);
    w.u32(std::uint32_t(stride * std::size_t(m_height)));
    w.i32(2835);
    w.i32(2835);
    w.u32(std::uint32_t(m_palette.size()));
    w.u32(0);
    if (m_headerSize > 40) {
        // Masks, then the rest of the larger header (alpha mask, colour
        // space, end points, gamma, and for 124 bytes intent and profile).
        for (std::uint32_t m : m_masks)
            w.u32(m_bitfields ? m : 0);
        // 52 is the 40-byte part plus three masks of 4 bytes, which leaves 56 zeros for a 108-byte
        // header and 72 for a 124-byte one.
        w.zeros(m_headerSize - 52);
    } else if (m_bitfields) {
        for (std::uint32_t m : m_masks)
            w.u32(m);
    }
    // COLORREF has red in its low byte, while the file's table wants blue, green, red and a zero.
    for (COLORREF c : m_palette) {
        w.u8(std::uint8_t(c >> 16));
        w.u8(std::uint8_t(c >> 8));
        w.u8(std::uint8_t(c));
        w.u8(0);
    }
    for (int row = 0; row < m_height; ++row) {
        // Bottom-up files begin with the last row: at height 2, file row 0 takes y = 1.
        const int y = m_topDown ? row : m_height - 1 - row;
        std::vector<std::uint8_t> line(stride, 0);
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t v = m_values[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
            const std::size_t bit = std::size_t(x) * std::size_t(m_bpp);
            if (m_bpp < 8) {
                // The leftmost pixel goes into the high bits. At 4 bits per pixel, x = 0 shifts by
                // 4 and x = 1 by 0.
                const int shift = 8 - m_bpp - int(bit % 8);
                line[bit / 8] = std::uint8_t(line[bit / 8] | ((v & ((1u << m_bpp) - 1)) << shift));
            } else {
                // Low byte first, so 0xFF0000 at 24 bits is stored as 00 00 FF.
                for (int i = 0; i < m_bpp / 8; ++i)
                    line[bit / 8 + std::size_t(i)] = std::uint8_t(v >> (8 * i));
            }
        }
        w.bytes(line.data(), line.size());
    }
    return out;
}

bool BmpWriter::writeFile(std::u16string_view devicePath) const
{
    const std::vector<std::uint8_t> file = bytes();
    const std::u16string path(devicePath);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok
        = WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr) && written == file.size();
    // CloseHandle stands first so that the handle is closed even after a failed or short write.
    return CloseHandle(h) && ok;
}

} // namespace testsupport
