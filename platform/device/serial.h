// Serial ports: "COMn:" opened with CreateFileW, configured with
// SetCommState and SetCommTimeouts, read and written with ReadFile and
// WriteFile.
//
// A port name maps to a host terminal through the device root's registry
// (HKEY_LOCAL_MACHINE "Platform\Serial", value "COMn" = host device path).
// Tests register their own ports (a scripted fake) under a name instead; such
// a port hides a mapping of the same name. Every port is exclusive: a second
// open fails with ERROR_ACCESS_DENIED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

inline constexpr DWORD CBR_110 = 110;
inline constexpr DWORD CBR_300 = 300;
inline constexpr DWORD CBR_600 = 600;
inline constexpr DWORD CBR_1200 = 1200;
inline constexpr DWORD CBR_2400 = 2400;
inline constexpr DWORD CBR_4800 = 4800;
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_14400 = 14400;
inline constexpr DWORD CBR_19200 = 19200;
inline constexpr DWORD CBR_38400 = 38400;
inline constexpr DWORD CBR_56000 = 56000;
inline constexpr DWORD CBR_57600 = 57600;
inline constexpr DWORD CBR_115200 = 115200;
inline constexpr DWORD CBR_128000 = 128000;
inline constexpr DWORD CBR_256000 = 256000;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;

inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// EscapeCommFunction
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// PurgeComm
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// The state in force: right after the open what the terminal reports (speed,
// byte size, parity, stop bits, RTS and DTR), later the record last set.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Checks the whole record, then applies it in one step. A record the host
// cannot apply (a rate without a host speed, a byte size outside 5 to 8, an
// unknown parity, stop-bits or flow-control value) leaves the port as it was
// and fails with ERROR_INVALID_PARAMETER. DCBlength and fBinary are ignored.
BOOL SetCommState(HANDLE hFile, const DCB* lpDCB);
// Read semantics with RI the interval, RM the total multiplier and RC the
// total constant of the read:
//   RI = MAXDWORD, RM = 0, RC = 0: return at once with what has arrived;
//   RI = MAXDWORD, RM = MAXDWORD, 0 < RC < MAXDWORD: return at once with what
//     has arrived, or wait up to RC ms for the first byte (0 bytes when none);
//   all three 0: wait for the full count;
//   otherwise: total time-out RM * count + RC from the call, and RI the
//     longest gap between bytes once the first has come.
// Writes time out after the write multiplier * count + the write constant
// (both 0: never) and then succeed with the count written. All 0 after open.
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
// PURGE_RXCLEAR/PURGE_TXCLEAR discard buffered bytes; PURGE_RXABORT and
// PURGE_TXABORT end a pending read or write at once with the bytes done.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);

namespace platform::serial {

// What a wait for a port reports.
enum class WaitResult { Ready, TimedOut, Woken };

// Deadline meaning "never" for the waits below.
inline constexpr std::uint64_t kNoDeadline = ~std::uint64_t { 0 };

// The back-end of one port: a host terminal, or a test's fake port. The
// platform calls open() once per CreateFileW and close() once when the last
// call on that open has returned; between the two, calls may come from
// several threads at once (one reader and one writer at a time, plus wake()
// and the control calls from any thread). Errors are Windows error codes.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // 0, or the error CreateFileW fails with. `state` receives the port's state.
    virtual DWORD open(DCB& state) = 0;
    virtual void close() = 0;

    // Applies a record already checked (its rate has a host speed, and so on).
    virtual DWORD setState(const DCB& dcb) = 0;
    // Records the time-outs set; the platform applies them itself.
    virtual void timeoutsSet(const COMMTIMEOUTS&) { }

    // The clock the port's time-outs follow, in ms.
    virtual std::uint64_t nowMs() = 0;

    // Takes up to `size` bytes that have arrived, without waiting: the count,
    // or -1 with `error` set (ERROR_GEN_FAILURE once the device is gone).
    virtual long readSome(void* buffer, std::size_t size, DWORD& error) = 0;
    // Gives up to `size` bytes to the device without waiting.
    virtual long writeSome(const void* buffer, std::size_t size, DWORD& error) = 0;
    // Waits until bytes can be read (or written), the deadline passes, or
    // wake() is called. A lost device counts as ready (the next call reports it).
    virtual WaitResult waitReadable(std::uint64_t deadlineMs) = 0;
    virtual WaitResult waitWritable(std::uint64_t deadlineMs) = 0;
    // Ends the waits in progress at once (an abort or a close).
    virtual void wake() = 0;

    // Waits until the output is sent.
    virtual DWORD drain() = 0;
    // PURGE_RXCLEAR and PURGE_TXCLEAR.
    virtual DWORD purge(DWORD flags) = 0;
    // SETRTS to CLRBREAK: the line functions.
    virtual DWORD escape(DWORD function) = 0;
};

// True when the name is "COM", a decimal number from 1 to 255 and ":"
// ("COM" in any case); `number` receives the number.
[[nodiscard]] bool parsePortName(LPCWSTR name, int* number);

// Registers a test port under a number (hiding any mapping of that number);
// registering null removes it.
void registerTestPort(int number, std::shared_ptr<SerialDevice> device);

// The open a CreateFileW with a port name makes: the handle, or
// INVALID_HANDLE_VALUE with the last error set.
HANDLE openPort(int number, DWORD access, DWORD creationDisposition);

// True when the handle is a serial port; the file calls then use these.
[[nodiscard]] bool isPortHandle(HANDLE handle);
BOOL readPort(HANDLE handle, void* buffer, DWORD count, LPDWORD done);
BOOL writePort(HANDLE handle, const void* buffer, DWORD count, LPDWORD done);
BOOL flushPort(HANDLE handle);

// The registry key of the port mappings and a port's value name ("COM4").
inline constexpr const char16_t* kMappingKey = u"Platform\\Serial";
std::u16string mappingValueName(int number);
// Writes or removes a port's mapping in the device root's registry: the
// registry's error code (ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when there was
// no mapping to remove).
LONG setPortMapping(int number, const std::string& hostPath);
LONG removePortMapping(int number);

} // namespace platform::serial
