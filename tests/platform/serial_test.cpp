/*
 * Checks the Win32 serial calls against a FakeSerialPort, which stands behind a COM number and so
 * has to exist before that port is opened. The tests go through CreateFileW, SetCommState,
 * ReadFile and the like, then ask the fake what reached it. Where time-outs matter they also make
 * a VirtualClock: a worker thread blocks in a read or write, the test waits until the clock
 * reports that waiter, and then moves time by hand. A port can be open only once, so handles are
 * closed before the same number is used again.
 */
#include "platform/device/serial.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

namespace {

using testsupport::FakeSerialPort;
using testsupport::VirtualClock;

// Asks for no sharing and for OPEN_EXISTING; CREATE_ALWAYS on a port is refused. Failure comes
// back as INVALID_HANDLE_VALUE, not null, so callers compare with that.
HANDLE openCom(const char16_t* name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The record the port object writes: everything 0 but rate, byte size and RTS.
DCB portObjectDcb(DWORD baud, DWORD rts)
{
    DCB dcb {};
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fRtsControl = rts;
    return dcb;
}

// Takes the five values in the order of COMMTIMEOUTS: read interval, read multiplier, read
// constant, write multiplier, write constant. With the write pair left at 0 a write has no time
// limit.
bool setTimeouts(HANDLE h, DWORD ri, DWORD rm, DWORD rc, DWORD wm = 0, DWORD wc = 0)
{
    COMMTIMEOUTS t { ri, rm, rc, wm, wc };
    return SetCommTimeouts(h, &t) != FALSE;
}

// Makes one ReadFile call and returns just the bytes it delivered. An empty string can mean a
// time-out or a failure, so a test that must tell them apart passes ok.
std::string readSome(HANDLE h, DWORD count, BOOL* ok = nullptr)
{
    std::string buffer(count, '\0');
    DWORD done = 0;
    BOOL result = ReadFile(h, buffer.data(), count, &done, nullptr);
    if (ok)
        *ok = result;
    buffer.resize(done);
    return buffer;
}

TEST(Serial, PortNames)
{
    struct Case {
        const char16_t* name;
        int number;
    };
    // A number of 0 marks a name that must be refused. The colon is required and has to come last,
    // case does not matter, leading zeros are allowed (COM007: gives 7), and the range ends at
    // 255, so COM0: and COM256: both fail.
    const Case cases[] = { { u"COM1:", 1 }, { u"com4:", 4 }, { u"CoM255:", 255 }, { u"COM007:", 7 },
        { u"COM0:", 0 }, { u"COM256:", 0 }, { u"COM1", 0 }, { u"COM:", 0 }, { u"COM1:x", 0 },
        { u"\\COM1:", 0 }, { u"COMX:", 0 }, { u"COM1000:", 0 } };
    for (const Case& c : cases) {
        int number = 0;
        bool ok = platform::serial::parsePortName(c.name, &number);
        EXPECT_EQ(ok, c.number != 0) << std::string(
            c.name, c.name + std::char_traits<char16_t>::length(c.name));
        if (ok) {
            EXPECT_EQ(number, c.number);
        }
    }
}

TEST(Serial, OpenRulesOnAFakePort)
{
    FakeSerialPort fake(3);
    SetLastError(0);
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE h = openCom(u"com3:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake.opens(), 1);
    // Exclusive, whatever the share mode.
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // File calls that mean nothing on a port.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Filled with values other than 0, so that a call which leaves the fields untouched cannot
    // pass the check for a sum of 0.
    COMMTIMEOUTS t { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(GetCommTimeouts(h, &t));
    EXPECT_EQ(t.ReadIntervalTimeout + t.ReadTotalTimeoutMultiplier + t.ReadTotalTimeoutConstant
            + t.WriteTotalTimeoutMultiplier + t.WriteTotalTimeoutConstant,
        0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(fake.isOpen());

    h = openCom(u"COM3:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));

    fake.failOpen(ERROR_ACCESS_DENIED);
    EXPECT_EQ(openCom(u"COM3:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Two opens succeeded; the refused disposition, the second open of a busy port and the failed
    // open add nothing.
    EXPECT_EQ(fake.opens(), 2);
}

TEST(Serial, CommStateTable)
{
    FakeSerialPort fake(2);
    HANDLE h = openCom(u"COM2:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB initial {};
    ASSERT_TRUE(GetCommState(h, &initial));
    EXPECT_EQ(initial.BaudRate, CBR_4800);
    EXPECT_EQ(initial.ByteSize, 8);

    struct Case {
        DCB dcb;
        bool accepted;
    };
    auto with = [](DCB d, auto change) {
        change(d);
        return d;
    };
    const DCB base = portObjectDcb(CBR_4800, RTS_CONTROL_DISABLE);
    std::vector<Case> cases;
    // These eight rates must be accepted; 14400 and 56000 below have CBR_ constants too but are
    // refused.
    for (DWORD rate : { 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u })
        cases.push_back({ portObjectDcb(rate, RTS_CONTROL_ENABLE), true });
    cases.push_back({ portObjectDcb(CBR_4800, RTS_CONTROL_DISABLE), true });
    cases.push_back({ portObjectDcb(CBR_14400, RTS_CONTROL_ENABLE), false });
    cases.push_back({ portObjectDcb(CBR_56000, RTS_CONTROL_ENABLE), false });
    cases.push_back({ with(base, [](DCB& d) { d.ByteSize = 4; }), false });
    cases.push_back({ with(base, [](DCB& d) { d.ByteSize = 9; }), false });
    cases.push_back(
        { with(base, [](DCB& d) { d.ByteSize = 7, d.Parity = EVENPARITY, d.fParity = 1; }), true });
    cases.push_back({ with(base, [](DCB& d) { d.Parity = 5; }), false });
    cases.push_back({ with(base, [](DCB& d) { d.StopBits = TWOSTOPBITS; }), true });
    // One and a half stop bits go only with 5 data bits, so the same setting fails with base's 8
    // and passes in the next case.
    cases.push_back({ with(base, [](DCB& d) { d.StopBits = ONE5STOPBITS; }), false });
    cases.push_back({ with(base, [](DCB& d) { d.StopBits = ONE5STOPBITS, d.ByteSize = 5; }), true });
    cases.push_back({ with(base, [](DCB& d) { d.StopBits = 3; }), false });
    cases.push_back({ with(base, [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }), true });
    cases.push_back({ with(base, [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }), false });
    cases.push_back({ with(base, [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }), false });
    // Kept although the host cannot act on them.
    cases.push_back({ with(base,
                          [](DCB& d) {
                              d.fNull = 1, d.fAbortOnError = 1, d.XonLim = 100, d.XoffLim = 200,
                              d.EofChar = 26, d.EvtChar = '\n', d.fOutxDsrFlow = 1;
                          }),
        true });

    // Follows what the port should hold: an accepted case replaces it, a refused one leaves it.
    // After the refused 14400, for example, GetCommState must still give 4800 with RTS off.
    DCB inForce = initial;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SetLastError(0);
        EXPECT_EQ(SetCommState(h, &c.dcb) != FALSE, c.accepted) << "case " << i;
        if (c.accepted)
            inForce = c.dcb;
        else
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "case " << i;
        DCB now {};
        ASSERT_TRUE(GetCommState(h, &now));
        // The whole record is compared, so a field the port dropped, rounded or filled in would
        // show, DCBlength included.
        EXPECT_EQ(std::memcmp(&now, &inForce, sizeof now), 0) << "case " << i;
    }
    // The lines follow RTS_CONTROL_* and DTR_CONTROL_*; escapes move them too.
    DCB rtsOn = portObjectDcb(CBR_4800, RTS_CONTROL_ENABLE);
    ASSERT_TRUE(SetCommState(h, &rtsOn));
    EXPECT_TRUE(fake.rts());
    EXPECT_FALSE(fake.dtr());
    DCB rtsOff = portObjectDcb(CBR_4800, RTS_CONTROL_DISABLE);
    ASSERT_TRUE(SetCommState(h, &rtsOff));
    EXPECT_FALSE(fake.rts());
    EXPECT_TRUE(EscapeCommFunction(h, SETDTR));
    EXPECT_TRUE(EscapeCommFunction(h, SETBREAK));
    EXPECT_TRUE(fake.dtr());
    EXPECT_TRUE(fake.breakSet());
    DCB now {};
    ASSERT_TRUE(GetCommState(h, &now));
    EXPECT_EQ(now.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_FALSE(EscapeCommFunction(h, 77));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A failure of the device leaves the state as it was.
    fake.failSetState(ERROR_GEN_FAILURE);
    // Differs from the state in force in its rate, so 4800 afterwards proves the failed call was
    // not recorded.
    DCB fast = portObjectDcb(CBR_115200, RTS_CONTROL_DISABLE);
    EXPECT_FALSE(SetCommState(h, &fast));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    ASSERT_TRUE(GetCommState(h, &now));
    EXPECT_EQ(now.BaudRate, CBR_4800);
    EXPECT_TRUE(CloseHandle(h));
    // Counts the accepted states: 14 from the table plus rtsOn and rtsOff. Refused records, the
    // failed one and the escapes are not in it.
    EXPECT_EQ(fake.statesSet().size(), 16u);
}

// Each read mode on the virtual clock: a worker reads, the test moves time.
TEST(Serial, ReadTimeoutsOnTheVirtualClock)
{
    // Time starts at 1000 ms and moves only through advance, so the absolute moments given to
    // queueAt can be worked out.
    VirtualClock clock(1000);
    FakeSerialPort fake(1);
    HANDLE h = openCom(u"COM1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    // Return at once with what is there, possibly nothing.
    ASSERT_TRUE(setTimeouts(h, MAXDWORD, 0, 0));
    EXPECT_EQ(readSome(h, 64), "");
    fake.queue("$GPGGA");
    EXPECT_EQ(readSome(h, 64), "$GPGGA");

    // Waiting for the first byte: what is there comes back at once.
    ASSERT_TRUE(setTimeouts(h, MAXDWORD, MAXDWORD, 5000));
    fake.queue("abc");
    EXPECT_EQ(readSome(h, 64), "abc");
    // The read waits and returns as soon as bytes arrive.
    fake.queueAt(3000, "late");
    auto read = std::async(std::launch::async, [&] { return readSome(h, 64); });
    // Time may move only once the worker is waiting. If it moved earlier, the read could start at
    // the later time, and its time-out would run from there.
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(1999);
    // These 50 ms are real time, enough for a read that woke too early to finish and be caught. A
    // slow machine can hide such an error but cannot make a correct read fail here.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_EQ(read.get(), "late");
    // Nothing arrives: 0 bytes exactly at the constant.
    const std::uint64_t start = clock.nowMs();
    BOOL ok = FALSE;
    read = std::async(std::launch::async, [&] { return readSome(h, 64, &ok); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(4999);
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_EQ(read.get(), "");
    // An expired time-out is a success with 0 bytes, not an error.
    EXPECT_TRUE(ok);
    EXPECT_EQ(clock.nowMs() - start, 5000u);

    // Interval and total: 10 bytes asked, total 100 * 10 + 500 = 1500 ms, gap
    // 200 ms: the read ends 200 ms after the last byte, before the total.
    ASSERT_TRUE(setTimeouts(h, 200, 100, 500));
    fake.queue("1234");
    fake.queueAt(clock.nowMs() + 300, "late");
    read = std::async(std::launch::async, [&] { return readSome(h, 10); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // The read began at 8000 with four bytes there: the gap runs out at 8200, and the next bytes
    // come at 8300.
    clock.advance(199);
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_EQ(read.get(), "1234");
    clock.advance(100);
    ASSERT_TRUE(setTimeouts(h, MAXDWORD, 0, 0));
    EXPECT_EQ(readSome(h, 10), "late");

    // The total alone ends a read that never fills.
    ASSERT_TRUE(setTimeouts(h, 0, 10, 100));
    fake.queue("xy");
    read = std::async(std::launch::async, [&] { return readSome(h, 10); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(199);
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_EQ(read.get(), "xy");

    // All 0: the read waits for the full count.
    ASSERT_TRUE(setTimeouts(h, 0, 0, 0));
    fake.queue("ab");
    fake.queueAt(clock.nowMs() + 60000, "cd");
    // Two bytes are not enough for a count of 4, and with no time-out only the second pair, a
    // minute later, can finish the read.
    read = std::async(std::launch::async, [&] { return readSome(h, 4); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(60000);
    EXPECT_EQ(read.get(), "abcd");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Serial, WritesOnAFakePort)
{
    VirtualClock clock;
    FakeSerialPort fake(5);
    // Bytes come through unchanged only while the port runs at 9600; the 4800 case below relies on
    // it.
    fake.setIntactBaud(CBR_9600);
    fake.answerWhenWritten("$PINIT*00\r\n", "$GPRMC,ok\r\n", 100);
    HANDLE h = openCom(u"COM5:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb = portObjectDcb(CBR_9600, RTS_CONTROL_DISABLE);
    ASSERT_TRUE(SetCommState(h, &dcb));
    ASSERT_TRUE(setTimeouts(h, MAXDWORD, 0, 0, 0, 5000));
    ASSERT_EQ(fake.timeoutsSet().size(), 1u);
    EXPECT_EQ(fake.timeoutsSet()[0].WriteTotalTimeoutConstant, 5000u);

    DWORD done = 0;
    const std::string init = "$PINIT*00\r\n";
    ASSERT_TRUE(WriteFile(h, init.data(), static_cast<DWORD>(init.size()), &done, nullptr));
    EXPECT_EQ(done, init.size());
    EXPECT_EQ(fake.written(), init);
    EXPECT_EQ(readSome(h, 64), "");
    clock.advance(100);
    EXPECT_EQ(readSome(h, 64), "$GPRMC,ok\r\n");

    // At another rate the same receiver gives bytes that are no text.
    dcb.BaudRate = CBR_4800;
    ASSERT_TRUE(SetCommState(h, &dcb));
    fake.queue("$GPGGA");
    std::string garbled = readSome(h, 64);
    ASSERT_EQ(garbled.size(), 6u);
    for (char c : garbled)
        EXPECT_GE(static_cast<unsigned char>(c), 0x80);

    // A write that stalls ends at its time-out with a short count.
    fake.setWriteCapacity(4);
    auto write = std::async(std::launch::async, [&] {
        DWORD n = 0;
        BOOL ok = WriteFile(h, "123456", 6, &n, nullptr);
        // 99 stands for a failed call and cannot be mistaken for a count of at most 6.
        return ok ? n : 99u;
    });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(5000);
    EXPECT_EQ(write.get(), 4u);

    fake.failWrites(ERROR_GEN_FAILURE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Serial, UnplugAndReplug)
{
    FakeSerialPort fake(6);
    HANDLE h = openCom(u"COM6:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    fake.queue("abc");
    // Bytes that arrived before the unplug are not handed out: the read fails although abc is
    // queued.
    fake.unplug();
    BOOL ok = TRUE;
    readSome(h, 8, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    DWORD done = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(openCom(u"COM6:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED); // still open here
    fake.replug();
    readSome(h, 8, &ok);
    EXPECT_FALSE(ok); // the old handle stays dead
    EXPECT_TRUE(CloseHandle(h));
    h = openCom(u"COM6:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Serial, ErrorNamesAndTexts)
{
    EXPECT_EQ(platform::errorName(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND");
    EXPECT_EQ(platform::errorName(ERROR_GEN_FAILURE), "ERROR_GEN_FAILURE");
    EXPECT_EQ(platform::errorName(ERROR_OPERATION_ABORTED), "ERROR_OPERATION_ABORTED");
    // A code without a name gets its decimal number behind ERROR_.
    EXPECT_EQ(platform::errorName(424242), "ERROR_424242");
    WCHAR text[256];
    for (DWORD code : { ERROR_GEN_FAILURE, ERROR_OPERATION_ABORTED })
        EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text, 256, nullptr), 0u);
}

} // namespace
