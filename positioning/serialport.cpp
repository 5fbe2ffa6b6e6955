/*
 * Moves bytes through a COM port with blocking calls and carries receiver settings between an ini
 * section and a struct. Two key tables drive both loading and saving, so a key listed there is
 * handled in both directions. A port goes through open, configure, read or write, then close; open
 * keeps the line settings it finds, and configure falls back on their baud rate. Configuration,
 * reads and writes on an open port record their outcome in m_state, which separates results that
 * share a return value.
 */
#include "positioning/serialport.h"

#include "foundation/profile.h"
#include "platform/device/device.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <iterator>

namespace {

// Pairs an ini key with a pointer to member, so one loop can serve every integer field; a new
// setting needs a field and a table row.
struct IntKey {
    const char16_t* key;
    std::int32_t SerialPortSettings::*field;
};

// The integer keys after the texts, in the order they are written.
constexpr IntKey kIntKeys[] = {
    { u"Binary mode, no EOF check", &SerialPortSettings::binaryMode },
    { u"Enable parity checking", &SerialPortSettings::parityCheck },
    { u"CTS output flow control", &SerialPortSettings::ctsFlow },
    { u"DSR output flow control", &SerialPortSettings::dsrFlow },
    { u"DSR sensitivity", &SerialPortSettings::dsrSensitivity },
    { u"XOFF continues Tx", &SerialPortSettings::txContinueOnXoff },
    { u"XON/XOFF out flow control", &SerialPortSettings::outX },
    { u"XON/XOFF in flow control", &SerialPortSettings::inX },
    { u"Enable error replacement", &SerialPortSettings::errorReplace },
    { u"Enable null stripping", &SerialPortSettings::nullStrip },
    { u"Abort reads/writes on error", &SerialPortSettings::abortOnError },
    { u"Transmit XON threshold", &SerialPortSettings::xonLimit },
    { u"Transmit XOFF threshold", &SerialPortSettings::xoffLimit },
    { u"Byte size", &SerialPortSettings::byteSize },
    { u"Tx and Rx XON character", &SerialPortSettings::xonChar },
    { u"Tx and Rx XOFF character", &SerialPortSettings::xoffChar },
    { u"Error replacement character", &SerialPortSettings::errorChar },
    { u"End of input character", &SerialPortSettings::eofChar },
    { u"Received event character", &SerialPortSettings::eventChar },
};

struct TextKey {
    const char16_t* key;
    std::u16string SerialPortSettings::*field;
};

constexpr TextKey kTextKeys[] = {
    { u"Parity", &SerialPortSettings::parity },
    { u"StopBits", &SerialPortSettings::stopBits },
    { u"DTR flow control type", &SerialPortSettings::dtrControl },
    { u"RTS flow control", &SerialPortSettings::rtsControl },
};

constexpr DWORD kListedRates[]
    = { CBR_1200, CBR_2400, CBR_4800, CBR_9600, CBR_19200, CBR_38400, CBR_57600, CBR_115200 };

// The field's present text is passed as the default, and the result goes through a local string so
// that an empty result cannot wipe the field.
void readText(const WCHAR* file, const WCHAR* section, const WCHAR* key, std::u16string& field)
{
    std::u16string text;
    ProfileReadString(text, section, key, file, field.c_str());
    if (!text.empty())
        field = text;
}

} // namespace

void SerialPortSettings::read(const WCHAR* file, const WCHAR* section)
{
    port = ProfileReadInt(section, u"Port", file, port);
    timeout = ProfileReadInt(section, u"Timeout", file, timeout);
    baudRate = ProfileReadInt(section, u"Baud Rate", file, baudRate);
    for (const IntKey& k : kIntKeys)
        this->*k.field = ProfileReadInt(section, k.key, file, this->*k.field);
    for (const TextKey& k : kTextKeys)
        readText(file, section, k.key, this->*k.field);
}

void SerialPortSettings::write(const WCHAR* file, const WCHAR* section) const
{
    // A failed write leaves the file as it was; the caller carries on.
    (void)ProfileWriteInt(section, u"Port", port, file);
    (void)ProfileWriteInt(section, u"Baud Rate", baudRate, file);
    for (const TextKey& k : kTextKeys)
        (void)ProfileWriteString(section, k.key, (this->*k.field).c_str(), file);
    for (const IntKey& k : kIntKeys)
        (void)ProfileWriteInt(section, k.key, this->*k.field, file);
}

SerialPort::SerialPort()
{
    // Zero-filled, so the text compared below ends at the first null. The match is exact, and if
    // the query fails the flag stays 0, which makes configure disable RTS.
    WCHAR model[64] = {}; // 128 bytes
    if (SystemParametersInfoW(SPI_GETOEMINFO, sizeof model, model, 0))
        m_deviceFlag = std::u16string_view(model) == kRtsDeviceModel ? 1 : 0;
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(std::int32_t number)
{
    // A second open is refused because overwriting m_handle would lose the handle already held.
    // State and port stay as they were.
    if (isOpen())
        return false;
    const std::u16string name = platform::formatW(u"COM%d:", static_cast<int>(number));
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    m_handle = h;
    // Read into a local first: if the query fails, m_dcb keeps its earlier contents, and configure
    // then takes its fallback rate from those.
    DCB current {};
    if (GetCommState(m_handle, &current))
        m_dcb = current;
    m_state = kOk;
    return true;
}

bool SerialPort::configure(const SerialPortSettings& settings)
{
    if (!isOpen())
        return false;
    DCB dcb {};
    dcb.BaudRate = m_dcb.BaudRate;
    // A setting of 9600 matches CBR_9600 and is applied; 5000 matches nothing, so the rate copied
    // from m_dcb stays.
    for (DWORD rate : kListedRates) {
        if (settings.baudRate >= 0 && static_cast<DWORD>(settings.baudRate) == rate)
            dcb.BaudRate = rate;
    }
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fRtsControl = m_deviceFlag == 1 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // On failure m_dcb still describes the last accepted settings, and the handle stays open.
    if (!SetCommState(m_handle, &dcb)) {
        m_state = kFailed;
        return false;
    }
    m_dcb = dcb;
    m_state = kOk;
    return setTimeouts(settings.timeout);
}

DWORD SerialPort::baudRateInForce() const
{
    // Asks the driver instead of trusting m_dcb, and leaves m_state alone, so a query never hides
    // the outcome of the last read.
    DCB dcb {};
    if (!isOpen() || !GetCommState(m_handle, &dcb))
        return 0;
    return dcb.BaudRate;
}

bool SerialPort::setTimeouts(std::int32_t seconds)
{
    if (!isOpen())
        return false;
    const DWORD ms = static_cast<DWORD>(seconds) * 1000u;
    COMMTIMEOUTS t {};
    // MAXDWORD in both the interval and the multiplier makes ReadFile return at once with bytes
    // already buffered, or else wait for the first one up to the constant; 5 seconds gives 5000
    // ms.
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = ms;
    // With no per-byte share, a write has the same total limit whatever its length.
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = ms;
    if (!SetCommTimeouts(m_handle, &t)) {
        m_state = kFailed;
        return false;
    }
    m_state = kOk;
    return true;
}

bool SerialPort::openWith(const SerialPortSettings& settings)
{
    // When configure fails the port is still open, so the caller must close it before trying to
    // open again.
    return open(settings.port) && configure(settings);
}

long SerialPort::read(void* buffer, std::size_t capacity)
{
    if (!isOpen())
        return -1;
    DWORD done = 0;
    if (!ReadFile(m_handle, buffer, static_cast<DWORD>(capacity), &done, nullptr)) {
        m_state = kFailed;
        return -1;
    }
    // A time-out is a successful ReadFile with no bytes. It returns 0 like an overrun, and only
    // the state tells them apart.
    if (done == 0) {
        m_state = kShort;
        return 0;
    }
    if (done > capacity) {
        m_state = kOverrun;
        return 0;
    }
    m_state = kOk;
    return static_cast<long>(done);
}

bool SerialPort::write(const void* buffer, std::size_t count)
{
    if (!isOpen())
        return false;
    DWORD done = 0;
    if (!WriteFile(m_handle, buffer, static_cast<DWORD>(count), &done, nullptr)) {
        m_state = kFailed;
        return false;
    }
    if (done < count) {
        m_state = kShort;
        return false;
    }
    m_state = kOk;
    return true;
}

void SerialPort::close()
{
    if (isOpen()) {
        CloseHandle(m_handle);
        // Resetting the handle makes isOpen false, so a repeated close, such as the destructor's,
        // does not close it twice.
        m_handle = INVALID_HANDLE_VALUE;
    }
    m_state = kClosed;
}
