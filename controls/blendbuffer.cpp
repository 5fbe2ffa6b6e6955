/*
 * Keeps a 24-bit picture in memory that is filled or grabbed from a DC, tinted, drawn into and
 * copied out. fill and grab both go through create, which reuses or replaces the bitmap, while
 * blend and draw do nothing until one exists. Drawing into the picture runs between beginDraw and
 * endDraw, which share the lazily made DC and the bitmap it held before. That remembered bitmap
 * also tells create and the destructor whether the picture is still selected.
 */
#include "controls/blendbuffer.h"

#include "foundation/debugtrace.h"
#include "platform/ui/gdi.h"

#include <cstddef>
#include <cstdint>

CBlendBuffer::~CBlendBuffer()
{
    // GDI does not delete a bitmap that is selected into a DC, so the picture leaves the DC before
    // deletePicture runs.
    if (m_dc) {
        if (m_previousBitmap)
            m_dc->SelectObject(m_previousBitmap);
        m_dc->DeleteDC();
        delete m_dc;
        m_dc = nullptr;
    }
    deletePicture();
}

// Resets the size along with the handle, so a later create cannot take the old picture for a
// match. Callers take the picture out of the DC first.
void CBlendBuffer::deletePicture()
{
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_bitmap = HBITMAP();
    m_bits = nullptr;
    m_width = 0;
    m_height = 0;
    m_rowPixels = 0;
}

bool CBlendBuffer::create(int width, int height)
{
    if (m_bitmap && width == m_width && height == m_height)
        return true;
    // A picture still selected into the DC goes out of it before it is deleted.
    if (m_dc && m_previousBitmap && m_bitmap) {
        m_dc->SelectObject(m_previousBitmap);
        m_previousBitmap = HGDIOBJ();
    }
    // From here a failure leaves the buffer empty, since the old picture is already gone.
    deletePicture();
    if (width <= 0 || height <= 0)
        return false;
    // Rounds up to a multiple of 4: a width of 10 gives rows of 12 pixels, or 36 bytes.
    const int rowPixels = (width + 3) & ~3;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rowPixels;
    // A positive height makes the rows run bottom-up.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rowPixels) * static_cast<DWORD>(height) * 3;
    info.bmiHeader.biXPelsPerMeter = 3780;
    info.bmiHeader.biYPelsPerMeter = 3780;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return false;
    }
    m_bitmap = bitmap;
    m_bits = static_cast<BYTE*>(bits);
    m_width = width;
    m_height = height;
    m_rowPixels = rowPixels;
    return true;
}

void CBlendBuffer::fill(int width, int height, COLORREF colour)
{
    if (!create(width, height))
        return;
    m_fillColour = colour;
    const BYTE pixel[3] = { GetBValue(colour), GetGValue(colour), GetRValue(colour) };
    // The step between rows counts the padding, but the inner loop stops at m_width, so fill
    // leaves padding pixels unset.
    const std::size_t stride = static_cast<std::size_t>(m_rowPixels) * 3;
    for (int row = 0; row < m_height; ++row) {
        BYTE* p = m_bits + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < m_width; ++x, p += 3) {
            p[0] = pixel[0];
            p[1] = pixel[1];
            p[2] = pixel[2];
        }
    }
}

void CBlendBuffer::grab(CDC* source, int left, int top, int right, int bottom)
{
    // Without a source the picture is still made or resized, but nothing is copied into it.
    if (!create(right - left, bottom - top) || !source)
        return;
    CDC* dc = beginDraw();
    if (!dc)
        return;
    static_cast<void>(dc->BitBlt(0, 0, m_width, m_height, source, left, top, SRCCOPY));
    endDraw();
}

void CBlendBuffer::blend(COLORREF colour, int alpha)
{
    if (!m_bitmap || alpha >= 255)
        return;
    // A negative alpha counts as 0, which leaves every pixel as it was.
    const unsigned a = alpha < 0 ? 0u : static_cast<unsigned>(alpha);
    const std::uint16_t rest = static_cast<std::uint16_t>(255 - a);
    // Every row is a multiple of 4 pixels, so the picture is a run of 12-byte
    // groups, each four pixels blue, green, red; the colour's share of each
    // byte of a group, as stored.
    std::uint16_t share[12];
    for (int i = 0; i < 12; i += 3) {
        share[i] = static_cast<std::uint16_t>(GetBValue(colour) * a);
        share[i + 1] = static_cast<std::uint16_t>(GetGValue(colour) * a);
        share[i + 2] = static_cast<std::uint16_t>(GetRValue(colour) * a);
    }
    BYTE* p = m_bits;
    const std::size_t bytes = static_cast<std::size_t>(m_rowPixels) * static_cast<std::size_t>(m_height) * 3;
    for (std::size_t i = 0; i < bytes; i += 12, p += 12) {
        for (int j = 0; j < 12; ++j) {
            // At most 255 * 255, so 16 bits hold it, and for such a sum
            // (x + 1 + (x >> 8)) >> 8 is x / 255 exactly.
            const std::uint16_t x = static_cast<std::uint16_t>(share[j] + p[j] * rest);
            // With colour byte 200, alpha 128 and pixel byte 100, x is 25600 + 12700 = 38300, and
            // (38300 + 1 + 149) >> 8 gives 150.
            p[j] = static_cast<BYTE>((x + 1 + (x >> 8)) >> 8);
        }
    }
}

BOOL CBlendBuffer::draw(CDC* dc, int x, int y)
{
    if (!m_bitmap || !dc)
        return FALSE;
    // A bitmap can be selected into only one DC at a time, so endDraw must come before draw for
    // this selection to work.
    CDC temp;
    if (!temp.CreateCompatibleDC(dc))
        return FALSE;
    const HGDIOBJ previous = temp.SelectObject(HGDIOBJ(m_bitmap));
    const BOOL result = dc->BitBlt(x, y, m_width, m_height, &temp, 0, 0, SRCCOPY);
    temp.SelectObject(previous);
    return result;
}

CDC* CBlendBuffer::beginDraw()
{
    if (!m_dc) {
        m_dc = new CDC;
        if (!m_dc->CreateCompatibleDC(nullptr)) {
            DebugTrace(u"!!! %p - CDC Creation failed!\n", static_cast<void*>(this));
            delete m_dc;
            m_dc = nullptr;
            return nullptr;
        }
    }
    if (m_bitmap) {
        const HGDIOBJ previous = m_dc->SelectObject(HGDIOBJ(m_bitmap));
        // Only the first selection remembers what the DC held before; a
        // second beginDraw would otherwise remember the picture itself.
        if (!m_previousBitmap)
            m_previousBitmap = previous;
    }
    return m_dc;
}

void CBlendBuffer::endDraw()
{
    // Does nothing when no picture was selected, so an extra call is harmless.
    if (m_dc && m_previousBitmap) {
        m_dc->SelectObject(m_previousBitmap);
        m_previousBitmap = HGDIOBJ();
    }
}
