#include "foundation/heap.h"

#include <cstdlib>

// The bodies run on the C library's allocator for now; the interface is the
// one the program heap keeps.
void* heapMalloc(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void heapFree(void* block) { std::free(block); }
