/*
 * Looks up a table of language numbers and compares the library name, the T9 word and the listed
 * flag that languageCodeFor gives.
 */
#include "foundation/languagecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(LanguageCode, ListedNumbersAndTheGermanFallback)
{
    struct Case {
        std::int32_t number;
        const char* library;
        const char* t9Word;
        bool listed;
    };
    // 2 and 7 give the same library, so only the word and the flag tell a real German entry from
    // the fallback. The unlisted numbers cover a gap, zero, a negative and the number just past
    // 25.
    const Case cases[] = {
        { 1, "ENG.dll", "English", true },
        { 2, "GER.dll", "German", true },
        { 21, "USE.dll", "USEnglish", true },
        { 25, "ARA.dll", "Arabic", true },
        // Gaps and outliers take the German library with the standard letters.
        { 7, "GER.dll", "Standard", false },
        { 0, "GER.dll", "Standard", false },
        { -1, "GER.dll", "Standard", false },
        { 26, "GER.dll", "Standard", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const LanguageCode code = languageCodeFor(c.number);
        EXPECT_EQ(narrow(code.library), c.library);
        EXPECT_EQ(narrow(code.t9Word), c.t9Word);
        EXPECT_EQ(code.listed, c.listed);
    }
}

} // namespace
