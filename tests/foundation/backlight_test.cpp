/*
 * Checks which device I/O control calls come from setting and reading the backlight level, using
 * the recorded calls that each test clears first. A level travels as the input size, and a read
 * uses size 9, one past the highest level.
 */
#include "foundation/backlight.h"
#include "platform/device/device.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

namespace {

TEST(Backlight, LevelsOutsideZeroToEightReachNoDriver)
{
    platform::device::clearIoControlRecords();
    // The last value is the lowest 32-bit int, written as a subtraction because 2147483648 does
    // not fit an int before the minus applies.
    for (int level : { 9, -1, 100, -2147483647 - 1 })
        EXPECT_FALSE(setBacklightLevel(level)) << level;
    EXPECT_TRUE(platform::device::ioControlRecords().empty());
}

TEST(Backlight, LevelIsPassedAsTheInputSize)
{
    testsupport::TempDeviceRoot root; // the device stores the level there
    platform::device::clearIoControlRecords();
    EXPECT_TRUE(setBacklightLevel(0));
    EXPECT_TRUE(setBacklightLevel(8));
    const auto records = platform::device::ioControlRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, IOCTL_DEVICE_BACKLIGHT);
    EXPECT_EQ(records[0].inSize, 0u);
    EXPECT_TRUE(records[0].input.empty());
    EXPECT_EQ(records[0].outSize, 0u);
    EXPECT_FALSE(records[0].hadBytesReturned);
    EXPECT_EQ(records[1].inSize, 8u);
    platform::device::clearIoControlRecords();
}

TEST(Backlight, LevelIsReadWithTheInputSizeNine)
{
    testsupport::TempDeviceRoot root;
    EXPECT_EQ(getBacklightLevel(), 8);
    // A fresh root reads 8, so storing 0 shows that the next read returns the stored level.
    ASSERT_TRUE(setBacklightLevel(0));
    // Drops the records of the calls above, so the single one expected below is the second read's.
    platform::device::clearIoControlRecords();
    EXPECT_EQ(getBacklightLevel(), 0);
    const auto records = platform::device::ioControlRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].inSize, 9u);
    EXPECT_EQ(records[0].outSize, 0u);
    EXPECT_TRUE(records[0].hadBytesReturned);
    platform::device::clearIoControlRecords();
}

} // namespace
