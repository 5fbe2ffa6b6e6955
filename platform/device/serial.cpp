/*
 * Implements the Win32 serial calls over a SerialDevice back-end, which is either a registered
 * test device or a host terminal found through the registry. Opening claims the port number, opens
 * the device and puts both behind a handle; later calls turn the handle into a shared PortObject
 * and hold it until they return. Reads and writes loop over the device's non-blocking transfers
 * and its waits, with time-outs, aborts and handle closing decided here and not in the device.
 */
#include "platform/device/serial.h"

#include "platform/device/serialhost.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace platform::serial {
namespace {

// Process-wide port bookkeeping. The lock guards both containers and is not held across a device's
// open() or close(), so a slow device does not hold up other ports.
struct PortTables {
    std::mutex lock;
    std::map<int, std::shared_ptr<SerialDevice>> testPorts;
    std::set<int> open;
};

PortTables& tables()
{
    static NeverDestroyed<PortTables> t;
    return *t;
}

// One open port behind a handle. The device is closed when the last call
// that uses it has returned (the object dies), never under a running call.
class PortObject final : public KernelObject {
public:
    PortObject(int number, std::shared_ptr<SerialDevice> device, DWORD access, const DCB& state)
        : KernelObject(HandleKind::SerialPort)
        , number(number)
        , access(access)
        , device(std::move(device))
        , m_state(state)
    {
    }
    // Closes the device before giving the number back. The other order would let a new open of the
    // same number start on a device that is still being closed.
    ~PortObject() override
    {
        device->close();
        PortTables& t = tables();
        std::lock_guard lk(t.lock);
        t.open.erase(number);
    }

    void onHandleClosed() override
    {
        // The flag goes up before the wake: a blocked transfer that wakes checks it at the top of
        // its loop and ends with ERROR_OPERATION_ABORTED. The reverse order could send it back to
        // waiting.
        closed = true;
        device->wake();
    }

    DCB state()
    {
        std::lock_guard lk(m_lock);
        return m_state;
    }
    void setState(const DCB& dcb)
    {
        std::lock_guard lk(m_lock);
        m_state = dcb;
    }
    // Keeps the recorded state in step with a line moved by EscapeCommFunction, so that
    // GetCommState reports the change.
    void setLine(bool rts, DWORD value)
    {
        std::lock_guard lk(m_lock);
        if (rts)
            m_state.fRtsControl = value;
        else
            m_state.fDtrControl = value;
    }
    COMMTIMEOUTS timeouts()
    {
        std::lock_guard lk(m_lock);
        return m_timeouts;
    }
    void setTimeouts(const COMMTIMEOUTS& t)
    {
        std::lock_guard lk(m_lock);
        m_timeouts = t;
    }

    const int number;
    const DWORD access;
    const std::shared_ptr<SerialDevice> device;
    std::atomic<bool> closed { false };
    // Abort requests are counted, not flagged. A transfer remembers the count it started with and
    // stops when it differs, so nothing has to be reset and a later transfer is not hit by an old
    // abort.
    std::atomic<std::uint32_t> rxAbort { 0 };
    std::atomic<std::uint32_t> txAbort { 0 };
    // Separate locks let a read and a write overlap while keeping two reads, or two writes, from
    // mixing their bytes.
    std::mutex readLock;
    std::mutex writeLock;

private:
    std::mutex m_lock;
    DCB m_state;
    COMMTIMEOUTS m_timeouts {};
};

// The returned pointer keeps the port and its device alive to the end of the caller's work, even
// if the handle is closed meanwhile. Null means the last error is already set.
std::shared_ptr<PortObject> portFromHandle(HANDLE h)
{
    std::shared_ptr<PortObject> port = handles::lookupAs<PortObject>(h.id(), HandleKind::SerialPort);
    if (!port)
        SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

// The host device path a port is mapped to, or "" when it has none.
std::string mappedPath(int number)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMappingKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    const std::u16string name = mappingValueName(number);
    WCHAR buffer[1024];
    DWORD type = 0;
    // One character is held back: of 2048 bytes the query may fill 2046, or 1023 characters. A
    // longer value makes it fail, and the port then counts as unmapped.
    DWORD size = sizeof buffer - sizeof(WCHAR);
    LONG result
        = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::u16string path(buffer, size / sizeof(WCHAR));
    while (!path.empty() && path.back() == u'\0')
        path.pop_back();
    return toUtf8(path);
}

// Adds without wrapping: a sum that would reach or pass kNoDeadline becomes kNoDeadline. With now
// = 1000, 500 ms gives 1500; a wrapped sum would lie in the past and time out at once.
std::uint64_t deadlineAfter(std::uint64_t now, std::uint64_t ms)
{
    return ms >= kNoDeadline - now ? kNoDeadline : now + ms;
}

} // namespace

bool parsePortName(LPCWSTR name, int* number)
{
    if (!name)
        return false;
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (upper(name[0]) != u'C' || upper(name[1]) != u'O' || upper(name[2]) != u'M')
        return false;
    int value = 0;
    int digits = 0;
    const char16_t* p = name + 3;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        // Leading zeros count towards the limit of three digits: "COM007:" gives 7, but "COM0007:"
        // is refused.
        if (++digits > 3)
            return false;
        value = value * 10 + (*p - u'0');
    }
    // The colon must end the name. p[1] is looked at only once p[0] is a colon, so the check stays
    // inside the string.
    if (digits == 0 || p[0] != u':' || p[1] != u'\0' || value < 1 || value > 255)
        return false;
    if (number)
        *number = value;
    return true;
}

std::u16string mappingValueName(int number)
{
    std::string text = "COM" + std::to_string(number);
    return std::u16string(text.begin(), text.end());
}

LONG setPortMapping(int number, const std::string& hostPath)
{
    HKEY key;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMappingKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    const std::u16string text = fromUtf8(hostPath);
    // The length is in bytes and includes the terminator: a path of 10 UTF-16 units is stored as
    // 22 bytes.
    result = RegSetValueExW(key, mappingValueName(number).c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result;
}

LONG removePortMapping(int number)
{
    HKEY key;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMappingKey, 0, KEY_WRITE, &key);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegDeleteValueW(key, mappingValueName(number).c_str());
    RegCloseKey(key);
    return result;
}

// Changes take effect at the next open. A port already open holds its own reference to the old
// device and goes on using it.
void registerTestPort(int number, std::shared_ptr<SerialDevice> device)
{
    PortTables& t = tables();
    std::lock_guard lk(t.lock);
    if (device)
        t.testPorts[number] = std::move(device);
    else
        t.testPorts.erase(number);
}

HANDLE openPort(int number, DWORD access, DWORD creationDisposition)
{
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    PortTables& t = tables();
    std::shared_ptr<SerialDevice> device;
    {
        std::lock_guard lk(t.lock);
        auto it = t.testPorts.find(number);
        if (it != t.testPorts.end())
            device = it->second;
        if (t.open.count(number)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (!device) {
        std::string path = mappedPath(number);
        if (path.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        device = makeHostTerminal(std::move(path));
    }
    {
        std::lock_guard lk(t.lock);
        // The lock was released for the lookup, so another thread may have claimed the number
        // since the first check. The insert tests and claims in one step, and the loser leaves
        // without having opened its device.
        if (!t.open.insert(number).second) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    DCB state {};
    DWORD error = device->open(state);
    if (error != ERROR_SUCCESS) {
        // No PortObject exists yet to undo the claim, so the number has to be released here or the
        // port would stay busy.
        std::lock_guard lk(t.lock);
        t.open.erase(number);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    state.DCBlength = sizeof(DCB);
    // From here the object owns the open: its end closes the device and
    // leaves the table.
    auto port = std::make_shared<PortObject>(number, std::move(device), access, state);
    std::uint32_t id = handles::insert(port);
    // Nothing is undone by hand here: when the object dies, its destructor closes the device and
    // frees the number.
    if (id == 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return HANDLE::fromId(id);
}

bool isPortHandle(HANDLE handle)
{
    return handles::lookupAs<PortObject>(handle.id(), HandleKind::SerialPort) != nullptr;
}

BOOL readPort(HANDLE handle, void* buffer, DWORD count, LPDWORD done)
{
    if (done)
        *done = 0;
    std::shared_ptr<PortObject> port = portFromHandle(handle);
    if (!port)
        return FALSE;
    if (!(port->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Taken before the clock, the abort count and the time-outs are read, so a read queued behind
    // another starts its own time-out when its turn comes.
    std::lock_guard reading(port->readLock);
    SerialDevice& device = *port->device;
    const std::uint32_t abortMark = port->rxAbort.load();
    const COMMTIMEOUTS t = port->timeouts();
    const std::uint64_t start = device.nowMs();
    char* p = static_cast<char*>(buffer);
    DWORD got = 0;

    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutConstant == 0
        && (t.ReadTotalTimeoutMultiplier == 0 || t.ReadTotalTimeoutMultiplier == MAXDWORD);
    const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD
        && t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    std::uint64_t total = kNoDeadline;
    std::uint64_t interval = 0;
    if (firstByte) {
        total = start + t.ReadTotalTimeoutConstant;
    } else if (!immediate) {
        // Computed in 64 bits, which holds even the largest inputs. With RM = 2, RC = 100 and
        // count = 50 the span is 200 ms, so a read started at 1000 has its deadline at 1200. A
        // span of 0 leaves no total limit.
        const std::uint64_t span
            = static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
        if (span > 0)
            total = deadlineAfter(start, span);
        interval = t.ReadIntervalTimeout;
    }
    std::uint64_t lastByte = start;

    auto finish = [&](BOOL ok, DWORD error) {
        if (done)
            *done = got;
        if (!ok)
            SetLastError(error);
        return ok;
    };
    // Data is tried before the abort and time-out checks, so bytes already there are delivered
    // even when the deadline has passed. A count of 0 skips the loop and succeeds.
    while (got < count) {
        if (port->closed)
            return finish(FALSE, ERROR_OPERATION_ABORTED);
        DWORD error = ERROR_SUCCESS;
        long n = device.readSome(p + got, count - got, error);
        if (n < 0)
            return finish(FALSE, error);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            lastByte = device.nowMs();
            if (immediate || firstByte)
                break;
            continue;
        }
        if (immediate || port->rxAbort.load() != abortMark)
            break;
        // The gap limit starts with the first byte. With a total deadline of 1200, an interval of
        // 20 and the last byte at 1100, the wait ends at 1120; later bytes push that on, but not
        // past 1200.
        std::uint64_t deadline = total;
        if (got > 0 && interval > 0)
            deadline = std::min(deadline, deadlineAfter(lastByte, interval));
        if (deadline != kNoDeadline && device.nowMs() >= deadline)
            break;
        // The result is not needed: whatever ended the wait, the next round checks closing, data,
        // aborts and time again, so a stray wake costs one extra pass.
        device.waitReadable(deadline);
    }
    return finish(TRUE, ERROR_SUCCESS);
}

BOOL writePort(HANDLE handle, const void* buffer, DWORD count, LPDWORD done)
{
    if (done)
        *done = 0;
    std::shared_ptr<PortObject> port = portFromHandle(handle);
    if (!port)
        return FALSE;
    if (!(port->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard writing(port->writeLock);
    SerialDevice& device = *port->device;
    const std::uint32_t abortMark = port->txAbort.load();
    const COMMTIMEOUTS t = port->timeouts();
    const std::uint64_t span
        = static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
    // For 200 bytes, a multiplier of 1 and a constant of 500, the deadline is 700 ms from now.
    const std::uint64_t deadline = span == 0 ? kNoDeadline : deadlineAfter(device.nowMs(), span);
    const char* p = static_cast<const char*>(buffer);
    DWORD sent = 0;
    while (sent < count) {
        if (port->closed) {
            if (done)
                *done = sent;
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        DWORD error = ERROR_SUCCESS;
        long n = device.writeSome(p + sent, count - sent, error);
        if (n < 0) {
            if (done)
                *done = sent;
            SetLastError(error);
            return FALSE;
        }
        sent += static_cast<DWORD>(n);
        // While the device accepts bytes the loop goes on sending; the abort, the deadline and the
        // wait matter once it takes none.
        if (n > 0 || sent == count)
            continue;
        if (port->txAbort.load() != abortMark)
            break;
        if (deadline != kNoDeadline && device.nowMs() >= deadline)
            break;
        device.waitWritable(deadline);
    }
    if (done)
        *done = sent;
    return TRUE;
}

// Blocks in the device until its output is sent, with no transfer lock held and no time-out
// applied.
BOOL flushPort(HANDLE handle)
{
    std::shared_ptr<PortObject> port = portFromHandle(handle);
    if (!port)
        return FALSE;
    DWORD error = port->device->drain();
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

} // namespace platform::serial

using namespace platform::serial;

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    if (!lpDCB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpDCB = port->state();
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, const DCB* lpDCB)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    if (!lpDCB || !platform::serial::dcbApplicable(*lpDCB)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The device comes first and the record second, so a setting the device refuses is not
    // reported by GetCommState as in force.
    DWORD error = port->device->setState(*lpDCB);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    port->setState(*lpDCB);
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    if (!lpCommTimeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Transfers already running keep the values they copied at their start.
    port->setTimeouts(*lpCommTimeouts);
    port->device->timeoutsSet(*lpCommTimeouts);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    if (!lpCommTimeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpCommTimeouts = port->timeouts();
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    switch (dwFunc) {
    case SETXOFF:
    case SETXON:
    case SETRTS:
    case CLRRTS:
    case SETDTR:
    case CLRDTR:
    case SETBREAK:
    case CLRBREAK:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = port->device->escape(dwFunc);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // Break and XON/XOFF have no field that is tracked here, so just the RTS and DTR codes update
    // the record.
    if (dwFunc == SETRTS || dwFunc == CLRRTS)
        port->setLine(true, dwFunc == SETRTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    else if (dwFunc == SETDTR || dwFunc == CLRDTR)
        port->setLine(false, dwFunc == SETDTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
    return TRUE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    std::shared_ptr<PortObject> port = portFromHandle(hFile);
    if (!port)
        return FALSE;
    if (dwFlags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool wake = false;
    // The counter moves before the wake, since a waiter that woke first would see the old count
    // and wait again. The wake reaches both directions; a transfer whose own counter is unchanged
    // goes back to waiting.
    if (dwFlags & PURGE_RXABORT) {
        ++port->rxAbort;
        wake = true;
    }
    if (dwFlags & PURGE_TXABORT) {
        ++port->txAbort;
        wake = true;
    }
    if (wake)
        port->device->wake();
    // The abort bits are dealt with above, so the device gets just the clearing ones. With no
    // flags at all the call does nothing and succeeds.
    if (dwFlags & (PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        DWORD error = port->device->purge(dwFlags & (PURGE_TXCLEAR | PURGE_RXCLEAR));
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return FALSE;
        }
    }
    return TRUE;
}
