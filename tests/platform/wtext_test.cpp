/*
 * Checks the wide character and string functions against fixed tables: case mapping, comparison,
 * searching, bounded copies, number parsing and character classes. Tables are used where one rule
 * has many inputs, and a failing row often reports the character code or the text. The parsing
 * tests check both the value and how much of the text was used. One test changes the numeric
 * locale of the whole process and puts it back at its end.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

TEST(WText, CaseMapsAcrossTheTables)
{
    struct Case {
        WCHAR upper;
        WCHAR lower;
    };
    // Only pairs that map both ways belong here, since the loop checks each in both directions.
    const Case pairs[] = {
        { u'A', u'a' },
        { u'Z', u'z' },
        { u'À', u'à' },
        { u'Ö', u'ö' },
        { u'Ø', u'ø' },
        { u'Þ', u'þ' },
        { u'Ÿ', u'ÿ' },
        { u'Ā', u'ā' },
        { u'Ł', u'ł' },
        { u'Ň', u'ň' },
        { u'Ő', u'ő' },
        { u'Š', u'š' },
        { u'Ž', u'ž' },
        { u'Ğ', u'ğ' },
        { u'Α', u'α' },
        { u'Ω', u'ω' },
        { u'Ά', u'ά' },
        { u'Ώ', u'ώ' },
        { u'Ϊ', u'ϊ' },
        { u'Ё', u'ё' },
        { u'Я', u'я' },
        { u'Ђ', u'ђ' },
        { u'Ґ', u'ґ' },
        { u'Ӂ', u'ӂ' },
    };
    for (const Case& c : pairs) {
        EXPECT_EQ(towupper(c.lower), c.upper) << int(c.lower);
        EXPECT_EQ(towlower(c.upper), c.lower) << int(c.upper);
        EXPECT_TRUE(iswupper(c.upper) && iswlower(c.lower) && iswalpha(c.upper)) << int(c.upper);
    }
    // Characters without a single-character counterpart, or without case.
    for (WCHAR c : { u'ß', u'×', u'÷', u'1', u'_', u'ĸ', u'ŉ', u'ΐ', u'中' }) {
        // The result is one character, so ß stays as it is instead of becoming SS.
        EXPECT_EQ(towupper(c), c) << int(c);
        EXPECT_EQ(towlower(c), c) << int(c);
    }
    // Greek final sigma: upper case is the capital sigma, which lowers to the medial form.
    EXPECT_EQ(towupper(u'ς'), u'Σ');
    EXPECT_EQ(towlower(u'Σ'), u'σ');
    EXPECT_EQ(towupper(u'ı'), u'I');
    EXPECT_EQ(towlower(u'İ'), u'i');
}

TEST(WText, CharUpperLowerInPlaceAndOnOneCharacter)
{
    // The text is changed in place, one character for one, which is why ß survives in STRAßE.
    // Going up and down again loses the final sigma: ς becomes Σ and comes back as σ.
    WCHAR text[] = u"Straße Ωμέγας ÿ жук";
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_EQ(std::u16string(text), u"STRAßE ΩΜΈΓΑΣ Ÿ ЖУК");
    CharLowerW(text);
    EXPECT_EQ(std::u16string(text), u"straße ωμέγασ ÿ жук");

    // These functions also take a single character in place of a pointer, as a value whose upper
    // bits are zero, and return the result the same way. The casts pack and unpack it.
    auto one = [](LPWSTR (*fn)(LPWSTR), WCHAR c) {
        return WCHAR(reinterpret_cast<std::uintptr_t>(fn(reinterpret_cast<LPWSTR>(std::uintptr_t(c)))));
    };
    EXPECT_EQ(one(CharUpperW, u'ä'), u'Ä');
    EXPECT_EQ(one(CharLowerW, u'Ж'), u'ж');

    const WCHAR* s = u"ab";
    EXPECT_EQ(CharNextW(s), s + 1);
    // At the terminator the function stays where it is, so a loop cannot step past the end of the
    // text.
    EXPECT_EQ(CharNextW(s + 2), s + 2);
}

TEST(WText, CaseInsensitiveCompareFoldsToLowerCase)
{
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int sign;
    };
    const Case cases[] = {
        { u"Köln", u"KÖLN", 0 },
        { u"ΑΘΗΝΑ", u"αθηνα", 0 },
        { u"Москва", u"МОСКВА", 0 },
        { u"_", u"A", -1 }, // '_' (0x5F) sorts before 'a' (0x61), not after 'A'
        { u"[", u"a", -1 },
        { u"abc", u"ABD", -1 },
        { u"ab", u"AB c", -1 },
        { u"B", u"a", 1 },
        { u"", u"", 0 },
    };
    // Only the sign of a comparison counts, so any positive or negative result is reduced to 1 or
    // -1. Swapping the arguments must turn the sign around.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(_wcsicmp(c.b, c.a)), -c.sign);
    }
    // Seven characters cover just the word; nine reach the digits 5 and 7, which differ.
    EXPECT_EQ(_wcsnicmp(u"STRASSE 5", u"strasse 7", 7), 0);
    EXPECT_NE(_wcsnicmp(u"STRASSE 5", u"strasse 7", 9), 0);
    // Case-sensitive ones compare unsigned code units.
    EXPECT_LT(wcscmp(u"a", u"ä"), 0);
    EXPECT_GT(wcscmp(u"a", u"B"), 0);
    EXPECT_EQ(wcsncmp(u"abcx", u"abcy", 3), 0);
}

TEST(WText, LengthAndSearch)
{
    const WCHAR* s = u"a/b/c";
    EXPECT_EQ(wcslen(s), 5u);
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcsnlen(s, 3), 3u);
    EXPECT_EQ(wcschr(s, u'/'), s + 1);
    EXPECT_EQ(wcsrchr(s, u'/'), s + 3);
    EXPECT_EQ(wcschr(s, u'x'), nullptr);
    // The terminator counts as part of the text, so searching for 0 finds the position just after
    // the last letter.
    EXPECT_EQ(wcschr(s, 0), s + 5);
    EXPECT_EQ(wcsstr(s, u"b/c"), s + 2);
    EXPECT_EQ(wcsstr(s, u"c/"), nullptr);
    EXPECT_EQ(wcsstr(s, u""), s);
}

TEST(WText, BoundedCopies)
{
    WCHAR buf[6];
    EXPECT_EQ(wcscpy_s(buf, u"hello"), 0);
    EXPECT_EQ(std::u16string(buf), u"hello");
    // Six letters and the terminator need seven cells. The copy fails and leaves an empty string,
    // not a cut one.
    EXPECT_EQ(wcscpy_s(buf, u"hello!"), ERANGE);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(wcscpy_s(buf, nullptr), EINVAL);
    EXPECT_EQ(wcscpy_s(nullptr, 4, u"a"), EINVAL);

    EXPECT_EQ(wcsncpy_s(buf, u"hello world", 3), 0);
    EXPECT_EQ(std::u16string(buf), u"hel");
    // With _TRUNCATE a text that is too long is cut to fit, and the return value tells that this
    // happened.
    EXPECT_EQ(wcsncpy_s(buf, u"hello world", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(buf), u"hello");

    WCHAR cat[8] = u"ab";
    // Two and five letters with the terminator fill the eight cells, so the next single letter no
    // longer fits and empties the text.
    EXPECT_EQ(wcscat_s(cat, u"cdefg"), 0);
    EXPECT_EQ(std::u16string(cat), u"abcdefg");
    EXPECT_EQ(wcscat_s(cat, u"h"), ERANGE);
    EXPECT_EQ(cat[0], 0);
}

TEST(WText, IntegerParsing)
{
    struct Case {
        const WCHAR* text;
        int base;
        LONG value;
        int consumed;
    };
    // The count includes leading blanks and the sign, so "  42xyz" uses 4 characters. Values out
    // of range stop at the limits of a 32-bit LONG, yet all their digits are consumed: a sign and
    // 20 digits make 21. The lowest value is written as a subtraction because 2147483648 does not
    // fit an int.
    const Case cases[] = {
        { u"  42xyz", 10, 42, 4 },
        { u"-17", 10, -17, 3 },
        { u"+8", 10, 8, 2 },
        { u"0x1F", 16, 31, 4 },
        { u"ff", 16, 255, 2 },
        { u"0x1F", 0, 31, 4 },
        { u"017", 0, 15, 3 },
        { u"0xg", 16, 0, 1 }, // "0" parses, the "x" is not a prefix without digits after it
        { u"abc", 10, 0, 0 },
        { u"", 10, 0, 0 },
        { u"2147483647", 10, 2147483647, 10 },
        { u"2147483648", 10, 2147483647, 10 },
        { u"-2147483648", 10, -2147483647 - 1, 11 },
        { u"-99999999999999999999", 10, -2147483647 - 1, 21 },
    };
    for (const Case& c : cases) {
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(end - c.text, c.consumed);
    }
    EXPECT_EQ(wcstoul(u"0xFFFFFFFF", nullptr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"0x100000000", nullptr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(_wtol(u" -1234 m"), -1234);
    EXPECT_EQ(_wtoi(u"99999999999"), 2147483647);
    EXPECT_EQ(_wtoi(u"x1"), 0);
}

TEST(WText, FloatParsingIgnoresHostLocale)
{
    // A host locale with a decimal comma must not change the result.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since the next setlocale call may overwrite the string that the pointer
    // refers to.
    std::string savedLocale = saved != nullptr ? saved : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    struct Case {
        const WCHAR* text;
        double value;
        int consumed;
    };
    // In "1,5" parsing must stop at the comma, while a reader that followed the German locale
    // would return 1.5. An e without digits after it is not consumed, so "1e" uses one character.
    // Too large a value gives HUGE_VAL and too small a one 0, with the whole text used.
    const Case cases[] = {
        { u" 3.25", 3.25, 5 },
        { u"-0.5km", -0.5, 4 },
        { u"1e3", 1000.0, 3 },
        { u"2.5E-1x", 0.25, 6 },
        { u".5", 0.5, 2 },
        { u"7.", 7.0, 2 },
        { u"1e", 1.0, 1 },
        { u"1,5", 1.0, 1 },
        { u"abc", 0.0, 0 },
        { u".", 0.0, 0 },
        { u"1e999", HUGE_VAL, 5 },
        { u"1e-999", 0.0, 6 },
    };
    for (const Case& c : cases) {
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstod(c.text, &end), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(end - c.text, c.consumed) << std::string(c.text, c.text + wcslen(c.text));
    }
    // Long digit strings keep their magnitude.
    std::u16string longNumber = std::u16string(u"1").append(450, u'0').append(u"e-440");
    EXPECT_DOUBLE_EQ(wcstod(longNumber.c_str(), nullptr), 1e10);

    // The locale belongs to the process, so later tests would otherwise run with the changed one.
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
}

TEST(WText, CharacterClasses)
{
    // Letters without case, such as the Arabic ones, count as alphabetic too.
    for (WCHAR c : { u'a', u'Z', u'ß', u'ÿ', u'Ł', u'Σ', u'ж', u'ب', u'پ' }) {
        EXPECT_TRUE(iswalpha(c)) << int(c);
    }
    for (WCHAR c : { u'1', u' ', u'_', u'×', u'€', u'·' }) {
        EXPECT_FALSE(iswalpha(c)) << int(c);
    }
    // Only the plain digits are accepted here; the superscript two is not.
    EXPECT_TRUE(iswdigit(u'0') && iswdigit(u'9') && !iswdigit(u'a') && !iswdigit(u'²'));
    // The no-break space (A0) and the ideographic space (3000) count as blanks along with the
    // ASCII ones.
    for (WCHAR c : { u' ', u'\t', u'\n', u'\r', u'\v', u'\f', WCHAR(0xA0), WCHAR(0x3000) }) {
        EXPECT_TRUE(iswspace(c)) << int(c);
    }
    EXPECT_FALSE(iswspace(u'x') || iswspace(WCHAR(0)));
    EXPECT_TRUE(iswalnum(u'7') && iswalnum(u'é') && !iswalnum(u'-'));
}

} // namespace
