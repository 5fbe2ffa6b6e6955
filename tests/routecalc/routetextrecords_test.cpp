// The speed profile and the route-factor set as lines of text.
#include "routecalc/calc/routeoptions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Sixteen whole numbers follow the name, already in the form format() writes, so the round trip
// can compare the entire text.
const std::u16string kProfile = u"PKW normal|105|45|35|30|25|15|10|8|120|100|92|81|71|55|30|20";
// Nineteen factors with one decimal each; format() writes three, so its output is compared with a
// separate literal.
const std::u16string kFactors
    = u"Walk|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|0.0|0.1|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0|1.0";

TEST(SpeedProfileRecord, ParseAndFormat)
{
    SpeedProfileRecord r;
    EXPECT_FALSE(r.valid);
    ASSERT_TRUE(r.parse(kProfile));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.name, u"PKW normal");
    EXPECT_EQ(r.speeds[0], 105);
    EXPECT_EQ(r.speeds[8], 120);
    EXPECT_EQ(r.speeds[15], 20);
    EXPECT_EQ(r.format(), kProfile);
}

TEST(SpeedProfileRecord, ShortLinesEmptyFieldsAndText)
{
    SpeedProfileRecord r;
    // A line with too few numbers is refused, yet what was read before its end stays in the
    // record. A caller has to go by the result or by valid, not by the contents.
    EXPECT_FALSE(r.parse(u"Mine|1|2|3"));
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.name, u"Mine");
    EXPECT_EQ(r.speeds[0], 1);
    EXPECT_EQ(r.speeds[2], 3);
    EXPECT_EQ(r.speeds[3], 0);

    SpeedProfileRecord skipped;
    // The empty field is skipped, not read as 0: the 3 moves up to speeds[2], and 16 is the
    // sixteenth number.
    EXPECT_TRUE(skipped.parse(u"A|1|2||3|4|5|6|7|8|9|10|11|12|13|14|15|16|17"));
    EXPECT_EQ(skipped.speeds[2], 3);
    EXPECT_EQ(skipped.speeds[15], 16); // the 17th is ignored

    SpeedProfileRecord text;
    // Text, unlike an empty field, takes up a place and reads as 0, so the count still reaches
    // sixteen.
    EXPECT_TRUE(text.parse(u"B|fast|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16"));
    EXPECT_EQ(text.speeds[0], 0);

    SpeedProfileRecord none;
    EXPECT_FALSE(none.parse(u"||"));
    EXPECT_FALSE(none.parse(u""));
}

TEST(RouteFactorRecord, ParseAndFormat)
{
    RouteFactorRecord r;
    EXPECT_EQ(r.factors[18], 1.0F);
    ASSERT_TRUE(r.parse(kFactors));
    EXPECT_EQ(r.name, u"Walk");
    EXPECT_EQ(r.factors[0], 0.0F);
    EXPECT_EQ(r.factors[1], 0.1F);
    // Three decimals on output.
    const std::u16string formatted = r.format();
    EXPECT_EQ(formatted,
        u"Walk|0.000|0.100|1.000|1.000|1.000|1.000|1.000|1.000|0.000|0.100|1.000|1.000|1.000|1.000|1.000|"
        u"1.000|1.000|1.000|1.000");
    RouteFactorRecord again;
    ASSERT_TRUE(again.parse(formatted));
    for (int i = 0; i < RouteFactorRecord::kFactors; ++i)
        EXPECT_EQ(again.factors[i], r.factors[i]);

    RouteFactorRecord twenty;
    EXPECT_TRUE(twenty.parse(kFactors + u"|0.5"));
    EXPECT_EQ(twenty.factors[18], 1.0F);

    RouteFactorRecord shortLine;
    // Factors beyond the end of a short line keep their initial 1, where speeds keep 0.
    EXPECT_FALSE(shortLine.parse(u"S|0.5|0.25"));
    EXPECT_EQ(shortLine.factors[1], 0.25F);
    EXPECT_EQ(shortLine.factors[2], 1.0F);
}

// Numbers as large as a float holds still fit their text.
TEST(RouteFactorRecord, LargeFactorsFormatWhole)
{
    RouteFactorRecord r;
    r.name = u"Big";
    r.factors[0] = 1e30F;
    r.factors[1] = std::numeric_limits<float>::max();
    const std::u16string text = r.format();
    // 17 significant digits, then zeros.
    EXPECT_EQ(text.substr(0, 84),
        u"Big|1000000015047466200000000000000.000|340282346638528860000000000000000000000.000|");
    RouteFactorRecord back;
    ASSERT_TRUE(back.parse(text));
    // Nine significant digits identify a float, so seventeen bring back exactly the same value.
    EXPECT_EQ(back.factors[0], 1e30F);
    EXPECT_EQ(back.factors[1], std::numeric_limits<float>::max());
}

// A factor that is negative or infinite as a float would make link costs
// negative or infinite: the line is refused as a short one is.
TEST(RouteFactorRecord, RefusesNegativeAndInfiniteFactors)
{
    // 1e39 fits a double but exceeds the float maximum of about 3.4e38; 1e999 overflows a double
    // as well.
    for (const std::u16string bad : { u"1e39", u"1e999", u"-1" }) {
        RouteFactorRecord r;
        EXPECT_FALSE(r.parse(u"X|0.5|" + bad + u"|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1"))
            << std::string(bad.begin(), bad.end());
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.factors[0], 0.5F);
        // The refused value is not stored, so the factor keeps its initial 1.
        EXPECT_EQ(r.factors[1], 1.0F);
    }
    RouteFactorRecord text;
    // Spelled-out nan and inf count as text and give 0, so the line is accepted.
    EXPECT_TRUE(text.parse(u"T|nan|inf|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1"));
    EXPECT_EQ(text.factors[0], 0.0F);
    EXPECT_EQ(text.factors[1], 0.0F);
}

} // namespace
