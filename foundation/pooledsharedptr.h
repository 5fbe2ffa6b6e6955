// A shared pointer with interlocked counts whose count cells come from one
// process-wide pool. The pool hands out its own spare cell first, grows by
// blocks of (cells in use + 9) when its free list runs out, and gives every
// block back when the last cell is freed.
#pragma once

#include "foundation/critsec.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/neverdestroyed.h"

#include <cstddef>
#include <cstdint>

// A count while handed out, the link to the next free cell while free.
union CountCell {
    LONG count;
    CountCell* next;
};

class CountCellPool {
public:
    static constexpr std::size_t kMaxBlocks = 255;

    // The one pool, made on first use and never destroyed, so pointers in
    // static objects can release their cells at any point of the exit.
    static CountCellPool& instance();

    CountCell* allocCell();
    // Returns the number of cells still in use.
    int freeCell(CountCell* cell);

    int inUse() const;
    std::size_t blockCount() const;
    const CountCell* spareCell() const { return &spare; }

    // Tests only: frees every block and starts again as new. Cells still
    // handed out become invalid.
    void resetForTests();

private:
    friend class platform::NeverDestroyed<CountCellPool>;
    CountCellPool();
    void init();
    void freeBlocks();
    CountCell* refill(std::size_t cells);

    mutable CritSec lock;
    CountCell spare;
    CountCell* freeHead;
    int cellsInUse;
    CountCell* blocks[kMaxBlocks];
    std::size_t blocksTop;
};

// Empty when it holds no object. The object is deleted through its virtual
// destructor by whichever pointer releases the last count.
template <class T> class PooledSharedPtr {
public:
    PooledSharedPtr() = default;

    // Takes ownership of a new object with a count of 1; a null object gives
    // an empty pointer and takes no cell.
    explicit PooledSharedPtr(T* object)
    {
        if (object) {
            count = CountCellPool::instance().allocCell();
            count->count = 1;
            ptr = object;
        }
    }

    PooledSharedPtr(const PooledSharedPtr& other)
        : count(other.ptr ? other.count : nullptr)
        , ptr(other.ptr)
    {
        if (ptr) {
            InterlockedIncrement(&count->count);
        }
    }

    PooledSharedPtr& operator=(const PooledSharedPtr& other)
    {
        if (ptr != other.ptr) {
            release();
            ptr = other.ptr;
            count = ptr ? other.count : nullptr;
            if (ptr) {
                InterlockedIncrement(&count->count);
            }
        }
        return *this;
    }

    ~PooledSharedPtr() { release(); }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    bool isEmpty() const { return ptr == nullptr; }
    explicit operator bool() const { return ptr != nullptr; }

    const CountCell* countCell() const { return count; }

private:
    void release()
    {
        if (ptr && InterlockedDecrement(&count->count) == 0) {
            delete ptr;
            CountCellPool::instance().freeCell(count);
        }
        ptr = nullptr;
        count = nullptr;
    }

    CountCell* count = nullptr;
    T* ptr = nullptr;
};
