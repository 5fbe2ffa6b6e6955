// The language numbers of "NavLib.ini" [Properties] Language and of the
// settings program's "setting.ini" [Application] Language: which language
// library each number loads and which keypad letter table it uses.
//
// Both programs put their program folder and a prefix ("lang", or
// "settingLang") before the library name, with no separator: language 2 is
// "langGER.dll" beside the navigation program. The keypad section of
// "T9Values.ini" is the T9 word followed by "T9Values".
#pragma once

#include <cstdint>
#include <string_view>

struct LanguageCode {
    std::u16string_view library; // "ENG.dll", …
    std::u16string_view t9Word; // "English", …
    bool listed; // false for a number outside the table
};

// The entry of a number; a number outside the table gives the German library
// with the standard letters ("GER.dll", "Standard") and listed false, and the
// caller warns about it.
LanguageCode languageCodeFor(std::int32_t number);
