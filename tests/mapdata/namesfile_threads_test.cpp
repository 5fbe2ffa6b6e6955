// The names file: records in every read mode, records cut by the end of the
// file (also read through a container), and the title case of names.
#include "mapdata/storage/namesfile.h"
#include "mapdata/storage/sfsregistry.h"
#include "mapdata/storage/titlecase.h"
#include "testsupport/mapdata/nameswriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SfsRegistryThreads, EveryThreadSharesOneRegistry)
{
    testsupport::SfsTestMount sfs;
    const SfsMountTable* expected = sfsRegistry().get();
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                const SfsRegistryPtr copy = sfsRegistry();
                if (copy.get() != expected)
                    ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
