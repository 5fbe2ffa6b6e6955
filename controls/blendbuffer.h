// An off-screen 24-bit picture with its own memory DC. Translucent controls
// keep in it the part of the background that lies under them, mix their
// surface colour into it, draw their content into it and copy it to the
// screen in one blit.
//
// The picture is a bottom-up DIB section whose rows are padded to a multiple
// of 4 pixels, so every row is a multiple of 4 bytes and pixel (x, row) lies
// at byte (row * rowPixels + x) * 3, blue first. It is made again only when
// its size changes; the DC is made on first use and kept.
#pragma once

#include "platform/mfc/afxwin.h"
#include "platform/wintypes.h"

class CBlendBuffer {
public:
    CBlendBuffer() = default;
    // Puts the DC's previous bitmap back, deletes the DC, then the picture.
    virtual ~CBlendBuffer();
    CBlendBuffer(const CBlendBuffer&) = delete;
    CBlendBuffer& operator=(const CBlendBuffer&) = delete;

    // Keeps the present picture when it has this size, else makes a new one
    // (contents undefined). False when no picture could be made.
    [[nodiscard]] bool create(int width, int height);
    // create, then the width x height pixels set to the colour.
    void fill(int width, int height, COLORREF colour);
    // create with the rectangle's size, then that rectangle of the source
    // copied to the picture's origin.
    void grab(CDC* source, int left, int top, int right, int bottom);
    // Below alpha 255, mixes the colour into every pixel of the picture, the
    // row padding included: channel = (colour * alpha + pixel * (255 - alpha))
    // / 255.
    void blend(COLORREF colour, int alpha);
    // Copies the picture to (x, y) of the DC; the copy's result, or FALSE
    // without a picture.
    BOOL draw(CDC* dc, int x, int y);

    // The buffer's DC with the picture selected into it, for drawing into the
    // picture; null when no DC can be made. endDraw puts the DC's previous
    // bitmap back.
    CDC* beginDraw();
    void endDraw();

    bool hasPicture() const { return static_cast<bool>(m_bitmap); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowPixels() const { return m_rowPixels; }
    // The pixels, rows of rowPixels() * 3 bytes, bottom row first.
    BYTE* bits() const { return m_bits; }
    COLORREF fillColour() const { return m_fillColour; }

private:
    void deletePicture();

    int m_width = 0;
    int m_height = 0;
    int m_rowPixels = 0;
    BYTE* m_bits = nullptr;
    HBITMAP m_bitmap;
    CDC* m_dc = nullptr;
    HGDIOBJ m_previousBitmap;
    COLORREF m_fillColour = 0;
};
