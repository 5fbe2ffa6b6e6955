/*
 * Runs the serial port calls against a real pseudo-terminal and in real time, to check what the
 * host's terminal layer does with them. PtyPort plays the receiver on the master side and is
 * reached by its COM number through a registry mapping under a TempDeviceRoot, so the root is made
 * first and, as a local variable, outlives it. Bytes sent from one side are compared at the other,
 * and settings are read back from the terminal itself. Upper time limits are generous because the
 * machine may be busy.
 */
#include "platform/device/serial.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/ptyport.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using testsupport::PtyPort;
using testsupport::TempDeviceRoot;
using Clock = std::chrono::steady_clock;

HANDLE openPtyCom(const char16_t* name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool setPtyTimeouts(HANDLE h, DWORD ri, DWORD rm, DWORD rc)
{
    COMMTIMEOUTS t { ri, rm, rc, 0, 0 };
    return SetCommTimeouts(h, &t) != FALSE;
}

// Makes one ReadFile call, so the result may hold fewer bytes than count even when more are on the
// way; ok separates a time-out from a failure.
std::string readPtySome(HANDLE h, DWORD count, BOOL* ok = nullptr)
{
    std::string buffer(count, '\0');
    DWORD done = 0;
    BOOL result = ReadFile(h, buffer.data(), count, &done, nullptr);
    if (ok)
        *ok = result;
    buffer.resize(done);
    return buffer;
}

long msSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A read that something other than its time-out must end is given one far
// beyond the hang bound, so that only a read that waits it out (a hang to
// the test) exceeds the bound, however busy the machine.
constexpr DWORD kPtyBeyondHangMs = 120000;
// The hang bound in the unit of msSince. Checks against it tell a hang from a finished call and
// say nothing about speed.
const long kPtyHangMs = static_cast<long>(std::chrono::milliseconds(testsupport::kHangBound).count());

TEST(SerialPty, StateReachesTheTerminal)
{
    TempDeviceRoot root;
    PtyPort pty(2);
    ASSERT_TRUE(pty.ok());
    HANDLE h = openPtyCom(u"COM2:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

    // Raw mode at the current speed.
    struct termios tio;
    ASSERT_TRUE(pty.slaveAttributes(tio));
    // Flags like these would change the data or hold it back: ICANON waits for a full line, ECHO
    // sends input back to the receiver, ICRNL turns a carriage return into a line feed, IXON
    // swallows the bytes 0x11 and 0x13.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // CLOCAL ignores the modem lines, which a pseudo-terminal lacks, and CREAD lets bytes be
    // received.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    DCB dcb {};
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);

    struct Case {
        DWORD baud;
        BYTE size;
        BYTE parity;
        BYTE stop;
        DWORD rts;
        bool accepted;
        speed_t speed;
        tcflag_t cflags; // PARODD and CSTOPB (a pseudo-terminal keeps CS8 and no PARENB)
    };
    // A refused row expects what the row before it set: 14400 leaves B115200, and 9 data bits
    // leave B9600 with PARODD. The fifth row also proves that CSTOPB from the fourth is cleared
    // again.
    const Case cases[] = {
        { CBR_4800, 8, NOPARITY, ONESTOPBIT, RTS_CONTROL_ENABLE, true, B4800, 0 },
        { CBR_115200, 8, NOPARITY, ONESTOPBIT, RTS_CONTROL_DISABLE, true, B115200, 0 },
        { CBR_14400, 8, NOPARITY, ONESTOPBIT, RTS_CONTROL_ENABLE, false, B115200, 0 },
        { CBR_9600, 7, EVENPARITY, TWOSTOPBITS, RTS_CONTROL_ENABLE, true, B9600, CSTOPB },
        { CBR_9600, 8, ODDPARITY, ONESTOPBIT, RTS_CONTROL_ENABLE, true, B9600, PARODD },
        { CBR_9600, 9, NOPARITY, ONESTOPBIT, RTS_CONTROL_ENABLE, false, B9600, PARODD },
    };
    for (const Case& c : cases) {
        DCB set {}; // DCBlength and fBinary 0, as the port object writes it
        set.BaudRate = c.baud;
        set.ByteSize = c.size;
        set.Parity = c.parity;
        set.StopBits = c.stop;
        set.fRtsControl = c.rts;
        EXPECT_EQ(SetCommState(h, &set) != FALSE, c.accepted) << c.baud;
        ASSERT_TRUE(pty.slaveAttributes(tio));
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
        EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), c.cflags) << c.baud;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        if (c.accepted) {
            DCB now {};
            ASSERT_TRUE(GetCommState(h, &now));
            EXPECT_EQ(now.BaudRate, c.baud);
            EXPECT_EQ(now.fRtsControl, c.rts); // recorded: a pseudo-terminal has no lines
        }
    }
    EXPECT_TRUE(EscapeCommFunction(h, CLRDTR));
    EXPECT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialPty, OpenRules)
{
    TempDeviceRoot root;
    PtyPort pty(3);
    ASSERT_TRUE(pty.ok());
    HANDLE h = openPtyCom(u"COM3:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openPtyCom(u"COM3:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The same terminal under a second name is taken too.
    const std::string path = pty.slavePath();
    // COM4 now leads to the terminal that h holds, so the refusal must depend on the terminal and
    // not on the COM number.
    ASSERT_TRUE(testsupport::seedRegistryString(HKEY_LOCAL_MACHINE, platform::serial::kMappingKey, u"COM4",
        std::u16string(path.begin(), path.end())));
    EXPECT_EQ(openPtyCom(u"COM4:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(h));

    // Unmapped, mapped to a missing path, to a regular file, to a FIFO, to a
    // folder: all not found, and nothing is created or blocks.
    ASSERT_TRUE(root.writeFile(u"\\plain.txt", "keep"));
    const std::string fifo = root.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char16_t* name;
        std::string target;
    };
    const Case cases[] = { { u"COM9:", "" }, { u"COM5:", root.path() + "/missing" },
        { u"COM6:", root.hostPath(u"\\plain.txt") }, { u"COM7:", fifo }, { u"COM8:", root.path() } };
    for (const Case& c : cases) {
        if (!c.target.empty()) {
            // Index 3 is the digit after COM, so COM5: gives 5; this works for one-digit ports
            // only.
            std::u16string value = platform::serial::mappingValueName(c.name[3] - u'0');
            ASSERT_TRUE(testsupport::seedRegistryString(HKEY_LOCAL_MACHINE, platform::serial::kMappingKey,
                value, std::u16string(c.target.begin(), c.target.end())));
        }
        SetLastError(0);
        EXPECT_EQ(openPtyCom(c.name), INVALID_HANDLE_VALUE) << c.target;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.target;
    }
    EXPECT_EQ(root.readFile(u"\\plain.txt").value_or(""), "keep");

    // A test port hides the mapping of its number.
    testsupport::FakeSerialPort fake(3);
    // COM3 is still mapped to the terminal from above; the count of 1 shows that the fake took the
    // open instead.
    h = openPtyCom(u"COM3:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake.opens(), 1);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialPty, WaitForTheFirstByteInRealTime)
{
    TempDeviceRoot root;
    PtyPort pty(1);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.write("early\r\n")); // before the open: kept, unchanged
    HANDLE h = openPtyCom(u"COM1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(setPtyTimeouts(h, MAXDWORD, MAXDWORD, 300));
    EXPECT_EQ(readPtySome(h, 64), "early\r\n");

    auto start = Clock::now();
    BOOL ok = FALSE;
    EXPECT_EQ(readPtySome(h, 64, &ok), "");
    EXPECT_TRUE(ok);
    // The limit is 10 ms under the time-out of 300 to leave room for rounding; msSince cuts off
    // fractions.
    EXPECT_GE(msSince(start), 290);
    EXPECT_LT(msSince(start), kPtyHangMs);

    // Bytes 100 ms into the wait end it at once.
    ASSERT_TRUE(setPtyTimeouts(h, MAXDWORD, MAXDWORD, kPtyBeyondHangMs));
    start = Clock::now();
    pty.feed("$GPGGA", 10);
    std::string got = readPtySome(h, 64);
    EXPECT_LT(msSince(start), kPtyHangMs);
    // The read may return after the first byte, so a part of the text is enough here.
    EXPECT_FALSE(got.empty());
    pty.waitFed();

    // What the port writes reaches the receiver unchanged.
    DWORD done = 0;
    // Holds characters a terminal in its usual mode would act on: line ends, 0x11 and 0x13 for
    // flow control, 0x03 for interrupt.
    const std::string init = "$PINIT\r\n\x11\x13\x03";
    ASSERT_TRUE(WriteFile(h, init.data(), static_cast<DWORD>(init.size()), &done, nullptr));
    EXPECT_EQ(done, init.size());
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(pty.readWritten(500), init);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialPty, NmeaArrivesByteForByte)
{
    TempDeviceRoot root;
    PtyPort pty(1);
    ASSERT_TRUE(pty.ok());
    std::string text;
    for (int i = 0; text.size() < 6000; ++i)
        text += "$GPRMC,1200" + std::to_string(i % 60)
            + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    // The literal has eight characters; the length 9 takes in its closing zero, so a NUL byte is
    // sent as well. Without the length the string would stop before it.
    text += std::string("\x11\x13\x03\r\r\n\x7f\xff", 9);
    HANDLE h = openPtyCom(u"COM1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(setPtyTimeouts(h, MAXDWORD, MAXDWORD, 2000));
    ASSERT_TRUE(root.writeFile(u"\\drive.nmea", text));
    ASSERT_TRUE(pty.feedFile(root.hostPath(u"\\drive.nmea")));
    std::string got;
    // Reads in pieces of up to 64 bytes until the full size is reached. An empty piece means 2
    // seconds of silence or a failure; it ends the loop, and the comparison below reports what is
    // missing.
    while (got.size() < text.size()) {
        std::string part = readPtySome(h, 64);
        if (part.empty())
            break;
        got += part;
    }
    pty.waitFed();
    EXPECT_EQ(got, text);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SerialPty, DeviceLoss)
{
    TempDeviceRoot root;
    // On the heap so that it can be destroyed in the middle of the test.
    auto pty = std::make_unique<PtyPort>(4);
    ASSERT_TRUE(pty->ok());
    HANDLE h = openPtyCom(u"COM4:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(setPtyTimeouts(h, MAXDWORD, MAXDWORD, kPtyBeyondHangMs));
    // With the master closed and a time-out of 120 seconds, only the loss itself can end the read
    // within the hang bound.
    pty->closeMaster();
    BOOL ok = TRUE;
    auto start = Clock::now();
    readPtySome(h, 64, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_LT(msSince(start), kPtyHangMs);
    readPtySome(h, 64, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    DWORD done = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(CloseHandle(h));

    // The receiver comes back as a new terminal mapped to the same port.
    pty.reset();
    // Made only after the old one is gone, so two objects do not stand for number 4 at once.
    PtyPort again(4);
    ASSERT_TRUE(again.ok());
    h = openPtyCom(u"COM4:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(again.write("$GP"));
    ASSERT_TRUE(setPtyTimeouts(h, MAXDWORD, MAXDWORD, 2000));
    EXPECT_EQ(readPtySome(h, 64), "$GP");
    EXPECT_TRUE(CloseHandle(h));
}

} // namespace
