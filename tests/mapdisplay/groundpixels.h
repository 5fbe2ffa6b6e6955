// Reads the ground of a perspective picture drawn into a top-down 24-bit DIB
// section: the checks of what the land and the areas must cover.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/wintypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace mapdisplaytest {

// The pixels of rows `fromRow` to the picture's bottom whose colour is not
// `colour` (BGR bytes, rows padded to 4 bytes).
inline int pixelsNotOfColour(const void* bits, SIZE size, int fromRow, COLORREF colour)
{
    int other = 0;
    const auto* rows = static_cast<const std::uint8_t*>(bits);
    const std::size_t stride = (std::size_t(size.cx) * 3 + 3) / 4 * 4;
    for (int y = std::max(fromRow, 0); y < size.cy; ++y) {
        const std::uint8_t* row = rows + stride * std::size_t(y);
        for (int x = 0; x < size.cx; ++x) {
            const std::uint8_t* bgr = row + 3 * x;
            other += RGB(bgr[2], bgr[1], bgr[0]) != colour ? 1 : 0;
        }
    }
    return other;
}

} // namespace mapdisplaytest
