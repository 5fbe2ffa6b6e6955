/*
 * Checks the distance and speed formatters with tables of inputs and expected texts, many of them
 * chosen on both sides of a point where the unit, the step or the number of decimals changes. The
 * tests share no state, so cases can be added in any order. The expected figures fit rounded
 * conversion factors, such as 0.6214 miles to the kilometre, so at the extremes they can't be
 * recomputed from the exact mile of 1609.344 m.
 */
#include "foundation/unitformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Cuts each unit to a char, which loses nothing as the expected texts are plain ASCII.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(UnitFormat, FormatDistance)
{
    struct Case {
        std::int32_t metres;
        // Style 0 gives a bare whole number, 1 and 2 add the unit. Below five miles, style 1 cuts
        // to whole miles and style 2 rounds to one decimal: 3000 m is 1.864 miles, shown as 1.0mls
        // and 1.9mls.
        int style;
        bool imperial;
        // Feet follow the yard bands: the cap of 900 yards at 1609 m appears as 900 * 3 = 2700ft.
        bool feet;
        const char* expected;
    };
    // Metric steps are tens below 200 m, hundreds below 1000 m, one decimal below 10 km and whole
    // kilometres from there. Small steps are cut, so 199 gives 190, but the decimal is rounded, so
    // 9999 gives 10.0km with style 1 and 9 with style 0.
    const Case cases[] = {
        // Metric examples.
        { 150, 1, false, false, "150m" },
        { 199, 0, false, false, "190" },
        { 250, 1, false, false, "200m" },
        { 1500, 1, false, false, "1.5km" },
        { 25000, 2, false, false, "25km" },
        // Metric thresholds.
        { 199, 1, false, false, "190m" },
        { 200, 1, false, false, "200m" },
        { 999, 2, false, false, "900m" },
        { 1000, 1, false, false, "1.0km" },
        { 1000, 0, false, false, "1" },
        { 9999, 1, false, false, "10.0km" },
        { 9999, 0, false, false, "9" },
        { 10000, 1, false, false, "10km" },
        { 10000, 0, false, false, "10" },
        // An exact half: the formatter rounds ties away from zero.
        { 1250, 1, false, false, "1.3km" },
        // Negative and extreme distances stay defined.
        { -1234, 1, false, false, "-1230m" },
        { kMin, 1, false, false, "-2147483640m" },
        { kMax, 1, false, false, "2147483km" },

        // Imperial examples.
        { 100, 1, true, false, "100yd" },
        { 100, 1, true, true, "320ft" },
        { 100, 0, true, false, "100" },
        { 1200, 1, true, false, "900yd" },
        { 1200, 2, true, false, "0.7mls" },
        { 3000, 1, true, false, "1.0mls" },
        { 3000, 2, true, false, "1.9mls" },
        { 10000, 1, true, false, "6mls" },
        // Tens up to 200 yards, hundreds above.
        { 190, 1, true, false, "200yd" },
        { 190, 1, true, true, "620ft" },
        { 193, 1, true, false, "200yd" },
        { 193, 1, true, true, "600ft" },
        { 400, 1, true, false, "400yd" },
        { 400, 1, true, true, "1300ft" },
        // The one-mile switch of styles 0 and 1.
        { 1609, 1, true, false, "900yd" },
        { 1609, 1, true, true, "2700ft" },
        { 1609, 0, true, false, "900" },
        { 1610, 1, true, false, "1.0mls" },
        { 1610, 0, true, false, "1" },
        // The half-mile switch of style 2, with hundreds and no cap below it.
        { 804, 2, true, false, "800yd" },
        { 804, 2, true, true, "2600ft" },
        { 805, 2, true, false, "0.5mls" },
        { 150, 2, true, false, "100yd" },
        // The five-mile switch.
        { 8046, 1, true, false, "4.0mls" },
        { 8046, 2, true, false, "5.0mls" },
        { 8046, 0, true, false, "4" },
        { 8047, 1, true, false, "5mls" },
        { 8047, 2, true, false, "5mls" },
        { 8047, 0, true, false, "5" },
        { 96560, 2, true, false, "60mls" },
        // Extremes: no undefined conversion, results kept in range.
        { kMax, 1, true, false, "1334446mls" },
        { kMin, 2, true, true, "-2147483648ft" },
        { kMin, 1, true, false, "-2147483648yd" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(formatDistance(c.metres, c.style, c.imperial, c.feet)), c.expected)
            << c.metres << " m, style " << c.style << (c.imperial ? ", imperial" : "")
            << (c.feet ? ", feet" : "");
    }
}

TEST(UnitFormat, ShortAndRoundedForms)
{
    EXPECT_EQ(narrow(formatDistanceShort(1200, true, false)), "0.7mls");
    EXPECT_EQ(narrow(formatDistanceShort(100000, false, false)), "100km");

    struct Case {
        std::int32_t metres;
        bool imperial;
        // Metric distances from 1 km up are cut to whole kilometres: 9999 m becomes 9.0km, where
        // formatDistance gives 10.0km.
        const char* rounded;
        const char* noUnit;
    };
    const Case cases[] = {
        { 2500, false, "2.0km", "2" },
        { 10000, false, "10km", "10" },
        { 999, false, "900m", "900" },
        { 1000, false, "1.0km", "1" },
        { 9999, false, "9.0km", "9" },
        { 10001, false, "10km", "10" },
        // Imperial distances are not cut.
        { 3000, true, "1.0mls", "1" },
        { 1200, true, "900yd", "900" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(formatDistanceRounded(c.metres, c.imperial, false)), c.rounded) << c.metres;
        EXPECT_EQ(narrow(formatDistanceRoundedNoUnit(c.metres, c.imperial, false)), c.noUnit) << c.metres;
    }
}

TEST(UnitFormat, FormatSpeed)
{
    EXPECT_EQ(narrow(formatSpeed(100, true)), "62 mph");
    EXPECT_EQ(narrow(formatSpeed(100, false)), "100 km/h");
    EXPECT_EQ(narrow(formatSpeed(0, false)), "0 km/h");
    // Speed -1 prints as a dash, with the unit kept.
    EXPECT_EQ(narrow(formatSpeed(-1, false)), "- km/h");
    EXPECT_EQ(narrow(formatSpeed(-1, true)), "- mph");
    // The expected number is a float value: at this size neighbouring floats are 128 apart, so the
    // last digits are not those of the exact product.
    EXPECT_EQ(narrow(formatSpeed(kMax, true)), "1334446336 mph");
}

TEST(UnitFormat, FormatDistanceLong)
{
    // The first flag selects imperial units, the second feet instead of yards.
    const DistanceUnits metric { false, false };
    const DistanceUnits yards { true, false };
    const DistanceUnits feet { true, true };
    struct Case {
        DistanceUnits units;
        std::int32_t metres;
        const char* expected;
    };
    // 2000 m is 2187.2 yards, rounded to 2187, which is one mile of 1760 and 427 left over. Feet
    // are the rounded yards times 3, 427 * 3 = 1281; converting the metres directly would give
    // 1282.
    const Case cases[] = {
        { metric, 2000, "2km0m" },
        { metric, 500, "500m" },
        { metric, 0, "0m" },
        { metric, 12345, "12km345m" },
        { yards, 2000, "1mls427yd" },
        { feet, 2000, "1mls1281ft" },
        { yards, 100, "109yd" },
        // 0.5 yard and more rounds up: 1 m is 1.0936 yd, 5 m is 5.468 yd.
        { yards, 5, "5yd" },
        { yards, 6, "7yd" },
        // Read as unsigned.
        { metric, -1, "4294967km295m" },
        { yards, -1, "2668736mls874yd" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(formatDistanceLong(c.units, c.metres)), c.expected) << c.metres;
    }
}

} // namespace
