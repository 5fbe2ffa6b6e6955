/*
 * Keeps the free count cells in a linked list that starts with the pool's own spare cell and grows
 * by heap blocks. The public methods take the lock; init, freeBlocks and refill do not, and rely
 * on their caller for it.
 */
#include "foundation/pooledsharedptr.h"

#include <cstdlib>
#include <new>

CountCellPool& CountCellPool::instance()
{
    // Constructed in place on first use and never destroyed.
    static platform::NeverDestroyed<CountCellPool> pool;
    return *pool;
}

CountCellPool::CountCellPool() { init(); }

void CountCellPool::init()
{
    cellsInUse = 0;
    spare.next = nullptr;
    freeHead = &spare;
    blocksTop = 0;
}

CountCell* CountCellPool::allocCell()
{
    ScopedLockGuard guard(lock);
    int before = cellsInUse++;
    CountCell* cell = freeHead;
    // The last free cell triggers the refill, so freeHead is never null between calls. The first
    // call hands out the spare and adds 9 cells; the tenth, with 9 in use before it, adds 18.
    if (!cell->next) {
        freeHead = refill(static_cast<std::size_t>(before) + 9);
    } else {
        freeHead = cell->next;
    }
    return cell;
}

int CountCellPool::freeCell(CountCell* cell)
{
    ScopedLockGuard guard(lock);
    cell->next = freeHead;
    freeHead = cell;
    // With no cell in use, nothing points into the blocks except the free list, which is therefore
    // restarted at the spare.
    if (--cellsInUse == 0) {
        freeBlocks();
        freeHead = &spare;
        spare.next = nullptr;
    }
    return cellsInUse;
}

int CountCellPool::inUse() const
{
    ScopedLockGuard guard(lock);
    return cellsInUse;
}

std::size_t CountCellPool::blockCount() const
{
    ScopedLockGuard guard(lock);
    return blocksTop;
}

void CountCellPool::resetForTests()
{
    ScopedLockGuard guard(lock);
    freeBlocks();
    init();
}

void CountCellPool::freeBlocks()
{
    while (blocksTop > 0) {
        delete[] blocks[--blocksTop];
    }
}

CountCell* CountCellPool::refill(std::size_t cells)
{
    // Unreachable with the doubling growth; a full table ends the process
    // as a failed container would.
    if (blocksTop == kMaxBlocks) {
        std::abort();
    }
    auto* block = new CountCell[cells];
    blocks[blocksTop++] = block;
    for (std::size_t i = 0; i + 1 < cells; ++i) {
        block[i].next = &block[i + 1];
    }
    block[cells - 1].next = nullptr;
    return block;
}
