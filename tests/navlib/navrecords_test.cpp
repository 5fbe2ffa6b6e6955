#include "navlib/navrecords.h"
#include "navlib/searchrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

PoiCategoryKey keyWithClasses(
    std::u16string name, std::int32_t from, std::int32_t to, std::set<std::uint32_t> classes)
{
    PoiCategoryKey key(std::move(name), from, to);
    key.classes = std::move(classes);
    return key;
}

TEST(SearchRecords, CategoryKeyValidity)
{
    EXPECT_FALSE(PoiCategoryKey().isValid());
    EXPECT_TRUE(keyWithClasses(u"", -1, -1, { 7 }).isValid());
    EXPECT_TRUE(PoiCategoryKey(u"", 1001, 1091).isValid());
    EXPECT_FALSE(PoiCategoryKey(u"", 1001, -1).isValid());
    EXPECT_FALSE(PoiCategoryKey(u"", -1, 1091).isValid());
}

TEST(SearchRecords, CategoryKeyEquality)
{
    struct Case {
        PoiCategoryKey a, b;
        bool aEqualsB, bEqualsA;
    };
    const Case cases[] = {
        // Equal class sets and names: ranges do not count.
        { keyWithClasses(u"Fuel", 1, 2, { 5, 6 }), keyWithClasses(u"Fuel", 3, 4, { 5, 6 }), true, true },
        { keyWithClasses(u"Fuel", 1, 2, { 5, 6 }), keyWithClasses(u"Food", 1, 2, { 5, 6 }), false, false },
        { keyWithClasses(u"Fuel", 1, 2, { 5, 6 }), keyWithClasses(u"Fuel", 1, 2, { 5 }), false, false },
        // Without classes: range and name.
        { PoiCategoryKey(u"Fuel", 1, 2), PoiCategoryKey(u"Fuel", 1, 3), false, false },
        { PoiCategoryKey(u"Fuel", 1, 2), PoiCategoryKey(u"Fuel", 1, 2), true, true },
        // Classes only on one side: the comparison is not symmetric.
        { keyWithClasses(u"Fuel", 1, 2, { 5 }), PoiCategoryKey(u"Fuel", 1, 2), false, true },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.a.operator==(c.b), c.aEqualsB) << "case " << i;
        EXPECT_EQ(c.b.operator==(c.a), c.bEqualsA) << "case " << i;
    }
}

TEST(SearchRecords, AddressRecordClearKeepsCrossing)
{
    AddressRecord record;
    EXPECT_EQ(record.crossElementId, kNoId);
    record.id = 1;
    record.elementId = 2;
    record.crossElementId = 3;
    record.areaId = 4;
    record.distance = 5;
    record.name = u"Main Street";
    record.crossName = u"Mill Lane";
    record.areaName10 = u"Region";
    record.clear();
    EXPECT_EQ(record.id, kNoId);
    EXPECT_EQ(record.elementId, kNoId);
    EXPECT_EQ(record.areaId, kNoId);
    EXPECT_EQ(record.distance, 0u);
    EXPECT_TRUE(record.name.empty());
    EXPECT_TRUE(record.crossName.empty());
    EXPECT_TRUE(record.areaName10.empty());
    EXPECT_EQ(record.crossElementId, 3u);
}

TEST(SearchRecords, CrossingSamenessAndOrder)
{
    const CrossingEntry a { u"Main Street", 10, 1 };
    const CrossingEntry b { u"High Street", 10, 2 };
    const CrossingEntry c { u"Main Street", 0x80000000u, 1 };
    EXPECT_TRUE(a.isSame(b));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a < c); // unsigned: the top bit does not make it negative
    EXPECT_FALSE(a.isSame(c));
}

TEST(SearchRecords, SearchEntryOrder)
{
    auto entry = [](std::u16string text, std::u16string name) {
        SearchEntry e;
        e.text = std::move(text);
        e.name = std::move(name);
        return e;
    };
    std::vector<SearchEntry> entries { entry(u"11", u"A"), entry(u"10", u"B"), entry(u"9", u"A"),
        entry(u"10", u"A") };
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::u16string, std::u16string>> expected { { u"9", u"A" }, { u"10", u"A" },
        { u"10", u"B" }, { u"11", u"A" } };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].text, expected[i].first) << i;
        EXPECT_EQ(entries[i].name, expected[i].second) << i;
    }
    // Same number, different texts: equivalent whatever the names.
    EXPECT_FALSE(entry(u"12", u"B") < entry(u"12a", u"A"));
    EXPECT_FALSE(entry(u"12a", u"A") < entry(u"12", u"B"));
    // The name decides between equal texts only; shorter first on a common prefix.
    EXPECT_TRUE(entry(u"12", u"Mill") < entry(u"12", u"Mill Lane"));
}

TEST(NavRecords, LanguageNames)
{
    struct Case {
        std::int32_t number;
        std::u16string word;
        std::int32_t code;
    };
    const Case cases[] = {
        { 1, u"english", 1 },
        { 2, u"german", 0 },
        { 12, u"german", 0 },
        { 21, u"usenglish", 8 },
        { 25, u"arabic", 13 },
        { 99, u"german", 0 },
        { -1, u"german", 0 },
    };
    for (const Case& c : cases) {
        const LanguageName name = languageName(c.number);
        EXPECT_EQ(std::u16string(name.word), c.word) << c.number;
        EXPECT_EQ(name.code, c.code) << c.number;
    }
}

TEST(NavRecords, TripLogColumnDefaults)
{
    const TripLogColumns columns;
    EXPECT_EQ(columns.texts.front(), u"Points");
    EXPECT_EQ(columns.texts[11], u"Duration (section)");
    EXPECT_EQ(columns.texts.back(), u"Lat");
}

} // namespace
