// Writes style library files (".stl", versions 1 to 6) from records: line
// styles, icons, text styles, area styles and the background colour, in the
// layout the map display's StyleLibrary reads (mapdisplay/stylelibrary.h).
// Each collection's default record is an empty record (id 0xFFFF) unless one
// is given. Fields a version does not store are left out; icons are given as
// packed DIBs and written as such (version 6) or as header, 16-colour table
// and pixels (below 6, for DIBs of a 40-byte header and at most 16 colours).
// A face name of n characters is stored with the length 2n, so that its 2n + 1
// bytes hold the whole name and a zero byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDeviceRoot;

struct StyleRecordHead {
    std::uint16_t id = 0xFFFF;
    std::int16_t order = 0;
    std::uint16_t value = 0;
    float maxScale = 0.0f;
    float labelScale = 0.0f;
};

struct LineStyleSpec {
    StyleRecordHead head;
    std::uint16_t outerWidth = 1;
    std::uint32_t outerColour = 0;
    std::uint16_t innerWidth = 0;
    std::uint32_t innerColour = 0;
};

struct IconStyleSpec {
    StyleRecordHead head;
    // Packed DIBs; empty: none.
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint8_t> mask;
};

struct TextStyleSpec {
    StyleRecordHead head;
    std::u16string faceName;
    float size = 0.0f;
    // Bit 0 bold, bit 1 italic, bit 2 the third flag (version 1: bold and
    // italic only).
    std::uint16_t flags = 0;
    std::uint16_t extra = 0;
    std::uint32_t textColour = 0;
    std::uint32_t secondColour = 0xFFFFFF;
};

struct AreaStyleSpec {
    StyleRecordHead head;
    std::uint32_t colour = 0;
    // Row r in byte r, column c in bit c (set = white); version 4 and later.
    std::optional<std::array<std::uint8_t, 8>> pattern;
};

// A packed DIB of a 40-byte header, `colours` as its colour table (BI_RGB)
// and `rows` as its pixels (bottom-up; padded with zeros to the rows'
// length).
std::vector<std::uint8_t> packedDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
    const std::vector<std::uint32_t>& colours, const std::vector<std::uint8_t>& rows = {});
// A 4-bit DIB of one colour (colour-table entry 0 = `colour`, 0x00BBGGRR).
std::vector<std::uint8_t> solidDib(std::int32_t width, std::int32_t height, std::uint32_t colour);

class StyleLibraryWriter {
public:
    explicit StyleLibraryWriter(int version = 6)
        : m_version(version)
    {
    }

    StyleLibraryWriter& defaultLine(const LineStyleSpec& s);
    StyleLibraryWriter& line(const LineStyleSpec& s);
    StyleLibraryWriter& defaultIcon(const IconStyleSpec& s);
    StyleLibraryWriter& icon(const IconStyleSpec& s);
    StyleLibraryWriter& defaultText(const TextStyleSpec& s);
    StyleLibraryWriter& text(const TextStyleSpec& s);
    StyleLibraryWriter& defaultArea(const AreaStyleSpec& s);
    StyleLibraryWriter& area(const AreaStyleSpec& s);
    StyleLibraryWriter& background(std::uint32_t colour);

    std::string bytes() const;
    bool writeHost(const std::string& hostPath) const;
    bool write(const TempDeviceRoot& root, std::u16string_view devicePath) const;

private:
    int m_version;
    LineStyleSpec m_defaultLine;
    std::vector<LineStyleSpec> m_lines;
    IconStyleSpec m_defaultIcon;
    std::vector<IconStyleSpec> m_icons;
    TextStyleSpec m_defaultText;
    std::vector<TextStyleSpec> m_texts;
    AreaStyleSpec m_defaultArea;
    std::vector<AreaStyleSpec> m_areas;
    std::uint32_t m_background = 0xFFFFFF;
};

} // namespace testsupport
