// The crawler over the engine town: chains, name positions, the 99-unit
// neighbourhood, the search kinds and the report of uncarried positions.
#include "enginetownmap.h"
#include "mapdata/engine/rtecrawler.h"
#include "testsupport/platform/messageboxcapture.h"

#include <set>
#include <string>
#include <vector>

namespace {

class Crawler : public EngineTownMap {
protected:
    std::vector<std::uint32_t> ids(std::initializer_list<std::size_t> elements) const
    {
        std::vector<std::uint32_t> out;
        for (std::size_t e : elements)
            out.push_back(id(e));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::uint32_t> crawl(
        std::size_t start, const std::u16string& name, std::uint32_t kind = 0, bool unrestricted = false)
    {
        RteCrawler crawler(db.get(), nullptr);
        std::vector<std::uint32_t> out;
        EXPECT_TRUE(crawler.crawl(id(start), name, out, unrestricted, kind)) << "start " << start;
        return out;
    }
};

TEST_F(Crawler, FollowsAChainUnderOneName)
{
    const auto& h = town.hauptstrasse;
    // The longer "HAUPTSTRASSE NORD" and the crossing KREUZWEG stay out.
    EXPECT_EQ(crawl(h[1], u"HAUPTSTRASSE"), ids({ h[0], h[1], h[2] }));
    // Through an alternative name of the start element.
    EXPECT_EQ(crawl(town.markt, u"SCHULWEG"), ids({ town.markt, town.schulweg }));
    // The point "MARKT" has another priority byte.
    EXPECT_EQ(crawl(town.markt, u"MARKT"), ids({ town.markt }));
}

TEST_F(Crawler, PointsAndAreasStandAlone)
{
    EXPECT_EQ(crawl(town.marktPoint, u"MARKT"), ids({ town.marktPoint }));
    EXPECT_EQ(crawl(town.stadtpark, u"STADTPARK"), ids({ town.stadtpark }));
    // A line walks to the area beside it all the same.
    EXPECT_EQ(crawl(town.stadtparkLine, u"STADTPARK"), ids({ town.stadtpark, town.stadtparkLine }));
}

TEST_F(Crawler, NeighboursLieWithin99Units)
{
    const auto& p = town.parallelweg;
    EXPECT_EQ(crawl(p[0], u"PARALLELWEG"), ids({ p[0], p[1] }));
    EXPECT_EQ(crawl(p[2], u"PARALLELWEG"), ids({ p[2] }));
}

TEST_F(Crawler, NamePositions)
{
    RteCrawler crawler(db.get(), nullptr);
    const struct {
        std::size_t element;
        std::u16string name;
        std::int32_t position;
    } cases[] = {
        { town.markt, u"MARKT", 0 },
        { town.markt, u"KIRCHGASSE", 1 },
        { town.markt, u"KIRCHG.", 1 }, // a secondary form has its alternative's position
        { town.markt, u"SCHULWEG", 2 },
        { town.markt, u"Markt", -1 }, // exact case
        { town.markt, u"KIRCH", -1 },
        { town.hauptstrasseNord, u"HAUPTSTRASSE", -1 },
        { town.rathaus, u"TOWN HALL", 1 }, // the second piece
        { town.manyNames[0], u"N16", 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(crawler.nameIndex(id(c.element), c.name), c.position)
            << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(RteCrawler::namePosition(u"/AB\\CD~EF", u"CD"), 1);
    EXPECT_EQ(RteCrawler::namePosition(u"ABC/AB", u"AB"), 1);
}

TEST_F(Crawler, RefusesWhatItCannotStartFrom)
{
    RteCrawler crawler(db.get(), nullptr);
    std::vector<std::uint32_t> out { 7 };
    EXPECT_FALSE(crawler.crawl(id(town.markt), u"", out, true, 0));
    EXPECT_EQ(out, std::vector<std::uint32_t> { 7 }) << "untouched";
    EXPECT_FALSE(crawler.crawl(id(town.markt), u"RATHAUS", out, true, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(crawler.crawl(0x0FFFFFF0, u"MARKT", out, true, 0));
}

TEST_F(Crawler, SearchKindsNarrowTheWalk)
{
    const auto& l = town.lindenallee;
    const std::vector<std::uint32_t> all = ids({ l[0], l[1], l[2], l[3], l[4] });
    EXPECT_EQ(crawl(l[0], u"LINDENALLEE", 0), all);
    // The same district (level 2).
    EXPECT_EQ(crawl(l[0], u"LINDENALLEE", 1), ids({ l[0], l[1], l[2], l[3] }));
    // The same postal code: the fourth has none, so the walk stops there.
    EXPECT_EQ(crawl(l[0], u"LINDENALLEE", 2), ids({ l[0], l[1], l[2] }));
    // The same postal code and, below level 21, the same area.
    EXPECT_EQ(crawl(l[0], u"LINDENALLEE", 3), ids({ l[0], l[1] }));
    EXPECT_EQ(crawl(l[0], u"LINDENALLEE", 2, true), all);
    // Without an argument the crawl takes the map's kind.
    db->setSearchKind(2);
    RteCrawler crawler(db.get(), nullptr);
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(crawler.crawl(id(l[0]), u"LINDENALLEE", out, false));
    EXPECT_EQ(out, ids({ l[0], l[1], l[2] }));
}

TEST_F(Crawler, ReportsPositionsAMoleculeIdCannotCarry)
{
    testsupport::MessageBoxCapture boxes;
    const auto& m = town.manyNames;
    std::set<std::uint32_t> seen { 1 };
    RteCrawler search(db.get(), &seen);
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(search.crawl(id(m[0]), u"N15", out, true, 0));
    EXPECT_TRUE(boxes.calls().empty());
    ASSERT_TRUE(search.crawl(id(m[0]), u"N16", out, true, 0));
    EXPECT_EQ(out, ids({ m[0], m[1] }));
    EXPECT_EQ(seen, (std::set<std::uint32_t> { 1, id(m[0]), id(m[1]) }));
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 2u) << "once per element taken";
    for (const auto& call : calls) {
        EXPECT_EQ(call.text, u"mapdata/engine/rtecrawler");
        EXPECT_EQ(call.caption, u"37");
        EXPECT_EQ(call.type, UINT(MB_OK));
    }
    // A crawl of its own has no set and shows nothing.
    boxes.clear();
    ASSERT_TRUE(RteCrawler(db.get(), nullptr).crawl(id(m[0]), u"N16", out, true, 0));
    EXPECT_TRUE(boxes.calls().empty());
}

} // namespace
