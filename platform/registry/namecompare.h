// Comparing key, value and module names without regard to case, as the
// device does (both sides folded to lower case). Internal to the platform.
#pragma once

#include <string_view>

namespace platform::names {

int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept;
inline bool equalNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

} // namespace platform::names
