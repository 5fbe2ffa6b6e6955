// A bitmap with a key colour, kept as an image and a monochrome mask so that
// it draws with the key colour transparent: centred on a point (the map's
// sign icons) or stretched into a rectangle. The image is the source with
// every key-coloured pixel made black; the mask is 1 where the picture is
// opaque and 0 where it has the key colour.
//
// A plain record: copies share the two bitmaps, and the owner calls release
// once. Drawing works from any thread (the bitmaps are only read), but not
// while another thread releases.
#pragma once

#include "platform/ui/gdi.h"

class MaskedBitmap {
public:
    // Stands for the colour of the source's top-left pixel.
    static constexpr COLORREF kTopLeftKey = 0x13131313;

    MaskedBitmap() = default;
    // An empty record for a null source or when the bitmaps cannot be made.
    MaskedBitmap(HBITMAP source, COLORREF key);

    bool empty() const { return !m_image || !m_mask; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The centre lands on the point (top-left = point - half the size).
    void drawCentered(HDC dc, POINT point) const;
    void drawStretched(HDC dc, const RECT& rect) const;
    void release();

private:
    void draw(HDC dc, int x, int y, int width, int height) const;

    HBITMAP m_image {};
    HBITMAP m_mask {};
    int m_width = 0;
    int m_height = 0;
};
