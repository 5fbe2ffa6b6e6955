// The lines of a level list (".lvl"): 8-bit text, read line by line with a
// capacity of 255 characters. First the map lines, one per display level:
//   MAP STYLE LIMIT [ALTSTYLE]
// (blank-separated; the scale limit a decimal integer; without ALTSTYLE the
// style file serves for both). They end at the first line that is empty,
// begins with CR or LF or contains ".iso". Then the style table lines
//   SCALE FILE.iso
// up to the first line that is empty or begins with CR or LF. Every name is
// relative to the folder of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace levellist {

// Lines are read with this capacity (the rest of a longer line comes as the
// next line).
constexpr std::size_t kLineCapacity = 255;
// The longest name field a map line or a style table line may hold.
constexpr std::size_t kMaxNameLength = 63;

struct MapLine {
    std::u16string map;
    std::u16string style;
    std::u16string altStyle; // empty when the line has none
    std::int32_t scaleLimit = 0;
};

// True for a line that ends the map lines.
[[nodiscard]] bool endsMapLines(std::u16string_view line);
// True for a line that ends the style table lines.
[[nodiscard]] bool endsIsoLines(std::u16string_view line);
[[nodiscard]] bool isIsoLine(std::u16string_view line);

// Splits a map line. Fields that are missing stay empty (the limit 0); a
// limit that is no number ends the line there. False when a name field is
// longer than maxName characters.
[[nodiscard]] bool parseMapLine(std::u16string_view line, MapLine& out, std::size_t maxName = kMaxNameLength);
// Splits a style table line into its scale and file name; false when a
// field is missing or the name is longer than kMaxNameLength characters.
[[nodiscard]] bool parseIsoLine(std::u16string_view line, std::int32_t& scale, std::u16string& file);

// The folder of a path: its text up to and including the last "/" or "\";
// empty when it has neither.
[[nodiscard]] std::u16string folderOf(const std::u16string& path);

} // namespace levellist
