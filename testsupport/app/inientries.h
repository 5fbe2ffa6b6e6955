// Reading back what the preference sections wrote: the entries of one section
// of an ini text, in file order. The store writes "key = value" and keeps other
// lines as they were, so the blanks around "=" are dropped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using IniEntry = std::pair<std::string, std::string>; // key, value

// The entries of every "[section]" header of that exact name, in order; a
// line without "=" is skipped. CR LF and LF lines alike.
std::vector<IniEntry> iniEntries(std::string_view text, std::string_view section);

// The keys alone.
std::vector<std::string> iniKeys(std::string_view text, std::string_view section);

} // namespace testsupport
