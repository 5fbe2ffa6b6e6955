/*
 * Builds a level list as UTF-16 text in memory and converts it to file bytes when they are asked
 * for. The formatted lines all go through line(), so they stand in call order and calls can be
 * chained.
 */
#include "testsupport/mapdata/levellistwriter.h"

#include "foundation/linereader.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <vector>

namespace testsupport {

namespace {

std::u16string decimal(std::int32_t value)
{
    const std::string digits = std::to_string(value);
    // Digits and the minus sign are ASCII, so widening each char keeps the text.
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

LevelListWriter& LevelListWriter::map(
    std::u16string_view map, std::u16string_view style, std::int32_t scaleLimit, std::u16string_view altStyle)
{
    std::u16string text = std::u16string(map) + u" " + std::u16string(style) + u" " + decimal(scaleLimit);
    if (!altStyle.empty())
        text += u" " + std::u16string(altStyle);
    return line(text);
}

LevelListWriter& LevelListWriter::iso(std::int32_t scale, std::u16string_view file)
{
    return line(decimal(scale) + u" " + std::u16string(file));
}

LevelListWriter& LevelListWriter::line(std::u16string_view text)
{
    // The bare line feed is stored here; textModeBytes in bytes() produces the file form.
    m_text += text;
    m_text += u'\n';
    return *this;
}

std::string LevelListWriter::bytes() const { return textModeBytes(m_text); }

bool LevelListWriter::write(const TempDeviceRoot& root, std::u16string_view devicePath) const
{
    return root.writeFile(devicePath, bytes());
}

bool LevelListWriter::writeHost(const std::string& hostPath) const
{
    // Converted once, so both iterators below belong to the same string.
    const std::string b = bytes();
    return writeHostFile(hostPath, std::vector<std::uint8_t>(b.begin(), b.end()));
}

} // namespace testsupport
