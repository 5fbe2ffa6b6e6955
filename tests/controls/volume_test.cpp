#include "controls/volume.h"

#include <gtest/gtest.h>

namespace {

TEST(VolumeStep, StepsByTenAndStaysInRange)
{
    struct Case {
        int volume;
        bool louder;
        int expected;
    };
    const Case cases[] = {
        { 50, true, 60 },
        { 50, false, 40 },
        { 90, true, 100 },
        { 100, true, 100 }, // at the top: unchanged
        { 0, false, 0 }, // at the bottom: unchanged
        { 95, true, 100 }, // off the tens: clamped, not 105
        { 5, false, 0 }, // not -5
        { 105, true, 100 }, // a stored value outside the range comes back in it
        { -5, false, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepVolume(c.volume, c.louder), c.expected)
            << c.volume << (c.louder ? " louder" : " quieter");
}

TEST(VolumeWord, ScalesThePercentageIntoBothChannels)
{
    EXPECT_EQ(volumeWord(0), 0u);
    EXPECT_EQ(volumeWord(100), 0xFFFFFFFFu);
    EXPECT_EQ(volumeWord(50), 0x7FFF7FFFu); // 32767.5 truncated
    EXPECT_EQ(volumeWord(10), (6553u << 16) | 6553u);
    // Out of range percentages are clamped before they are scaled; 105 would
    // otherwise wrap to a near-silent 3275.
    EXPECT_EQ(volumeWord(105), 0xFFFFFFFFu);
    EXPECT_EQ(volumeWord(-5), 0u);
}

} // namespace
