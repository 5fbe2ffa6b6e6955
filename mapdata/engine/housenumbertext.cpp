/*
 * Builds the texts of house numbers and reads the bounds of a range out of a text.
 * elementHouseNumberTexts runs sideTexts for both sides on one shared list and sorts last;
 * sideTexts turns the scheme code into a step and hands two bounds to expandRange, or adds the
 * listed numbers singly. RangeWriter counts what one expandRange call adds, so the limit holds for
 * a range and not for the list. rangeFromText stands apart and appends bounds, not texts.
 */
#include "mapdata/engine/housenumbertext.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint16_t kFirstLetter = u'A';

void appendText(std::u16string& out, std::uint32_t number, std::uint32_t suffix)
{
    // Ten places hold the greatest 32-bit number, 4294967295. Digits come out last first: 120 is
    // stored as 0, 2, 1 and copied back to front. The do loop runs once even for 0, which gives
    // the text 0.
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    out.reserve(static_cast<std::size_t>(n) + 1);
    while (n > 0) {
        out.push_back(digits[--n]);
    }
    if (suffix != 0) {
        out.push_back(static_cast<char16_t>(suffix));
    }
}

// Appends to the list while the range's budget lasts.
class RangeWriter {
public:
    explicit RangeWriter(HouseNumberTexts& list)
        : m_list(list)
    {
    }
    bool full() const { return m_written == kMaxRangeTexts; }
    bool add(std::uint32_t number, std::uint32_t suffix)
    {
        if (full()) {
            return false;
        }
        std::u16string text;
        appendText(text, number, suffix);
        m_list.push_back(std::move(text));
        ++m_written;
        return true;
    }

private:
    HouseNumberTexts& m_list;
    std::size_t m_written = 0;
};

bool isDecimalDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

} // namespace

std::u16string houseNumberText(const HouseNumber& h)
{
    std::u16string text;
    appendText(text, h.number, h.suffix);
    return text;
}

void expandRange(HouseNumberTexts& list, const HouseNumber& a, const HouseNumber& b, std::uint16_t step)
{
    const HouseNumber& lo = HouseNumber::less(b, a) ? b : a;
    const HouseNumber& hi = HouseNumber::less(b, a) ? a : b;
    RangeWriter out(list);
    if (lo.number != hi.number) {
        // 64 bits, so that stepping past the greatest 32-bit number ends the loop.
        for (std::uint64_t x = lo.number; x <= hi.number; x += step) {
            // The lower bound keeps its letter and the later numbers are plain: 12A to 16B in
            // steps of 2 gives 12A, 14, 16 here and 16A, 16B from the letter loop below.
            std::uint32_t suffix = (x == lo.number) ? lo.suffix : 0;
            if (!out.add(static_cast<std::uint32_t>(x), suffix)) {
                return;
            }
        }
        if (hi.suffix >= kFirstLetter) {
            for (std::uint32_t c = kFirstLetter; c <= hi.suffix; ++c) {
                if (!out.add(hi.number, c)) {
                    return;
                }
            }
        }
    } else if (lo.suffix != 0 && hi.suffix != 0) {
        for (std::uint32_t c = lo.suffix; c <= hi.suffix; ++c) {
            if (!out.add(lo.number, c)) {
                return;
            }
        }
    } else {
        // At most one bound has a letter here, so no letters are filled in between: 12 and 12C
        // give just these two texts, and two plain equal numbers give one.
        out.add(lo.number, 0);
        if (lo.suffix != 0) {
            out.add(lo.number, lo.suffix);
        }
        if (hi.suffix != 0) {
            out.add(hi.number, hi.suffix);
        }
    }
}

void sideTexts(HouseNumberTexts& list, std::uint32_t code, const HouseNumberArray& side)
{
    std::uint16_t step;
    switch (code) {
    case 2:
    case 3:
    case 12:
    case 13:
        step = 2;
        break;
    case 4:
    case 14:
        step = 1;
        break;
    case 5:
    case 15:
        for (const HouseNumber& h : side) {
            if (h.number != 0) {
                list.push_back(houseNumberText(h));
            }
        }
        return;
    default:
        return;
    }
    const std::size_t n = side.size();
    if (n < 2) {
        return;
    }
    // A pair with a zero number is passed over. With two entries both tests see the same pair;
    // with three, the second sees entries 1 and 2.
    if (side[0].number != 0 && side[1].number != 0) {
        expandRange(list, side[0], side[1], step);
    } else if (side[n - 2].number != 0 && side[n - 1].number != 0) {
        expandRange(list, side[n - 2], side[n - 1], step);
    }
}

bool elementHouseNumberTexts(const HouseNumberInfo& info, HouseNumberTexts& list)
{
    sideTexts(list, info.schemeSide1, info.side1);
    sideTexts(list, info.schemeSide2, info.side2);
    // std::u16string compares char16_t code units as unsigned values.
    std::sort(list.begin(), list.end());
    return !list.empty();
}

void rangeFromText(HouseNumberArray& list, const WCHAR* text)
{
    HouseNumber greatest(0, 0);
    HouseNumber least(65535, 0);
    const WCHAR* p = text;
    while (*p != 0) {
        HouseNumber h;
        p = h.parse(p);
        // A zero is left out, as it would otherwise become the least.
        if (h.number != 0) {
            if (HouseNumber::greater(h, greatest)) {
                greatest = h;
            }
            if (HouseNumber::less(h, least)) {
                least = h;
            }
        }
        // Jumps over separators, such as the hyphen in 12-14, so that the next parse begins at a
        // digit.
        while (*p != 0 && !isDecimalDigit(*p)) {
            ++p;
        }
    }
    if (least.number != 0 || *text == 0) {
        list.push_back(least);
    }
    // A text with a single number has equal bounds and gives one entry.
    if (greatest.number != 0 && HouseNumber::greater(greatest, least)) {
        list.push_back(greatest);
    }
}
