#include "tests/foundation/allocfail.h"

#include <cstddef>
#include <new>

namespace {
thread_local int failuresLeft = 0;
}

void allocfail::failNextNothrowNew(int count) { failuresLeft = count; }

// Replaces the nothrow forms for this test program; allocations that are not
// made to fail go through the ordinary operator new, so every delete matches.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return ::operator new[](size);
}
