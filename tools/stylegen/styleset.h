// stylegen's library: a style description (docs/styles.md) turned into the
// day and night style library files of a style set, with the icons drawn
// through the platform GDI. Used in-process by tests and by the map
// generator, and by the stylegen command.
#pragma once

#include "tools/stylegen/description.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stylegen {

// One icon of one variant as drawn: packed DIBs of the colour bitmap (24
// bits per pixel) and its mask (1 bit per pixel, set = opaque).
struct IconImage {
    std::uint16_t id = 0;
    std::string name;
    int variant = 0; // 0 day, 1 night
    int size = 0;
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint8_t> mask;
};

struct StyleSet {
    Description description;
    std::string dayFile; // NAME-day.rvs
    std::string nightFile; // NAME-night.rvs
    std::string dayBytes;
    std::string nightBytes;
    std::vector<IconImage> icons;
};

// Parses `text` (messages name `fileName`) and builds both files. False with
// one message per fault in `errors` ("FILE:LINE: what") when the description
// is refused, or with one message when an icon cannot be drawn.
bool buildStyleSet(
    std::string_view text, std::string_view fileName, StyleSet& out, std::vector<std::string>& errors);

// Draws one icon in one variant; false when the GDI cannot.
bool drawIcon(const IconStyle& style, int variant, IconImage& out);

// The 24-bit colour of pixel (x, y) of a packed DIB drawn by drawIcon
// (0x00BBGGRR; y counted from the top), and whether its mask is set there.
std::uint32_t iconPixel(const IconImage& icon, int x, int y);
bool iconOpaque(const IconImage& icon, int x, int y);

// The sign icon of a traffic update class: a 16-pixel white disc with a red
// rim and the name's first letter, on black corners. The map display keys
// the colour of an icon's top-left pixel out, so the corners stay clear.
// False for an empty name or when the GDI cannot draw.
bool drawSign(std::string_view name, IconImage& out);

// An icon as a 24-bit BMP file (the mask is not stored).
std::vector<std::uint8_t> iconBmp(const IconImage& icon);

// "lines 20, icons 21, texts 19, areas 5" for one file.
std::string recordSummary(const Description& d);

} // namespace stylegen
