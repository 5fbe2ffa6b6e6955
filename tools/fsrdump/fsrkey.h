// The key of fsrdump --find: the text KEY laid out as the leading columns of
// a record, as the table's lookups take it.
#pragma once
#include "mapdata/tables/gentable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fsrdump {

// Lays out the tab-separated fields of `text` at the offsets of the leading
// columns; the key ends after the last column given. Numbers are decimal
// (floating-point for float columns), texts are UTF-8 with the dump's escapes
// (\t \n \r \\) and are stored in the code page. False when there are more
// fields than columns or a field does not fit its column.
bool buildKey(const ColumnSet& columns, const std::string& text, std::vector<std::uint8_t>& key);

} // namespace fsrdump
