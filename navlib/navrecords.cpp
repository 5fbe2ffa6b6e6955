/*
 * Turns a program language number into its sound-folder word and advice code by searching a
 * constant table.
 */
#include "navlib/navrecords.h"

namespace {

struct LanguageRow {
    std::int32_t number;
    LanguageName name;
};

// Number and code are separate numberings: 4 gives code 2, 7 gives 15.
constexpr LanguageRow kLanguages[] = {
    { 1, { u"english", 1 } },
    { 3, { u"french", 3 } },
    { 4, { u"spanish", 2 } },
    { 5, { u"italian", 4 } },
    { 6, { u"dutch", 5 } },
    { 7, { u"portuguese", 15 } },
    { 8, { u"swedish", 7 } },
    { 9, { u"danish", 6 } },
    { 10, { u"finnish", 16 } },
    { 11, { u"norwegian", 14 } },
    { 20, { u"greek", 9 } },
    { 21, { u"usenglish", 8 } },
    { 22, { u"usspanish", 10 } },
    { 23, { u"turkish", 11 } },
    { 24, { u"polish", 12 } },
    { 25, { u"arabic", 13 } },
};

} // namespace

LanguageName languageName(std::int32_t number)
{
    for (const LanguageRow& row : kLanguages) {
        if (row.number == number)
            return row.name;
    }
    // Gaps such as 2 end here, so callers cannot tell an unknown number from German.
    return { u"german", 0 };
}
