/*
 * Keeps a binary heap in an array where slot i has its parent at i / 2 and its children at 2i and
 * 2i + 1. Instead of swapping, push and siftUp move a hole towards the root and pop moves one away
 * from it, and the node is written once, where the hole stops. Each slot written also updates its
 * node's heapPosition, on which a later siftUp depends.
 */
#include "routecalc/search/openlistheap.h"

#include <algorithm>
#include <new>

OpenListHeap::OpenListHeap()
{
    m_slots = new (std::nothrow) Slot[kInitialNodes + 1];
    if (m_slots)
        m_capacity = kInitialNodes;
}

OpenListHeap::~OpenListHeap()
{
    clear();
    delete[] m_slots;
}

bool OpenListHeap::grow()
{
    // Capacity 0 means that the constructor's allocation failed; the first push then tries the
    // initial size again.
    const std::uint64_t wanted = m_capacity == 0 ? kInitialNodes : std::uint64_t(m_capacity) * 2;
    if (wanted >= 0xFFFFFFFFu)
        return false;
    // The old array is kept until the new one exists, so a failed growth leaves the heap
    // unchanged.
    Slot* slots = new (std::nothrow) Slot[wanted + 1];
    if (!slots)
        return false;
    if (m_slots)
        std::copy(m_slots + 1, m_slots + m_count + 1, slots + 1);
    delete[] m_slots;
    m_slots = slots;
    m_capacity = std::uint32_t(wanted);
    return true;
}

SearchNode* OpenListHeap::push(SearchNode* node)
{
    if (m_count == m_capacity && !grow())
        return nullptr;
    std::uint32_t hole = ++m_count;
    const float key = node->cost;
    while (hole > 1) {
        const Slot& parent = m_slots[hole / 2];
        if (!(key < parent.key))
            break;
        m_slots[hole] = parent;
        parent.node->heapPosition = hole;
        hole /= 2;
    }
    m_slots[hole] = { key, node };
    node->heapPosition = hole;
    return node;
}

void OpenListHeap::clear()
{
    for (std::uint32_t i = 1; i <= m_count; ++i) {
        delete m_slots[i].node;
    }
    m_count = 0;
}

void OpenListHeap::siftUp(std::uint32_t position)
{
    if (position < 1 || position > m_count)
        return;
    // The caller lowered the node's cost: the slot takes the new key.
    SearchNode* node = m_slots[position].node;
    const float key = node->cost;
    m_slots[position].key = key;
    if (position < 2)
        return;
    std::uint32_t hole = position;
    while (hole > 1) {
        const Slot& parent = m_slots[hole / 2];
        if (!(key < parent.key))
            break;
        m_slots[hole] = parent;
        parent.node->heapPosition = hole;
        hole /= 2;
    }
    if (hole != position) {
        m_slots[hole] = { key, node };
        node->heapPosition = hole;
    }
}

SearchNode* OpenListHeap::pop()
{
    if (m_count == 0)
        return nullptr;
    SearchNode* top = m_slots[1].node;
    const Slot last = m_slots[m_count];
    const float key = last.key;
    std::uint32_t hole = 1;
    // Slot m_count is left out because its node is the one being placed anew. With two nodes the
    // loop does not run and the second moves to slot 1; with one, nothing is written.
    while (2 * hole < m_count) {
        std::uint32_t child = 2 * hole;
        if (child + 1 < m_count && m_slots[child + 1].key < m_slots[child].key)
            ++child;
        const Slot& chosen = m_slots[child];
        if (key <= chosen.key)
            break;
        m_slots[hole] = chosen;
        chosen.node->heapPosition = hole;
        hole = child;
    }
    if (hole != m_count) {
        m_slots[hole] = last;
        last.node->heapPosition = hole;
    }
    --m_count;
    // The node now belongs to the caller, and clear no longer reaches it.
    return top;
}
