// Comparing key, value and module names without regard to case, as the
// device does (both sides folded to lower case). Internal to the platform.
#pragma once

#include <string_view>

#include "platform/text/wtext.h"

namespace platform::names {

// ASCII folds here; only characters above it need the case tables.
inline WCHAR lowerOfName(WCHAR c) noexcept
{
    return c < 0x80 ? WCHAR(unsigned(c - u'A') < 26u ? c + 32 : c) : towlower(c);
}

inline int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const WCHAR x = lowerOfName(a[i]);
        const WCHAR y = lowerOfName(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

inline bool equalNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

} // namespace platform::names
