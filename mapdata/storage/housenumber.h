// House numbers: a numeric part with an optional upper-case letter (12, 12A),
// and the house-number data of one street element with the test whether it
// holds a given number and where.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

struct HouseNumber {
    std::uint32_t number = 0; // 0: no house number
    std::uint16_t suffix = 0; // the letter's character code; 0: no letter

    HouseNumber() = default;
    HouseNumber(std::uint32_t number, std::uint16_t suffix)
        : number(number)
        , suffix(suffix)
    {
    }

    bool IsValid() const { return number != 0; }
    // Parity looks at the numeric part only; 0 counts as even.
    bool IsOdd() const { return (number & 1u) != 0; }
    bool IsEven() const { return (number & 1u) == 0; }

    // Reads the decimal number at the start of text (leading blanks and a sign
    // accepted, saturating at 32 bits) into `number`, and when that is not 0
    // and a letter follows, the letter in upper case into `suffix`; a text
    // without digits stores 0. The suffix is otherwise left alone, so clear
    // the target first. Returns the position after the digits: the letter is
    // not consumed.
    const WCHAR* parse(const WCHAR* text);

    // Ordered by number, then by suffix.
    static bool less(const HouseNumber& a, const HouseNumber& b)
    {
        return a.number < b.number || (a.number == b.number && a.suffix < b.suffix);
    }
    static bool greater(const HouseNumber& a, const HouseNumber& b) { return less(b, a); }
    static bool equal(const HouseNumber& a, const HouseNumber& b)
    {
        return a.number == b.number && a.suffix == b.suffix;
    }

    // How many steps a lies after b. Same number: the letters' difference when
    // both have one, 1 when only one has a letter, else 0. Different numbers:
    // the numbers' difference plus a's letter counted from '@' (b's letter is
    // not counted). Results beyond the 32-bit range saturate.
    static std::int32_t distance(const HouseNumber& a, const HouseNumber& b);
    // The same in 64 bits, where every result fits.
    static std::int64_t distance64(const HouseNumber& a, const HouseNumber& b);

    bool operator==(const HouseNumber& other) const { return equal(*this, other); }
};

using HouseNumberArray = std::vector<HouseNumber>;

// Where a contained number lies: number `index` (from 0) of `count` numbers of
// its side; {0, 1} when no position is known.
struct HouseNumberPosition {
    std::uint32_t index = 0;
    std::uint32_t count = 1;
};

// The house-number data of one element.
//
// Side scheme codes: 2 and 12 even numbers, 3 and 13 odd numbers, 4 and 14
// all numbers, 5 and 15 only the listed ones; every other code no numbers.
// Codes from 10 on mark a side whose numbers are spread along the element.
// A side of a spread element (distribution 1) holds its range ends in order;
// otherwise the side lists numbers in order along the element.
//
// Combined codes (scheme not 0): 2 and 4, a number may be on either side; 3,
// odd numbers on the side whose numbers are all odd and even numbers on the
// side whose numbers are all even. Any other combined code holds nothing.
struct HouseNumberInfo {
    std::uint32_t scheme = 0; // 0: each side has its own code
    std::uint32_t schemeSide1 = 0;
    std::uint32_t schemeSide2 = 0;
    HouseNumberArray side1;
    HouseNumberArray side2;
    std::uint32_t distribution = 1;

    // True when the element carries h; `out` then tells its position on its side.
    [[nodiscard]] bool contains(const HouseNumber& h, HouseNumberPosition& out) const;
};
