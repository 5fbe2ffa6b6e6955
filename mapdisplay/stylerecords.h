// The drawing records of a style set that the labels use: an icon (a bitmap
// with a transparency mask) and a text style (a font description with its
// two colours). The style set fills its tables with these; the label layer
// draws shield icons and point names through them.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

#include <cstdint>

struct IconRecord {
    std::int32_t width = 1;
    std::int32_t height = 1;
    // Null when the style has no bitmap; owned by the style set.
    HBITMAP bitmap = nullptr;
    // Monochrome, the size of the bitmap; set bits are opaque.
    HBITMAP mask = nullptr;
};

struct TextStyleRecord {
    LOGFONTW font {};
    COLORREF textColour = 0;
    COLORREF secondColour = 0;
};

// Draws the icon unscaled with its centre on `centre`: the bitmap XORed in,
// the transparent part of the picture below kept by the mask, the bitmap
// XORed again. Nothing for an icon without a bitmap or mask.
void drawIconAt(const IconRecord& icon, HDC dc, POINT centre);
