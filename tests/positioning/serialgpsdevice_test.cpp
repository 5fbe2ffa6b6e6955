/*
 * Tests how a GPS device finds its receiver on fake serial ports and what it saves in its ini
 * file. The fixture writes the ini into a temporary device root, creates the device from it and
 * records the info signal sent for a port and rate being tried. Detection runs on a worker thread
 * while the test thread moves a virtual clock, so time-outs pass without real waiting. Afterwards
 * the tests compare the recorded tries, the device status and the keys read back from the ini.
 */
#include "positioning/serialgpsdevice.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/waits.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::FakeSerialPort;
using testsupport::TempDeviceRoot;
using testsupport::VirtualClock;

constexpr const WCHAR* kDeviceIni = u"\\Windows\\spgps.ini";
const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

// The try sections hold only a rate, and Defaults names the section that supplies the rest. A port
// is therefore tried at 4800 from [SerialPort] and then at the four listed rates. The saved port
// is 2, which the tests use to see whether a request changed it.
const char kIniText[] = "[Default GPS]\r\nGPS=NMEA\r\nGPS1=NMEA\r\nGPS2=OTHER\r\n"
                        "[NMEA]\r\nName=Test receiver\r\nInput1=GPGGA,utctime,latitude,ns,longitude,ew\r\n"
                        "[OTHER]\r\nInput1=PXXX,utctime\r\n"
                        "[SerialPort Detection]\r\nDefaults=SerialPort\r\nPortCount=6\r\nTestCount=4\r\n"
                        "[SerialPort Try1]\r\nBaud Rate=9600\r\n[SerialPort Try2]\r\nBaud Rate=38400\r\n"
                        "[SerialPort Try3]\r\nBaud Rate=57600\r\n[SerialPort Try4]\r\nBaud Rate=115200\r\n"
                        "[SerialPort]\r\nPort=2\r\nTimeout=1\r\nBaud Rate=4800\r\nParity=E\r\nStopBits=2\r\n";

template <class F> auto withClock(VirtualClock& clock, F work)
{
    // The launch policy must be async: a deferred task would never report ready, and the loop
    // below would not end.
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        // Virtual time moves only while a thread is in a timed wait, so slow execution alone uses
        // up no time-out. A wait of 1 s ends after four steps of 250 ms.
        if (platform::clock().timedWaiters() > 0)
            clock.advance(250);
    }
    return result.get();
}

// A receiver that sends one sentence every 200 ms for the next minute.
void talk(FakeSerialPort& fake, std::uint64_t from)
{
    // Queues 300 sentences in advance, at from, from + 200 and so on up to from + 59800.
    for (std::uint64_t t = from; t < from + 60000; t += 200)
        fake.queueAt(t, kGga);
}

struct InfoRecorder : SignalReceiver {
    std::vector<GpsDeviceInfo> infos;
    // Stores a copy of the info, so the list does not depend on how long the sender keeps its
    // object.
    void onInfo(GpsDeviceInfo* info) { infos.push_back(*info); }
};

// Cancels at the first question and counts the questions, which shows how often detection asks.
struct Cancel final : GpsDetectCancel {
    int asked = 0;
    bool cancelled() override
    {
        ++asked;
        return true;
    }
};

struct Detection : ::testing::Test {
    TempDeviceRoot root;
    VirtualClock clock;
    SerialGpsDevice::Ptr device;
    InfoRecorder recorder;

    void SetUp() override
    {
        ASSERT_TRUE(root.writeFile(kDeviceIni, kIniText));
        device = SerialGpsDevice::create(kDeviceIni);
        ASSERT_TRUE(device);
        device->deviceInfoSignal.connect(&recorder, &InfoRecorder::onInfo);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when device may still be null. The recorder is
        // declared last and destroyed first, so it has to be disconnected here.
        if (device)
            device->deviceInfoSignal.disconnect(&recorder);
    }
    bool detect(std::int32_t port, GpsDetectCancel* cancel = nullptr)
    {
        return withClock(clock, [&] { return device->detectPort(cancel, port, nullptr, nullptr); });
    }
    std::string ini() const { return root.readFile(kDeviceIni).value_or(""); }
    // Looks a value up in the ini text without the code under test. A missing section or key gives
    // "-", which keeps it apart from a key with empty text. The line break before the name and the
    // equals sign after it prevent partial matches, so Port does not find PortCount.
    std::string key(const char* section, const char* key) const
    {
        const std::string text = ini();
        std::size_t at = text.find(std::string("[") + section + "]");
        if (at == std::string::npos)
            return "-";
        // In the last section this is npos, and the check against end below then rejects nothing.
        const std::size_t end = text.find("\r\n[", at);
        at = text.find(std::string("\r\n") + key + "=", at);
        if (at == std::string::npos || at > end)
            return "-";
        // Skips CR, LF, the name and the equals sign: for Port that is 3 + 4 = 7 characters.
        at += 3 + std::string(key).size();
        return text.substr(at, text.find("\r\n", at) - at);
    }
};

TEST_F(Detection, CreationLeavesThePortClosed)
{
    EXPECT_EQ(device->status(), kGpsNotFound);
    EXPECT_EQ(device->deviceInfo().name, u"Test receiver");
    EXPECT_EQ(device->protocolName(), u"NMEA");
}

// COM2: is missing and COM5: answers only at the rate of the third try.
TEST_F(Detection, ScanFindsTheReceiverAtItsTry)
{
    FakeSerialPort com1(1), com3(3), com4(4), com5(5), com6(6);
    com5.setIntactBaud(57600);
    talk(com5, 0);
    ASSERT_TRUE(detect(GpsDevice::kScanPorts));

    const int baud[] = { 4800, 9600, 38400, 57600, 115200 };
    std::vector<std::pair<int, int>> expected;
    // Ports 1, 3 and 4 go through all five rates and port 5 stops at its fourth, 57600, which
    // makes 19 tries. Port 2 adds none because it cannot be opened.
    for (int p : { 1, 3, 4, 5 })
        for (int t = 0; t < (p == 5 ? 4 : 5); ++t)
            expected.emplace_back(p, baud[t]);
    std::vector<std::pair<int, int>> tries;
    for (const GpsDeviceInfo& info : recorder.infos) {
        tries.emplace_back(info.port, info.baudRate);
        // A try section with only a rate keeps the defaults' other keys.
        EXPECT_EQ(info.parity, u"E");
        EXPECT_EQ(info.stopBits, u"2");
        EXPECT_EQ(info.timeout, 1);
        EXPECT_EQ(info.name, u"Serial Port GPS");
    }
    EXPECT_EQ(tries, expected);

    EXPECT_EQ(device->status(), kGpsFound);
    EXPECT_EQ(WaitForSingleObject(device->detectedEvent(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(com5.isOpen());
    EXPECT_FALSE(com6.isOpen());
    // The scan ends at the first receiver found, so port 6 is not even opened.
    EXPECT_EQ(com6.opens(), 0);
    EXPECT_EQ(device->settings().port, 5);
    EXPECT_EQ(key("NMEA", "Device"), "SerialPort");
    EXPECT_EQ(key("SerialPort", "Port"), "5");
    EXPECT_EQ(key("SerialPort", "Baud Rate"), "57600");
    EXPECT_EQ(key("SerialPort", "Parity"), "E");
    EXPECT_EQ(key("SerialPort", "Timeout"), "1");
}

TEST_F(Detection, QuickCheckKeepsTheReceivingPortOpen)
{
    FakeSerialPort com3(3);
    talk(com3, 0);
    ASSERT_TRUE(detect(3));
    device->publishStatus(); // the port is open and fine: receiving
    ASSERT_EQ(device->status(), kGpsReceiving);
    // The ini text and the number of tries are kept from before the second request, to show that
    // it neither tries rates again nor rewrites the file.
    const std::string before = ini();
    const std::size_t tries = recorder.infos.size();
    ASSERT_TRUE(detect(3));
    EXPECT_EQ(com3.opens(), 1);
    EXPECT_TRUE(com3.isOpen());
    EXPECT_EQ(device->status(), kGpsReceiving);
    EXPECT_EQ(recorder.infos.size(), tries);
    EXPECT_EQ(ini(), before);
}

TEST_F(Detection, CancelStopsEveryPortBeforeItsTries)
{
    // Port 3 has a talking receiver, so the failure comes from the cancel and not from silence.
    FakeSerialPort com1(1), com3(3);
    talk(com3, 0);
    Cancel cancel;
    EXPECT_FALSE(detect(GpsDevice::kScanPorts, &cancel));
    EXPECT_EQ(cancel.asked, 2); // once for each port that opened
    EXPECT_TRUE(recorder.infos.empty());
    EXPECT_EQ(device->status(), kGpsNotFound);
    EXPECT_FALSE(com3.isOpen());
}

TEST_F(Detection, FailedDetectionOfAPortNumberSavesIt)
{
    // No fake port exists here, yet the explicitly requested 3 replaces the saved 2.
    EXPECT_FALSE(detect(3));
    EXPECT_EQ(key("SerialPort", "Port"), "3");
    EXPECT_EQ(device->settings().port, 3);
    EXPECT_EQ(device->status(), kGpsNotFound);
}

// A failed scan or saved-port request must not lose the port that worked.
TEST_F(Detection, FailedScanOrSavedPortRequestKeepsTheSavedPort)
{
    FakeSerialPort silent(4);
    // The saved-port request comes twice, so the second one would show a port lost by the first.
    for (std::int32_t request : { GpsDevice::kScanPorts, GpsDevice::kSavedPort, GpsDevice::kSavedPort }) {
        EXPECT_FALSE(detect(request)) << request;
        EXPECT_EQ(key("SerialPort", "Port"), "2") << request;
        EXPECT_EQ(device->settings().port, 2) << request;
        EXPECT_EQ(key("SerialPort", "Parity"), "E");
        EXPECT_FALSE(silent.isOpen());
    }
    // The saved port is still the one a request for it tries.
    recorder.infos.clear();
    FakeSerialPort com2(2);
    // The sentences start at the present virtual time, since the failed requests before may have
    // moved the clock on.
    talk(com2, clock.nowMs());
    EXPECT_TRUE(detect(GpsDevice::kSavedPort));
    ASSERT_FALSE(recorder.infos.empty());
    EXPECT_EQ(recorder.infos.front().port, 2);
}

} // namespace
