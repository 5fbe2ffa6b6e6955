// Loading the spatial index from its value sequence, and box queries.
#include "roadnet/spatialindex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SpatialIndex loaded(const std::vector<std::uint16_t>& values)
{
    SpatialIndex index;
    // The same length goes in twice: as a count of 16-bit values and, doubled, in bytes.
    index.loadValues(values.data(), values.size(), values.size() * 2);
    return index;
}

// The low bit marks a leaf and the page sits above it, so page 3 becomes 7; inner links keep that
// bit clear, so inner(1) is 2.
std::uint32_t leaf(std::uint16_t page) { return 1 | (std::uint32_t(page) << 1); }
std::uint32_t inner(std::uint32_t k) { return k << 1; }

TEST(SpatialIndex, Examples)
{
    // 0xFFFF opens an inner node, followed by its left and then its right subtree. The root takes
    // no number, so the second marker is node 0 and the third node 1.
    const SpatialIndex a = loaded({ 0xFFFF, 0xFFFF, 3, 0xFFFF, 4, 5, 6 });
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.kind(), 2);
    EXPECT_EQ(a.root().left, inner(0));
    EXPECT_EQ(a.root().right, leaf(6));
    ASSERT_NE(a.node(1), nullptr);
    EXPECT_EQ(a.node(0)->left, leaf(3));
    EXPECT_EQ(a.node(0)->right, inner(1));
    EXPECT_EQ(a.node(1)->left, leaf(4));
    EXPECT_EQ(a.node(1)->right, leaf(5));
    EXPECT_EQ(a.node(2), nullptr);

    const SpatialIndex b = loaded({ 0xFFFF, 3, 0xFFFF, 4, 5 });
    EXPECT_EQ(b.root().left, leaf(3));
    EXPECT_EQ(b.root().right, inner(0));
    EXPECT_EQ(b.node(0)->left, leaf(4));
    EXPECT_EQ(b.node(0)->right, leaf(5));
}

TEST(SpatialIndex, MalformedFilesLeaveItEmpty)
{
    EXPECT_TRUE(loaded({ 0xFFFF }).isEmpty()); // 2 bytes
    EXPECT_TRUE(loaded({ 3, 4, 5 }).isEmpty()); // starts with a page number
    EXPECT_TRUE(loaded({ 0xFFFF, 0xFFFF, 3 }).isEmpty()); // tree cut short
    std::vector<std::uint16_t> nested(200000, 0xFFFF); // nothing but inner markers
    EXPECT_TRUE(loaded(nested).isEmpty());
    // One page still leaves the tree short: 200000 inner nodes need 200001 leaves.
    nested.push_back(1);
    EXPECT_TRUE(loaded(nested).isEmpty());
}

TEST(SpatialIndex, EastHalfQueryVisitsTheRightSubtreeOnly)
{
    // root: left inner 0 (leaves 1, 2), right inner 1 (leaves 3, 4).
    const SpatialIndex index = loaded({ 0xFFFF, 0xFFFF, 1, 2, 0xFFFF, 3, 4 });
    const FloatBox level { 0.0F, 0.0F, 10.0F, 10.0F };
    // The root halves x at 5, so a query starting at x = 6 misses the left subtree, while y from 1
    // to 9 spans both halves of the right one.
    const std::vector<LeafPage> east = collectLeafPages(index, level, { 6.0F, 1.0F, 9.0F, 9.0F });
    ASSERT_EQ(east.size(), 2U);
    EXPECT_EQ(east[0].page, 3); // the lower (left) leaf of the y split first
    EXPECT_EQ(east[1].page, 4);
    const std::vector<LeafPage> all = collectLeafPages(index, level, level);
    ASSERT_EQ(all.size(), 4U);
    EXPECT_EQ(all[0].page, 1);
    EXPECT_EQ(all[3].page, 4);
    EXPECT_EQ(all[3].box.lowerX, 5.0F);
    EXPECT_EQ(all[3].box.lowerY, 5.0F);
}

} // namespace
