/*
 * Turns a skin folder into files held in memory. read() derives the skin's name from the folder,
 * loads the ini file, then hands the recipe line by line to bitmapFromRecipe(), which checks a
 * line's words before it paints a pixel. Results gather in m_files in that order. The first
 * failure ends the run with its reason in m_error, and files gathered before it stay in m_files,
 * so callers must look at the status first.
 */
#include "tools/mkskin/skinwriter.h"

#include "testsupport/platform/bmpwriter.h"
#include "tools/common/hostfile.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mkskin {

namespace {

// Bounds widths, heights and grid spacings; the messages in bitmapFromRecipe() spell the number
// out and must change with it.
constexpr int kMaxSide = 2048;

bool parseSide(const std::string& word, int& value)
{
    // Four digits are enough for 2048 and keep atoi from overflowing; signs and suffixes such as
    // "20px" are refused.
    if (word.empty() || word.size() > 4 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(word.c_str());
    return value >= 1 && value <= kMaxSide;
}

bool parseColour(const std::string& word, std::uint32_t& colour)
{
    if (word.size() != 7 || word[0] != '#'
        || word.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    // "#FF8000" becomes 0xFF8000: red in bits 16 to 23, green in 8 to 15, blue in the lowest
    // eight.
    colour = static_cast<std::uint32_t>(std::strtoul(word.c_str() + 1, nullptr, 16));
    return true;
}

bool validFileName(const std::string& name)
{
    if (name.size() < 5 || name.size() > 64 || name.compare(name.size() - 4, 4, ".bmp") != 0
        || name[0] == '.')
        return false;
    // No path separator gets through, so the name stays a single component when joined to an
    // output folder. The cast is needed because isalnum is undefined for negative values.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

// The colour a fraction `t` (0 to `span`) of the way from `a` to `b`.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, int t, int span)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int from = static_cast<int>((a >> shift) & 0xFF);
        const int to = static_cast<int>((b >> shift) & 0xFF);
        // Multiplying before dividing keeps the fraction: 0 to 255 at t 1 of span 3 gives 85. A
        // span of 0, from a bitmap one row high, would otherwise divide by zero.
        const int value = span == 0 ? from : from + (to - from) * t / span;
        out |= static_cast<std::uint32_t>(value) << shift;
    }
    return out;
}

} // namespace

bool SkinWriter::bitmapFromRecipe(const std::string& line, SkinFile& file, std::string& error)
{
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
        w.push_back(word);
    if (w.size() < 5) {
        error = "needs FILE WIDTH HEIGHT STYLE and its colours";
        return false;
    }
    if (!validFileName(w[0])) {
        error = w[0] + " is not a bitmap file name (letters, digits, '.', '-', '_', ending in .bmp)";
        return false;
    }
    int width = 0;
    int height = 0;
    if (!parseSide(w[1], width) || !parseSide(w[2], height)) {
        error = w[1] + " x " + w[2] + " is not a size of 1 to 2048 pixels";
        return false;
    }
    const std::string& style = w[3];
    // The number of values after the style word; 0 doubles as the mark of an unknown style.
    const std::size_t wanted = style == "solid" ? 1 : style == "gradient" ? 2 : style == "grid" ? 4 : 0;
    if (wanted == 0) {
        error = "unknown style " + style + " (solid, gradient, grid)";
        return false;
    }
    if (w.size() != 4 + wanted) {
        error = style + " takes " + std::to_string(wanted) + (wanted == 1 ? " value" : " values");
        return false;
    }
    // Three slots are enough, since the fourth value of a grid goes into spacing.
    std::uint32_t colours[3] = {};
    int spacing = 0;
    for (std::size_t i = 0; i < wanted; ++i) {
        if (style == "grid" && i == 3) {
            if (!parseSide(w[4 + i], spacing)) {
                error = w[4 + i] + " is not a grid spacing of 1 to 2048 pixels";
                return false;
            }
        } else if (!parseColour(w[4 + i], colours[i])) {
            error = w[4 + i] + " is not a colour #RRGGBB";
            return false;
        }
    }
    if (style == "solid")
        colours[1] = colours[0];

    testsupport::BmpWriter bmp(width, height, 24);
    for (int y = 0; y < height; ++y) {
        // With height - 1 as the span, the last row gets exactly the bottom colour.
        const std::uint32_t row = mix(colours[0], colours[1], y, height - 1);
        for (int x = 0; x < width; ++x) {
            // Testing spacing first avoids a remainder by zero for styles without a grid. Spacing
            // 16 draws lines at 0, 16, 32 and so on.
            const bool line = spacing > 0 && (x % spacing == 0 || y % spacing == 0);
            bmp.setPixel(x, y, line ? colours[2] : row);
        }
    }
    const std::vector<std::uint8_t> bytes = bmp.bytes();
    file.name = w[0];
    file.width = width;
    file.height = height;
    file.bytes.assign(bytes.begin(), bytes.end());
    return true;
}

SkinStatus SkinWriter::read(const std::string& skinFolder)
{
    m_files.clear();
    m_error.clear();
    std::filesystem::path folder(skinFolder);
    // "skins/blue/" ends in an empty component; its parent path, "skins/blue", yields the name.
    if (!folder.has_filename())
        folder = folder.parent_path();
    m_name = folder.filename().string();
    std::error_code ec;
    if (m_name.empty() || !std::filesystem::is_directory(folder, ec)) {
        m_error = skinFolder + ": not a skin folder";
        return SkinStatus::CannotRead;
    }
    SkinFile ini;
    ini.name = m_name + ".ini";
    if (!tools::readHostFile(folder / ini.name, ini.bytes)) {
        m_error = (folder / ini.name).string() + ": cannot read";
        return SkinStatus::CannotRead;
    }
    m_files.push_back(std::move(ini));

    std::string recipe;
    if (!tools::readHostFile(folder / "bitmaps.txt", recipe)) {
        m_error = (folder / "bitmaps.txt").string() + ": cannot read";
        return SkinStatus::CannotRead;
    }
    std::istringstream lines(recipe);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // In a file with CRLF line ends a blank line still holds "\r", which the blank test below
        // would take for a word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        SkinFile file;
        std::string why;
        if (!bitmapFromRecipe(line, file, why)) {
            m_error = "bitmaps.txt:" + std::to_string(number) + ": " + why;
            return SkinStatus::BadRecipe;
        }
        // Two bitmaps of one name would overwrite each other in the output folder.
        for (const SkinFile& earlier : m_files)
            if (earlier.name == file.name) {
                m_error = "bitmaps.txt:" + std::to_string(number) + ": " + file.name + " is made twice";
                return SkinStatus::BadRecipe;
            }
        m_files.push_back(std::move(file));
    }
    return SkinStatus::Ok;
}

} // namespace mkskin
