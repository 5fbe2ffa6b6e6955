// The painter of the map list: draws one level set of a map into a paint
// pass, level by level in ascending order and each level in two passes,
// offering every step to the owner's paint callbacks. A waiting tap or
// navigation key gives the paint up (checked every ten elements); the owner
// repaints later. All state of one paint lives on the stack, so the painter
// may be entered again from its own final notice.
#pragma once

#include "mapdata/engine/mapdisplay.h"

#include <cstdint>
#include <vector>

namespace mapdisplay {

class MapPainter final : public IMapPainter {
public:
    std::int32_t paint(
        MapPaintLevel& level, ::MapPaintPass& pass, float scale, PaintCallbacks* callbacks) override;
    std::int32_t drawLine(
        ::MapPaintPass& pass, const std::vector<FloatPoint>& points, std::int32_t styleIndex) override;
};

// The level key of a notice: the level in bits 0-7, the class of the first
// element's type code (below 1000: 0, below 2000: 1, else 2) from bit 16.
std::uint32_t levelKey(std::uint8_t level, std::uint16_t typeCode);
inline constexpr std::uint32_t kFinalLevelKey = 0x300FF;

// Whether an element's road-number country is looked up: with the road-number
// option on, for the numbered road classes (type codes 1010 to 1030) whose
// labels show at this scale, between 2 and 500 m per pixel (both excluded).
bool looksUpCountry(bool roadNumbers, std::uint16_t typeCode, float labelScale, float scale);

} // namespace mapdisplay
