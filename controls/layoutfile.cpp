/*
 * Reads boxes from the sections of layout files, scales them from design units to screen pixels
 * and replaces those that could not be shown. The checked readers share one path: readLayoutValues
 * collects the keys, the result is scaled, and boxFault names what is wrong with it, if anything.
 * A refused box is traced and gives way to the place held before, a fallback or a default,
 * depending on the reader. readLayoutRect and readNeighbourKeys stand outside this path and return
 * what they read unchecked.
 */
#include "controls/layoutfile.h"

#include "controls/resolution.h"
#include "foundation/debugtrace.h"
#include "foundation/profile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

// A value of a layout key, as a decimal integer of 32 bits.
enum class LayoutKey { Missing, Number, Damaged };

// The whole text must be a number: "12px", "-" and an empty text fail, and `value` is then left as
// it was.
bool parseLayoutNumber(std::u16string_view text, int& value)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+'))
        ++i;
    if (i == text.size())
        return false;
    long long number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        number = number * 10 + (text[i] - u'0');
        // Checked at each digit, so a long row of digits stops before `number` can overflow.
        // 2147483648 itself passes here because -2147483648 is valid; without the minus sign the
        // range check below refuses it.
        if (number > (1LL << 31))
            return false;
    }
    number = negative ? -number : number;
    if (number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The four keys of a section, each given its default when missing; a key
// present with text that is no number makes the whole box damaged.
struct LayoutValues {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool damaged = false;
};

LayoutValues readLayoutValues(const WCHAR* file, const WCHAR* section, const LayoutValues& defaults)
{
    // No value can hold a line feed, so this default tells a missing key.
    constexpr const WCHAR* kNoValue = u"\n";
    LayoutValues values = defaults;
    std::u16string text;
    for (auto [key, member] : { std::pair { u"x", &LayoutValues::x }, std::pair { u"y", &LayoutValues::y },
             std::pair { u"cx", &LayoutValues::cx }, std::pair { u"cy", &LayoutValues::cy } }) {
        ProfileReadString(text, section, key, file, kNoValue);
        if (text == kNoValue)
            continue;
        if (!parseLayoutNumber(text, values.*member)) {
            values.*member = 0;
            values.damaged = true;
        }
    }
    return values;
}

SIZE screenBounds() { return SIZE { theResolution().screenWidth(), theResolution().screenHeight() }; }

// Adds as unsigned because signed overflow is undefined. x 2147483647 with cx 1 wraps to a right
// edge of -2147483648, which boxFault then refuses as a negative size.
RECT boxOf(const LayoutPlace& place)
{
    const auto end = [](LONG a, LONG b) {
        return static_cast<LONG>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    };
    return RECT { place.position.x, place.position.y, end(place.position.x, place.size.cx),
        end(place.position.y, place.size.cy) };
}

LayoutPlace placeOf(const RECT& box)
{
    return LayoutPlace { POINT { box.left, box.top }, SIZE { box.right - box.left, box.bottom - box.top } };
}

bool isEmptyBox(const RECT& box) { return box.right <= box.left || box.bottom <= box.top; }

// Why a box in screen pixels cannot be shown in `bounds`; null when it can.
// An empty box (no width or no height) passes when `emptyAllowed`, once its
// other side and its place pass the same checks as any box's; it lies on
// the screen when it touches it (the all-zero box of a missing section does).
const WCHAR* boxFault(const RECT& box, SIZE bounds, bool emptyAllowed)
{
    // 64 bits, since the difference of two 32-bit edges may not fit in 32.
    const long long width = static_cast<long long>(box.right) - box.left;
    const long long height = static_cast<long long>(box.bottom) - box.top;
    if (width < 0 || height < 0)
        return u"has a negative size";
    if (width > bounds.cx || height > bounds.cy)
        return u"is larger than the screen";
    const bool empty = width == 0 || height == 0;
    // On a screen 240 wide, a box from 240 to 280 shows no pixel and is off, while an empty one at
    // 240 .. 240 still touches the edge and passes this test.
    const bool off = empty
        ? box.right < 0 || box.bottom < 0 || box.left > bounds.cx || box.top > bounds.cy
        : box.right <= 0 || box.bottom <= 0 || box.left >= bounds.cx || box.top >= bounds.cy;
    if (off)
        return u"lies off the screen";
    if (empty && !emptyAllowed)
        return u"is empty";
    return nullptr;
}

void traceRefused(
    const WCHAR* file, const WCHAR* section, const WCHAR* why, const RECT& box, SIZE bounds, const RECT& used)
{
    DebugTrace(u"layout: %s [%s] %s: (%d,%d)-(%d,%d) on %dx%d, using (%d,%d)-(%d,%d)\r\n", file, section, why,
        static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.right),
        static_cast<int>(box.bottom), static_cast<int>(bounds.cx), static_cast<int>(bounds.cy),
        static_cast<int>(used.left), static_cast<int>(used.top), static_cast<int>(used.right),
        static_cast<int>(used.bottom));
}

// The box `values` give, summed in design units as the device's 32-bit
// integers do (wrapping rather than overflowing on absurd values) and scaled
// edge by edge.
RECT scaledBox(const LayoutValues& values)
{
    RECT rect = boxOf(LayoutPlace { POINT { values.x, values.y }, SIZE { values.cx, values.cy } });
    theResolution().scaleRect(rect);
    return rect;
}

} // namespace

ButtonLayout readButtonLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& held)
{
    // The marker tells an absent key from one that holds 0, so the held place survives where the
    // section is silent.
    const LayoutValues missing { kLayoutMissing, kLayoutMissing, kLayoutMissing, kLayoutMissing, false };
    const LayoutValues values = readLayoutValues(file, key, missing);
    ButtonLayout result;
    result.place = held;
    // x decides for the position and cx for the size; a valid y or cy alone changes nothing. A
    // damaged x was read as 0, so it counts as given.
    if (values.x != kLayoutMissing) {
        POINT position { values.x, values.y };
        theResolution().scalePoint(position);
        result.place.position = position;
        result.move = true;
    }
    if (values.cx != kLayoutMissing) {
        SIZE size { values.cx, values.cy };
        theResolution().scaleSize(size);
        result.place.size = size;
        result.move = true;
    }
    // The held place goes back unchecked and with `move` false, so a section without x and cx
    // moves nothing.
    if (!result.move && !values.damaged)
        return result;
    const SIZE bounds = screenBounds();
    const RECT box = boxOf(result.place);
    const WCHAR* why = values.damaged ? u"holds a value that is no number" : boxFault(box, bounds, false);
    if (!why)
        return result;
    // A button that could not be seen or tapped keeps the place it held.
    const RECT kept = clampLayoutBox(boxOf(held), bounds);
    traceRefused(file, key, why, box, bounds, kept);
    result.place = placeOf(kept);
    // `held` is already in screen pixels and only gets clamped. If that leaves no width or height,
    // `move` is false and there is no box to apply.
    result.move = !isEmptyBox(kept);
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
    // `current` is in design units, unlike the held place of a button: its values stand in for
    // missing keys and are scaled with the rest, and the fallback scales them too.
    const LayoutValues held { static_cast<int>(current.position.x), static_cast<int>(current.position.y),
        static_cast<int>(current.size.cx), static_cast<int>(current.size.cy), false };
    const LayoutValues values = readLayoutValues(file, key, held);
    const auto scaled = [](const LayoutValues& v) {
        LayoutPlace place { POINT { v.x, v.y }, SIZE { v.cx, v.cy } };
        theResolution().scalePoint(place.position);
        theResolution().scaleSize(place.size);
        return place;
    };
    const LayoutPlace place = scaled(values);
    const SIZE bounds = screenBounds();
    const WCHAR* why
        = values.damaged ? u"holds a value that is no number" : boxFault(boxOf(place), bounds, true);
    if (!why)
        return place;
    // A widget is never larger than the screen nor wholly off it: it keeps
    // its current place, held on the screen.
    const RECT kept = clampLayoutBox(boxOf(scaled(held)), bounds);
    traceRefused(file, key, why, boxOf(place), bounds, kept);
    return placeOf(kept);
}

// Nothing is checked here, so the box may be empty or off the screen; a caller that needs a
// visible one can test it with layoutBoxShowable.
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

bool layoutBoxShowable(const RECT& box, SIZE bounds) { return boxFault(box, bounds, false) == nullptr; }

// `fallback` is returned as it stands, neither scaled nor clamped, so it must be in screen pixels.
// A missing section reads as four zeros, is refused as empty and so gives the fallback too.
RECT readLayoutBox(const WCHAR* file, const WCHAR* section, SIZE bounds, const RECT& fallback)
{
    const LayoutValues values = readLayoutValues(file, section, LayoutValues {});
    const RECT box = scaledBox(values);
    const WCHAR* why = values.damaged ? u"holds a value that is no number" : boxFault(box, bounds, false);
    if (!why)
        return box;
    traceRefused(file, section, why, box, bounds, fallback);
    return fallback;
}

// The size is cut before the position, so the upper limit for left and top never falls below 0. On
// a width of 240, 200 .. 300 keeps its 100 pixels and moves to 140 .. 240; a negative size becomes
// 0.
RECT clampLayoutBox(const RECT& box, SIZE bounds)
{
    const long long areaWidth = std::max<long long>(0, bounds.cx);
    const long long areaHeight = std::max<long long>(0, bounds.cy);
    const long long width = std::clamp<long long>(static_cast<long long>(box.right) - box.left, 0, areaWidth);
    const long long height
        = std::clamp<long long>(static_cast<long long>(box.bottom) - box.top, 0, areaHeight);
    const long long left = std::clamp<long long>(box.left, 0, areaWidth - width);
    const long long top = std::clamp<long long>(box.top, 0, areaHeight - height);
    return RECT { static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
        static_cast<LONG>(top + height) };
}

// Takes a box drawn for 240 by 320 and stretches each axis by itself. At 800 by 480, x 24 becomes
// 24 * 800 / 240 = 80 and y 32 becomes 32 * 480 / 320 = 48.
RECT defaultLayoutBox(const RECT& portraitBox)
{
    const SIZE bounds = screenBounds();
    const auto across
        = [&](LONG v) { return static_cast<LONG>(static_cast<long long>(v) * bounds.cx / 240); };
    const auto down = [&](LONG v) { return static_cast<LONG>(static_cast<long long>(v) * bounds.cy / 320); };
    return clampLayoutBox(RECT { across(portraitBox.left), down(portraitBox.top), across(portraitBox.right),
                              down(portraitBox.bottom) },
        bounds);
}

RECT readLabelBox(const WCHAR* file, const WCHAR* section, const RECT* defaultBox)
{
    const LayoutValues values = readLayoutValues(file, section, LayoutValues {});
    const RECT box = scaledBox(values);
    const SIZE bounds = screenBounds();
    // A missing section gives an empty box. With a default that counts as a fault and the default
    // is used; without one the empty box is the answer, and any other fault also ends in an empty
    // RECT.
    const WCHAR* why
        = values.damaged ? u"holds a value that is no number" : boxFault(box, bounds, defaultBox == nullptr);
    if (!why)
        return box;
    const RECT used = defaultBox ? defaultLayoutBox(*defaultBox) : RECT {};
    traceRefused(file, section, why, box, bounds, used);
    return used;
}
