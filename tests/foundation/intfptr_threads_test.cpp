/*
 * Two threads create pooled pointers and copy a shared one at the same time, so that cells are
 * taken and returned, and one count raised and lowered, under contention. The counts are read
 * after both joins.
 */
#include "foundation/intfptr.h"
#include "foundation/pooledsharedptr.h"
#include "tests/foundation/intfptrfixture.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(PooledSharedPtrThreads, CellsComeAndGoOnSeveralThreads)
{
    CountCellPool& pool = CountCellPool::instance();
    pool.resetForTests();
    int sharedDeaths = 0;
    PooledSharedPtr<Pooled> shared(new PooledImpl(&sharedDeaths));
    auto work = [&](int* myDeaths) {
        for (int round = 0; round < 50; ++round) {
            // Ends with each round, so cells go back while the other thread may be taking some. In
            // all, 2 * 50 * 20 = 2000 objects are made and deleted.
            std::vector<PooledSharedPtr<Pooled>> mine;
            for (int i = 0; i < 20; ++i) {
                mine.emplace_back(new PooledImpl(myDeaths));
                mine.push_back(shared);
            }
        }
    };
    int threadDeaths[2] = { 0, 0 };
    std::thread a(work, &threadDeaths[0]);
    std::thread b(work, &threadDeaths[1]);
    a.join();
    b.join();
    EXPECT_EQ(threadDeaths[0] + threadDeaths[1], 2000);
    EXPECT_EQ(shared.countCell()->count, 1);
    EXPECT_EQ(pool.inUse(), 1);
    shared = PooledSharedPtr<Pooled>();
    EXPECT_EQ(sharedDeaths, 1);
    EXPECT_EQ(pool.inUse(), 0);
    EXPECT_EQ(pool.blockCount(), 0u);
}

} // namespace
