// House numbers as texts: the text of one number, the expansion of a side's
// range into every number it covers, and the sorted list of every house-number
// text that one element carries.
#pragma once

#include "mapdata/storage/housenumber.h"

#include <cstddef>
#include <string>
#include <vector>

using HouseNumberTexts = std::vector<std::u16string>;

// The most texts one range expands to: ranges from the map data can span
// billions of numbers.
inline constexpr std::size_t kMaxRangeTexts = 10000;

// The decimal number followed by the letter, if any: 12, 12A.
std::u16string houseNumberText(const HouseNumber& h);

// Appends the texts of the numbers from the smaller to the greater of a and b
// in steps of `step` (1 or 2), then the lettered numbers up to the greater
// one's letter; at most kMaxRangeTexts texts.
void expandRange(HouseNumberTexts& list, const HouseNumber& a, const HouseNumber& b, std::uint16_t step);

// Appends the texts of one side under its scheme code: a range expanded
// between the first two (else the last two) entries with both numbers, or
// every listed number.
void sideTexts(HouseNumberTexts& list, std::uint32_t code, const HouseNumberArray& side);

// Appends the texts of both sides and sorts the whole list by UTF-16 code
// units (so "10" sorts before "9"), duplicates kept. True when the list holds
// any text.
[[nodiscard]] bool elementHouseNumberTexts(const HouseNumberInfo& info, HouseNumberTexts& list);

// Appends the least and the greatest of the house numbers in a text such as
// "12-14a": the least when it is a number or the text is empty, the greatest
// when it is a number above the least. The least starts at 65535.
void rangeFromText(HouseNumberArray& list, const WCHAR* text);
