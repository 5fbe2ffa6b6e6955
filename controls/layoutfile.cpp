#include "controls/layoutfile.h"

#include "controls/resolution.h"
#include "foundation/debugtrace.h"
#include "foundation/profile.h"

#include <cstdint>

ButtonLayout readButtonLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& held)
{
    const int x = ProfileReadInt(key, u"x", file, kLayoutMissing);
    const int y = ProfileReadInt(key, u"y", file, kLayoutMissing);
    const int cx = ProfileReadInt(key, u"cx", file, kLayoutMissing);
    const int cy = ProfileReadInt(key, u"cy", file, kLayoutMissing);
    ButtonLayout result;
    result.place = held;
    if (x != kLayoutMissing) {
        POINT position { x, y };
        theResolution().scalePoint(position);
        result.place.position = position;
        result.move = true;
    }
    if (cx != kLayoutMissing) {
        SIZE size { cx, cy };
        theResolution().scaleSize(size);
        result.place.size = size;
        result.move = true;
    }
    return result;
}

NeighbourKeys readNeighbourKeys(const WCHAR* file, const WCHAR* key, const NeighbourKeys& held)
{
    NeighbourKeys keys;
    ProfileReadString(keys.above, key, u"above", file, held.above.c_str());
    ProfileReadString(keys.below, key, u"below", file, held.below.c_str());
    ProfileReadString(keys.left, key, u"left", file, held.left.c_str());
    ProfileReadString(keys.right, key, u"right", file, held.right.c_str());
    return keys;
}

LayoutPlace readWidgetLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& current)
{
    LayoutPlace place;
    place.position.x = ProfileReadInt(key, u"x", file, current.position.x);
    place.position.y = ProfileReadInt(key, u"y", file, current.position.y);
    place.size.cx = ProfileReadInt(key, u"cx", file, current.size.cx);
    place.size.cy = ProfileReadInt(key, u"cy", file, current.size.cy);
    theResolution().scalePoint(place.position);
    theResolution().scaleSize(place.size);
    return place;
}

RECT readLayoutRect(const WCHAR* file, const WCHAR* section)
{
    const int x = ProfileReadInt(section, u"x", file, 0);
    const int y = ProfileReadInt(section, u"y", file, 0);
    const int cx = ProfileReadInt(section, u"cx", file, 0);
    const int cy = ProfileReadInt(section, u"cy", file, 0);
    // Summed as the device's 32-bit integers do, wrapping rather than
    // overflowing on absurd values.
    const auto sum = [](int a, int b) {
        return static_cast<LONG>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    };
    RECT rect { x, y, sum(x, cx), sum(y, cy) };
    theResolution().scaleRect(rect);
    return rect;
}

bool layoutBoxShowable(const RECT& box, SIZE bounds)
{
    const long long width = static_cast<long long>(box.right) - box.left;
    const long long height = static_cast<long long>(box.bottom) - box.top;
    if (width <= 0 || height <= 0 || width > bounds.cx || height > bounds.cy)
        return false;
    return box.right > 0 && box.bottom > 0 && box.left < bounds.cx && box.top < bounds.cy;
}

RECT readLayoutBox(const WCHAR* file, const WCHAR* section, SIZE bounds, const RECT& fallback)
{
    const RECT box = readLayoutRect(file, section);
    if (layoutBoxShowable(box, bounds))
        return box;
    DebugTrace(u"layout: %s [%s] cannot be shown (%d,%d)-(%d,%d) on %dx%d, using (%d,%d)-(%d,%d)\r\n", file,
        section, static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.right),
        static_cast<int>(box.bottom), static_cast<int>(bounds.cx), static_cast<int>(bounds.cy),
        static_cast<int>(fallback.left), static_cast<int>(fallback.top), static_cast<int>(fallback.right),
        static_cast<int>(fallback.bottom));
    return fallback;
}
