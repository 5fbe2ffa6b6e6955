/*
 * Draws through GDI into a DIB section and reads the result back, either by GetPixel or straight
 * from the section's memory. The constructor selects the bitmap into the DC, and the later drawing
 * and reading rely on that selection lasting until destruction.
 */
#include "testsupport/platform/dibpicture.h"

#include "platform/ui/gdi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace testsupport {

DibPicture::DibPicture(int width, int height, COLORREF colour, Rows rows)
    : m_width(width)
    , m_height(height)
    , m_rows(rows)
    , m_dc(CreateCompatibleDC(nullptr))
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = rows == Rows::TopDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    m_old = SelectObject(m_dc, m_bitmap);
    fill(colour);
}

DibPicture::~DibPicture()
{
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

void DibPicture::fill(COLORREF colour) const
{
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT all { 0, 0, m_width, m_height };
    FillRect(m_dc, &all, brush);
    DeleteObject(brush);
}

COLORREF DibPicture::pixel(int x, int y) const { return GetPixel(m_dc, x, y); }

std::vector<COLORREF> DibPicture::pixels() const
{
    std::vector<COLORREF> all;
    all.reserve(std::size_t(m_width) * std::size_t(m_height));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            all.push_back(pixel(x, y));
    return all;
}

int DibPicture::pixelsNotOfColour(int fromRow, COLORREF colour) const
{
    // Without a section, every pixel in the range counts as different, so a failed creation does
    // not pass for a clean picture.
    if (!m_bits)
        return m_width * std::max(m_height - std::max(fromRow, 0), 0);
    int other = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(m_bits);
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const std::size_t stride = (std::size_t(m_width) * 3 + 3) / 4 * 4;
    for (int y = std::max(fromRow, 0); y < m_height; ++y) {
        // In a bottom-up picture of 10 rows, the top row is stored as row 9.
        const std::size_t stored = m_rows == Rows::TopDown ? std::size_t(y) : std::size_t(m_height - 1 - y);
        const std::uint8_t* row = bytes + stride * stored;
        for (int x = 0; x < m_width; ++x) {
            const std::uint8_t* bgr = row + 3 * x;
            other += RGB(bgr[2], bgr[1], bgr[0]) != colour ? 1 : 0;
        }
    }
    return other;
}

} // namespace testsupport
