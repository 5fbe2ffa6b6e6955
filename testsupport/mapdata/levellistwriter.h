// Writes a level list (".lvl"): map lines of three or four fields, style
// table lines and any raw lines, in the order they were added, as 8-bit
// code-page text with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class TempDeviceRoot;

class LevelListWriter {
public:
    // "MAP STYLE LIMIT", or "MAP STYLE LIMIT ALTSTYLE" when alt is given.
    LevelListWriter& map(std::u16string_view map, std::u16string_view style, std::int32_t scaleLimit,
        std::u16string_view altStyle = {});
    // "SCALE FILE".
    LevelListWriter& iso(std::int32_t scale, std::u16string_view file);
    // A line as given (an empty one ends a part of the list).
    LevelListWriter& line(std::u16string_view text);

    // The text, every line ended with a line feed.
    const std::u16string& text() const { return m_text; }
    // The file's bytes: the device's code page, CR LF.
    std::string bytes() const;

    bool write(const TempDeviceRoot& root, std::u16string_view devicePath) const;
    bool writeHost(const std::string& hostPath) const;

private:
    std::u16string m_text;
};

} // namespace testsupport
