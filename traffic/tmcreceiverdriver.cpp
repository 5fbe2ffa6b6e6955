/*
 * Wraps a tuner module that reports by window messages, and turns those messages into signals and
 * into two byte queues that other threads read. The constructor creates the receiving window and
 * binds the module's functions; open must then succeed before tuner commands have any effect. From
 * there the on... handlers run on the window's thread, fetch details from the module, store the
 * station fields under a short lock and fire a signal after releasing it. The read functions copy
 * bytes off the front of the queues under their own locks. One shared instance is handed out at
 * the end of the code, and the destructor undoes the setup in reverse.
 */
#include "traffic/tmcreceiverdriver.h"

#include "mapdata/storage/titlecase.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"
#include "platform/text/wprintf.h"
#include "platform/ui/winuser.h"
#include "traffic/rdsgroup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int kInitFlags = 0x32F00;
constexpr int kDeviceParam = 0x30;
constexpr int kDefaultTuneFrequency = 880;
constexpr int kStationOnlyFrequency = 1080;
constexpr int kAfEnd = 881;
constexpr int kRawSize = 255;
constexpr std::size_t kNameChars = 9;
constexpr std::size_t kRadiotextChars = 65;
constexpr const char16_t kDeviceOemInfo[] = u"TOSHIBA e800";

} // namespace

TmcReceiverDriver::TmcReceiverDriver()
{
    // The handlers are registered before the window exists, so no message can arrive without a
    // receiver.
    m_window.addHandler(kLostMessage, this, &TmcReceiverDriver::onLost);
    m_window.addHandler(kGroupMessage, this, &TmcReceiverDriver::onGroup);
    m_window.addHandler(kNmeaMessage, this, &TmcReceiverDriver::onNmea);
    m_window.addHandler(kFrequencyMessage, this, &TmcReceiverDriver::onFrequency);
    m_window.addHandler(kRadiotextMessage, this, &TmcReceiverDriver::onRadiotext);
    m_window.addHandler(kStationMessage, this, &TmcReceiverDriver::onStation);
    m_window.addHandler(kAltFrequencyMessage, this, &TmcReceiverDriver::onAltFrequencies);
    WNDCLASSW description {};
    MessageWindow::registerClass(description, nullptr);
    CreateWindowExW(
        0, MessageWindow::className(), u"ZOV", 0, 0, 0, 1, 1, HWND(), nullptr, nullptr, &m_window);

    bindModule();

    m_lastNmeaTick = GetTickCount();
    WCHAR oem[128] {};
    if (SystemParametersInfoW(SPI_GETOEMINFO, 128, oem, 0)) {
        // The last element is forced to zero because the string_view constructor scans for a
        // terminator.
        oem[127] = 0;
        m_deviceFlag = std::u16string_view(oem) == kDeviceOemInfo;
    }
}

// close comes first because it calls m_uninit, which lives in the library that FreeLibrary
// unloads. The handlers go before the window, so messages sent during its destruction no longer
// reach this object.
TmcReceiverDriver::~TmcReceiverDriver()
{
    close();
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    m_window.removeHandlers(this);
    if (m_window.hwnd() && IsWindow(m_window.hwnd()))
        DestroyWindow(m_window.hwnd());
}

void TmcReceiverDriver::bindModule()
{
    m_module = LoadLibraryW(u"gpstmc.dll");
    if (!m_module)
        return;
    auto bind = [this](auto& slot, const char16_t* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddressW(m_module, name));
        return slot != nullptr;
    };
    bool complete = true;
    // The non-short-circuit &= looks up every required function even after one has failed. When
    // one is missing the library is unloaded again and m_module becomes null, while slots already
    // filled keep their old addresses. Callers must therefore test m_module, not a slot, before
    // calling a required function.
    complete &= bind(m_init, u"GpsTmc_Init");
    complete &= bind(m_uninit, u"GpsTmc_Uninit");
    complete &= bind(m_controlTuner, u"GpsTmc_ControlTuner");
    complete &= bind(m_getTunerFrequency, u"GpsTmc_GetTunerFrequency");
    complete &= bind(m_getRdsStation, u"GpsTmc_GetRdsStation");
    complete &= bind(m_getRdsAf, u"GpsTmc_GetRdsAF");
    complete &= bind(m_getRdsHealth, u"GpsTmc_GetRdsHealth");
    complete &= bind(m_getRadiotext, u"GpsTmc_GetRadiotext");
    complete &= bind(m_getRdsTime, u"GpsTmc_GetRdsTime");
    complete &= bind(m_readRawGga, u"GpsTmc_ReadRawGGA");
    complete &= bind(m_readRawVtg, u"GpsTmc_ReadRawVTG");
    complete &= bind(m_readRawRmc, u"GpsTmc_ReadRawRMC");
    complete &= bind(m_getTmcHealth, u"GpsTmc_GetTmcHealth");
    // These three are optional and do not count towards complete, so open tests m_setParam and
    // m_defineValidLtns for null before using them.
    bind(m_setParam, u"GpsTmc_SetParam");
    bind(m_getParam, u"GpsTmc_GetParam");
    bind(m_defineValidLtns, u"GpsTmc_DefineValidLtns");
    if (!complete) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

// The station fields are cleared before the command goes out, so the previous station's name and
// text are not shown for the new frequency. The lock is released before the module is called;
// later frequency, station and radiotext messages fill the fields again.
int TmcReceiverDriver::controlTuner(int command, int value)
{
    if (!m_module || !m_connected || !m_rdsActive)
        return 0;
    {
        ScopedLockGuard guard(m_stationLock);
        m_frequency = 0;
        m_piCode = 0;
        m_stationName.clear();
        m_radioText.clear();
    }
    return m_controlTuner(command, value);
}

int TmcReceiverDriver::retune()
{
    if (!m_module || !m_connected)
        return 0;
    int frequency = 0;
    {
        ScopedLockGuard guard(m_stationLock);
        // Copied out first, because controlTuner sets m_frequency to 0 before it issues the
        // command.
        frequency = m_frequency;
    }
    controlTuner(0, frequency);
    ScopedLockGuard guard(m_stationLock);
    return m_frequency;
}

// Unlike the health queries this needs only a connection, not active reception. It asks the module
// and refreshes the cached frequency on the way.
int TmcReceiverDriver::getFrequency()
{
    if (!m_module || !m_connected)
        return 0;
    int frequency = 0;
    m_getTunerFrequency(&frequency);
    ScopedLockGuard guard(m_stationLock);
    m_frequency = frequency;
    return frequency;
}

int TmcReceiverDriver::getTmcHealth()
{
    if (!m_module || !m_connected || !m_rdsActive)
        return 0;
    return m_getTmcHealth();
}

int TmcReceiverDriver::getRdsHealth()
{
    if (!m_module || !m_connected || !m_rdsActive)
        return -1;
    return m_getRdsHealth();
}

bool TmcReceiverDriver::hasOtherGroups() { return m_otherGroupsSeen; }

std::u16string TmcReceiverDriver::stationName()
{
    ScopedLockGuard guard(m_stationLock);
    return m_stationName;
}

std::u16string TmcReceiverDriver::radioText()
{
    ScopedLockGuard guard(m_stationLock);
    return m_radioText;
}

bool TmcReceiverDriver::open(int port, int baud, bool logFlag, int tuneFrequency)
{
    ScopedLockGuard driver(m_driverLock);
    ScopedLockGuard queue(m_queueLock);
    // The parameters are kept even when no module is bound. m_openPort holds the plain port,
    // without the log bit added below.
    m_openPort = port;
    m_openBaud = baud;
    m_openLogFlag = logFlag;
    m_openTuneFrequency = tuneFrequency;
    if (!m_module)
        return false;
    m_lastNmeaTick = GetTickCount();
    // Port 1 with logging becomes 0x101.
    if (logFlag)
        port |= 0x100;
    if (m_setParam)
        m_setParam(kDeviceParam, m_deviceFlag ? 1 : 0);
    const bool ok = m_init(m_window.hwnd(), port, baud, kInitFlags) == 0;
    // Both flags must be set before controlTuner below, which does nothing unless the driver is
    // connected and active.
    m_connected = ok;
    m_rdsActive = ok;
    if (ok) {
        if (m_defineValidLtns) {
            WORD tables[15];
            // Each entry holds n in its high byte and 255 in its low byte: 1 gives 0x01FF (511)
            // and 15 gives 0x0FFF (4095). Number 0 is left out.
            for (int n = 1; n <= 15; ++n)
                tables[n - 1] = static_cast<WORD>(n * 256 + 255);
            m_defineValidLtns(tables, 15);
        }
        controlTuner(1, tuneFrequency == 0 ? kDefaultTuneFrequency : tuneFrequency);
        // Starts the silence period of readNmea afresh, so time spent in initialisation and tuning
        // does not count as silence.
        m_lastNmeaTick = GetTickCount();
    }
    return m_connected;
}

void TmcReceiverDriver::close()
{
    ScopedLockGuard driver(m_driverLock);
    ScopedLockGuard queue(m_queueLock);
    // Clearing m_connected makes a second close, such as the one in the destructor after an
    // explicit call, do nothing.
    if (m_module && m_connected) {
        m_uninit();
        m_connected = false;
    }
}

bool TmcReceiverDriver::reopen()
{
    int port = 0;
    int baud = 0;
    bool logFlag = false;
    int tune = 0;
    {
        ScopedLockGuard driver(m_driverLock);
        ScopedLockGuard queue(m_queueLock);
        // Port and baud start at -1, so a driver that was never opened stops here and just reports
        // its state.
        if (m_openPort < 1 || m_openBaud == -1 || m_openTuneFrequency == -1)
            return m_connected;
        port = m_openPort;
        baud = m_openBaud;
        logFlag = m_openLogFlag;
        tune = m_openTuneFrequency;
    }
    // The locks are released by now; close and open each take them for themselves.
    close();
    return open(port, baud, logFlag, tune);
}

int TmcReceiverDriver::readRdsGroups(std::uint8_t* buffer, int size)
{
    if (!m_rdsActive)
        return -1;
    ScopedLockGuard queue(m_queueLock);
    // A size of zero or less copies nothing. The queue is a plain byte stream, so a line may span
    // calls: one waiting 17-byte line read with size 8 comes out as 8, 8 and 1 bytes, then 0.
    const std::size_t n = std::min<std::size_t>(m_groupQueue.size(), size > 0 ? std::size_t(size) : 0);
    std::copy_n(m_groupQueue.begin(), n, buffer);
    m_groupQueue.erase(m_groupQueue.begin(), m_groupQueue.begin() + std::ptrdiff_t(n));
    return int(n);
}

bool TmcReceiverDriver::appendRaw(RawFn read)
{
    // The buffer has one byte more than the module is told about, and that byte is set to zero, so
    // strlen stops even if the module fills all 255. The caller holds the driver lock.
    char raw[kRawSize + 1] {};
    if (!read(raw, kRawSize))
        return false;
    raw[kRawSize] = 0;
    const std::size_t length = std::strlen(raw);
    m_nmeaQueue.insert(m_nmeaQueue.end(), raw, raw + length);
    return true;
}

void TmcReceiverDriver::trimNmeaQueue()
{
    // Drops the oldest bytes: with 620 queued, the first 120 go and the newest 500 stay.
    if (m_nmeaQueue.size() > kNmeaQueueLimit)
        m_nmeaQueue.erase(m_nmeaQueue.begin(), m_nmeaQueue.end() - std::ptrdiff_t(kNmeaQueueLimit));
}

// Runs only when the queue is empty, so after the first append it holds just the new GGA sentence,
// which can be compared whole with the one from the previous poll. A GGA sentence carries the
// time, so an identical one means the receiver has delivered nothing new. Every exit restarts the
// silence period, which keeps polls more than 5000 ms apart.
bool TmcReceiverDriver::pollLocked()
{
    if (!appendRaw(m_readRawGga)) {
        m_lastNmeaTick = GetTickCount();
        return true;
    }
    trimNmeaQueue();
    if (!m_lastPolledGga.empty() && m_lastPolledGga == m_nmeaQueue) {
        // With the copy cleared, the next poll accepts even the same sentence, and only a further
        // repeat counts as a loss again.
        m_lastPolledGga.clear();
        m_lastNmeaTick = GetTickCount();
        return true;
    }
    m_lastPolledGga = m_nmeaQueue;
    appendRaw(m_readRawVtg);
    trimNmeaQueue();
    m_lastNmeaTick = GetTickCount();
    return false;
}

int TmcReceiverDriver::readNmea(std::uint8_t* buffer, int size)
{
    ScopedLockGuard driver(m_driverLock);
    if (!m_connected)
        return -1;
    if (m_nmeaQueue.empty()) {
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x100 gives 512. At exactly 5000 ms the answer is still 0; polling starts after that.
        if (GetTickCount() - m_lastNmeaTick <= kNmeaSilenceMs)
            return 0;
        if (pollLocked()) {
            // Posted rather than handled here, so that receptionLost fires on the window's thread
            // and not under the driver lock held by this reader.
            PostMessageW(m_window.hwnd(), kLostMessage, 0, 0);
            return -1;
        }
    }
    m_lastNmeaTick = GetTickCount();
    const std::size_t n = std::min<std::size_t>(m_nmeaQueue.size(), size > 0 ? std::size_t(size) : 0);
    std::copy_n(m_nmeaQueue.begin(), n, buffer);
    m_nmeaQueue.erase(m_nmeaQueue.begin(), m_nmeaQueue.begin() + std::ptrdiff_t(n));
    return int(n);
}

void TmcReceiverDriver::onLost(UINT, WPARAM, LPARAM, LRESULT*, bool*)
{
    receptionLost.fire();
    // Only reception is marked as gone; m_connected stays. The next group, frequency, radiotext or
    // station message sets the flag again without a new open.
    m_rdsActive = false;
}

void TmcReceiverDriver::onGroup(UINT, WPARAM wParam, LPARAM lParam, LRESULT*, bool*)
{
    m_rdsActive = true;
    // The four 16-bit blocks arrive packed in pairs, low half first: a wParam of 0x3000D301 gives
    // a = D301 and b = 3000.
    const auto a = static_cast<std::uint16_t>(wParam & 0xFFFF);
    const auto b = static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF);
    const auto c = static_cast<std::uint16_t>(lParam & 0xFFFF);
    const auto d = static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF);
    // Groups are examined only while one of two questions is open: whether other groups exist, and
    // which table number is announced. Once both are settled, this block is skipped until a
    // frequency message reopens them.
    if (!m_otherGroupsSeen || m_ltnCheckPending) {
        // Only the ALERT-C announcement carries a table number: a 3A group of
        // another application must not open or shut the filter.
        if (!isTmcSystemGroup(b, c, d)) {
            m_otherGroupsSeen = true;
        } else if (m_ltnCheckPending) {
            // Settled by the first system group, whatever its number. With number 0 later
            // announcements cannot open the filter, and the signal fires once per tuning instead
            // of with every such group.
            m_ltnCheckPending = false;
            if (tmcTableNumber(c) == 0) {
                m_suppressGroups = true;
                tableNumberZero.fire();
                return;
            }
            // There is no return here, so the announcing group itself is queued too.
            m_suppressGroups = false;
        }
    }
    if (m_suppressGroups)
        return;
    // Sixteen hex digits, the newline and the terminator need 18 of the 24 elements. All are
    // ASCII, so narrowing them to bytes below loses nothing.
    WCHAR line[24] {};
    const int length = swprintf(
        line, std::size(line), u"%04X%04X%04X%04X\n", unsigned(a), unsigned(b), unsigned(c), unsigned(d));
    if (length <= 0)
        return;
    ScopedLockGuard queue(m_queueLock);
    for (int i = 0; i < length; ++i)
        m_groupQueue.push_back(static_cast<std::uint8_t>(line[i]));
}

void TmcReceiverDriver::onNmea(UINT, WPARAM, LPARAM, LRESULT*, bool*)
{
    ScopedLockGuard driver(m_driverLock);
    if (!m_module)
        return;
    // The results are ignored because a read that delivers nothing leaves the queue as it was.
    appendRaw(m_readRawGga);
    appendRaw(m_readRawVtg);
    trimNmeaQueue();
    m_lastNmeaTick = GetTickCount();
}

void TmcReceiverDriver::onFrequency(UINT, WPARAM wParam, LPARAM, LRESULT*, bool*)
{
    if (!m_module)
        return;
    m_rdsActive = true;
    int frequency = 0;
    m_getTunerFrequency(&frequency);
    {
        ScopedLockGuard guard(m_stationLock);
        m_frequency = frequency;
    }
    // At this frequency listeners get a station change with no identification and an empty name
    // instead of a plain frequency change.
    if (frequency == kStationOnlyFrequency) {
        const TmcStation station { frequency, 0, std::u16string() };
        stationChanged.fire(station);
    } else {
        frequencyChanged.fire(frequency);
    }
    // Shuts the group filter until the new station's announcement has been checked. A zero
    // parameter leaves the filter as it is, so groups go on flowing.
    if (wParam != 0) {
        m_ltnCheckPending = true;
        m_suppressGroups = true;
        m_otherGroupsSeen = false;
    }
}

void TmcReceiverDriver::onRadiotext(UINT, WPARAM, LPARAM, LRESULT*, bool*)
{
    if (!m_module)
        return;
    m_rdsActive = true;
    WCHAR text[kRadiotextChars] {};
    m_getRadiotext(text);
    // The module may fill the whole buffer without a terminator.
    std::u16string copy;
    TitleCaseCopy(copy, text, text + kRadiotextChars);
    {
        ScopedLockGuard guard(m_stationLock);
        m_radioText = copy;
    }
    // Fired from the local copy after the lock is released, so a listener may call radioText
    // itself.
    radiotextChanged.fire(copy);
}

void TmcReceiverDriver::onStation(UINT, WPARAM, LPARAM, LRESULT*, bool*)
{
    if (!m_module)
        return;
    m_rdsActive = true;
    int pi = 0;
    WCHAR name[kNameChars] {};
    m_getRdsStation(&pi, name);
    TmcStation station;
    station.pi = pi;
    TitleCaseCopy(station.name, name, name + kNameChars);
    m_getTunerFrequency(&station.frequency);
    {
        ScopedLockGuard guard(m_stationLock);
        m_piCode = pi;
        m_stationName = station.name;
        m_frequency = station.frequency;
    }
    stationChanged.fire(station);
    // Once TMC is received, this frequency replaces the one given to open, so reopen comes back to
    // the working station. The write happens without the driver lock, which is why the field is
    // atomic.
    if (getTmcHealth() == 2)
        m_openTuneFrequency = station.frequency;
}

void TmcReceiverDriver::onAltFrequencies(UINT, WPARAM, LPARAM, LRESULT*, bool*)
{
    if (!m_module)
        return;
    int list[25] {};
    m_getRdsAf(list);
    std::vector<int> frequencies;
    // The first value below 881 ends the list. The array starts as zeros, so entries the module
    // leaves untouched end it as well: 885, 943, 0 yields 885 and 943.
    for (int f : list) {
        if (f < kAfEnd)
            break;
        frequencies.push_back(f);
    }
    altFrequenciesChanged.fire(frequencies);
}

namespace {

struct DriverHolder {
    CritSec lock;
    PooledSharedPtr<TmcReceiverDriver> driver;
};

DriverHolder& holder()
{
    static platform::NeverDestroyed<DriverHolder> h;
    return *h;
}

} // namespace

PooledSharedPtr<TmcReceiverDriver> GetTmcReceiverDriver()
{
    // The lock is held through construction, so two first callers cannot create two drivers. After
    // a failed allocation the holder stays empty and the next call tries again.
    DriverHolder& h = holder();
    ScopedLockGuard guard(h.lock);
    if (!h.driver) {
        auto* driver = new (std::nothrow) TmcReceiverDriver();
        h.driver = PooledSharedPtr<TmcReceiverDriver>(driver);
    }
    return h.driver;
}

void releaseTmcReceiverDriver()
{
    // Declared outside the locked block so that it is destroyed after the lock is released. If it
    // is the last reference, the driver's destructor, which closes the module and destroys the
    // window, runs without holding the lock.
    PooledSharedPtr<TmcReceiverDriver> last;
    {
        DriverHolder& h = holder();
        ScopedLockGuard guard(h.lock);
        last = h.driver;
        h.driver = PooledSharedPtr<TmcReceiverDriver>();
    }
}
