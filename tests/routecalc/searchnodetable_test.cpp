// The node tables: lazily allocated pages, the page limit, the full entry,
// moving a table, the limits of a search, and the level cursor walking back
// along the links stored in a table.
#include "routecalc/search/searchnodetable.h"

#include "tests/foundation/allocfail.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/gridnetwork.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

constexpr std::uint32_t kPage = SearchNodeTable::kPageEntries;

TEST(SearchNodeTable, PagesAreTakenOnFirstUse)
{
    SearchNodeTable table;
    EXPECT_EQ(table.entry(0), SearchNodeTable::fullEntry()); // no pages yet
    table.reset(384, 100000);
    EXPECT_EQ(table.pageCount(), 100000 / kPage + 1);
    EXPECT_EQ(table.pageLimit(), 96U);
    NodeEntry* e = table.entry(1000);
    ASSERT_NE(e, SearchNodeTable::fullEntry());
    EXPECT_EQ(e->flags, 0xF8);
    EXPECT_EQ(e->linkIndex(), 31);
    EXPECT_FALSE(e->holdsNode());
    EXPECT_EQ(table.pagesUsed(), 1U);
    e->setLinkIndex(4);
    e->flags |= NodeEntry::kStartSide;
    e->setCost(12.5F);
    EXPECT_EQ(table.entry(1001), e + 1);
    EXPECT_EQ(table.entry(1000)->linkIndex(), 4);
    EXPECT_TRUE(table.entry(1000)->holdsCost());
    EXPECT_EQ(table.pagesUsed(), 1U);
    // A page beyond the table answers the full entry and takes nothing.
    EXPECT_EQ(table.entry(table.pageCount() * kPage), SearchNodeTable::fullEntry());
    EXPECT_EQ(table.pagesUsed(), 1U);
    EXPECT_EQ(SearchNodeTable::fullEntry()->flags, 0xF8);
}

TEST(SearchNodeTable, PageLimit)
{
    SearchNodeTable table;
    table.reset(384, 200 * kPage);
    for (std::uint32_t page = 0; page < 96; ++page)
        ASSERT_NE(table.entry(page * kPage + 7), SearchNodeTable::fullEntry()) << page;
    EXPECT_EQ(table.entry(96 * kPage), SearchNodeTable::fullEntry());
    EXPECT_EQ(table.entry(150 * kPage), SearchNodeTable::fullEntry());
    for (std::uint32_t page = 0; page < 96; ++page)
        ASSERT_NE(table.entry(page * kPage + 500), SearchNodeTable::fullEntry()) << page;
    // A reset frees the pages: the budget is whole again.
    table.reset(384, 200 * kPage);
    EXPECT_EQ(table.pagesUsed(), 0U);
    EXPECT_NE(table.entry(150 * kPage), SearchNodeTable::fullEntry());
}

TEST(SearchNodeTable, LimitUnits)
{
    SearchNodeTable table;
    for (const std::uint32_t units : { 0U, 1U, 2U, 3U }) {
        table.reset(units, 10 * kPage);
        EXPECT_EQ(table.pageLimit(), 1U) << units;
        EXPECT_NE(table.entry(0), SearchNodeTable::fullEntry());
        EXPECT_EQ(table.entry(kPage), SearchNodeTable::fullEntry());
    }
    table.reset(0, 0);
    EXPECT_EQ(table.pageCount(), 0U);
    EXPECT_EQ(table.entry(0), SearchNodeTable::fullEntry());
}

// A level of 5,000,000 crossings gets 78,125 units: beyond 16 bits, and the
// whole of it stays the limit.
TEST(SearchNodeTable, LargeLevelsKeepTheirLimit)
{
    std::array<std::uint32_t, 3> units { 7, 7, 7 };
    ASSERT_TRUE(searchLimitUnits(1, { 5000000, 0, 0 }, units));
    EXPECT_EQ(units, (std::array<std::uint32_t, 3> { 78125, 0, 0 }));
    ASSERT_TRUE(searchLimitUnits(3, { 9000000, 60000, 5000000 }, units));
    EXPECT_EQ(units, (std::array<std::uint32_t, 3> { 384, 512, 78125 }));
    ASSERT_TRUE(searchLimitUnits(2, { 9000000, 64000, 0 }, units));
    EXPECT_EQ(units, (std::array<std::uint32_t, 3> { 384, 1000, 0 }));
    EXPECT_FALSE(searchLimitUnits(0, { 1, 1, 1 }, units));
    EXPECT_FALSE(searchLimitUnits(4, { 1, 1, 1 }, units));
    EXPECT_EQ(units, (std::array<std::uint32_t, 3> { 384, 1000, 0 }));

    SearchNodeTable table;
    table.reset(78125, 5000000);
    EXPECT_EQ(table.pageLimit(), 19531U);
    EXPECT_EQ(table.pageCount(), 9766U);
    EXPECT_NE(table.entry(4999999), SearchNodeTable::fullEntry());
}

TEST(SearchNodeTable, MoveToLeavesTheSourceEmpty)
{
    SearchNodeTable source;
    SearchNodeTable target;
    target.reset(8, 3 * kPage);
    ASSERT_NE(target.entry(5), SearchNodeTable::fullEntry());
    source.reset(384, 4 * kPage);
    NodeEntry* e = source.entry(kPage + 3);
    e->setLinkIndex(2);
    source.moveTo(target);
    EXPECT_EQ(source.entry(kPage + 3), SearchNodeTable::fullEntry());
    EXPECT_EQ(source.pageCount(), 0U);
    EXPECT_EQ(source.pagesUsed(), 0U);
    EXPECT_EQ(target.entry(kPage + 3), e); // the page itself moved
    EXPECT_EQ(target.pageLimit(), 96U);
    EXPECT_EQ(target.pagesUsed(), 1U);
    target.clear();
    EXPECT_EQ(target.entry(0), SearchNodeTable::fullEntry());
}

TEST(SearchNodeTable, FailedPageAllocation)
{
    SearchNodeTable table;
    table.reset(384, 4 * kPage);
    SearchNodeTable::failNextPageAllocations(1);
    EXPECT_EQ(table.entry(kPage), SearchNodeTable::fullEntry());
    NodeEntry* e = table.entry(kPage);
    ASSERT_NE(e, SearchNodeTable::fullEntry());
    EXPECT_EQ(e->flags, 0xF8);
    EXPECT_EQ(table.entry(kPage), e);

    // Without room for the page array every lookup answers the full entry.
    allocfail::failNextNothrowNew();
    table.reset(384, 8 * kPage);
    EXPECT_EQ(table.pageCount(), 0U);
    EXPECT_EQ(table.entry(0), SearchNodeTable::fullEntry());
    table.reset(384, 8 * kPage);
    EXPECT_NE(table.entry(0), SearchNodeTable::fullEntry());
}

// A path written into the table as entry links, walked back from its end to
// a crossing without an entry link.
TEST(LevelCursor, StepsBackAlongEntryLinks)
{
    testsupport::TempDeviceRoot root;
    testsupport::GridNetwork grid;
    grid.rows = 3;
    grid.columns = 4;
    testsupport::GridNetwork::Written written;
    ASSERT_TRUE(grid.write(root.path(), written));
    const RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", {});
    ASSERT_TRUE(network);
    const testsupport::WrittenLevel& level = written.levels[0];
    const auto keyOf = [&](std::uint32_t crossing) {
        return LinkRef { level.where[crossing].page, level.where[crossing].offset, -1, 0 };
    };

    SearchNodeTable table;
    table.reset(384, network->crossingCount(0));
    // The path (0,0) → (0,1) → (1,1) → (1,2) → (2,2): each crossing's entry
    // link is its link back to the one before.
    const std::vector<std::uint32_t> path = { grid.crossing(0, 0), grid.crossing(0, 1), grid.crossing(1, 1),
        grid.crossing(1, 2), grid.crossing(2, 2) };
    for (std::size_t i = 1; i < path.size(); ++i) {
        CrossingHandlePtr here = network->crossingAt(keyOf(path[i]));
        ASSERT_TRUE(here);
        LinkIteratorPtr link = network->makeLinkIterator(*here, 0, 0);
        std::uint8_t index = 0;
        while (link->isValid() && link->targetRef() != keyOf(path[i - 1])) {
            link->next();
            ++index;
        }
        ASSERT_TRUE(link->isValid());
        NodeEntry* e = table.entry(std::uint32_t(here->crossingId()));
        ASSERT_NE(e, SearchNodeTable::fullEntry());
        e->setLinkIndex(index);
    }

    LevelCursor cursor(network, &table);
    EXPECT_FALSE(cursor.isValid()); // no key
    cursor.setKey(keyOf(path.back()));
    cursor.moveToKey();
    std::vector<std::int32_t> visited;
    while (cursor.isValid()) {
        visited.push_back(cursor.crossing()->crossingId());
        cursor.stepBack();
    }
    EXPECT_EQ(cursor.linkIndex(), 31);
    visited.push_back(cursor.crossing()->crossingId());
    std::vector<std::int32_t> expected;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        expected.push_back(std::int32_t(level.ids[*it]));
    EXPECT_EQ(visited, expected);

    // Back to the key; the chain store is the cursor's own.
    cursor.moveToKey();
    EXPECT_EQ(cursor.crossing()->crossingId(), expected.front());
    EXPECT_TRUE(cursor.isValid());
    cursor.visitedSet().insert({ { 1, 2 }, { 3 } });
    EXPECT_EQ(cursor.visitedSet().size(), 1U);
    // The cursor only reads the table.
    EXPECT_EQ(table.pagesUsed(), 1U);
}

} // namespace
