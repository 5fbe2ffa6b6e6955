/*
 * Draws a masked icon through a temporary memory DC and puts the target's text and background
 * colours back.
 */
#include "mapdisplay/stylerecords.h"

namespace {

// Destination AND NOT source.
constexpr DWORD kIconMaskOut = 0x00220326;

} // namespace

void drawIconAt(const IconRecord& icon, HDC dc, POINT centre)
{
    if (!icon.bitmap || !icon.mask || !dc) {
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    if (!source) {
        return;
    }
    const int x = centre.x - icon.width / 2;
    const int y = centre.y - icon.height / 2;
    // The blit turns the mask's clear bits into the text colour, set bits into the background
    // colour.
    const COLORREF oldText = SetTextColor(dc, 0);
    const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(source, icon.bitmap);
    BitBlt(dc, x, y, icon.width, icon.height, source, 0, 0, SRCINVERT);
    SelectObject(source, icon.mask);
    // Opaque pixels become 0, so the last XOR leaves the bitmap; elsewhere D ^ S ^ S gives D back.
    BitBlt(dc, x, y, icon.width, icon.height, source, 0, 0, kIconMaskOut);
    SelectObject(source, icon.bitmap);
    BitBlt(dc, x, y, icon.width, icon.height, source, 0, 0, SRCINVERT);
    SelectObject(source, old);
    DeleteDC(source);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}
