// Reads a map description (docs/mapgen.md) into its model.
#pragma once

#include "tools/mapgen/model.h"

#include <string_view>

namespace mapgen {

// False with the failure (line and message) when the text is not a valid
// description.
bool parseDescription(std::string_view text, Description& out, Failure& failure);

// Reads a coordinate of at most five decimals into 1e-5 degree units, without
// floating point. False for anything else.
bool parseCoordinate(std::string_view text, std::int32_t& out);

// The text in the code page, or false when a character has no byte there.
bool encodeName(const std::string& utf8, std::uint32_t codePage, std::string& out);

} // namespace mapgen
