/*
 * Pins down the house number rules of the storage layer with tables of inputs and expected
 * results. Single values come first: validity, parity, order and signed distance. Then a
 * HouseNumberInfo is filled by hand and contains is asked whether a number lies on one of its two
 * sides, and at which position. Each row builds its own object, so rows don't depend on their
 * order.
 */
#include "mapdata/storage/housenumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A letter of 0 stands for no letter. Callers pass plain ASCII: where char is signed, the cast
// would sign-extend a letter above 0x7F, turning 0xC4 into 0xFFC4.
HouseNumber hn(std::uint32_t number, char letter = 0)
{
    return HouseNumber(number, static_cast<std::uint16_t>(letter));
}

TEST(HouseNumber, ValueTests)
{
    EXPECT_FALSE(hn(0).IsValid());
    EXPECT_TRUE(hn(7, 'A').IsValid());
    EXPECT_TRUE(hn(7, 'A').IsOdd());
    EXPECT_FALSE(hn(7, 'A').IsEven());
    EXPECT_TRUE(hn(0).IsEven());
    EXPECT_TRUE(hn(12, 'B').IsEven());

    // The number decides first and the letter only breaks a tie: 9Z comes before 10, and 10
    // without a letter before 10A.
    EXPECT_TRUE(HouseNumber::less(hn(9, 'Z'), hn(10)));
    EXPECT_TRUE(HouseNumber::less(hn(10), hn(10, 'A')));
    EXPECT_TRUE(HouseNumber::greater(hn(0xFFFFFFFFu), hn(1)));
    EXPECT_TRUE(HouseNumber::equal(hn(10, 'A'), hn(10, 'A')));
    EXPECT_FALSE(HouseNumber::equal(hn(10, 'A'), hn(10, 'B')));
}

TEST(HouseNumber, Distance)
{
    struct Case {
        HouseNumber a;
        HouseNumber b;
        std::int32_t distance;
    };
    // With equal numbers, two letters differ by their codes, 'C' - 'A' = 2, but if only one side
    // has a letter the distance is 1 in both orders. With different numbers, 14B against 10 gives
    // 4 + ('B' - '@') = 6.
    const Case cases[] = {
        { hn(10, 'C'), hn(10, 'A'), 2 },
        { hn(10, 'A'), hn(10, 'C'), -2 },
        { hn(10, 'B'), hn(10), 1 },
        { hn(10), hn(10, 'B'), 1 },
        { hn(10), hn(10), 0 },
        { hn(14), hn(10), 4 },
        { hn(10), hn(14), -4 },
        { hn(14, 'B'), hn(10), 6 }, // a's letter counts from '@'
        { hn(14), hn(10, 'B'), 4 }, // b's letter does not
        // Beyond 32 bits: computed wide, saturated on the way out.
        { hn(0xFFFFFFFFu), hn(1), INT32_MAX },
        { hn(1), hn(0xFFFFFFFFu), INT32_MIN },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HouseNumber::distance(c.a, c.b), c.distance) << c.a.number << "/" << c.b.number;
    }
    // 4294967295 - 1 = 4294967294 comes back whole here, while distance caps the same pair at
    // INT32_MAX.
    EXPECT_EQ(HouseNumber::distance64(hn(0xFFFFFFFFu), hn(1)), 0xFFFFFFFEll);
}

TEST(HouseNumberInfo, DefaultIsEmptyAndSpread)
{
    HouseNumberInfo info;
    EXPECT_EQ(info.scheme, 0u);
    EXPECT_EQ(info.schemeSide1, 0u);
    EXPECT_EQ(info.schemeSide2, 0u);
    EXPECT_TRUE(info.side1.empty());
    EXPECT_TRUE(info.side2.empty());
    EXPECT_EQ(info.distribution, 1u);
    HouseNumberPosition out;
    EXPECT_FALSE(info.contains(hn(1), out));
}

TEST(HouseNumberInfo, Contains)
{
    struct Case {
        const char* what;
        std::uint32_t scheme;
        std::uint32_t code1;
        std::vector<HouseNumber> side1;
        std::uint32_t code2;
        std::vector<HouseNumber> side2;
        // The rows with 0 here expect position 0 of 1, even where the number sits between two
        // listed ones, as 10 between 8 and 14.
        std::uint32_t distribution;
        HouseNumber h;
        bool contained;
        HouseNumberPosition position;
    };
    // A range position counts steps from the first entry, and the count includes both ends: 14 in
    // 10 to 20 by twos is (14 - 10) / 2 = 2 of (20 - 10) / 2 + 1 = 6. A list hit gives the plain
    // index and size, so 8 in { 0, 5, 8, 0 } is 2 of 4. A scheme other than 0 overrides the side
    // codes: scheme 7 finds nothing, though code 12 alone would hold 4.
    const Case cases[] = {
        { "even range", 0, 12, { hn(10), hn(20) }, 0, {}, 1, hn(14), true, { 2, 6 } },
        { "odd number on even side", 0, 12, { hn(10), hn(20) }, 0, {}, 1, hn(15), false, {} },
        { "descending range", 0, 12, { hn(20), hn(10) }, 0, {}, 1, hn(14), true, { 3, 6 } },
        { "below the range", 0, 12, { hn(10), hn(20) }, 0, {}, 1, hn(8), false, {} },
        { "above the range", 0, 12, { hn(10), hn(20) }, 0, {}, 1, hn(22), false, {} },
        { "consecutive range", 0, 14, { hn(1), hn(9) }, 0, {}, 1, hn(4), true, { 3, 9 } },
        { "consecutive falls back to the list", 0, 14, { hn(0), hn(5), hn(8), hn(0) }, 0, {}, 1, hn(8), true,
            { 2, 4 } },
        { "listed", 0, 15, { hn(3), hn(7), hn(11) }, 0, {}, 1, hn(7), true, { 1, 3 } },
        { "not listed", 0, 15, { hn(3), hn(7), hn(11) }, 0, {}, 1, hn(5), false, {} },
        { "listed 0 never matches", 0, 15, { hn(0), hn(3) }, 0, {}, 1, hn(0), false, {} },
        { "between listed neighbours", 0, 2, { hn(2), hn(8), hn(14) }, 0, {}, 0, hn(10), true, { 0, 1 } },
        { "between descending neighbours", 0, 5, { hn(14), hn(8) }, 0, {}, 0, hn(9), true, { 0, 1 } },
        { "one listed entry", 0, 5, { hn(8) }, 0, {}, 0, hn(8), true, { 0, 1 } },
        { "one entry, other number", 0, 5, { hn(8) }, 0, {}, 1, hn(9), false, {} },
        { "side 2 after side 1 fails", 0, 13, { hn(1), hn(9) }, 12, { hn(2), hn(10) }, 1, hn(6), true,
            { 2, 5 } },
        { "empty side", 0, 12, {}, 14, {}, 1, hn(2), false, {} },
        { "code naming no numbers", 0, 6, { hn(1), hn(9) }, 11, { hn(1), hn(9) }, 1, hn(3), false, {} },
        { "range from the last two", 0, 14, { hn(0), hn(0), hn(5), hn(9) }, 0, {}, 1, hn(6), true, { 1, 5 } },
        { "no usable pair", 0, 12, { hn(0), hn(4), hn(6), hn(0) }, 0, {}, 1, hn(4), false, {} },
        { "lettered range steps by one", 0, 12, { hn(10), hn(10, 'C') }, 0, {}, 1, hn(10, 'B'), true,
            { 1, 2 } },
        { "combined: either side", 2, 0, { hn(1), hn(9) }, 0, { hn(2), hn(10) }, 1, hn(4), true, { 1, 5 } },
        { "combined: odd on the odd side", 3, 0, { hn(2), hn(10) }, 0, { hn(1), hn(9) }, 1, hn(5), true,
            { 2, 5 } },
        { "combined: even on the even side", 3, 0, { hn(2), hn(10) }, 0, { hn(1), hn(9) }, 1, hn(6), true,
            { 2, 5 } },
        { "combined: mixed sides hold nothing", 3, 0, { hn(2), hn(9) }, 0, { hn(1), hn(10) }, 1, hn(5), false,
            {} },
        { "combined: unknown code", 7, 12, { hn(2), hn(10) }, 0, {}, 1, hn(4), false, {} },
    };
    for (const Case& c : cases) {
        HouseNumberInfo info;
        info.scheme = c.scheme;
        info.schemeSide1 = c.code1;
        info.side1 = c.side1;
        info.schemeSide2 = c.code2;
        info.side2 = c.side2;
        info.distribution = c.distribution;
        // Values that no row expects, so a hit that leaves the position unwritten fails below.
        HouseNumberPosition out { 99, 99 };
        EXPECT_EQ(info.contains(c.h, out), c.contained) << c.what;
        if (c.contained) {
            EXPECT_EQ(out.index, c.position.index) << c.what;
            EXPECT_EQ(out.count, c.position.count) << c.what;
        }
    }
}

TEST(HouseNumberInfo, CopiesAreDeep)
{
    HouseNumberInfo a;
    a.schemeSide1 = 12;
    a.side1 = { hn(10), hn(20) };
    HouseNumberInfo b = a;
    // Narrows b to 12 to 20, which shuts out 10; with shared storage a would lose it too.
    b.side1[0] = hn(12);
    EXPECT_EQ(a.side1[0].number, 10u);
    HouseNumberPosition out;
    EXPECT_TRUE(a.contains(hn(10), out));
    EXPECT_FALSE(b.contains(hn(10), out));
}

} // namespace
