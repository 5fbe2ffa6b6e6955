/*
 * Pins down which type numbers a SearchFilter lets through and what a new SearchArea holds. The
 * types set is consulted first and decides alone when it has entries; otherwise the range from
 * typeLow up to but not including typeHigh applies, and a typeLow of -1 means no range. Types
 * arrive as unsigned 16-bit numbers but are compared as signed ones.
 */
#include "mapdata/engine/searchfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(SearchFilter, InitialRecordLetsEveryTypePass)
{
    const SearchFilter f;
    EXPECT_EQ(f.typeLow, -1);
    EXPECT_EQ(f.typeHigh, -1);
    EXPECT_TRUE(f.types.empty());
    const std::uint8_t flags[] = { f.laterMatches, f.distanceForLowTypes, f.initial, f.gatherElements,
        f.keepSearchKind, f.refuseFlagged };
    const std::uint8_t expected[] = { 1, 0, 1, 0, 0, 0 };
    EXPECT_TRUE(std::equal(std::begin(flags), std::end(flags), std::begin(expected)));
    // The last two values are negative when read as signed 16-bit numbers, and must pass all the
    // same.
    for (std::uint16_t type : { 0, 1, 999, 0x7FFF, 0x8000, 0xFFFF })
        EXPECT_TRUE(f.passes(type)) << type;
}

TEST(SearchFilter, TypeTest)
{
    struct Case {
        std::int32_t low, high;
        std::set<std::int32_t> types;
        std::uint16_t type;
        bool passes;
    };
    // With the set { 5 }, type 150 fails even inside 100..200 while 5 passes outside it. 0xFFFF
    // counts as -1, so it matches the set { -1 } and lies within -5..0.
    const Case cases[] = {
        { 100, 200, {}, 100, true }, { 100, 200, {}, 199, true }, { 100, 200, {}, 200, false },
        { 100, 200, {}, 99, false }, { 100, 200, { 5 }, 150, false }, { 100, 200, { 5 }, 5, true },
        { -1, -1, { 5 }, 6, false }, { -1, -1, { -1 }, 0xFFFF, true }, { -5, 0, {}, 0xFFFF, true },
        { 0, 0x8000, {}, 0x8000, false }, // -32768
        { -1, 7, {}, 0x9000, true }, // no range
    };
    for (const Case& c : cases) {
        SearchFilter f;
        f.typeLow = c.low;
        f.typeHigh = c.high;
        f.types = c.types;
        EXPECT_EQ(f.passes(c.type), c.passes) << c.low << ".." << c.high << " type " << c.type;
    }
}

TEST(SearchArea, StartsWithTheBoxAndFilterOnly)
{
    SearchFilter f;
    f.types = { 3, 4 };
    const SearchArea area({ 1, 2, 3, 4 }, f);
    EXPECT_TRUE(area.box.equals({ 1, 2, 3, 4 }));
    EXPECT_EQ(area.filter.types, f.types);
    EXPECT_TRUE(area.nameFilter.empty() && area.secondText.empty() && area.areaIds.empty());
    EXPECT_TRUE(area.shapePoints.empty());
    // With no point search and no route points, a new area stands for a plain box search until the
    // caller fills in more.
    EXPECT_EQ(area.pointSearch, 0);
    EXPECT_EQ(area.radius, 0);
}

} // namespace
