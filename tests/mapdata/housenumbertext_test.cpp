/*
 * Checks the conversion between house numbers and UTF-16 text in both directions. For reading,
 * parse takes a single number and rangeFromText the least and greatest in a free text. For
 * writing, expandRange walks from one number to another, sideTexts picks a range or a plain list
 * by the side's code, and elementHouseNumberTexts gives the texts of both sides, sorted.
 * expandRange appends to the list it is given, so a list is cleared before it is used again.
 */
#include "mapdata/engine/housenumbertext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

HouseNumber textHn(std::uint32_t number, char16_t letter = 0) { return HouseNumber(number, letter); }

using Texts = std::vector<std::u16string>;

TEST(HouseNumberText, Parse)
{
    struct Case {
        const char16_t* text;
        std::uint32_t number;
        std::uint16_t suffix;
        std::size_t consumed;
    };
    // The consumed count covers blanks, sign and digits but not the letter: two blanks and a 7
    // make 3. A negative number is kept modulo 2^32, so -5 becomes 4294967296 - 5 = 0xFFFFFFFB.
    const Case cases[] = {
        { u"12a-14", 12, u'A', 2 }, // the letter is upper-cased and not consumed
        { u"12B", 12, u'B', 2 }, { u"0b", 0, 0, 1 }, // no letter without a number
        { u"x5", 0, 0, 0 }, // no leading digits: the start comes back
        { u"", 0, 0, 0 }, { u"  7 c", 7, 0, 3 }, // leading blanks; a letter must follow at once
        { u"+9", 9, 0, 2 }, { u"-5", 0xFFFFFFFBu, 0, 2 }, // a sign is taken as the 32-bit parse gives it
        { u"99999999999x", 0x7FFFFFFFu, u'X', 11 }, // saturates, all digits consumed
        { u"3\u00e4", 3, 0x00C4, 1 }, // letters beyond ASCII through the fixed case tables
        { u"3\u0431", 3, 0x0411, 1 }, { u"4-", 4, 0, 1 },
        { u"5\u00df", 5, 0x00DF, 1 }, // a letter without an upper case stays as it is
    };
    for (const Case& c : cases) {
        HouseNumber h;
        const WCHAR* end = h.parse(c.text);
        EXPECT_EQ(h.number, c.number) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(h.suffix, c.suffix) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed)
            << testing::PrintToString(std::u16string(c.text));
    }
    // The suffix is left alone when no letter follows: the caller clears it.
    HouseNumber kept(1, u'Q');
    kept.parse(u"8");
    EXPECT_EQ(kept.number, 8u);
    EXPECT_EQ(kept.suffix, u'Q');
}

TEST(HouseNumberText, TextsAndRanges)
{
    EXPECT_EQ(houseNumberText(textHn(12)), u"12");
    EXPECT_EQ(houseNumberText(textHn(12, u'A')), u"12A");
    EXPECT_EQ(houseNumberText(textHn(0)), u"0");
    EXPECT_EQ(houseNumberText(textHn(0xFFFFFFFFu)), u"4294967295");

    struct Case {
        HouseNumber a;
        HouseNumber b;
        std::uint16_t step;
        Texts texts;
    };
    // The ends may come in either order. Numbers after the lower end carry no letter until the
    // upper end is reached: 10 to 14C by twos gives 10, 12, 14, then 14A to 14C. Within one
    // number, 12A to 12C steps through the letters, but 12 to 12C gives just the two ends. An end
    // that the step misses is left out, as 15 is in 10 to 15 by twos.
    const Case cases[] = {
        { textHn(10), textHn(14, u'C'), 2, { u"10", u"12", u"14", u"14A", u"14B", u"14C" } },
        { textHn(14, u'C'), textHn(10), 2, { u"10", u"12", u"14", u"14A", u"14B", u"14C" } },
        { textHn(10, u'B'), textHn(13), 1, { u"10B", u"11", u"12", u"13" } },
        { textHn(10), textHn(15), 2, { u"10", u"12", u"14" } },
        { textHn(12, u'A'), textHn(12, u'C'), 2, { u"12A", u"12B", u"12C" } },
        { textHn(12), textHn(12, u'C'), 2, { u"12", u"12C" } },
        { textHn(12, u'B'), textHn(12), 1, { u"12", u"12B" } },
        { textHn(12), textHn(12), 1, { u"12" } },
        // Near the top of the 32-bit range the step runs past the end and stops.
        { textHn(4294967291u), textHn(4294967295u), 2, { u"4294967291", u"4294967293", u"4294967295" } },
    };
    for (const Case& c : cases) {
        Texts list { u"kept" };
        expandRange(list, c.a, c.b, c.step);
        Texts expected { u"kept" };
        expected.insert(expected.end(), c.texts.begin(), c.texts.end());
        EXPECT_EQ(list, expected) << c.a.number << " to " << c.b.number;
    }
}

TEST(HouseNumberText, HugeRangesStopAfterTheLimit)
{
    Texts list;
    expandRange(list, textHn(1), textHn(4000000000u), 2);
    EXPECT_EQ(list.size(), kMaxRangeTexts);
    // Counting by twos from 1, entry n is 2n - 1, so a last text of 19999 puts the limit at 10000.
    EXPECT_EQ(list.back(), u"19999");

    list.clear();
    expandRange(list, textHn(0), textHn(4294967295u, u'Z'), 1);
    EXPECT_EQ(list.size(), kMaxRangeTexts);

    list.clear();
    // A single number with 65535 letter codes runs into the same limit, so stepping through
    // letters has to be capped as well as stepping through numbers.
    expandRange(list, textHn(7, 1), textHn(7, 0xFFFF), 1);
    EXPECT_EQ(list.size(), kMaxRangeTexts);

    // A zero step would never move on.
    list.clear();
    expandRange(list, textHn(1), textHn(5), 0);
    EXPECT_EQ(list.size(), kMaxRangeTexts);
}

TEST(HouseNumberText, SideTexts)
{
    struct Case {
        std::uint32_t code;
        HouseNumberArray side;
        Texts texts;
    };
    // Under a range code the first two entries are the ends, or the last two if the first pair
    // holds a 0: { 0, 2, 4, 6 } gives 4 to 6. With a 0 in both pairs nothing comes out. A list
    // code skips zeros and keeps the given order, so 9 stays before 2.
    const Case cases[] = {
        { 12, { textHn(10), textHn(16) }, { u"10", u"12", u"14", u"16" } },
        { 12, { textHn(16), textHn(10) }, { u"10", u"12", u"14", u"16" } },
        { 3, { textHn(1), textHn(5) }, { u"1", u"3", u"5" } },
        { 14, { textHn(1), textHn(3) }, { u"1", u"2", u"3" } },
        { 4, { textHn(0), textHn(2), textHn(4), textHn(6) }, { u"4", u"5", u"6" } }, // the last two
        { 13, { textHn(0), textHn(3), textHn(5), textHn(0) }, {} },
        { 13, { textHn(5) }, {} },
        { 15, { textHn(3), textHn(0), textHn(7, u'A') }, { u"3", u"7A" } },
        { 5, { textHn(9), textHn(2) }, { u"9", u"2" } },
        { 6, { textHn(1), textHn(3) }, {} },
        { 0, { textHn(1), textHn(3) }, {} },
    };
    for (const Case& c : cases) {
        Texts list;
        sideTexts(list, c.code, c.side);
        EXPECT_EQ(list, c.texts) << "code " << c.code;
    }
}

TEST(HouseNumberText, ElementTextsAreSortedByCodeUnits)
{
    HouseNumberInfo info;
    info.scheme = 7; // not consulted
    info.schemeSide1 = 13;
    info.side1 = { textHn(9), textHn(11) };
    info.schemeSide2 = 15;
    info.side2 = { textHn(10), textHn(9) };
    Texts list;
    EXPECT_TRUE(elementHouseNumberTexts(info, list));
    // Side 1 gives 9 and 11, side 2 gives 10 and 9. Compared by code units '1' comes before '9',
    // so 10 and 11 precede both 9s.
    EXPECT_EQ(list, (Texts { u"10", u"11", u"9", u"9" })); // duplicates kept

    HouseNumberInfo lettered;
    lettered.schemeSide1 = 15;
    lettered.side1 = { textHn(2, 0x00C4), textHn(2, u'B'), textHn(2) };
    list.clear();
    EXPECT_TRUE(elementHouseNumberTexts(lettered, list));
    EXPECT_EQ(list, (Texts { u"2", u"2B", u"2\u00c4" }));

    HouseNumberInfo none;
    list.clear();
    EXPECT_FALSE(elementHouseNumberTexts(none, list));
}

TEST(HouseNumberText, RangeFromText)
{
    struct Case {
        const char16_t* text;
        HouseNumberArray range;
    };
    // Only the least and greatest numbers stay, so 5 is dropped from the second row, and a
    // greatest equal to the least is not given twice. A 0 doesn't lower the least: it yields
    // 65535, like a text without digits.
    const Case cases[] = {
        { u"12-14a", { textHn(12), textHn(14, u'A') } },
        { u"7, 3 und 5", { textHn(3), textHn(7) } },
        { u"Nr. 4", { textHn(4) } },
        { u"4 4", { textHn(4) } },
        { u"", { textHn(65535) } },
        // The least starts above any usual house number and is always given.
        { u"abc", { textHn(65535) } },
        { u"0", { textHn(65535) } },
    };
    for (const Case& c : cases) {
        HouseNumberArray list;
        rangeFromText(list, c.text);
        EXPECT_EQ(list, c.range) << testing::PrintToString(std::u16string(c.text));
    }
}

} // namespace
