// The open list: order, ties, sift-up, pops, growth past the first slot
// array, and ownership of the nodes it holds.
#include "routecalc/search/openlistheap.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

SearchNode* node(float cost, std::uint32_t id = 0)
{
    SearchNode* n = new SearchNode;
    n->cost = cost;
    n->crossingId = id;
    return n;
}

TEST(OpenListHeap, EqualKeysKeepTheirPlace)
{
    OpenListHeap heap;
    EXPECT_TRUE(heap.isEmpty());
    SearchNode* five = heap.push(node(5, 1));
    SearchNode* first3 = heap.push(node(3, 2));
    SearchNode* second3 = heap.push(node(3, 3));
    ASSERT_EQ(heap.count(), 3U);
    EXPECT_EQ(heap.at(1), first3);
    EXPECT_EQ(heap.at(2), five);
    EXPECT_EQ(heap.at(3), second3);
    for (std::uint32_t slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(heap.at(slot)->heapPosition, slot);
    // A sinking node stops above a child of equal key.
    EXPECT_EQ(heap.pop(), first3);
    EXPECT_EQ(heap.at(1), second3);
    EXPECT_EQ(heap.at(2), five);
    EXPECT_EQ(heap.pop(), second3);
    EXPECT_EQ(heap.pop(), five);
    delete five;
    delete first3;
    delete second3;
}

TEST(OpenListHeap, PopsFromOneAndTwoNodes)
{
    OpenListHeap heap;
    SearchNode* a = heap.push(node(1));
    EXPECT_EQ(heap.pop(), a);
    EXPECT_EQ(heap.count(), 0U);
    EXPECT_EQ(heap.at(1), nullptr);
    EXPECT_EQ(heap.pop(), nullptr);

    heap.push(a);
    SearchNode* b = heap.push(node(2));
    EXPECT_EQ(heap.pop(), a);
    EXPECT_EQ(heap.at(1), b);
    EXPECT_EQ(b->heapPosition, 1U);
    EXPECT_EQ(heap.at(2), nullptr);
    delete a; // b stays the heap's
}

TEST(OpenListHeap, SiftUp)
{
    OpenListHeap heap;
    SearchNode* top = heap.push(node(1));
    SearchNode* mid = heap.push(node(4));
    SearchNode* low = heap.push(node(6));
    top->cost = 0.5F;
    heap.siftUp(1);
    EXPECT_EQ(heap.at(1), top);
    EXPECT_EQ(top->heapPosition, 1U);
    // A lowered key equal to its parent's stays below it.
    low->cost = 0.5F;
    heap.siftUp(low->heapPosition);
    EXPECT_EQ(heap.at(3), low);
    low->cost = 0.25F;
    heap.siftUp(3);
    EXPECT_EQ(heap.at(1), low);
    EXPECT_EQ(heap.at(3), top);
    EXPECT_EQ(top->heapPosition, 3U);
    EXPECT_EQ(mid->heapPosition, 2U);
    heap.clear();
    EXPECT_TRUE(heap.isEmpty());
    heap.clear();
    EXPECT_TRUE(heap.isEmpty());
}

// Random pushes, decreases and pops against a sorted reference, across the
// growth of the slot array; the heap deletes what it still holds.
TEST(OpenListHeap, AgreesWithASortedReference)
{
    OpenListHeap heap;
    std::mt19937 random(53);
    std::uniform_int_distribution<int> keys(0, 999);
    std::set<std::pair<float, std::uint32_t>> reference;
    std::vector<SearchNode*> byId;
    std::uint32_t peak = 0;
    for (int step = 0; step < 10000; ++step) {
        // Mostly pushes first (past the first slot array), then mostly pops.
        const int roll = int(random() % 4);
        const int what = step < 6000 ? (roll == 3 ? 2 : 0) : (roll == 0 ? 0 : roll == 1 ? 2 : 3);
        if (what == 0 || reference.empty()) {
            SearchNode* n = node(float(keys(random)), std::uint32_t(byId.size()));
            byId.push_back(n);
            ASSERT_EQ(heap.push(n), n);
            reference.insert({ n->cost, n->crossingId });
        } else if (what == 2) {
            auto it = std::next(reference.begin(), long(random() % reference.size()));
            SearchNode* n = byId[it->second];
            reference.erase(it);
            n->cost = std::max(0.0F, n->cost - float(keys(random) % 50));
            reference.insert({ n->cost, n->crossingId });
            heap.siftUp(n->heapPosition);
        } else {
            SearchNode* n = heap.pop();
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(n->cost, reference.begin()->first);
            reference.erase({ n->cost, n->crossingId });
            byId[n->crossingId] = nullptr;
            delete n;
        }
        ASSERT_EQ(heap.count(), reference.size());
        peak = std::max(peak, heap.count());
    }
    EXPECT_GT(peak, OpenListHeap::kInitialNodes);
    EXPECT_GT(heap.capacity(), OpenListHeap::kInitialNodes);
    for (std::uint32_t slot = 1; slot <= heap.count(); ++slot) {
        ASSERT_EQ(heap.at(slot)->heapPosition, slot);
        if (slot > 1) {
            ASSERT_LE(heap.at(slot / 2)->cost, heap.at(slot)->cost);
        }
    }
}

} // namespace

namespace {

// A full heap whose slot array cannot grow refuses the push and keeps its
// nodes; the refused node stays the caller's.
TEST(OpenListHeap, RefusedGrowth)
{
    OpenListHeap heap;
    for (std::uint32_t i = 0; i < OpenListHeap::kInitialNodes; ++i)
        ASSERT_NE(heap.push(node(float(i % 97))), nullptr);
    SearchNode* extra = node(-1.0F);
    allocfail::failNextNothrowNew();
    EXPECT_EQ(heap.push(extra), nullptr);
    EXPECT_EQ(heap.count(), OpenListHeap::kInitialNodes);
    EXPECT_EQ(heap.capacity(), OpenListHeap::kInitialNodes);
    EXPECT_EQ(heap.push(extra), extra); // grows now
    EXPECT_EQ(heap.at(1), extra);
    EXPECT_EQ(heap.capacity(), 2 * OpenListHeap::kInitialNodes);
}

} // namespace
