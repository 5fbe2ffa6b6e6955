/*
 * Collects the key and value pairs under one section header in a single pass over the text;
 * iniKeys runs the same pass and keeps the first half of each pair.
 */
#include "testsupport/app/inientries.h"

namespace testsupport {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::vector<IniEntry> iniEntries(std::string_view text, std::string_view section)
{
    std::vector<IniEntry> entries;
    const std::string header = "[" + std::string(section) + "]";
    bool inside = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = trimmed(text.substr(0, eol));
        // Without a newline the rest of the text is consumed, so an unterminated last line still
        // ends the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.front() == '[') {
            // Another header closes the section, and a later one of the same name opens it again.
            inside = line == header;
            continue;
        }
        // Splits at the first equals sign, so "a = b=c" gives key a and value b=c.
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos)
            continue;
        entries.emplace_back(
            std::string(trimmed(line.substr(0, eq))), std::string(trimmed(line.substr(eq + 1))));
    }
    return entries;
}

std::vector<std::string> iniKeys(std::string_view text, std::string_view section)
{
    std::vector<std::string> keys;
    for (const IniEntry& entry : iniEntries(text, section))
        keys.push_back(entry.first);
    return keys;
}

} // namespace testsupport
