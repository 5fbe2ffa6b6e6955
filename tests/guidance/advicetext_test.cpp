// Route-number markers turned into spoken keys, and the display text.
#include "guidance/advicetext.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

namespace {

std::string textUtf8(const std::u16string& text) { return platform::toUtf8(text); }

// The key is the number's pattern: '0' for a zero and the placeholder for any other digit. In the
// value each placeholder takes the next digit, so 203 has the pattern "x0x" and "[x00] [x]"
// becomes "[200] [3]".
const AdvisorTextMap kTable = {
    { u"x0x", u"[x00] [x]" }, { u"xx", u"[xx]" }, { u"x", u"[x]" }, { u"zz", u"[zz]" }, { u"z", u"[z]" },
    { u"xxx", u"[x00] [xx] [x]" }, // one place more than the digits
};

TEST(AdviceTextTest, SpokenSentences)
{
    struct Case {
        const char* name;
        const char16_t* text;
        const char16_t* spoken;
    };
    // Digits between # signs are looked up with 'x', those in parentheses with 'z'. The last key
    // of a marker that ends the sentence gets " geschlossen". For "#123#" the row has four places:
    // 1, then 2 and 3, then none, which leaves "[]". "#0#" shrinks from three characters to one,
    // so the search has to go on from the end of the new text, or it would miss "#5#".
    const Case cases[] = {
        { "the route number closes the sentence", u"[Richtung] #A203#",
            u"[Richtung] [A][200] [3 geschlossen]" },
        { "a route number inside the sentence", u"#A203# [links]", u"[A][200] [3] [links]" },
        { "letters before the digits, blanks and other signs", u"[r] #B-12 #", u"[r] [B][12 geschlossen]" },
        { "a letter suffix becomes a key of its own", u"#B12a# [x]", u"[B][12][a] [x]" },
        { "a suffix that closes the sentence", u"[x] #12a#", u"[x] [12][a geschlossen]" },
        { "a pattern without a row is spoken as digits", u"#4004# [x]", u"4004 [x]" },
        { "a marker without digits", u"#B# [x]", u"[B] [x]" },
        { "a marker without digits closing the sentence", u"[x] #B#", u"[x] [B geschlossen]" },
        { "an empty marker at the end has nothing to close", u"[Richtung] ##", u"[Richtung] " },
        { "two markers in parentheses", u"(12) und (3) fertig", u"[12] und [3] fertig" },
        { "both kinds in one sentence", u"#A1# (12)", u"[A][1] [12 geschlossen]" },
        { "places beyond the digits are dropped", u"#123# [x]", u"[100] [23] [] [x]" },
        { "a shrinking marker does not hide the next one", u"#0##5#", u"0[5 geschlossen]" },
        { "an unclosed # leaves the rest", u"#A1# [x] #B2", u"[A][1] [x] #B2" },
        { "an unclosed ( leaves the rest", u"(12 [x]", u"(12 [x]" },
        { "blanks at both ends go", u"  #5#  ", u"[5 geschlossen]" },
        { "blanks only stay", u"   ", u"   " },
        { "empty stays", u"", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text = c.text;
        SpokenAdviceText(kTable, text);
        EXPECT_EQ(textUtf8(text), textUtf8(c.spoken));
    }
}

TEST(AdviceTextTest, MarkerKeys)
{
    EXPECT_EQ(NumberMarkerKeys(u"A203", kTable, false, u'x'), u"[A][200] [3]");
    EXPECT_EQ(NumberMarkerKeys(u"A203", kTable, true, u'x'), u"[A][200] [3 geschlossen]");
    // The parentheses' placeholder looks up other rows.
    EXPECT_EQ(NumberMarkerKeys(u"12", kTable, false, u'z'), u"[12]");
    // With 'z' the pattern is "z0z", which has no row, so the digits stay as they are. With 'x'
    // the same number would give "[200] [3]".
    EXPECT_EQ(NumberMarkerKeys(u"203", kTable, false, u'z'), u"203");
    // A marker without digits asks the table for the empty pattern.
    const AdvisorTextMap withEmpty = { { u"", u"[0]" } };
    EXPECT_EQ(NumberMarkerKeys(u"AB", withEmpty, false, u'x'), u"[A][B][0]");
}

TEST(AdviceTextTest, DisplayTextDropsMarkerSignsAndSurplusBlanks)
{
    // The brackets, '#', parentheses and '$' go, other signs such as '@' stay. Runs of blanks
    // shrink to one and those at the ends go, so a single blank becomes empty, whereas
    // SpokenAdviceText leaves a text of blanks alone.
    const struct {
        const char16_t* sentence;
        const char16_t* display;
    } cases[] = {
        { u"[Richtung] #A203# ($12) weiter", u"Richtung A203 12 weiter" },
        { u"plain text, no signs.", u"plain text, no signs." },
        // An empty placeholder at the end, a connector with its own blanks.
        { u"[turn left] ", u"turn left" },
        { u"[turn left]  [and after that] [bear right] [onto] #B 42#",
            u"turn left and after that bear right onto B 42" },
        { u"  [now] [turn right]  ", u"now turn right" },
        { u"[destination]@", u"destination@" },
        { u" ", u"" },
    };
    for (const auto& c : cases) {
        std::u16string text = c.sentence;
        DisplayAdviceText(text);
        EXPECT_EQ(text, c.display) << platform::toUtf8(c.sentence);
    }
}

TEST(AdviceTextTest, AnsiToWideUsesTheCodePage)
{
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so simply
    // widening the bytes would fail here.
    EXPECT_EQ(AnsiToWide("A\xE4\x80"), u"A\u00E4\u20AC");
    EXPECT_EQ(AnsiToWide(""), u"");
}

} // namespace
