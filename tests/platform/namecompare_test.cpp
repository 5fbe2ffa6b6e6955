#include "platform/files/pathtext.h"
#include "platform/registry/namecompare.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Both comparisons fold ASCII without the case tables; over every pair of
// characters of Latin-1 and Latin Extended-A (where ı, ſ and İ fold into or
// out of ASCII) they must order as the tables do.
TEST(NameCompare, AsciiFoldsAsTheCaseTables)
{
    for (char16_t a = 0; a < 0x180; ++a)
        for (char16_t b = 0; b < 0x180; ++b) {
            const std::u16string x { u'K', a, u'z' }, y { u'k', b, u'Z' };
            // The registry: both sides in lower case.
            const char16_t la = towlower(a), lb = towlower(b);
            const int registry = la != lb ? (la < lb ? -1 : 1) : 0;
            ASSERT_EQ(sign(platform::names::compareNoCase(x, y)), registry) << int(a) << " " << int(b);
            // Folder searches: upper-case forms, ordered by their lower-case forms.
            const char16_t ua = towupper(a), ub = towupper(b);
            int files = 0;
            if (ua != ub) {
                const char16_t ta = towlower(ua), tb = towlower(ub);
                files = ta != tb ? (ta < tb ? -1 : 1) : (ua < ub ? -1 : 1);
            }
            ASSERT_EQ(sign(platform::files_detail::compareNoCase(x, y)), files) << int(a) << " " << int(b);
        }
}

} // namespace
