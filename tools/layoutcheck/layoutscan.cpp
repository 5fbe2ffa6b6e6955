/*
 * Reads ini text into sections and judges their rectangles and neighbour names. Both entry points
 * start from parseIni: readDesignSize looks up a single section in the result, checkLayoutFile
 * walks through all of them. Problems in the text never stop the work; they are appended to the
 * caller's findings and the reading goes on. No state survives a call, so the caller has to obtain
 * the design size and the default sections first and hand them to checkLayoutFile.
 */
#include "tools/layoutcheck/layoutscan.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace layoutcheck {

namespace {

constexpr long kMissingValue = -1000;

// Folds ASCII letters only; any other byte, such as part of a UTF-8 letter, has to match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Strips spaces but not tabs, so a tab before "=" stays part of the key. The result is a view into
// the caller's text.
std::string_view trimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// A decimal integer of 32 bits with an optional sign, nothing else.
bool parseInteger(const std::string& text, long& value)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Rejects an empty text and a lone sign, and also the leading blanks and trailing characters
    // that strtol would let pass.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return false;
    // Ten digits are enough for 2147483647. Leading zeros count too, so an eleven-digit
    // "00000000001" is refused.
    if (text.size() - i > 10)
        return false;
    errno = 0;
    value = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 32 bits, errno reports the overflow; where it is wider, the range test
    // catches 9999999999. By then `value` has been written even if the result is false.
    return errno == 0 && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The pointer refers into `sections` and is valid only until that vector grows or goes away.
const IniSection* findSection(const std::vector<IniSection>& sections, std::string_view name)
{
    for (const IniSection& section : sections)
        if (sameName(section.name, name))
            return &section;
    return nullptr;
}

} // namespace

// A key written as "x=" yields a pointer to an empty string, not null, so callers must tell the
// two cases apart.
const std::string* IniSection::find(std::string_view key) const
{
    for (const IniKey& k : keys)
        if (sameName(k.name, key))
            return &k.value;
    return nullptr;
}

std::vector<IniSection> parseIni(std::string_view text)
{
    std::vector<IniSection> sections;
    // Points into `sections`, whose growth can move the elements, so it is set again after each
    // push_back.
    IniSection* current = nullptr;
    bool skipping = false; // inside a second section of a name already seen
    // The program skips a UTF-8 byte-order mark before the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trimSpaces(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without "]" is ignored as a line; the keys after it still go to the section
            // before it.
            if (close == std::string_view::npos)
                continue;
            const std::string_view name = trimSpaces(line.substr(1, close - 1));
            // For a repeated name `current` stays on the last section added, and only this flag
            // keeps the repeated section's keys out of it.
            skipping = findSection(sections, name) != nullptr;
            if (!skipping) {
                sections.push_back(IniSection { std::string(name), {} });
                current = &sections.back();
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        // Keys ahead of the first section header belong nowhere and are dropped.
        if (!current || skipping || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimSpaces(line.substr(0, equals));
        if (key.empty() || current->find(key))
            continue;
        // The split is at the first "=", so "a=b=c" gives key "a" with value "b=c".
        current->keys.push_back(
            IniKey { std::string(key), std::string(trimSpaces(line.substr(equals + 1))) });
    }
    return sections;
}

DesignSize readDesignSize(std::string_view text, std::vector<Finding>& findings)
{
    DesignSize size;
    const std::vector<IniSection> sections = parseIni(text);
    const IniSection* resolution = findSection(sections, "resolution");
    if (!resolution)
        return size;
    const char* names[] = { "x", "y" };
    int* values[] = { &size.width, &size.height };
    for (int i = 0; i < 2; ++i) {
        const std::string* text = resolution->find(names[i]);
        if (!text)
            continue;
        long value = 0;
        // A rejected value leaves that axis at its default while the other is still read: x=0 and
        // y=400 give 240 x 400 and one finding.
        if (!parseInteger(*text, value) || value <= 0) {
            findings.push_back({ true, resolution->name,
                std::string(names[i]) + ": " + *text + " is not a positive design size" });
            continue;
        }
        *values[i] = static_cast<int>(value);
    }
    return size;
}

void checkLayoutFile(std::string_view text, const DesignSize& design,
    const std::vector<IniSection>& defaultSections, std::vector<SectionLine>& lines,
    std::vector<Finding>& findings)
{
    const std::vector<IniSection> sections = parseIni(text);
    const char* const rectKeys[] = { "x", "y", "cx", "cy" };
    const char* const neighbourKeys[] = { "above", "below", "left", "right" };
    for (const IniSection& section : sections) {
        SectionLine line;
        line.section = section.name;
        long values[4] = {};
        // Says which of `values` may be used: parseInteger can leave a number behind even when it
        // fails, so the checks below test this first.
        bool present[4] = {};
        for (int i = 0; i < 4; ++i) {
            line.values[i] = "-";
            const std::string* value = section.find(rectKeys[i]);
            if (!value)
                continue;
            if (!parseInteger(*value, values[i])) {
                findings.push_back(
                    { true, section.name, std::string(rectKeys[i]) + ": " + *value + " is not a number" });
                // The row shows the faulty text as written, while `present` stays false and keeps
                // it out of the size and edge checks.
                line.values[i] = *value;
                continue;
            }
            line.values[i] = *value;
            present[i] = values[i] != kMissingValue;
            if (!present[i])
                line.values[i] = "-";
        }
        for (int i = 2; i < 4; ++i)
            if (present[i] && values[i] < 0)
                findings.push_back({ true, section.name,
                    std::string(rectKeys[i]) + " " + std::to_string(values[i]) + " is a negative size" });
        // Each axis: the position inside the design space, and the far edge too
        // when the size is given.
        const long limits[2] = { design.width, design.height };
        for (int axis = 0; axis < 2; ++axis) {
            // A missing position counts as 0, so a size alone is still checked against the limit.
            // A negative size counts as 0 here, having been reported above.
            const long position = present[axis] ? values[axis] : 0;
            const long size = present[axis + 2] && values[axis + 2] > 0 ? values[axis + 2] : 0;
            if (!present[axis] && !present[axis + 2])
                continue;
            // The far edge may equal the limit: with width 240, x=190 and cx=50 end at 240 and
            // pass, while x=200 and cx=50 end at 250 and are reported.
            if (position < 0 || position + size > limits[axis])
                findings.push_back({ true, section.name,
                    std::string(axis == 0 ? "x" : "y") + " " + std::to_string(position) + " to "
                        + std::to_string(position + size) + " leaves the design space 0 to "
                        + std::to_string(limits[axis]) });
        }
        for (int i = 0; i < 4; ++i) {
            const std::string* value = section.find(neighbourKeys[i]);
            line.values[4 + i] = value && !value->empty() ? *value : "-";
            if (!value || value->empty())
                continue;
            // The section's own name is among `sections`, so naming itself gives no warning.
            if (!findSection(sections, *value) && !findSection(defaultSections, *value))
                findings.push_back({ false, section.name,
                    std::string(neighbourKeys[i]) + ": " + *value
                        + " names no section of this file or of DefaultLt.ini" });
        }
        lines.push_back(std::move(line));
    }
}

} // namespace layoutcheck
