// The serial settings of a GPS receiver and the port object that applies them.
//
// SerialPortSettings holds the 26 keys of a device section of spgps.ini
// ("Port", "Timeout", "Baud Rate", the DCB flags and characters, "Parity",
// "StopBits" and the two flow-control texts). Only the port number, the
// time-out and the baud rate act on the port; the other keys are read, kept
// and written back unchanged. "Timeout" is read but never written.
//
// SerialPort opens "COMn:" through CreateFileW and configures it as 8N1 with
// every flow-control flag off; RTS is enabled only on the one device model
// whose GPS port needs it. Its state follows the last operation (the
// constants below); every call on a closed port other than open fails.
// Neither class has a lock: the receiver that owns them guards them with its
// device lock.
#pragma once

#include "platform/device/serial.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SerialPortSettings {
    std::int32_t port = 1; // -1 and -2 are detection requests (scan, saved port)
    std::int32_t timeout = 5; // seconds
    std::int32_t baudRate = 4800;
    std::int32_t binaryMode = 0;
    std::int32_t parityCheck = 0;
    std::int32_t ctsFlow = 0;
    std::int32_t dsrFlow = 0;
    std::u16string dtrControl = u"enable";
    std::int32_t dsrSensitivity = 0;
    std::int32_t txContinueOnXoff = 0;
    std::int32_t outX = 0;
    std::int32_t inX = 0;
    std::int32_t errorReplace = 0;
    std::int32_t nullStrip = 0;
    std::u16string rtsControl = u"enable";
    std::int32_t abortOnError = 0;
    std::int32_t xonLimit = 0;
    std::int32_t xoffLimit = 0;
    std::int32_t byteSize = 8;
    std::u16string parity = u"N";
    std::u16string stopBits = u"1";
    std::int32_t xonChar = 0;
    std::int32_t xoffChar = 0;
    std::int32_t errorChar = 0;
    std::int32_t eofChar = 0;
    std::int32_t eventChar = 0;

    // Reads every key with the field's current value as its default; a text
    // key replaces its field only when the text read is not empty.
    void read(const WCHAR* file, const WCHAR* section);
    // Writes every key but "Timeout"; a failed write is not reported.
    void write(const WCHAR* file, const WCHAR* section) const;
};

class SerialPort {
public:
    enum State : std::int32_t {
        kOk = 0, // open, the last operation succeeded
        kClosed = 1,
        kShort = 2, // the last read returned no byte, or a write wrote fewer bytes than asked
        kOverrun = 3, // a read reported more bytes than asked
        kFailed = 4,
    };

    // The device model whose GPS port needs RTS enabled.
    static constexpr const char16_t* kRtsDeviceModel = u"TOSHIBA e800";

    // Reads the device's model text once (deviceFlag).
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens "COM<number>:" for reading and writing, unshared, when closed,
    // and takes the state in force (GetCommState) as the base of configure.
    bool open(std::int32_t number);
    // 8N1, every flag and character 0, RTS by deviceFlag, the baud rate when
    // it is a listed rate (otherwise the rate in force stays); then the
    // time-outs of the settings.
    bool configure(const SerialPortSettings& settings);
    // Reads return what has arrived, or wait up to `seconds` for the first byte.
    bool setTimeouts(std::int32_t seconds);
    bool openWith(const SerialPortSettings& settings);
    // The count read; 0 for no byte or an overrun; -1 on failure.
    long read(void* buffer, std::size_t capacity);
    bool write(const void* buffer, std::size_t count);
    void close();

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    std::int32_t state() const { return m_state; }
    // The baud rate the port runs at (GetCommState); 0 when closed or unknown.
    DWORD baudRateInForce() const;
    std::uint8_t deviceFlag() const { return m_deviceFlag; }
    const DCB& dcb() const { return m_dcb; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DCB m_dcb {};
    std::uint8_t m_deviceFlag = 0;
    std::int32_t m_state = kClosed;
};
