/*
 * Turns the text of an RDS capture into groups of four block values and counts the lines that are
 * not groups. readFile() loads the bytes and hands them to read(), which picks the form, drops
 * header lines and gives each other line to parseLine(). Both start by clearing what an earlier
 * capture left. countReplayGroups() stands apart: it counts groups with the decoder's own text
 * reader.
 */
#include "testsupport/traffic/rdscapturereader.h"

#include "traffic/rdstmcdecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parseBlock(std::string_view text, std::int32_t& out)
{
    // -1 cannot clash with a received block, as four hex digits give 0 to 65535.
    if (text == "----") {
        out = -1;
        return true;
    }
    std::int32_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        // For "8115" the value runs 0x8, 0x81, 0x811, 0x8115.
        value = value << 4 | digit;
    }
    out = value;
    return true;
}

} // namespace

CaptureForm RdsCaptureReader::formOf(std::string_view text)
{
    if (text.starts_with("<recorder="))
        return CaptureForm::Spy;
    if (text.starts_with("%"))
        return CaptureForm::HexGroups;
    return CaptureForm::None;
}

bool RdsCaptureReader::parseLine(std::string_view line, CaptureGroup& out)
{
    // "XXXX XXXX XXXX XXXX @time": 19 characters, then " @".
    if (line.size() < 21 || line[19] != ' ' || line[20] != '@')
        return false;
    for (int i = 0; i < 4; ++i) {
        // Blocks start at 0, 5, 10 and 15, and the index before each but the first must hold the
        // space. When a later block is bad, the earlier ones are already stored in out.
        const std::size_t at = static_cast<std::size_t>(i) * 5;
        if (i > 0 && line[at - 1] != ' ')
            return false;
        if (!parseBlock(line.substr(at, 4), out.blocks[static_cast<std::size_t>(i)]))
            return false;
    }
    out.time = std::string(line.substr(21));
    return true;
}

bool RdsCaptureReader::read(std::string_view text)
{
    m_groups.clear();
    m_malformed = 0;
    m_form = formOf(text);
    if (m_form == CaptureForm::None)
        return false;
    bool first = true;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // npos + 1 would wrap to 0 and the loop would never end, so a last line without a newline
        // takes the whole rest.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A .spy capture has one header, its first line; in hexgroups a line starting with % is
        // skipped wherever it stands. An empty line is no header and counts as malformed.
        const bool header = (m_form == CaptureForm::Spy && first)
            || (m_form == CaptureForm::HexGroups && line.starts_with("%"));
        first = false;
        if (header)
            continue;
        CaptureGroup group;
        if (parseLine(line, group))
            m_groups.push_back(std::move(group));
        else
            ++m_malformed;
    }
    return true;
}

RdsCaptureReader::FileResult RdsCaptureReader::readFile(const std::string& hostPath, std::string* error)
{
    // Cleared before opening, so an unreadable file leaves no groups of an earlier one.
    m_form = CaptureForm::None;
    m_groups.clear();
    m_malformed = 0;
    std::FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) {
        if (error)
            *error = std::strerror(errno);
        return FileResult::Unreadable;
    }
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        if (error)
            *error = std::strerror(errno);
        return FileResult::Unreadable;
    }
    if (!read(text)) {
        if (error)
            *error = "not an RDS capture (.spy or RDS hexgroups)";
        return FileResult::NotCapture;
    }
    return FileResult::Read;
}

std::size_t countReplayGroups(std::string_view text)
{
    GroupTextReader reader;
    std::size_t groups = 0;
    for (char c : text)
        groups += reader.feed(static_cast<std::uint8_t>(c)) ? 1 : 0;
    return groups;
}

std::size_t RdsCaptureReader::damaged() const
{
    std::size_t n = 0;
    for (const CaptureGroup& g : m_groups)
        n += g.complete() ? 0 : 1;
    return n;
}

} // namespace testsupport
