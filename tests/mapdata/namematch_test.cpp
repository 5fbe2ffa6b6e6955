// The name records of the street and point-of-interest searches: words of a
// name, the chunks of a route, the folded name test and the delivery order.
#include "mapdata/engine/namematch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Hit {
    std::u16string name;
    std::uint16_t word;
    std::uint8_t slash;
    std::uint8_t backslash;
    bool operator==(const Hit&) const = default;
};

std::vector<Hit> split(const std::u16string& name, bool alternativeForms)
{
    NameCandidates out;
    NameRecord prototype;
    prototype.key = 7;
    namematch::splitNameForms(alternativeForms, name, prototype, out);
    std::vector<Hit> hits;
    for (const NameRecord& r : out.records) {
        EXPECT_EQ(r.key, 7u);
        EXPECT_EQ(r.distance, -1.0f);
        hits.push_back({ r.name, r.alternative, r.firstFlag, r.secondFlag });
    }
    return hits;
}

TEST(NameWords, SplitIntoWordsWithTheirNumbersAndFlags)
{
    struct Case {
        std::u16string name;
        bool alternativeForms;
        std::vector<Hit> hits;
    };
    const Case cases[] = {
        { u"Main/Street~St", false, { { u"Main", 0, 0, 0 }, { u"Street", 1, 1, 0 } } },
        { u"Main/Street~St", true, { { u"St", 1, 1, 0 } } },
        { u"Bach\\~Beck", false, { { u"Bach", 0, 0, 0 }, { u"Beck", 0, 0, 1 } } },
        { u"Bach\\~Beck", true, { { u"Beck", 0, 0, 1 } } },
        { u"/Kirchweg", false, { { u"Kirchweg", 0, 1, 0 } } },
        { u"a//b", false, { { u"a", 0, 0, 0 }, { u"b", 2, 1, 0 } } },
        { u"~Alt", false, { { u"Alt", 0, 0, 0 } } },
        { u"", false, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.name, c.alternativeForms), c.hits) << std::string(c.name.begin(), c.name.end());
}

TEST(NameWords, IdBoundsCoverEveryElementEntered)
{
    NameCandidates out;
    NameRecord r;
    for (std::uint32_t key : { 40u, 9u, 40u, 12u }) {
        r.key = key;
        namematch::splitNameForms(false, u"A/B", r, out);
    }
    EXPECT_EQ(out.lowestId, 9u);
    EXPECT_EQ(out.highestId, 40u);
    EXPECT_EQ(out.records.size(), 8u);
}

TEST(RouteChunks, ChunkSizeFollowsTheRadius)
{
    using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(namematch::routeChunks(10, 100), (Chunks { { 0, 10 } }));
    EXPECT_EQ(namematch::routeChunks(60, 100), (Chunks { { 0, 26 }, { 25, 35 } }));
    EXPECT_EQ(namematch::chunkPoints(200), 25u);
    EXPECT_EQ(namematch::chunkPoints(201), 35u);
    EXPECT_EQ(namematch::chunkPoints(2001), 80u);
    EXPECT_EQ(namematch::chunkPoints(20001), 120u);
    // 100 points of radius 201: chunks of 36 points share their end points.
    EXPECT_EQ(namematch::routeChunks(100, 201), (Chunks { { 0, 36 }, { 35, 65 } }));
    EXPECT_TRUE(namematch::routeChunks(0, 100).empty());
}

TEST(RouteChunks, EveryChunkBoxIsWidenedOnAllSides)
{
    // A north-south stretch at negative longitudes: the box holds the points
    // and the radius around them, not a box reaching to longitude 0.
    const FloatPoint points[] = { { -3.0f, 50.0f }, { -3.0f, 50.1f } };
    const IntBox box = namematch::chunkBox(points, 2, 100);
    EXPECT_LT(box.lowerX, -300000);
    EXPECT_GT(box.upperX, -300000);
    EXPECT_LT(box.upperX, -299000);
    EXPECT_LT(box.lowerY, 5000000);
    EXPECT_GT(box.upperY, 5010000);
}

TEST(FoldedName, BeginsWithTheFilter)
{
    struct Case {
        std::u16string name;
        std::u16string filter;
        bool match;
    };
    const Case cases[] = {
        { u"Müller", u"MUELLER", true },
        { u"Mueller", u"MÜLLER", true },
        { u"Straße", u"STRASSE", true },
        { u"Strasse", u"STRAßE", true },
        { u"Bahnhofstraße", u"bahn", true },
        { u"Bahnhofstraße", u"BAHNHOFSTRASSE", true },
        { u"Berg", u"BAHN", false },
        { u"Ba", u"BAHN", false },
        { u"Anything", u"", true },
        // A letter above U+00FF is not folded by its low byte: "Ł" (U+0141)
        // is no "A".
        { u"Altstadt", u"Ł", false },
        { u"Łódź", u"ł", true },
        // Greek upper and lower case meet; a Greek letter is no Latin one.
        { u"Αθήνα", u"αθ", true },
        { u"Cafe", u"Γ", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(namematch::foldedStartsWith(c.name, c.filter), c.match)
            << std::string(c.filter.begin(), c.filter.end());
    EXPECT_TRUE(namematch::foldedContainsLater(u"Alte Bahnstraße", u"BAHN"));
    EXPECT_FALSE(namematch::foldedContainsLater(u"Bahnstraße", u"BAHN"));
}

NameRecord record(const char16_t* name, float distance, std::uint8_t firstFlag, std::uint32_t key)
{
    NameRecord r;
    r.name = name;
    r.distance = distance;
    r.firstFlag = firstFlag;
    r.key = key;
    return r;
}

TEST(DeliveryOrder, IsOneTotalOrder)
{
    // Ordered by distance when both are known, else by flag and name, these
    // three would form a cycle: A before B, B before C, C before A.
    const NameRecord a = record(u"Z", 1.0f, 0, 1);
    const NameRecord b = record(u"A", 2.0f, 0, 2);
    const NameRecord c = record(u"M", -1.0f, 0, 3);
    EXPECT_TRUE(namematch::deliveredBefore(a, b));
    EXPECT_TRUE(namematch::deliveredBefore(b, c));
    EXPECT_TRUE(namematch::deliveredBefore(a, c));
    EXPECT_FALSE(namematch::deliveredBefore(c, a));

    // Equal distances fall through to flag, name and key; the flag comes
    // before the name.
    std::vector<NameRecord> records = {
        record(u"B", 5.0f, 0, 9),
        record(u"A", 5.0f, 1, 8),
        record(u"B", 5.0f, 0, 4),
        record(u"C", -1.0f, 1, 1),
        record(u"D", -1.0f, 0, 2),
        record(u"Z", 1.0f, 1, 3),
    };
    std::sort(records.begin(), records.end(), namematch::deliveredBefore);
    std::vector<std::uint32_t> keys;
    for (const NameRecord& r : records)
        keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t> { 3, 4, 9, 8, 2, 1 }));
}

TEST(NameGroups, FilterNameAndDistances)
{
    std::vector<NameRecord> records = {
        record(u"Bahnweg", -1.0f, 0, 1),
        record(u"Alte Bahn", -1.0f, 0, 2),
        record(u"Berg", -1.0f, 0, 3),
        record(u"Bahnhof", -1.0f, 0, 4),
        record(u"Bahnsteig", -1.0f, 0, 5),
    };
    records[0].type = 1010;
    records[1].type = 1010;
    records[2].type = 1010;
    records[3].type = 500; // a point: gets a distance
    records[3].position = { 10.0f, 50.0f };
    records[4].type = 1010;
    records[4].secondFlag = 1;

    SearchFilter filter;
    std::vector<NameRecord> first;
    std::vector<NameRecord> second;
    const IntBox box { 999000, 4999000, 1001000, 5001000 };
    namematch::buildGroups(records, filter, u"BAHN", box, {}, first, second);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].name, u"Bahnhof");
    EXPECT_EQ(first[0].distance, -1.0f);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].key, 2u);

    // Distances for types below 1000 put the point first; flagged records
    // are refused; no later matches.
    filter.distanceForLowTypes = 1;
    filter.refuseFlagged = 1;
    filter.laterMatches = 0;
    records[3].name = u"Bahnzeit";
    namematch::buildGroups(records, filter, u"BAHN", box, {}, first, second);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].key, 4u);
    EXPECT_GE(first[0].distance, 0.0f);
    EXPECT_LT(first[0].distance, 1.0f);
    EXPECT_EQ(first[1].key, 1u);
    EXPECT_TRUE(second.empty());

    // The type range of the filter.
    filter.typeLow = 1000;
    filter.typeHigh = 1091;
    namematch::buildGroups(records, filter, u"BAHN", box, {}, first, second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].key, 1u);
}

} // namespace
