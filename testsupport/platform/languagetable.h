// Writes language string tables (the ".lng" files the module table loads).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/wintypes.h"

namespace testsupport {

// The file text: one UTF-8 "number<TAB>text" line per string, with line
// breaks, tabs and backslashes escaped.
std::string languageTableText(std::initializer_list<std::pair<UINT, std::u16string_view>> strings);

// Writes the table to a host path, making its folders; false on failure.
bool writeLanguageTable(
    const std::string& hostPath, std::initializer_list<std::pair<UINT, std::u16string_view>> strings);

} // namespace testsupport
