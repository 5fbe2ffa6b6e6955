/*
 * Checks how raw receiver bytes reach a log file: the name is built from a UTC time, opening
 * creates the file, writing appends bytes as they came, and closing or destruction ends it. The
 * tests work against a temporary device root and read the files back from there.
 */
#include "positioning/gpsprotocol.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GpsLog, NameFromTheUtcTime)
{
    SYSTEMTIME t {};
    t.wYear = 2006;
    t.wMonth = 12;
    t.wDay = 1;
    t.wHour = 9;
    t.wMinute = 3;
    // Numbers are not padded with zeros, and the day comes before the month: 1 December, 9:03
    // gives "1-12-2006 9-3".
    EXPECT_EQ(gpsLogName(t), u"/Windows/GPS Log 1-12-2006 9-3.txt");
}

TEST(GpsLog, ByteCopyOfWhatWasWritten)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    // The explicit length of 27 keeps the text after the embedded NUL; the first write ends after
    // 10 bytes, inside "partial".
    const std::string bytes("$GP\0partial\r\nno line end\n\xff$", 27);
    {
        GpsFixData data;
        data.openRawLog(u"/Windows/GPS Log 1-12-2006 9-3.txt");
        data.writeRaw(reinterpret_cast<const std::uint8_t*>(bytes.data()), 10);
        data.writeRaw(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 10, bytes.size() - 10);
    } // destruction closes the log
    EXPECT_EQ(root.readFile(u"\\Windows\\GPS Log 1-12-2006 9-3.txt"), bytes);
}

TEST(GpsLog, ALogThatCannotBeCreatedLogsNothing)
{
    testsupport::TempDeviceRoot root; // no \Windows folder
    GpsFixData data;
    data.openRawLog(u"/Windows/GPS Log 1-12-2006 9-3.txt");
    data.writeRaw(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    data.closeRawLog();
    EXPECT_FALSE(root.readFile(u"\\Windows\\GPS Log 1-12-2006 9-3.txt").has_value());
}

// Two logs in the same minute (a replay stopped, or serial and tuner logs)
// must not empty one another.
TEST(GpsLog, SecondLogOfTheSameMinuteGetsItsOwnName)
{
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock;
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    SYSTEMTIME now {};
    GetSystemTime(&now);
    const std::u16string name = gpsLogName(now);
    GpsFixData serial;
    GpsFixData tuner;
    serial.openRawLog(name.c_str());
    serial.writeRaw(reinterpret_cast<const std::uint8_t*>("first"), 5);
    clock.advance(20000);
    GetSystemTime(&now);
    // The name stops at the minute, so the test means something only if the advanced clock still
    // gives the same name.
    ASSERT_EQ(gpsLogName(now), name);
    tuner.openRawLog(name.c_str());
    tuner.writeRaw(reinterpret_cast<const std::uint8_t*>("second"), 6);
    serial.openRawLog(name.c_str()); // reopened: a third file, the first kept
    serial.writeRaw(reinterpret_cast<const std::uint8_t*>("third"), 5);
    serial.closeRawLog();
    tuner.closeRawLog();

    // Drops the four characters of ".txt", because the number goes before the extension.
    const std::u16string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(root.readFile(name), "first");
    EXPECT_EQ(root.readFile(stem + u" (2).txt"), "second");
    EXPECT_EQ(root.readFile(stem + u" (3).txt"), "third");
}

} // namespace
