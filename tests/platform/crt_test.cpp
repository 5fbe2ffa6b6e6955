/*
 * Pins platform::rand() to exact draws for given seeds, to one sequence per thread and to results
 * from 0 to kRandMax.
 */
#include "platform/kernel/crt.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

TEST(DeviceRand, FirstDrawsAfterASeed)
{
    struct Case {
        std::uint32_t seed;
        // The draws fit state = state * 214013 + 2531011 with bits 16 to 30 returned: seed 0 gives
        // 2531011 >> 16 = 38.
        std::array<int, 5> draws;
    };
    const Case cases[] = {
        { 1, { 41, 18467, 6334, 26500, 19169 } },
        { 0x12345678, { 13289, 23359, 19469, 24737, 23446 } },
        { 0, { 38, 7719, 21238, 2437, 8855 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        platform::srand(c.seed);
        for (int expected : c.draws)
            EXPECT_EQ(platform::rand(), expected);
    }
}

TEST(DeviceRand, EachThreadStartsSeededWithOne)
{
    // Seeding here must not reach the new thread, whose 41 is seed 1's first draw.
    platform::srand(0x12345678);
    int first = -1;
    std::thread other([&] { first = platform::rand(); });
    other.join();
    EXPECT_EQ(first, 41);
    // The other thread's draw left this thread's sequence alone.
    EXPECT_EQ(platform::rand(), 13289);
}

TEST(DeviceRand, StaysWithinTheRange)
{
    platform::srand(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) {
        const int r = platform::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandMax);
    }
}

} // namespace
