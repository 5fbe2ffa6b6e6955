// The records shared with the route search.
#include "roadnet/routerecords.h"

#include "testsupport/roadnet/fakeengine.h"

#include <gtest/gtest.h>

namespace {

TEST(RouteRecords, EmptyReferences)
{
    const LinkRef ref;
    EXPECT_EQ(ref.page, 0xFFFF);
    EXPECT_EQ(ref.offset, 0xFFFF);
    EXPECT_EQ(ref.spare, -1);
    EXPECT_EQ(ref.level, 0xFFFF);
    EXPECT_TRUE(ref.isEmpty());

    // The target starts with its own spare and level, 9 and 2 against the source's 77 and 1, so
    // copying the whole record would fail the comparison.
    LinkRef target;
    target.spare = 9;
    target.level = 2;
    const LinkRef source { 3, 40, 77, 1 };
    target.assign(source);
    EXPECT_EQ(target, (LinkRef { 3, 40, 9, 2 })); // page and offset only

    // Crossings held in a junction start at level 0, not the 0xFFFF of a bare reference, yet still
    // count as empty: the level does not decide emptiness.
    const JunctionInfo junction;
    EXPECT_TRUE(junction.crossing.isEmpty());
    EXPECT_EQ(junction.crossing.level, 0);
    EXPECT_EQ(junction.outCrossing.spare, -1);
    EXPECT_EQ(junction.outCrossing.level, 0);
}

TEST(RouteRecords, ElementTimeFromLengthAndSpeed)
{
    const RouteElement e(42, 1000.7, 0x15, { 8.5F, 47.25F }, 50.0);
    EXPECT_EQ(e.link, 42);
    EXPECT_EQ(e.length, 1000);
    EXPECT_EQ(e.time, 72); // 1000.7 / 50 × 3.6 = 72.05
    EXPECT_EQ(e.attributeCode, 0x15);
    EXPECT_EQ(e.attributes, 0U);
    EXPECT_TRUE(e.shape.empty());
    EXPECT_TRUE(e.crossing.isEmpty());
    EXPECT_EQ(e.crossing.level, 0);
    // A placeholder's speed is 1: time = trunc(value × 3.6).
    EXPECT_EQ(RouteElement(-1, 10.0, 0, {}, 1.0).time, 36);
}

TEST(RouteRecords, TrafficByte)
{
    // Bit 0x80 marks the cap, and the remaining 25 reads back as a speed of 50. Both pointers
    // share one item, so the later write through one shows through the other.
    auto item = zeb::adopt<TrafficItemPtr>(new (std::nothrow) TrafficItem { 0x80 | 25 });
    const TrafficItemPtr shared = item;
    EXPECT_EQ(shared->speedValue(), 50U);
    EXPECT_TRUE(shared->isCap());
    item->value = 0;
    EXPECT_TRUE(shared->blocks());
}

TEST(RouteRecords, BlockPoolResets)
{
    // A nonzero word goes in first, so the zero read afterwards must come from the reset.
    RouteSearchBlockPool::instance().setWord(7);
    RouteSearchBlockPool::resetForTests();
    EXPECT_EQ(RouteSearchBlockPool::instance().word(), 0U);
    EXPECT_EQ(&RouteSearchBlockPool::instance(), &RouteSearchBlockPool::instance());
}

TEST(RouteRecords, PathChainsKeepInsertionOrder)
{
    // Two steps back reach 1 and then 0; the third runs off the end, and moveToKey must recover
    // even from there.
    testsupport::FakePathContext path({ 3, 1, 0 });
    PathContext& context = path;
    EXPECT_EQ(context.linkIndex(), 3);
    context.stepBack();
    EXPECT_EQ(context.linkIndex(), 1);
    context.stepBack();
    context.stepBack();
    EXPECT_FALSE(context.isValid());
    context.moveToKey();
    EXPECT_EQ(context.linkIndex(), 3);

    // Keys may repeat, and chains under one key must keep insertion order, because the backward
    // search stops checking at a chain with another first link. Here { 2, 1 } precedes { 0 },
    // which sorting by value would reverse.
    PathContext::ChainStore& chains = context.visitedSet();
    chains.insert({ { 5, 16 }, { 2, 1 } });
    chains.insert({ { 4, 0 }, { 9 } });
    chains.insert({ { 5, 16 }, { 0 } });
    const auto [first, last] = chains.equal_range({ 5, 16 });
    ASSERT_EQ(std::distance(first, last), 2);
    EXPECT_EQ(first->second, (std::vector<std::uint16_t> { 2, 1 }));
    EXPECT_EQ(std::next(first)->second, (std::vector<std::uint16_t> { 0 }));
}

} // namespace
