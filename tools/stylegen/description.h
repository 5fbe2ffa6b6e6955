// The model of a style description (docs/styles.md) and its parser: one
// statement per line, every colour a day/night pair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stylegen {

// Colours as the style files hold them: 0x00BBGGRR.
struct ColourPair {
    std::uint32_t day = 0;
    std::uint32_t night = 0;
    std::uint32_t of(int variant) const { return variant == 0 ? day : night; }
};

struct Scales {
    // Shown while the scale (metres per pixel) is below `show`; 0 = always.
    float show = 0.0f;
    // Drawn in detail and labelled below `label`; 0 = half of `show`.
    float label = 0.0f;
};

struct StyleHead {
    std::uint16_t id = 0;
    std::string name;
    Scales scales;
    int line = 0; // the description's line, for messages
};

struct LineStyle : StyleHead {
    std::uint16_t outerWidth = 1;
    ColourPair outer;
    std::uint16_t innerWidth = 0; // 0: a single line
    ColourPair inner;
};

struct AreaStyle : StyleHead {
    ColourPair colour;
    // Row r in byte r, column c in bit c (set = white).
    std::optional<std::array<std::uint8_t, 8>> pattern;
};

// Every shape leaves the icon's corners transparent.
enum class IconShape { Circle, Rounded, Diamond };

struct IconStyle : StyleHead {
    IconShape shape = IconShape::Circle;
    ColourPair fill;
    ColourPair border;
    std::u16string glyph; // drawn in the border colour; empty for none
    int size = 16; // width and height in pixels
};

struct TextStyle : StyleHead {
    std::u16string face;
    float size = 0.0f; // negative: a pixel height
    bool bold = false;
    bool italic = false;
    ColourPair colour;
    ColourPair second { 0xFFFFFF, 0xFFFFFF };
};

struct Description {
    std::string name;
    ColourPair background { 0xFFFFFF, 0xFFFFFF };
    std::vector<LineStyle> lines;
    std::vector<AreaStyle> areas;
    std::vector<IconStyle> icons;
    std::vector<TextStyle> texts;
};

// Parses a description. Each fault becomes one message "FILE:LINE: what"
// (FILE is `fileName`); true when there was none.
bool parseDescription(
    std::string_view text, std::string_view fileName, Description& out, std::vector<std::string>& errors);

} // namespace stylegen
