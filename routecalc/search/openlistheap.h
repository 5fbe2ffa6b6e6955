// The open list of the route search: a min-heap of search nodes keyed by
// their cost, in slots 1 to count of a slot array, with every node's slot in
// its heapPosition so that a node whose cost drops moves up in place.
//
// Ties: a node never rises above a parent of equal key, and a sinking node
// stops above a child of equal key, so among equal keys the node that was in
// place first stays nearer the top. Keys are compared as floats.
//
// The heap owns the nodes it holds: clear (and the destructor) delete them.
// The slot array starts with room for 4000 nodes; a push into a full heap
// doubles it, which is the only allocation after construction. A push that
// cannot grow the array is refused (null), and the node stays the caller's.
#pragma once

#include "routecalc/search/searchnodetable.h"

#include <cstdint>

class OpenListHeap final {
public:
    static constexpr std::uint32_t kInitialNodes = 4000;

    OpenListHeap();
    virtual ~OpenListHeap();
    OpenListHeap(const OpenListHeap&) = delete;
    OpenListHeap& operator=(const OpenListHeap&) = delete;

    virtual bool isEmpty() const { return m_count == 0; }
    // Inserts the node; the node, or null when the slot array cannot grow.
    virtual SearchNode* push(SearchNode* node);
    // Deletes every node held; the heap is empty.
    virtual void clear();
    // Restores the order after the key of the node in `position` was lowered.
    virtual void siftUp(std::uint32_t position);
    // Takes out the node of slot 1; only on a heap that is not empty.
    virtual SearchNode* pop();

    std::uint32_t count() const { return m_count; }
    std::uint32_t capacity() const { return m_capacity; }
    // The node in a slot (1 to count), null elsewhere.
    SearchNode* at(std::uint32_t slot) const
    {
        return slot >= 1 && slot <= m_count ? m_slots[slot].node : nullptr;
    }

private:
    // A slot keeps its node's key beside the node, so that the comparisons
    // of a sift stay within the slot array.
    struct Slot {
        float key;
        SearchNode* node;
    };

    bool grow();

    // m_capacity + 1 slots; slot 0 unused. Left uninitialised until used, so
    // that a search engine's three lists touch no memory they do not need.
    Slot* m_slots = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};
