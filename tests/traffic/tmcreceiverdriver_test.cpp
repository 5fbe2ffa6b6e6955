// The tuner driver over the fake module: binding, opening, the group filter,
// the NMEA queue and its silence rule, and the module's texts.
#include "tests/traffic/tunerfixture.h"

#include <cstring>

namespace {

using Driver = TunerFixture;

TEST_F(Driver, WithoutModuleOrRequiredEntryPointNothingIsAvailable)
{
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        if (variant == 0)
            m_fake.setMissing(true);
        else
            m_fake.leaveOut(u"GpsTmc_GetRdsTime");
        TmcReceiverDriver& d = driver();
        EXPECT_FALSE(d.bound());
        EXPECT_FALSE(d.open(1, 4800, false, 0));
        std::uint8_t buffer[8];
        EXPECT_EQ(d.readRdsGroups(buffer, 8), -1);
        EXPECT_EQ(d.readNmea(buffer, 8), -1);
        EXPECT_EQ(d.getRdsHealth(), -1);
        EXPECT_EQ(d.getTmcHealth(), 0);
        EXPECT_EQ(d.controlTuner(1, 900), 0);
        EXPECT_TRUE(m_fake.calls().empty());
        TearDown();
        m_fake.setMissing(false);
    }
}

TEST_F(Driver, OpensWithoutOptionalEntryPointsAndTunesTo880)
{
    m_fake.leaveOut(u"GpsTmc_SetParam");
    m_fake.leaveOut(u"GpsTmc_GetParam");
    m_fake.leaveOut(u"GpsTmc_DefineValidLtns");
    ASSERT_TRUE(driver().open(2, 9600, true, 0));
    const auto calls = m_fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "GpsTmc_Init");
    EXPECT_EQ(calls[0].args, (std::vector<int> { 0x102, 9600, 0x32F00 }));
    EXPECT_EQ(calls[1].name, "GpsTmc_ControlTuner");
    EXPECT_EQ(calls[1].args, (std::vector<int> { 1, 880 }));
}

TEST_F(Driver, OpenPassesDeviceFlagAndTableNumbers)
{
    platform::device::setOemInfo(u"TOSHIBA e800");
    ASSERT_TRUE(driver().open(1, 4800, false, 1015));
    const auto calls = m_fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "GpsTmc_SetParam");
    EXPECT_EQ(calls[0].args, (std::vector<int> { 0x30, 1 }));
    EXPECT_EQ(calls[1].name, "GpsTmc_Init");
    EXPECT_EQ(calls[2].name, "GpsTmc_DefineValidLtns");
    ASSERT_EQ(calls[2].args.size(), 15u);
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(calls[2].args[std::size_t(n - 1)], n * 256 + 255);
    EXPECT_EQ(calls[3].args, (std::vector<int> { 1, 1015 }));
    // The comparison is exact, with case.
    TearDown();
    platform::device::setOemInfo(u"Toshiba e800");
    EXPECT_FALSE(driver().deviceFlag());
}

TEST_F(Driver, FailedInitLeavesItClosed)
{
    m_fake.initResult = 5;
    EXPECT_FALSE(driver().open(1, 4800, false, 0));
    std::uint8_t buffer[8];
    EXPECT_EQ(driver().readNmea(buffer, 8), -1);
    EXPECT_EQ(driver().readRdsGroups(buffer, 8), -1);
}

TEST_F(Driver, GroupFilterOpensOnTableNumberAndShutsOnZero)
{
    ASSERT_TRUE(driver().open(1, 4800, false, 0));
    // An 8A group before any 3A group is dropped.
    m_fake.postGroup(0xD311, 0x8008, 0x1234, 0x0005);
    // A RadioText Plus announcement in a 3A group opens nothing and shuts nothing.
    m_fake.postGroup(0xD311, 0x3010, 0x0000, 0x4BD7);
    m_ui.runUntilIdle();
    EXPECT_EQ(drainGroups(), "");
    EXPECT_EQ(m_log.tableNumberZero, 0);
    // Table number 5 opens the filter.
    m_fake.postGroup(0xD311, 0x3010, 0x0140, 0xCD46);
    m_fake.postGroup(0x1234, 0x8000, 0x00AB, 0xFFFF);
    m_ui.runUntilIdle();
    // The announcement that opened the filter is queued with the rest.
    EXPECT_EQ(drainGroups(), "D31130100140CD46\n1234800000ABFFFF\n");
    EXPECT_TRUE(driver().hasOtherGroups());

    // A frequency message with parameter 0 keeps the filter open.
    m_fake.post(TmcReceiverDriver::kFrequencyMessage, 0, 0);
    m_fake.postGroup(0x1234, 0x8000, 0x00AB, 0x0001);
    m_ui.runUntilIdle();
    EXPECT_EQ(drainGroups(), "1234800000AB0001\n");
    // A tune shuts it; table number 0 keeps it shut and is reported.
    m_fake.frequency = 1015;
    m_fake.post(TmcReceiverDriver::kFrequencyMessage, 1, 0);
    m_fake.postGroup(0xD312, 0x3010, 0x0000, 0xCD46);
    m_fake.postGroup(0xD312, 0x8008, 0x1234, 0x0005);
    m_fake.postGroup(0xD312, 0x3010, 0x0140, 0xCD46);
    m_fake.postGroup(0xD312, 0x8008, 0x1234, 0x0006);
    m_ui.runUntilIdle();
    EXPECT_EQ(m_log.frequencies, (std::vector<int> { 880, 1015 }));
    EXPECT_EQ(m_log.tableNumberZero, 1);
    EXPECT_EQ(drainGroups(), "");
    // Until the next tune.
    m_fake.post(TmcReceiverDriver::kFrequencyMessage, 1, 0);
    m_fake.postGroup(0xD312, 0x3010, 0x01C0, 0xCD46);
    m_ui.runUntilIdle();
    EXPECT_EQ(drainGroups(), "D312301001C0CD46\n");
}

TEST_F(Driver, GroupLinesSplitAcrossReads)
{
    openWithTable();
    drainGroups();
    m_fake.postGroup(0x1234, 0x8000, 0x00AB, 0xFFFF);
    m_ui.runUntilIdle();
    std::uint8_t buffer[32] {};
    EXPECT_EQ(driver().readRdsGroups(buffer, 10), 10);
    EXPECT_EQ(driver().readRdsGroups(buffer + 10, 22), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 17), "1234800000ABFFFF\n");
    EXPECT_EQ(driver().readRdsGroups(buffer, 8), 0);
}

TEST_F(Driver, StationAndFrequencyMessages)
{
    ASSERT_TRUE(driver().open(1, 4800, false, 0));
    m_fake.frequency = 1080;
    m_fake.post(TmcReceiverDriver::kFrequencyMessage, 0, 0);
    m_ui.runUntilIdle();
    m_fake.frequency = 1045;
    m_fake.pi = 0xA201;
    m_fake.stationName = u"  OE 1  ";
    m_fake.post(TmcReceiverDriver::kStationMessage, 0, 0);
    m_fake.altFrequencies = { 1045, 969, 880, 1050 };
    m_fake.post(TmcReceiverDriver::kAltFrequencyMessage, 0, 0);
    m_ui.runUntilIdle();
    ASSERT_EQ(m_log.stations.size(), 2u);
    EXPECT_EQ(m_log.stations[0].frequency, 1080);
    EXPECT_EQ(m_log.stations[0].pi, 0);
    EXPECT_EQ(m_log.stations[0].name, u"");
    EXPECT_EQ(m_log.stations[1].frequency, 1045);
    EXPECT_EQ(m_log.stations[1].pi, 0xA201);
    EXPECT_EQ(m_log.stations[1].name, u"  Oe 1  ");
    EXPECT_TRUE(m_log.frequencies.empty());
    ASSERT_EQ(m_log.altFrequencies.size(), 1u);
    EXPECT_EQ(m_log.altFrequencies[0], (std::vector<int> { 1045, 969 }));
}

// The module may fill its text buffers to the last character; the copy
// must stop at the buffer's end (AddressSanitizer sees an over-read).
TEST_F(Driver, UnterminatedModuleTextsStopAtTheBuffer)
{
    ASSERT_TRUE(driver().open(1, 4800, false, 0));
    m_fake.stationName = u"RADIO ONE"; // 9 characters, no room for a terminator
    m_fake.radioText = std::u16string(65, u'X');
    m_fake.radioText.back() = u'Y';
    m_fake.post(TmcReceiverDriver::kStationMessage, 0, 0);
    m_fake.post(TmcReceiverDriver::kRadiotextMessage, 0, 0);
    m_ui.runUntilIdle();
    ASSERT_EQ(m_log.stations.size(), 1u);
    EXPECT_EQ(m_log.stations[0].name, u"Radio One");
    ASSERT_EQ(m_log.radioTexts.size(), 1u);
    EXPECT_EQ(m_log.radioTexts[0], u"X" + std::u16string(63, u'x') + u"y");
}

TEST_F(Driver, NmeaSilenceAndRepeatedGgaAreLosses)
{
    ASSERT_TRUE(driver().open(1, 4800, false, 0));
    std::uint8_t buffer[600];
    m_fixture.clock().advance(5000);
    EXPECT_EQ(driver().readNmea(buffer, 600), 0);
    // After 5001 ms the module is polled; no GGA is a loss.
    m_fixture.clock().advance(1);
    EXPECT_EQ(driver().readNmea(buffer, 600), -1);
    m_ui.runUntilIdle();
    EXPECT_EQ(m_log.lost, 1);
    EXPECT_EQ(driver().getRdsHealth(), -1); // the lost message cleared the activity

    // A poll that delivers reads GGA then VTG.
    const std::string gga = "$GPGGA,1*00\r\n";
    const std::string vtg = "$GPVTG,2*00\r\n";
    m_fake.gga = { gga };
    m_fake.vtg = { vtg };
    m_fixture.clock().advance(5001);
    ASSERT_EQ(driver().readNmea(buffer, 600), int(gga.size() + vtg.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), gga.size() + vtg.size()), gga + vtg);
    // The same GGA again at the next poll: a loss, the sentence stays queued.
    m_fixture.clock().advance(5001);
    EXPECT_EQ(driver().readNmea(buffer, 600), -1);
    m_ui.runUntilIdle();
    EXPECT_EQ(m_log.lost, 2);
    EXPECT_EQ(driver().readNmea(buffer, 600), int(gga.size()));
}

TEST_F(Driver, NmeaQueueKeepsTheNewest500Bytes)
{
    ASSERT_TRUE(driver().open(1, 4800, false, 0));
    std::string gga(200, 'G');
    std::string vtg(150, 'V');
    gga[0] = vtg[0] = '$';
    m_fake.gga = { gga };
    m_fake.vtg = { vtg };
    m_fake.post(TmcReceiverDriver::kNmeaMessage, 0, 0);
    m_fake.post(TmcReceiverDriver::kNmeaMessage, 0, 0);
    m_ui.runUntilIdle();
    std::uint8_t buffer[800];
    ASSERT_EQ(driver().readNmea(buffer, 800), 500);
    const std::string all = gga + vtg + gga + vtg;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 500), all.substr(200));
    EXPECT_EQ(driver().readNmea(buffer, 800), 0);
}

TEST_F(Driver, ReopenUsesTheLastParameters)
{
    ASSERT_TRUE(driver().open(3, 4800, false, 1015));
    m_fake.clearCalls();
    EXPECT_TRUE(driver().reopen());
    const auto calls = m_fake.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "GpsTmc_Uninit");
    EXPECT_EQ(m_fake.callsOf("GpsTmc_Init").at(0).args[0], 3);
    // Port 0 (the replay) is not reopened.
    TearDown();
    ASSERT_TRUE(driver().open(0, 4800, false, 0));
    m_fake.clearCalls();
    EXPECT_TRUE(driver().reopen());
    EXPECT_TRUE(m_fake.calls().empty());
}

} // namespace
