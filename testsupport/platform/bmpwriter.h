// Writes BMP files of every kind the bitmap loader reads: 40-, 108- and
// 124-byte headers, 1 to 32 bits per pixel, BI_RGB or BI_BITFIELDS, bottom-up
// or top-down. Pixels are raw values in the file's own format (a colour-table
// index, or the packed 16/24/32-bit value).
//
//   testsupport::BmpWriter bmp(3, 2, 24);
//   bmp.setPixel(0, 0, 0xFF0000); // red: 24-bit values are 0xRRGGBB
//   std::vector<std::uint8_t> file = bmp.bytes();
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace testsupport {

class BmpWriter {
public:
    BmpWriter(int width, int height, int bitsPerPixel);

    BmpWriter& topDown(bool on = true);
    // 40, 108 or 124.
    BmpWriter& headerSize(std::uint32_t size);
    // BI_BITFIELDS with these red, green and blue masks.
    BmpWriter& bitfields(std::array<std::uint32_t, 3> masks);
    // The colour table (COLORREF entries); its length is written as the
    // used-colour count.
    BmpWriter& palette(std::vector<COLORREF> colours);

    void setPixel(int x, int y, std::uint32_t value);

    // The whole file.
    std::vector<std::uint8_t> bytes() const;
    // Writes the file at a device path; false when it cannot.
    bool writeFile(std::u16string_view devicePath) const;

    // Where the pixel rows start in bytes().
    std::uint32_t pixelOffset() const;

private:
    int m_width;
    int m_height;
    int m_bpp;
    bool m_topDown = false;
    std::uint32_t m_headerSize = 40;
    bool m_bitfields = false;
    std::array<std::uint32_t, 3> m_masks {};
    std::vector<COLORREF> m_palette;
    std::vector<std::uint32_t> m_values;
};

} // namespace testsupport
