/*
 * Finds the row for a language number by scanning a small constant table; the views it returns
 * point at string literals, so a caller may keep them for the whole run.
 */
#include "foundation/languagecode.h"

namespace {

struct LanguageRow {
    std::int32_t number;
    std::u16string_view library;
    std::u16string_view t9Word;
};

// The numbers have gaps, such as 7 and 10 to 19, so rows are matched by their number field, not by
// index.
constexpr LanguageRow kLanguages[] = {
    { 1, u"ENG.dll", u"English" },
    { 2, u"GER.dll", u"German" },
    { 3, u"FRE.dll", u"French" },
    { 4, u"SPA.dll", u"Spanish" },
    { 5, u"ITA.dll", u"Italian" },
    { 6, u"DUT.dll", u"Dutch" },
    { 8, u"SWE.dll", u"Swedish" },
    { 9, u"DNK.dll", u"Danish" },
    { 20, u"GRE.dll", u"Greek" },
    { 21, u"USE.dll", u"USEnglish" },
    { 22, u"USS.dll", u"USSpanish" },
    { 23, u"TUR.dll", u"Turkish" },
    { 24, u"POL.dll", u"Polish" },
    { 25, u"ARA.dll", u"Arabic" },
};

} // namespace

LanguageCode languageCodeFor(std::int32_t number)
{
    for (const LanguageRow& row : kLanguages) {
        if (row.number == number)
            return { row.library, row.t9Word, true };
    }
    return { u"GER.dll", u"Standard", false };
}
