// The fixtures that intfptr_test.cpp and intfptr_threads_test.cpp share.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/pooledsharedptr.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Counts its deletions; deleted through the base's virtual destructor.
struct Pooled {
    virtual ~Pooled() = default;
};
struct PooledImpl : Pooled {
    explicit PooledImpl(int* deaths)
        : deaths(deaths)
    {
    }
    ~PooledImpl() override { ++*deaths; }
    int* deaths;
};

} // namespace
