/*
 * Reads house numbers from text, measures the distance between two of them, and decides whether an
 * element's number data covers a given number. The membership test turns a scheme code into a
 * parity check and a list mode, then hands the side's list to one shared routine that compares and
 * works out the position. Side 1 is tried before side 2, so a number that fits both is reported on
 * side 1. On a false result the position carries no meaning.
 */
#include "mapdata/storage/housenumber.h"

#include "platform/text/wtext.h"

#include <cstddef>
#include <cstdint>

namespace {

enum ListMode { kRange = 0, kConsecutive = 1, kExactNumber = 2 };

// Both ends are included, and a and b may come in either order, since numbers can fall as well as
// rise along an element.
bool between(const HouseNumber& h, const HouseNumber& a, const HouseNumber& b)
{
    return (!HouseNumber::less(h, a) && !HouseNumber::greater(h, b))
        || (!HouseNumber::less(h, b) && !HouseNumber::greater(h, a));
}

bool listContains(const HouseNumberInfo& info, const HouseNumberArray& list, ListMode mode,
    const HouseNumber& h, HouseNumberPosition& out)
{
    // Resetting first means the early true results below report {0, 1}, the value for an unknown
    // position.
    out = HouseNumberPosition {};
    const std::size_t n = list.size();
    if (n == 0) {
        return false;
    }
    // A single entry spans no range, so it has to match in number and letter, whatever the mode.
    if (n == 1) {
        return h == list[0];
    }
    // From here on mode matters only for a spread element; a side with listed numbers ignores it
    // and gives no position.
    if (info.distribution != 1) {
        // Listed numbers: h lies between two neighbours, in either order.
        for (std::size_t i = 1; i < n; ++i) {
            if (between(h, list[i - 1], list[i])) {
                return true;
            }
        }
        return false;
    }
    if (mode == kExactNumber) {
        for (std::size_t i = 0; i < n; ++i) {
            // Zero entries never match but still count in the index and the total: 7 in {0, 7} is
            // at index 1 of 2.
            if (list[i].number != 0 && list[i] == h) {
                out = HouseNumberPosition { static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n) };
                return true;
            }
        }
        return false;
    }

    // A range spread along the element: its ends are the first two entries,
    // else the last two, whichever pair has both numbers.
    const HouseNumber* first;
    const HouseNumber* second;
    if (list[0].number != 0 && list[1].number != 0) {
        first = &list[0];
        second = &list[1];
    } else if (list[n - 2].number != 0 && list[n - 1].number != 0) {
        first = &list[n - 2];
        second = &list[n - 1];
    } else {
        return false;
    }
    // The index runs in the direction of the element, so a falling range is measured down from its
    // high end.
    const bool ascending = !HouseNumber::greater(*first, *second);
    const HouseNumber& lo = ascending ? *first : *second;
    const HouseNumber& hi = ascending ? *second : *first;
    if (HouseNumber::less(h, lo) || HouseNumber::greater(h, hi)) {
        return false;
    }
    // Without letters a kRange list counts in twos: for 2 to 10, number 6 gets index (6 - 2) / 2 =
    // 2 of count 8 / 2 + 1 = 5. A letter at either end forces single steps: for 12A to 12D, 12C
    // gets index 2 of 4.
    const std::int64_t step = (mode == kConsecutive || lo.suffix != 0 || hi.suffix != 0) ? 1 : 2;
    const std::int64_t index
        = (ascending ? HouseNumber::distance64(h, lo) : HouseNumber::distance64(hi, h)) / step;
    const std::int64_t count = HouseNumber::distance64(hi, lo) / step + 1;
    out = HouseNumberPosition { static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(count) };
    return true;
}

bool sideContains(const HouseNumberInfo& info, const HouseNumberArray& list, std::uint32_t code,
    const HouseNumber& h, HouseNumberPosition& out)
{
    switch (code) {
    case 2:
    case 12:
        return h.IsEven() && listContains(info, list, kRange, h, out);
    case 3:
    case 13:
        return h.IsOdd() && listContains(info, list, kRange, h, out);
    case 4:
    case 14:
        // The range test sees just one pair of ends, so the second call catches listed numbers
        // outside it: in {1, 9, 20} on a spread element, 20 fails the range 1 to 9 and is then
        // found at index 2 of 3.
        return listContains(info, list, kConsecutive, h, out)
            || listContains(info, list, kExactNumber, h, out);
    case 5:
    case 15:
        return listContains(info, list, kExactNumber, h, out);
    default:
        return false;
    }
}

// Every non-zero number of the list has the given parity; an empty list (or
// one of zeros only) fails.
bool allOfParity(const HouseNumberArray& list, bool odd)
{
    bool any = false;
    for (const HouseNumber& entry : list) {
        if (entry.number == 0) {
            // Zero reads as even, so without this skip a zero entry would disqualify an odd side.
            continue;
        }
        if (entry.IsOdd() != odd) {
            return false;
        }
        any = true;
    }
    return any;
}

} // namespace

const WCHAR* HouseNumber::parse(const WCHAR* text)
{
    WCHAR* end = nullptr;
    number = static_cast<std::uint32_t>(wcstol(text, &end, 10));
    // With no digits, end still points at the start of text; the zero test keeps a first letter
    // such as the A of "A12" from becoming a suffix.
    if (number != 0 && iswalpha(*end)) {
        suffix = static_cast<std::uint16_t>(towupper(*end));
    }
    return end;
}

std::int64_t HouseNumber::distance64(const HouseNumber& a, const HouseNumber& b)
{
    if (a.number == b.number) {
        if (a.suffix != 0 && b.suffix != 0) {
            return std::int64_t { a.suffix } - b.suffix;
        }
        // The result is 1 whichever of the two has the letter, so the sign does not tell the
        // order; listContains passes the larger number first.
        return (a.suffix != 0) != (b.suffix != 0) ? 1 : 0;
    }
    std::int64_t d = std::int64_t { a.number } - std::int64_t { b.number };
    if (a.suffix != 0) {
        // 'A' is 65 and so adds 1: from 12 to 14A is 2 + 1 = 3 steps.
        d += std::int64_t { a.suffix } - 64;
    }
    return d;
}

std::int32_t HouseNumber::distance(const HouseNumber& a, const HouseNumber& b)
{
    std::int64_t d = distance64(a, b);
    // Two unsigned 32-bit numbers can differ by more than a signed 32-bit value holds, hence the
    // clamp at both ends.
    if (d > INT32_MAX) {
        return INT32_MAX;
    }
    if (d < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(d);
}

bool HouseNumberInfo::contains(const HouseNumber& h, HouseNumberPosition& out) const
{
    switch (scheme) {
    case 0:
        return sideContains(*this, side1, schemeSide1, h, out)
            || sideContains(*this, side2, schemeSide2, h, out);
    case 2:
    case 4:
        return listContains(*this, side1, kRange, h, out) || listContains(*this, side2, kRange, h, out);
    case 3: {
        const bool odd = h.IsOdd();
        // The list's own parity picks the side here, not the side codes; a side that mixes odd and
        // even numbers is passed over for any h.
        return (allOfParity(side1, odd) && listContains(*this, side1, kRange, h, out))
            || (allOfParity(side2, odd) && listContains(*this, side2, kRange, h, out));
    }
    default:
        return false;
    }
}
