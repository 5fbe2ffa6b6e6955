// Text helpers of the advice objects.
//
// A spoken sentence is a text of keys in square brackets. Route numbers and
// other numbers stand in it as markers, between "#" signs ("#A203#") or in
// parentheses ("(12)"); SpokenAdviceText turns each into speakable keys by the
// digit patterns of the sentence table. A marker's pattern has the digit
// placeholder ("x" for "#", "z" for parentheses) for each digit 1 to 9 and "0"
// for each zero: A203 has the pattern x0x and the digits 2 and 3. The table's
// row for the pattern (x0x -> "[x00] [x]") gives the keys, whose placeholders
// take the digits in order: [A][200] [3]. The last marker of a sentence gets
// " geschlossen" on its last key, which the sound player speaks with the
// falling tone.
//
// DisplayAdviceText strips the marker characters and the surplus blanks for
// the screen.
#pragma once

#include "guidance/advisorcsv.h"

#include <string>
#include <string_view>

// The working record of one marker.
struct NumberParts {
    char16_t mode = u'x';
    std::u16string pattern;
    std::u16string digits;
    std::u16string rest;
};

// Expands every marker of the text in place: first those between "#" signs,
// then those in parentheses. Blanks at both ends are removed; a text of
// blanks only stays as it is. A marker without its closing sign ends its pass
// and leaves the rest of the text as it is.
void SpokenAdviceText(const AdvisorTextMap& sentenceTable, std::u16string& text);

// The keys of one marker (its text without the signs). `last` when the
// marker ends the sentence; `mode` is the digit placeholder. Places of the
// spoken pattern beyond the marker's digits are dropped.
std::u16string NumberMarkerKeys(
    std::u16string_view marker, const AdvisorTextMap& sentenceTable, bool last, char16_t mode);

// Removes every "[", "]", "$", "#", "(" and ")" in place, then leaves one
// blank between words and none at either end.
void DisplayAdviceText(std::u16string& text);

// 8-bit map text of the device's code page as UTF-16.
std::u16string AnsiToWide(std::string_view text);
