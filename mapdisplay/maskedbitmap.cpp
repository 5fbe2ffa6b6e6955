/*
 * Splits a bitmap once into a colour image and a monochrome mask, then lays the two over a device
 * context with raster operations. The public draw calls only work out a rectangle and pass it to
 * draw, which clears the opaque shape with the mask and then ORs the image in. The OR gives true
 * colours only where the mask has left black, so that order must stay.
 */
#include "mapdisplay/maskedbitmap.h"

#include "platform/ui/winuser.h"

namespace {

// Destination AND NOT source: opaque mask pixels clear the background.
constexpr DWORD kMaskedOut = 0x00220326;

} // namespace

MaskedBitmap::MaskedBitmap(HBITMAP source, COLORREF key)
{
    if (!source)
        return;
    BITMAP info {};
    if (!GetObjectW(source, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return;
    const int width = info.bmWidth;
    const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    HDC screen = GetDC(nullptr);
    HDC sourceDc = CreateCompatibleDC(screen);
    HDC targetDc = CreateCompatibleDC(screen);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HBITMAP image = CreateCompatibleBitmap(screen, width, height);
    if (sourceDc && targetDc && mask && image) {
        HGDIOBJ oldSource = SelectObject(sourceDc, source);
        if (key == kTopLeftKey)
            key = GetPixel(sourceDc, 0, 0);
        // A blit from colour to monochrome writes 1 where a pixel equals the source DC's
        // background colour and 0 elsewhere; NOTSRCCOPY turns that round, so key pixels end as 0.
        SetBkColor(sourceDc, key);
        HGDIOBJ oldTarget = SelectObject(targetDc, mask);
        BitBlt(targetDc, 0, 0, width, height, sourceDc, 0, 0, NOTSRCCOPY);
        // Selecting the image also frees the mask from this DC: a bitmap can be in only one DC at
        // a time, and the mask serves as a source below.
        SelectObject(targetDc, image);
        BitBlt(targetDc, 0, 0, width, height, sourceDc, 0, 0, SRCCOPY);
        SelectObject(sourceDc, mask);
        BitBlt(targetDc, 0, 0, width, height, sourceDc, 0, 0, SRCAND);
        SelectObject(targetDc, oldTarget);
        SelectObject(sourceDc, oldSource);
        // The record takes over both bitmaps, and nulling the locals keeps the clean-up below from
        // deleting them. After a failure the record stays empty and whatever was made is deleted.
        m_image = image;
        m_mask = mask;
        m_width = width;
        m_height = height;
        image = nullptr;
        mask = nullptr;
    }
    if (image)
        DeleteObject(image);
    if (mask)
        DeleteObject(mask);
    if (targetDc)
        DeleteDC(targetDc);
    if (sourceDc)
        DeleteDC(sourceDc);
    ReleaseDC(nullptr, screen);
}

void MaskedBitmap::drawCentered(HDC dc, POINT point) const
{
    // A width of 33 at x = 100 starts at 84, since 33 / 2 gives 16.
    draw(dc, point.x - m_width / 2, point.y - m_height / 2, m_width, m_height);
}

void MaskedBitmap::drawStretched(HDC dc, const RECT& rect) const
{
    draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Composes in a buffer of the destination's size, so the destination is
// written once and never shows the cleared shape.
void MaskedBitmap::draw(HDC dc, int x, int y, int width, int height) const
{
    if (empty() || !dc || width <= 0 || height <= 0)
        return;
    HDC bufferDc = CreateCompatibleDC(dc);
    HDC pieceDc = CreateCompatibleDC(dc);
    HBITMAP buffer = CreateCompatibleBitmap(dc, width, height);
    if (bufferDc && pieceDc && buffer) {
        HGDIOBJ oldBuffer = SelectObject(bufferDc, buffer);
        // Starting from the present background lets it show through at key pixels: they are 0 in
        // the mask and black in the image, so neither operation changes the buffer there.
        BitBlt(bufferDc, 0, 0, width, height, dc, x, y, SRCCOPY);
        HGDIOBJ oldPiece = SelectObject(pieceDc, m_mask);
        const bool same = width == m_width && height == m_height;
        if (same)
            BitBlt(bufferDc, 0, 0, width, height, pieceDc, 0, 0, kMaskedOut);
        else
            StretchBlt(bufferDc, 0, 0, width, height, pieceDc, 0, 0, m_width, m_height, kMaskedOut);
        SelectObject(pieceDc, m_image);
        if (same)
            BitBlt(bufferDc, 0, 0, width, height, pieceDc, 0, 0, SRCPAINT);
        else
            StretchBlt(bufferDc, 0, 0, width, height, pieceDc, 0, 0, m_width, m_height, SRCPAINT);
        BitBlt(dc, x, y, width, height, bufferDc, 0, 0, SRCCOPY);
        SelectObject(pieceDc, oldPiece);
        SelectObject(bufferDc, oldBuffer);
    }
    if (buffer)
        DeleteObject(buffer);
    if (pieceDc)
        DeleteDC(pieceDc);
    if (bufferDc)
        DeleteDC(bufferDc);
}

void MaskedBitmap::release()
{
    if (m_image)
        DeleteObject(m_image);
    if (m_mask)
        DeleteObject(m_mask);
    // With null handles empty() is true, so a later draw or a second release on this record does
    // nothing.
    m_image = nullptr;
    m_mask = nullptr;
}
