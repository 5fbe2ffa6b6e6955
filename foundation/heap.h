// The program heap: the blocks of the file readers, the profile functions and
// the standard containers' larger allocations come from here.
#pragma once

#include <cstddef>

// A block of at least `size` bytes, aligned for any type, or null when no
// memory is left. A request of 0 bytes gives a valid block of its own.
[[nodiscard]] void* heapMalloc(std::size_t size);

// Gives a block back to the heap; null does nothing.
void heapFree(void* block);
