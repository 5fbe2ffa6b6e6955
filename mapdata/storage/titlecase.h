// Title case for names shown to the user: the first letter of every word up,
// the rest down, through the platform's character tables.
#pragma once

#include <string>

// In place, up to `end` (or the terminating 0 when end is null or lies
// beyond it): the first character and every character after " ", ".", "-",
// "(", ";", ",", "/" or "\" upper case, all others lower case. A text that
// then begins "A", a letter d, k or s, and a blank, with at least four
// characters, gets that letter in upper case ("ak frankfurt" becomes
// "AK Frankfurt").
void normalizeName(char16_t* text, const char16_t* end);

// A title-cased copy of `source` up to `end` or its terminating 0, stored in
// `destination`, which is returned. A null source leaves the destination
// empty.
std::u16string& TitleCaseCopy(std::u16string& destination, const char16_t* source, const char16_t* end);
