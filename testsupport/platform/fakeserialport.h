// A scripted serial port for one test: registered as "COMn:" while it lives,
// it delivers queued bytes (at once or at a time of the platform clock),
// answers init sentences, garbles data at the wrong baud rate, fails on
// request, can be unplugged, and records what the program did to it. Its
// reads wait through the kernel's timed waits, so under a VirtualClock a
// five-second time-out passes when the test advances the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/serial.h"

namespace testsupport {

class FakeSerialPort {
public:
    // Registers the port as "COM<number>:", hiding any mapping of that name.
    explicit FakeSerialPort(int number);
    // Removes the registration.
    ~FakeSerialPort();
    FakeSerialPort(const FakeSerialPort&) = delete;
    FakeSerialPort& operator=(const FakeSerialPort&) = delete;

    // Bytes that arrive now, or at the given time of the platform clock.
    void queue(std::string_view bytes);
    void queueAt(std::uint64_t clockMs, std::string_view bytes);
    // Received bytes arrive intact only while the port is set to this rate;
    // at any other rate they arrive garbled (never plain ASCII). 0: any rate.
    void setIntactBaud(DWORD baud);
    // Once the bytes written contain `trigger`, `answer` arrives `delayMs`
    // later (on the platform clock); each trigger answers once.
    void answerWhenWritten(std::string trigger, std::string answer, std::uint64_t delayMs = 0);
    // Failures: CreateFileW, SetCommState and WriteFile fail with the error
    // given (0 ends the failure).
    void failOpen(DWORD error);
    void failSetState(DWORD error);
    void failWrites(DWORD error);
    // Bytes the port takes before further writes stall (a write time-out
    // then gives a short count); unlimited by default.
    void setWriteCapacity(std::size_t bytes);
    // Unplugged: the open handle fails with ERROR_GEN_FAILURE until closed,
    // and opens fail with ERROR_FILE_NOT_FOUND until replugged.
    void unplug();
    void replug();

    // Records.
    std::vector<DCB> statesSet() const;
    std::vector<COMMTIMEOUTS> timeoutsSet() const;
    std::string written() const;
    int opens() const;
    bool isOpen() const;
    bool dtr() const;
    bool rts() const;
    bool breakSet() const;
    // The state an open reports (what the terminal was left at): 4800 8N1,
    // DTR and RTS raised, until a SetCommState changes it.
    DCB currentState() const;

    class Device;

private:
    int m_number;
    std::shared_ptr<Device> m_device;
};

} // namespace testsupport
