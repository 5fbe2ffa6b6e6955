/*
 * Tests the serial port layer from its settings up to the choice of a GPS protocol. Settings are
 * read from and written to an ini file, then applied to a port whose fake counterpart records the
 * DCB and time-outs it was given. Further tests take one port through its states, and let the
 * protocol tester send init sentences and listen for an answer. Calls that have to wait run on a
 * worker thread while the test moves a virtual clock.
 */
#include "positioning/gpsprotocoltester.h"
#include "positioning/serialport.h"

#include "platform/device/device.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeSerialPort;
using testsupport::TempDeviceRoot;
using testsupport::VirtualClock;

constexpr const WCHAR* kPortIni = u"\\Windows\\spgps.ini";
const char kPortGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

// Runs `work` on another thread and moves the virtual clock on whenever it
// waits, until it returns.
template <class F> auto portWithClock(VirtualClock& clock, F work)
{
    // Needs a real second thread: a deferred task would never become ready and the loop would spin
    // for ever.
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        // The clock stands still unless a thread is in a timed wait, so a time-out cannot expire
        // before the code has begun to wait.
        if (platform::clock().timedWaiters() > 0)
            clock.advance(250);
    }
    return result.get();
}

std::string fileText(const TempDeviceRoot& root) { return root.readFile(kPortIni).value_or(""); }

TEST(SerialPortSettings, ReadKeepsFieldsOfMissingKeysAndEmptyTexts)
{
    TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(kPortIni,
        "[Dev]\r\nPort=4\r\nTimeout=2\r\nBaud Rate=9600\r\nParity=\r\nStopBits=2\r\nRTS flow control=\r\n"
        "DTR flow control type=disable\r\nByte size=7\r\nReceived event character=13\r\n"));
    SerialPortSettings s;
    // Reading goes over the defaults of s. A key that is absent, like the XON character, and a key
    // with empty text, like Parity, both leave the field as it was.
    s.read(kPortIni, u"Dev");
    EXPECT_EQ(s.port, 4);
    EXPECT_EQ(s.timeout, 2);
    EXPECT_EQ(s.baudRate, 9600);
    EXPECT_EQ(s.byteSize, 7);
    EXPECT_EQ(s.eventChar, 13);
    EXPECT_EQ(s.parity, u"N"); // empty text keeps the field
    EXPECT_EQ(s.rtsControl, u"enable");
    EXPECT_EQ(s.stopBits, u"2");
    EXPECT_EQ(s.dtrControl, u"disable");
    EXPECT_EQ(s.xonChar, 0);

    // A second section laid over the first replaces only the keys it holds.
    ASSERT_TRUE(root.writeFile(kPortIni, "[Try]\r\nBaud Rate=38400\r\n"));
    // The file now holds only [Try], so port 4 and two stop bits can come only from the first
    // read.
    s.read(kPortIni, u"Try");
    EXPECT_EQ(s.baudRate, 38400);
    EXPECT_EQ(s.port, 4);
    EXPECT_EQ(s.stopBits, u"2");
}

TEST(SerialPortSettings, WriteOrderWithoutTimeout)
{
    TempDeviceRoot root;
    // Only the directory is made, not the file, so the whole text can be compared with what
    // write() produced.
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    SerialPortSettings s;
    s.port = 3;
    // A value that would show up in the text if write() saved the time-out, which it leaves out.
    s.timeout = 9;
    s.parity = u"E";
    s.xoffChar = 19;
    s.write(kPortIni, u"SerialPort");
    const std::string expected
        = "[SerialPort]\r\nPort=3\r\nBaud Rate=4800\r\nParity=E\r\nStopBits=1\r\n"
          "DTR flow control type=enable\r\nRTS flow control=enable\r\n"
          "Binary mode, no EOF check=0\r\nEnable parity checking=0\r\n"
          "CTS output flow control=0\r\nDSR output flow control=0\r\nDSR sensitivity=0\r\n"
          "XOFF continues Tx=0\r\nXON/XOFF out flow control=0\r\n"
          "XON/XOFF in flow control=0\r\nEnable error replacement=0\r\n"
          "Enable null stripping=0\r\nAbort reads/writes on error=0\r\n"
          "Transmit XON threshold=0\r\nTransmit XOFF threshold=0\r\nByte size=8\r\n"
          "Tx and Rx XON character=0\r\nTx and Rx XOFF character=19\r\n"
          "Error replacement character=0\r\nEnd of input character=0\r\n"
          "Received event character=0\r\n";
    EXPECT_EQ(fileText(root), expected);
}

TEST(SerialPort, ConfigureFillsTheRecord)
{
    TempDeviceRoot root;
    FakeSerialPort fake(2);
    struct Case {
        const char16_t* model;
        std::int32_t baud;
        DWORD expectedBaud;
        DWORD rts;
    };
    // 14400 is no listed rate: the rate in force stays (4800 after the open,
    // 38400 after the listed rate before it).
    const Case cases[] = {
        { u"Trekko device", 14400, CBR_4800, RTS_CONTROL_DISABLE },
        { u"Trekko device", 38400, CBR_38400, RTS_CONTROL_DISABLE },
        { u"Trekko device", 14400, CBR_38400, RTS_CONTROL_DISABLE },
        { u"TOSHIBA e800", 115200, CBR_115200, RTS_CONTROL_ENABLE },
        { u"TOSHIBA e8000", 1200, CBR_1200, RTS_CONTROL_DISABLE },
        { u"TOSHIBA e800", 2400, CBR_2400, RTS_CONTROL_ENABLE },
    };
    // One port lives on across cases as long as the model gives the same flag, because the rate in
    // force belongs to the open port. The third case depends on this: 14400 is not listed, so
    // 38400 from the second case stays. The flag changes at the fourth, fifth and sixth case, and
    // each then gets a new port. Since e8000 does not count as e800, a matching beginning of the
    // name is not enough.
    SerialPort* port = nullptr;
    for (const Case& c : cases) {
        platform::device::setOemInfo(c.model);
        SerialPort fresh;
        if (port == nullptr || fresh.deviceFlag() != port->deviceFlag()) {
            // A new object reads the model; the same open port goes on otherwise.
            if (port)
                port->close();
            delete port;
            port = new SerialPort;
            ASSERT_TRUE(port->open(2));
        }
        SerialPortSettings s;
        s.baudRate = c.baud;
        s.timeout = 3;
        // Parity, stop bits, CTS flow and the XON character are set to unusual values on purpose:
        // configure() must not pass them on. The record below still has to show no parity, one
        // stop bit and zeros.
        s.parity = u"E";
        s.stopBits = u"2";
        s.ctsFlow = 1;
        s.xonChar = 17;
        ASSERT_TRUE(port->configure(s));
        EXPECT_EQ(port->state(), SerialPort::kOk);
        const DCB d = fake.statesSet().back();
        EXPECT_EQ(d.BaudRate, c.expectedBaud) << c.baud;
        EXPECT_EQ(d.fRtsControl, c.rts);
        EXPECT_EQ(d.ByteSize, 8);
        EXPECT_EQ(d.Parity, NOPARITY);
        EXPECT_EQ(d.StopBits, ONESTOPBIT);
        // The flags are joined with OR, so a single one that is set makes the result non-zero.
        EXPECT_EQ(d.fBinary | d.fParity | d.fOutxCtsFlow | d.fOutxDsrFlow | d.fDtrControl | d.fDsrSensitivity
                | d.fTXContinueOnXoff | d.fOutX | d.fInX | d.fErrorChar | d.fNull | d.fAbortOnError,
            0u);
        EXPECT_EQ(d.XonLim + d.XoffLim + d.XonChar + d.XoffChar + d.ErrorChar + d.EofChar + d.EvtChar, 0);
        const COMMTIMEOUTS t = fake.timeoutsSet().back();
        // With MAXDWORD in both the interval and the multiplier, a Win32 read returns at once with
        // the bytes already there and otherwise waits up to the constant for a first byte. The
        // constant is the time-out of 3 s in milliseconds.
        EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, MAXDWORD);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 3000u);
        // A zero multiplier makes the write limit independent of the length: 3000 ms for the whole
        // call.
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 3000u);
    }
    delete port;
    // The model is set through a free function and outlasts this test's objects, so the test does
    // not leave the last case's name behind.
    platform::device::setOemInfo(u"Trekko device");

    // A refused record: state 4.
    SerialPort other;
    ASSERT_TRUE(other.open(2));
    // Set after the open, so that configure() is the call that meets the refusal.
    fake.failSetState(ERROR_GEN_FAILURE);
    EXPECT_FALSE(other.configure(SerialPortSettings {}));
    EXPECT_EQ(other.state(), SerialPort::kFailed);
    fake.failSetState(0);
}

TEST(SerialPort, StatesOfOpenReadWriteAndClose)
{
    TempDeviceRoot root;
    VirtualClock clock;
    FakeSerialPort fake(3);
    SerialPort port;
    EXPECT_EQ(port.state(), SerialPort::kClosed);
    char buffer[64];
    // A closed port refuses everything but open.
    EXPECT_EQ(port.read(buffer, sizeof buffer), -1);
    EXPECT_FALSE(port.write("x", 1));
    EXPECT_FALSE(port.setTimeouts(1));
    EXPECT_FALSE(port.open(4)); // nothing there
    EXPECT_FALSE(port.isOpen());
    SerialPortSettings s;
    s.port = 3;
    s.timeout = 1;
    ASSERT_TRUE(port.openWith(s));
    EXPECT_FALSE(port.open(3)); // only when closed

    // Three waiting bytes satisfy a read of 64. It returns without a wait, so no clock helper is
    // needed, and the state is kOk rather than kShort.
    fake.queue("abc");
    EXPECT_EQ(port.read(buffer, sizeof buffer), 3);
    EXPECT_EQ(port.state(), SerialPort::kOk);
    // Nothing within the time-out: 0 bytes, state 2.
    EXPECT_EQ(portWithClock(clock, [&] { return port.read(buffer, sizeof buffer); }), 0);
    EXPECT_EQ(port.state(), SerialPort::kShort);

    EXPECT_TRUE(port.write("$PX\r\n", 5));
    EXPECT_EQ(port.state(), SerialPort::kOk);
    // The fake takes 2 of the 6 bytes, so the write waits for room until its time-out. That counts
    // as kShort, while the refused write below is kFailed.
    fake.setWriteCapacity(2);
    EXPECT_FALSE(portWithClock(clock, [&] { return port.write("123456", 6); }));
    EXPECT_EQ(port.state(), SerialPort::kShort);
    fake.failWrites(ERROR_GEN_FAILURE);
    EXPECT_FALSE(port.write("1", 1));
    EXPECT_EQ(port.state(), SerialPort::kFailed);

    // An unplugged device gives -1 and kFailed, unlike silence, which gives 0 and kShort. The port
    // stays in that state until close().
    fake.unplug();
    EXPECT_EQ(port.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.state(), SerialPort::kFailed);
    port.close();
    EXPECT_EQ(port.state(), SerialPort::kClosed);
    EXPECT_FALSE(fake.isOpen());
}

// Two protocols, each with its own init sentence; the receiver answers only
// the second one's.
const char kTwoProtocols[] = "[Default GPS]\r\nGPS=A\r\nGPS1=A\r\nGPS2=B\r\n"
                             "[A]\r\nInput1=GPRMC,utctime\r\nInit1=PINITA\r\n"
                             "[B]\r\nInput1=GPGGA,utctime\r\nInit1=PINITB\r\n";

// Gives the tester tests an open port with a time-out of 1 s. The port number is left at its
// default, which has to be 1 to reach the fake. The port is declared after the fake and is
// therefore destroyed before it.
struct TesterFixture : ::testing::Test {
    TempDeviceRoot root;
    VirtualClock clock;
    FakeSerialPort fake { 1 };
    SerialPort port;

    void SetUp() override
    {
        ASSERT_TRUE(root.writeFile(kPortIni, kTwoProtocols));
        SerialPortSettings s;
        s.timeout = 1;
        ASSERT_TRUE(port.openWith(s));
    }
};

TEST_F(TesterFixture, InitsEachCandidateAndTakesTheOneThatAnswers)
{
    fake.answerWhenWritten("PINITB", kPortGga, 100);
    GpsProtocolTester tester(kPortIni, nullptr);
    // The inner parentheses keep the macro from splitting the list at its comma.
    ASSERT_EQ(tester.candidates(), (std::vector<std::u16string> { u"A", u"B" }));
    // A hears nothing (the read with no byte moves on), B's init is answered.
    EXPECT_TRUE(portWithClock(clock, [&] { return tester.test(port, 1000, nullptr); }));
    EXPECT_EQ(tester.protocol(), u"B");
    // The fake's log proves the order: A's init went out first, and B's followed only after A had
    // stayed silent.
    const std::string written = fake.written();
    const auto a = written.find("PINITA");
    const auto b = written.find("PINITB");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
}

TEST_F(TesterFixture, FailedInitWriteEndsTheTest)
{
    // B would be answered if the test got that far, so the failure shows that a failed write for A
    // does not lead on to the next candidate.
    fake.answerWhenWritten("PINITB", kPortGga);
    fake.failWrites(ERROR_GEN_FAILURE);
    GpsProtocolTester tester(kPortIni, nullptr);
    EXPECT_FALSE(tester.test(port, 1000, nullptr));
    EXPECT_EQ(fake.written(), ""); // B was never tried
}

TEST_F(TesterFixture, CancelEventEndsTheTestAndIsSetAgain)
{
    // An auto-reset event that starts signalled: a wait that sees it also clears it. The tester
    // therefore has to set it again for its caller to notice the cancel.
    HANDLE cancel = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(cancel, nullptr);
    fake.queue(kPortGga);
    GpsProtocolTester tester(kPortIni, u"B");
    EXPECT_FALSE(tester.test(port, 1000, cancel));
    // This wait checks the event and clears it as well, which is why the next test() with the same
    // handle is not cancelled. The queued sentence must have stayed unread until then.
    EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_OBJECT_0);
    // Without the event the same bytes are a fix.
    EXPECT_TRUE(tester.test(port, 1000, cancel));
    EXPECT_EQ(tester.protocol(), u"B");
    CloseHandle(cancel);
}

TEST(GpsProtocolTester, Candidates)
{
    TempDeviceRoot root;
    struct Case {
        const char* ini;
        const char16_t* section;
        std::vector<std::u16string> expected;
    };
    // A given section replaces the whole list. Otherwise the numbered keys count from GPS1 up to
    // the first gap, so GPS4 is dropped when GPS3 is missing. The plain GPS key is used only when
    // GPS1 is absent, even if GPS2 exists. An empty GPS1 with no GPS key leaves no candidate.
    const Case cases[] = {
        { "[Default GPS]\r\nGPS=X\r\nGPS1=A\r\nGPS2=B\r\nGPS4=D\r\n", nullptr, { u"A", u"B" } },
        { "[Default GPS]\r\nGPS=X\r\nGPS2=B\r\n", nullptr, { u"X" } },
        { "[Default GPS]\r\nGPS1=\r\n", nullptr, {} },
        { "[Default GPS]\r\nGPS1=A\r\n", u"Given", { u"Given" } },
    };
    for (const Case& c : cases) {
        // The file is replaced before the tester is built, so no keys of the previous case remain.
        ASSERT_TRUE(root.writeFile(kPortIni, c.ini));
        GpsProtocolTester tester(kPortIni, c.section);
        EXPECT_EQ(tester.candidates(), c.expected) << c.ini;
    }
}

} // namespace
