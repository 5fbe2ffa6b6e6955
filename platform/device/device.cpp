/*
 * Provides the Windows CE device calls on a POSIX host: hardware control codes, power status,
 * system parameters, message queues and volume notifications. Settings and recorded calls live in
 * one DeviceState behind its mutex; the backlight level is cached there and kept in a file below
 * the device root, while the power status is computed from the power-supply files at each query
 * unless it was fixed. Volume changes go from injectVolume through the registrations in
 * NotifyState into the queues that ReadMsgQueue empties. The notify lock is held while a queue
 * takes the kernel lock, so the two must not be nested the other way round.
 */
#include "platform/device/device.h"

#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/waits.h"
#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// ---- Hardware layer and settings ----

struct DeviceState {
    std::mutex lock;
    // Grows by one entry with each KernelIoControl call, failed ones included, until
    // clearIoControlRecords empties it.
    std::vector<platform::device::IoControlRecord> records;
    int touchCalibrations = 0;
    std::optional<std::u16string> calibrationResult;
    // The backlight level of the device root read at rootGeneration.
    DWORD backlightLevel = 8;
    bool backlightRead = false;
    // The level differs from what the file holds: its write failed.
    bool backlightUnsaved = false;
    // Compared with the device root's generation; a difference makes the cached level stale.
    // backlightRead covers the time before the first read, when this 0 means nothing.
    std::uint64_t rootGeneration = 0;
    // A status a test fixed; otherwise the power supply folder is read.
    bool powerFixed = false;
    BYTE acLineStatus = AC_LINE_UNKNOWN;
    BYTE batteryPercent = BATTERY_PERCENTAGE_UNKNOWN;
    // Empty: TREKKO_POWER_SUPPLY, else the default folder.
    std::string powerSupplyFolder;
    std::u16string oemInfo = u"Trekko device";
    RECT workArea = { 0, 0, 240, 320 };
};

// C++ builds a function-local static once, even when several threads make the first call together.
DeviceState& deviceState()
{
    static platform::NeverDestroyed<DeviceState> s;
    return *s;
}

// ---- The device state file ----

constexpr DWORD kDefaultBacklight = 8;
// The file as the device names it.
constexpr const char16_t* kDeviceStateName = u"\\devicestate.ini";

// Built anew for each use, as the device root can be set to another folder while the program runs.
std::string deviceStatePath()
{
    return platform::deviceRoot() + "/" + platform::device::kDeviceStateFileName;
}

// At most `limit` bytes of a host file; empty when it cannot be read or is
// no regular file (a FIFO or a device in its place would block the caller:
// the battery's poll, and with it the program's end, which waits for that
// thread).
std::string readSmallHostFile(const std::string& path, std::size_t limit = 65536)
{
    std::string bytes;
    static_cast<void>(platform::readHostFilePrefix(path, limit, bytes));
    return bytes;
}

// ---- The power supply ----

// A folder of the power-supply class holds a few supplies; more than this
// many entries are not looked at.
constexpr std::size_t kMaxSupplies = 32;

// Line ends are trimmed too, because the kernel's power-supply files end their values with a
// newline. The result is a view into the caller's text and must not outlive it.
std::string_view trimmedSupplyValue(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

// A whole number 0 to `max` of at most three digits; -1 for anything else.
int supplyNumber(std::string_view text, int max)
{
    text = trimmedSupplyValue(text);
    // The limit of three digits also rules out overflow. With a max of 100, "85\n" gives 85, "101"
    // fails the final range test, and "1000" and "-5" are refused earlier, all as -1.
    if (text.empty() || text.size() > 3)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= max ? value : -1;
}

std::vector<platform::device::PowerSupplyFiles> readPowerSupplies(const std::string& folder)
{
    // A folder that cannot be opened leaves the list empty, which powerFromSupplies reads as a
    // host without a battery.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            if (names.size() >= kMaxSupplies)
                break;
            names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order. Sorting keeps the choice of the first battery in
    // powerFromSupplies the same from one poll to the next, BAT0 before BAT1.
    std::sort(names.begin(), names.end());
    std::vector<platform::device::PowerSupplyFiles> supplies;
    constexpr std::size_t kMax = platform::device::kPowerSupplyFileMax;
    for (const std::string& name : names) {
        const std::string base = folder + "/" + name + "/";
        platform::device::PowerSupplyFiles f;
        f.type = readSmallHostFile(base + "type", kMax);
        if (f.type.empty())
            continue; // not a supply
        f.online = readSmallHostFile(base + "online", kMax);
        f.present = readSmallHostFile(base + "present", kMax);
        f.capacity = readSmallHostFile(base + "capacity", kMax);
        f.status = readSmallHostFile(base + "status", kMax);
        f.scope = readSmallHostFile(base + "scope", kMax);
        supplies.push_back(std::move(f));
    }
    return supplies;
}

// The level of the current root; read again after the root was set. Called
// under the state's lock.
DWORD& backlightLevel(DeviceState& d)
{
    const std::uint64_t generation = platform::deviceRootGeneration();
    if (!d.backlightRead || generation != d.rootGeneration) {
        const std::string path = deviceStatePath();
        // A link the device paths refuse is not read: the level is the
        // default one.
        d.backlightLevel = platform::refusedLink(kDeviceStateName, path)
            ? kDefaultBacklight
            : platform::device::backlightFromDeviceState(readSmallHostFile(path));
        // Set even when the file was missing or unreadable: the default level then stands and the
        // file is not read again until the root changes.
        d.backlightRead = true;
        d.backlightUnsaved = false;
        d.rootGeneration = generation;
    }
    return d.backlightLevel;
}

// False, with the last error set, when the file could not take the level;
// the level then holds for this process only, and the next call tries the
// write again.
bool storeBacklightLevel(DeviceState& d, DWORD level)
{
    // Fetched first, so that after a change of root the comparison below uses the new root's level
    // and not the old one's.
    DWORD& current = backlightLevel(d);
    if (current == level && !d.backlightUnsaved)
        return true;
    current = level;
    // Set before the write, so every failing exit leaves it set. If level 5 cannot be written, a
    // second request for 5 passes the test above and tries again.
    d.backlightUnsaved = true;
    const std::string path = deviceStatePath();
    // Never written through a link the device paths refuse.
    if (platform::refusedLink(kDeviceStateName, path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The whole file is replaced, so other lines in it are not kept. backlightFromDeviceState
    // reads this same form back and trims the carriage return.
    const std::string bytes = "[Device]\r\nBacklight=" + std::to_string(level) + "\r\n";
    if (!platform::replaceFileAtomically(path, bytes))
        return false;
    d.backlightUnsaved = false;
    return true;
}

// ---- Message queues ----

// A queue is signalled while it holds a message, so a reader can wait for it
// with WaitForSingleObject. Its state is guarded by the kernel lock.
class MsgQueue final : public platform::Waitable {
public:
    MsgQueue(DWORD maxMessages, DWORD maxMessageSize)
        : Waitable(platform::HandleKind::MsgQueue)
        , m_maxMessages(maxMessages)
        , m_maxMessageSize(maxMessageSize)
    {
    }

    // Queues a message; a full queue or a message that is too large drops it,
    // as a notification never waits for its reader.
    void post(std::vector<BYTE> message)
    {
        std::lock_guard guard(platform::kernelMutex());
        if (m_closed || message.size() > m_maxMessageSize)
            return;
        // A maximum of 0 means no limit on the number of messages.
        if (m_maxMessages != 0 && m_messages.size() >= m_maxMessages)
            return;
        m_messages.push_back(std::move(message));
        // Called after the message is stored, because tryAcquire tells a waiting reader to go on
        // only when the queue holds something.
        releaseWaiters();
    }

    // Takes the oldest message: 0, or the error code.
    DWORD take(std::vector<BYTE>& message)
    {
        std::lock_guard guard(platform::kernelMutex());
        if (m_closed)
            return ERROR_INVALID_HANDLE;
        // Stands for an empty queue and tells ReadMsgQueue to wait; the other error ends the read.
        if (m_messages.empty())
            return ERROR_TIMEOUT;
        message = std::move(m_messages.front());
        m_messages.pop_front();
        return 0;
    }

    // Waiting does not take the message; ReadMsgQueue does.
    bool tryAcquire(DWORD) override { return m_closed || !m_messages.empty(); }
    // Nothing to give back, since tryAcquire only looks and leaves the queue unchanged.
    void undoAcquire(DWORD) override { }

    void onHandleClosed() override
    {
        std::lock_guard guard(platform::kernelMutex());
        // A reader in ReadMsgQueue still holds a reference, so the object can outlive its handle.
        // The flag makes tryAcquire succeed and take fail, which turns a blocked wait into an
        // error.
        m_closed = true;
        m_messages.clear();
        releaseWaiters(); // a reader blocked on the queue fails at once
    }

private:
    std::deque<std::vector<BYTE>> m_messages;
    DWORD m_maxMessages;
    DWORD m_maxMessageSize;
    bool m_closed = false;
};

class Notification final : public platform::KernelObject {
public:
    Notification(const GUID& devClass, std::weak_ptr<MsgQueue> queue)
        : KernelObject(platform::HandleKind::Notification)
        , devClass(devClass)
        , queue(std::move(queue))
    {
    }
    void onHandleClosed() override;

    GUID devClass;
    // Weak, so that a registration does not keep a closed queue alive; injectVolume skips it once
    // the queue is gone.
    std::weak_ptr<MsgQueue> queue;
};

struct NotifyState {
    std::mutex lock;
    // Plain pointers that own nothing. Notification::onHandleClosed takes its own entry out under
    // the lock, so injectVolume does not follow a pointer to a registration whose handle was
    // closed.
    std::vector<Notification*> registrations;
    std::vector<std::u16string> volumes; // attached volumes, in mount order
};

NotifyState& notify()
{
    static platform::NeverDestroyed<NotifyState> s;
    return *s;
}

void Notification::onHandleClosed()
{
    NotifyState& s = notify();
    std::lock_guard guard(s.lock);
    std::erase(s.registrations, this);
}

// Lays out the notification as bytes: the 16-byte class id, a zero, the attached flag, the name's
// size and the name. "Storage Card" has 12 characters, so cbName is 26 with the terminator and the
// message is 28 + 26 = 54 bytes long.
std::vector<BYTE> devDetail(const GUID& devClass, bool attached, std::u16string_view name)
{
    // Leaves room for the terminator, which cbName counts as well.
    name = name.substr(0, MAX_PATH - 1);
    DWORD cbName = static_cast<DWORD>((name.size() + 1) * 2);
    std::vector<BYTE> m;
    m.reserve(kDevDetailHeaderSize + cbName);
    // Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    auto put32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto put16 = [&](WORD v) {
        m.push_back(static_cast<BYTE>(v));
        m.push_back(static_cast<BYTE>(v >> 8));
    };
    put32(devClass.Data1);
    put16(devClass.Data2);
    put16(devClass.Data3);
    m.insert(m.end(), devClass.Data4, devClass.Data4 + 8);
    put32(0);
    put32(attached ? 1 : 0);
    put32(cbName);
    for (char16_t c : name)
        put16(c);
    put16(0);
    return m;
}

void injectVolume(std::u16string_view name, bool attached)
{
    // Posted under the lock, so every queue sees the changes in one order.
    NotifyState& s = notify();
    std::lock_guard guard(s.lock);
    // The list holds each name once, but the notification goes out even when the volume was
    // already in the state reported.
    auto it = std::find(s.volumes.begin(), s.volumes.end(), name);
    if (attached && it == s.volumes.end())
        s.volumes.emplace_back(name);
    else if (!attached && it != s.volumes.end())
        s.volumes.erase(it);
    for (Notification* n : s.registrations)
        if (n->devClass == FATFS_MOUNT_GUID)
            if (auto q = n->queue.lock())
                q->post(devDetail(FATFS_MOUNT_GUID, attached, name));
}

} // namespace

BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID, DWORD nOutBufSize,
    LPDWORD lpBytesReturned)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    platform::device::IoControlRecord record { dwIoControlCode, nInBufSize, nOutBufSize, {},
        lpBytesReturned != nullptr };
    if (lpInBuf && nInBufSize)
        record.input.assign(
            static_cast<const BYTE*>(lpInBuf), static_cast<const BYTE*>(lpInBuf) + nInBufSize);
    // Stored before the code is looked at, so unsupported and failing calls are recorded as well.
    d.records.push_back(std::move(record));

    switch (dwIoControlCode) {
    case IOCTL_HAL_REBOOT:
    case IOCTL_DEVICE_CALIBRATION_BEGIN:
    case IOCTL_DEVICE_CALIBRATION_END:
        if (lpBytesReturned)
            *lpBytesReturned = 0;
        return TRUE;
    case IOCTL_DEVICE_BACKLIGHT:
        // The size of the input carries the request, not its contents: 0 to 8 sets that level, 9
        // asks for the current one, and anything larger is an invalid parameter. A size of 5
        // therefore stores level 5.
        if (nInBufSize <= 8) {
            if (lpBytesReturned)
                *lpBytesReturned = 0;
            return storeBacklightLevel(d, nInBufSize) ? TRUE : FALSE;
        }
        if (nInBufSize == 9) {
            // The level comes back through the byte count; the output buffer is not touched.
            if (lpBytesReturned)
                *lpBytesReturned = backlightLevel(d);
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
}

BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX pstatus, BOOL)
{
    if (!pstatus) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DeviceState& d = deviceState();
    platform::device::PowerReading reading;
    bool fixed = false;
    {
        std::lock_guard guard(d.lock);
        fixed = d.powerFixed;
        reading.acLineStatus = d.acLineStatus;
        reading.batteryPercent = d.batteryPercent;
        // A fixed status has no charging flag of its own, so it is derived: on outside power and
        // below 100 percent. The unknown percentage, 255, does not count as charging.
        reading.charging = d.acLineStatus == AC_LINE_ONLINE && d.batteryPercent < 100;
    }
    // The files are read outside the state's lock.
    if (!fixed)
        reading
            = platform::device::powerFromSupplies(readPowerSupplies(platform::device::powerSupplyFolder()));
    SYSTEM_POWER_STATUS_EX st {};
    st.ACLineStatus = reading.acLineStatus;
    st.BatteryLifePercent = reading.batteryPercent;
    if (reading.noBattery) {
        st.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    } else if (reading.batteryPercent > 100) {
        // A percentage above 100 is the unknown value, which no charge band may claim.
        st.BatteryFlag = BATTERY_FLAG_UNKNOWN;
    } else {
        // The bands are 67 and up high, 34 to 66 no flag, 10 to 33 low, below 10 critical: 50
        // gives 0, and 9 gives critical. Charging is added as a further bit.
        st.BatteryFlag = reading.batteryPercent >= 67 ? BATTERY_FLAG_HIGH
            : reading.batteryPercent >= 34            ? 0
            : reading.batteryPercent >= 10            ? BATTERY_FLAG_LOW
                                                      : BATTERY_FLAG_CRITICAL;
        if (reading.charging)
            st.BatteryFlag |= BATTERY_FLAG_CHARGING;
    }
    st.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    st.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    st.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
    st.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    st.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    st.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    *pstatus = st;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    switch (uiAction) {
    case SPI_GETOEMINFO: {
        // Counted in bytes with the terminator, and compared with uiParam as bytes: the default
        // text has 13 characters and needs 28.
        std::size_t bytes = (d.oemInfo.size() + 1) * sizeof(WCHAR);
        if (!pvParam) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (uiParam < bytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(pvParam, d.oemInfo.c_str(), bytes);
        return TRUE;
    }
    case SPI_GETWORKAREA:
        if (!pvParam) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<RECT*>(pvParam) = d.workArea;
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions)
{
    // Only the reading end can be created, as messages are written by this code itself through
    // post. A larger dwSize is accepted.
    if (!lpOptions || lpOptions->dwSize < sizeof(MSGQUEUEOPTIONS) || !lpOptions->bReadAccess
        || lpOptions->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty name counts as no name; a real one would ask for a queue shared by name, which is
    // refused.
    if (lpszName && *lpszName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::uint32_t id = platform::handles::insert(
        std::make_shared<MsgQueue>(lpOptions->dwMaxMessages, lpOptions->cbMaxMessage));
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return HANDLE::fromId(id);
}

BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
    DWORD dwTimeout, DWORD* pdwFlags)
{
    // This reference keeps the queue object alive during the wait, even when another thread closes
    // the handle.
    auto queue = platform::handles::lookupAs<MsgQueue>(hMsgQ.id(), platform::HandleKind::MsgQueue);
    if (!queue) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpBuffer || !lpNumberOfBytesRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Wait on the platform clock until a message is there; another reader may
    // take it first, so take it and wait again for what is left of the time.
    std::vector<BYTE> message;
    DWORD left = dwTimeout;
    for (;;) {
        DWORD error = queue->take(message);
        if (error == 0)
            break;
        // A timeout of 0 therefore makes one attempt and does not wait. A queue closed meanwhile
        // fails here with its own error whatever time is left.
        if (error != ERROR_TIMEOUT || left == 0) {
            SetLastError(error);
            return FALSE;
        }
        DWORD start = GetTickCount();
        DWORD result = WaitForSingleObject(hMsgQ, left);
        if (result == WAIT_FAILED) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Goes round once more with no time left, so a message that arrived just at the deadline
        // is still taken.
        if (result == WAIT_TIMEOUT) {
            left = 0;
        } else if (left != INFINITE) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms. With 100 ms left and 30 spent, 70 remain; an infinite wait is not reduced.
            DWORD spent = GetTickCount() - start;
            left = spent >= left ? 0 : left - spent;
        }
    }
    // The message has already left the queue, so a caller whose buffer is too small loses it. A
    // buffer of the queue's maximum message size avoids this.
    if (message.size() > cbBufferSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, message.data(), message.size());
    *lpNumberOfBytesRead = static_cast<DWORD>(message.size());
    if (pdwFlags)
        *pdwFlags = 0;
    return TRUE;
}

BOOL CloseMsgQueue(HANDLE hMsgQ)
{
    // The kind is checked first, so that a handle to another kind of object is not closed through
    // this call.
    if (!platform::handles::lookupAs<MsgQueue>(hMsgQ.id(), platform::HandleKind::MsgQueue)
        || !platform::handles::remove(hMsgQ.id())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE RequestDeviceNotifications(const GUID* devclass, HANDLE hMsgQ, BOOL fAll)
{
    auto queue = platform::handles::lookupAs<MsgQueue>(hMsgQ.id(), platform::HandleKind::MsgQueue);
    if (!queue) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!devclass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto registration = std::make_shared<Notification>(*devclass, queue);
    NotifyState& s = notify();
    // Held from here through the replay below, so a volume mounted at the same moment reaches the
    // queue either in the replay or as its own notification, not in both.
    std::lock_guard guard(s.lock);
    std::uint32_t id = platform::handles::insert(registration);
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s.registrations.push_back(registration.get());
    // Replays the volumes already attached, as if each had just been mounted. Registrations for
    // other classes are accepted, but nothing is posted to them here.
    if (fAll && *devclass == FATFS_MOUNT_GUID)
        for (const auto& name : s.volumes)
            queue->post(devDetail(*devclass, true, name));
    return HANDLE::fromId(id);
}

namespace platform::device {

std::vector<IoControlRecord> ioControlRecords()
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    return d.records;
}

void clearIoControlRecords()
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    d.records.clear();
}

int touchCalibrateCount()
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    return d.touchCalibrations;
}

void setTouchCalibrationResult(std::optional<std::u16string> text)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    d.calibrationResult = std::move(text);
}

// Counts the request and hands back the prepared result, which is empty when none was set.
std::optional<std::u16string> beginTouchCalibration()
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    ++d.touchCalibrations;
    return d.calibrationResult;
}

bool storeTouchCalibration(std::u16string_view text)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, nullptr, 0, KEY_ALL_ACCESS,
            nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    // A string view need not end in a null character; the copy supplies the terminator that the
    // stored size counts.
    const std::u16string value(text);
    const LONG result = RegSetValueExW(key, u"CalibrationData", 0, REG_SZ,
        reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    // The result is kept in a variable so that the key is closed whether or not the value could be
    // set.
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Reads the level from the text of the state file: the first Backlight line inside a [Device]
// section decides, and the default stands in when there is none or its value is not valid.
// "[device]" followed by "backlight = 3" gives 3.
DWORD backlightFromDeviceState(std::string_view bytes)
{
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
            t.remove_suffix(1);
        return t;
    };
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
        });
    };
    bool inDevice = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") // the byte-order mark of an editor
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = trim(bytes.substr(0, end));
        // A last line without a newline uses up all that is left; adding 1 to npos would give 0
        // and the loop would not end.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            // Any other heading ends the section. A lone "[" fails the first test, so the length
            // size - 2, which would wrap, is not computed for it.
            inDevice = line.back() == ']' && same(trim(line.substr(1, line.size() - 2)), "Device");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inDevice || equals == std::string_view::npos || !same(trim(line.substr(0, equals)), "Backlight"))
            continue;
        const std::string_view value = trim(line.substr(equals + 1));
        // Exactly one digit is accepted: "9", "05" and an empty value all give the default, and
        // later lines are not tried.
        if (value.size() == 1 && value[0] >= '0' && value[0] <= '8')
            return static_cast<DWORD>(value[0] - '0');
        return kDefaultBacklight;
    }
    return kDefaultBacklight;
}

void setPowerStatus(BYTE acLineStatus, BYTE batteryLifePercent)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    // Holds until setPowerSupplyFolder is called, which returns to reading the files.
    d.powerFixed = true;
    d.acLineStatus = acLineStatus;
    d.batteryPercent = batteryLifePercent;
}

void setPowerSupplyFolder(std::string hostPath)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    d.powerFixed = false;
    d.powerSupplyFolder = std::move(hostPath);
}

std::string powerSupplyFolder()
{
    DeviceState& d = deviceState();
    {
        std::lock_guard guard(d.lock);
        // A folder set by the program comes before the environment variable, and that before the
        // default. An empty string counts as unset in both places.
        if (!d.powerSupplyFolder.empty())
            return d.powerSupplyFolder;
    }
    const char* env = std::getenv("TREKKO_POWER_SUPPLY");
    return env && *env ? std::string(env) : std::string(kDefaultPowerSupplyFolder);
}

// Condenses the supplies into one reading: any type other than Battery is an outside source, and
// the first usable battery gives charge and status. A mains supply with online 0 beside a battery
// at 42 that is discharging gives offline and 42 percent.
PowerReading powerFromSupplies(const std::vector<PowerSupplyFiles>& supplies)
{
    PowerReading r;
    bool outsideOnline = false;
    bool outsideOffline = false;
    const PowerSupplyFiles* battery = nullptr;
    for (const PowerSupplyFiles& f : supplies) {
        const std::string_view type = trimmedSupplyValue(f.type);
        if (type.empty())
            continue;
        if (type != "Battery") {
            // A missing or unreadable value gives -1 and counts as neither online nor offline.
            const int online = supplyNumber(f.online, 1);
            outsideOnline = outsideOnline || online == 1;
            outsideOffline = outsideOffline || online == 0;
            continue;
        }
        // Only an explicit 0 marks a battery as absent; a missing file does not. The scope Device
        // belongs to a peripheral with its own battery, such as a mouse, which says nothing about
        // the host.
        if (battery || supplyNumber(f.present, 1) == 0 || trimmedSupplyValue(f.scope) == "Device")
            continue;
        battery = &f;
    }
    if (!battery) {
        // A host without a battery runs from the mains.
        r.acLineStatus = AC_LINE_ONLINE;
        r.noBattery = true;
        return r;
    }
    const std::string_view status = trimmedSupplyValue(battery->status);
    const int capacity = supplyNumber(battery->capacity, 100);
    // Full overrides the capacity file, so a worn battery that stops at 97 still shows 100.
    // Without a usable capacity the reading keeps its initial percentage.
    if (status == "Full")
        r.batteryPercent = 100;
    else if (capacity >= 0)
        r.batteryPercent = static_cast<BYTE>(capacity);
    r.charging = status == "Charging";
    // One online source outweighs others that are offline. The battery's status is consulted only
    // when no outside source gave an answer, and "Not charging" then counts as being on outside
    // power.
    if (outsideOnline)
        r.acLineStatus = AC_LINE_ONLINE;
    else if (outsideOffline)
        r.acLineStatus = AC_LINE_OFFLINE;
    else if (status == "Charging" || status == "Full" || status == "Not charging")
        r.acLineStatus = AC_LINE_ONLINE;
    else if (status == "Discharging")
        r.acLineStatus = AC_LINE_OFFLINE;
    return r;
}

void setOemInfo(std::u16string_view text)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    // Copied under the lock, since SystemParametersInfoW measures and copies this string under the
    // same one.
    d.oemInfo.assign(text);
}

void setWorkArea(const RECT& area)
{
    DeviceState& d = deviceState();
    std::lock_guard guard(d.lock);
    d.workArea = area;
}

void injectVolumeMount(std::u16string_view volumeName) { injectVolume(volumeName, true); }

void injectVolumeUnmount(std::u16string_view volumeName) { injectVolume(volumeName, false); }

} // namespace platform::device
