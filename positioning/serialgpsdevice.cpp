/*
 * Reads a GPS receiver on a serial port and turns its bytes into fixes. run loops on the receiver
 * thread and picks its next step from m_deviceInfo.status: read on, or wait and open the port
 * again; readStepLocked does one read and fires the fix or the loss of data. detectPort searches
 * the ports on the caller's thread and wakes run through the detected event. Both share the port,
 * the settings and the device info under m_deviceLock, which run leaves before it fires a signal.
 */
#include "positioning/serialgpsdevice.h"

#include "foundation/profile.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/text/wprintf.h"
#include "positioning/gpsprotocoltester.h"

#include <cmath>
#include <new>

namespace {

constexpr const char16_t* kDefaultGps = u"Default GPS";
constexpr const char16_t* kDetection = u"SerialPort Detection";
// How long run waits between tries of a port that is closed or in trouble.
constexpr DWORD kRetryMs = 1000;
constexpr std::size_t kReadSize = 64;

std::u16string readString(const WCHAR* section, const WCHAR* key, const WCHAR* file, const WCHAR* fallback)
{
    std::u16string value;
    ProfileReadString(value, section, key, file, fallback);
    return value;
}

} // namespace

SerialGpsDevice::Ptr SerialGpsDevice::create(const WCHAR* iniFile)
{
    SerialGpsDevice* device = new (std::nothrow) SerialGpsDevice(iniFile);
    // The constructor cannot report a failure, so missing events are looked for here; run and stop
    // rely on both.
    if (device && (device->m_detectedEvent == nullptr || device->m_stopEvent == nullptr)) {
        delete device;
        return Ptr();
    }
    return zeb::adopt<Ptr>(device);
}

SerialGpsDevice::SerialGpsDevice(const WCHAR* iniFile)
    : m_iniFile(iniFile)
{
    // Both events are auto reset: the wait that sees a signal also consumes it, so the code after
    // that wait has to act on it.
    m_detectedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The value of "GPS" is itself the name of a section, in which "Name" is looked up. With
    // neither key in the file, protocol and name are both "NMEA".
    const std::u16string protocol = readString(kDefaultGps, u"GPS", m_iniFile.c_str(), u"NMEA");
    m_fixData.loadProtocol(m_iniFile.c_str(), protocol.c_str());
    m_deviceInfo.name = readString(protocol.c_str(), u"Name", m_iniFile.c_str(), protocol.c_str());
    m_deviceInfo.status = kGpsNotFound;
}

SerialGpsDevice::~SerialGpsDevice()
{
    {
        ScopedLockGuard device(m_deviceLock);
        m_port.close();
    }
    if (m_detectedEvent)
        CloseHandle(m_detectedEvent);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

// What run keeps between its passes.
struct SerialGpsDevice::RunState {
    GpsFix fix;
    double perByteMs = 0; // 0: the port's rate is unknown, no correction
    DWORD noDataLimit = 0; // ms
    std::uint64_t byteCount = 0; // bytes since the last fix
    DWORD lastFixTick = 0;
};

void SerialGpsDevice::emitStatus(std::int32_t code) { statusSignal.fire(code); }

void SerialGpsDevice::emitNoData()
{
    // The loss travels as a fix with a marker in HDOP, so the slots of fixSignal learn of it in
    // order with the real fixes.
    m_fixQuality.store(-1, std::memory_order_relaxed);
    GpsFix fix;
    fix.HDOP = gpsmarkers::hdopNoData;
    GpsFix* arg = &fix;
    fixSignal.fire(arg);
}

bool SerialGpsDevice::openConfiguredLocked()
{
    // A port that is already open is only configured again. One that refuses the settings is
    // closed, so that a failure never leaves an open port behind.
    if (!m_port.isOpen() && !m_port.open(m_settings.port))
        return false;
    if (!m_port.configure(m_settings)) {
        m_port.close();
        return false;
    }
    return true;
}

// The transfer time is taken at the rate the port runs at: a rate that
// configure could not apply, or none at all ("Baud Rate" 0), would give a
// wrong or infinite correction.
void SerialGpsDevice::reinitialiseLocked(RunState& state)
{
    m_fixData.reset();
    state.byteCount = 0;
    state.lastFixTick = GetTickCount();
    const DWORD baud = m_port.baudRateInForce();
    // Ten bit times per byte, in milliseconds: at 4800 baud 10000 / 4800 is about 2.08 ms.
    state.perByteMs = baud > 0 ? 10000.0 / static_cast<double>(baud) : 0.0;
    state.noDataLimit = m_settings.timeout > 0 ? static_cast<DWORD>(m_settings.timeout) * 1000u : 0u;
}

// Entered with the device lock held; returns with it left.
void SerialGpsDevice::readStepLocked(RunState& state)
{
    std::uint8_t buffer[kReadSize];
    const DWORD t0 = GetTickCount();
    const long n = m_port.read(buffer, sizeof buffer);
    const DWORD elapsed = GetTickCount() - t0;
    // Takes over the port's state right after the read, while the lock still keeps detectPort away
    // from the port.
    publishLocked();
    if (n <= 0) {
        m_port.close();
        // With the port closed this sets kGpsNotFound, so the next pass of run waits and then
        // opens the port again.
        publishLocked();
        m_deviceLock.leave();
        // An empty read counts as a time-out only when it lasted the full limit. With a timeout of
        // 5 s, 0 bytes after 5000 ms is a time-out, and 0 bytes after 20 ms is an error.
        if (n < 0 || elapsed < state.noDataLimit) {
            emitStatus(kGpsError);
        } else {
            emitStatus(kGpsTimeout);
            state.lastFixTick = GetTickCount();
        }
        emitNoData();
        return;
    }
    // Left before parsing and firing, so that the slots run without the lock and other threads can
    // ask for the status meanwhile.
    m_deviceLock.leave();

    const std::size_t count = static_cast<std::size_t>(n);
    m_fixData.writeRaw(buffer, count);
    state.byteCount += count;
    m_fixData.feed(buffer, count);
    if (m_fixData.isComplete()) {
        m_fixData.parseFix(state.fix);
        std::int32_t quality = -1;
        m_fixQuality.store(m_fixData.fieldInt(u"quality", quality) ? quality : -1, std::memory_order_relaxed);
        // Moves the fix back by the time its bytes took on the line: 400 bytes at 4800 baud are
        // 833.3 ms, rounded up to 834.
        if (state.perByteMs > 0) {
            const double correction = std::ceil(static_cast<double>(state.byteCount) * state.perByteMs);
            state.fix.TickCount -= gpsprotocol::truncSaturate<std::uint32_t>(correction);
        }
        m_fixData.reset();
        state.byteCount = 0;
        state.lastFixTick = GetTickCount();
        {
            ScopedLockGuard device(m_deviceLock);
            // A read that came up short may have published kGpsTimeout above; a complete fix
            // overrides that.
            m_deviceInfo.status = kGpsReceiving;
        }
        GpsFix* arg = &state.fix;
        fixSignal.fire(arg);
        return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms.
    if (static_cast<DWORD>(GetTickCount() - state.lastFixTick) > state.noDataLimit) {
        // Restarting the clock spaces the reports one limit apart; otherwise each further read
        // without a fix would send one.
        state.lastFixTick = GetTickCount();
        emitNoData();
        m_deviceLock.enter();
        // The lock was free since the read, so a detection may have found a receiver in the
        // meantime. Its open port must not be closed here.
        if (m_deviceInfo.status == kGpsFound) {
            m_deviceLock.leave();
            return;
        }
        m_port.close();
        publishLocked();
        m_deviceLock.leave();
        emitStatus(kGpsNoData);
    }
}

void SerialGpsDevice::run()
{
    const WCHAR* file = m_iniFile.c_str();
    // The stop event comes first, so it wins when both are set.
    const HANDLE waits[2] = { m_stopEvent, m_detectedEvent };
    RunState state;

    m_deviceLock.enter();
    const std::u16string protocol = readString(kDefaultGps, u"GPS", file, u"NMEA");
    const std::u16string deviceSection = readString(protocol.c_str(), u"Device", file, u"SerialPort");
    GpsProtocolTester tester(file, nullptr);
    // Worked out at each call, because m_settings changes when a section is read or a detection
    // runs.
    const auto timeoutMs = [this] {
        return m_settings.timeout > 0 ? static_cast<std::uint32_t>(m_settings.timeout) * 1000u : 0u;
    };

    // The port is already open when a detection succeeded before this run; its settings and
    // protocol are then kept.
    if (!m_port.isOpen()) {
        m_settings.read(file, deviceSection.c_str());
        if (!openConfiguredLocked()) {
            m_deviceLock.leave();
            emitStatus(kGpsNotFound);
            emitNoData();
            // This wait has consumed the stop signal, so run must return here: the loop below
            // would not see it again.
            if (WaitForMultipleObjects(2, waits, FALSE, kRetryMs) == WAIT_OBJECT_0) {
                emitNoData();
                return;
            }
            m_deviceLock.enter();
        } else if (tester.test(m_port, timeoutMs(), m_stopEvent)) {
            m_fixData.loadProtocol(file, tester.protocol().c_str());
        } else {
            m_port.close();
        }
    }
    // A port closed by a failed test is published as kGpsNotFound, which sends the loop into its
    // waiting branch.
    publishLocked();
    reinitialiseLocked(state);
    m_deviceLock.leave();

    while (WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0) {
        m_deviceLock.enter();
        const std::int32_t status = m_deviceInfo.status;
        // After a time-out the counters start afresh and reading goes on. kGpsReceiving and
        // kGpsNoData read on as they are, and other states wait first.
        if (status == kGpsTimeout) {
            reinitialiseLocked(state);
        } else if (status != kGpsReceiving && status != kGpsNoData) {
            m_deviceLock.leave();
            // Reported on each pass, so about once a second while no receiver is found.
            if (status == kGpsNotFound) {
                emitStatus(kGpsNotFound);
                emitNoData();
            }
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kRetryMs);
            if (woken == WAIT_OBJECT_0)
                break;
            m_deviceLock.enter();
            // After a detection the port is open, configured and tested, so run goes straight on
            // to reading. Only a wait that ran out opens a closed port itself.
            if (woken != WAIT_OBJECT_0 + 1 && !m_port.isOpen()) {
                if (!openConfiguredLocked()) {
                    m_deviceLock.leave();
                    continue;
                }
                if (!tester.test(m_port, timeoutMs(), m_stopEvent)) {
                    m_port.close();
                    m_deviceLock.leave();
                    continue;
                }
                m_fixData.loadProtocol(file, tester.protocol().c_str());
                publishLocked();
            }
            // Needed after each of these ways back, since the rate in force and the timeout may
            // have changed.
            reinitialiseLocked(state);
        }
        readStepLocked(state);
    }
}

// The event stays set until a wait takes it, so a stop that comes while run is reading is not
// lost.
void SerialGpsDevice::stop() { SetEvent(m_stopEvent); }

void SerialGpsDevice::setRate(float rate) { m_fixData.setRate(rate); }

float SerialGpsDevice::rate() { return m_fixData.rate(); }

void SerialGpsDevice::openRawLog(const WCHAR* name) { m_fixData.openRawLog(name); }

void SerialGpsDevice::closeRawLog() { m_fixData.closeRawLog(); }

void SerialGpsDevice::publishStatus()
{
    ScopedLockGuard device(m_deviceLock);
    publishLocked();
}

void SerialGpsDevice::publishLocked()
{
    m_deviceInfo.port = m_settings.port;
    m_deviceInfo.timeout = m_settings.timeout;
    m_deviceInfo.baudRate = m_settings.baudRate;
    m_deviceInfo.parity = m_settings.parity;
    m_deviceInfo.stopBits = m_settings.stopBits;
    // A closed port overrides whatever its last state was. Callers that want another status, such
    // as kGpsFound, have to set it after this call.
    if (!m_port.isOpen()) {
        m_deviceInfo.status = kGpsNotFound;
        return;
    }
    switch (m_port.state()) {
    case SerialPort::kOk:
        m_deviceInfo.status = kGpsReceiving;
        break;
    case SerialPort::kShort:
        m_deviceInfo.status = kGpsTimeout;
        break;
    case SerialPort::kFailed:
        m_deviceInfo.status = kGpsError;
        break;
    default: // an overrun leaves the status as it was
        break;
    }
}

std::int32_t SerialGpsDevice::status()
{
    ScopedLockGuard device(m_deviceLock);
    return m_deviceInfo.status;
}

SerialPortSettings SerialGpsDevice::settings()
{
    ScopedLockGuard device(m_deviceLock);
    return m_settings;
}

GpsDeviceInfo SerialGpsDevice::deviceInfo()
{
    ScopedLockGuard device(m_deviceLock);
    return m_deviceInfo;
}

std::u16string SerialGpsDevice::protocolName() { return m_fixData.protocolName(); }

bool SerialGpsDevice::detectPort(
    GpsDetectCancel* cancel, std::int32_t port, const WCHAR* protocolSection, const WCHAR* detectionSection)
{
    // Held for the whole search, so run and the getters that take the lock block until it ends.
    // deviceInfoSignal fires under it too: a slot must not wait for a thread that needs this lock.
    ScopedLockGuard device(m_deviceLock);
    const WCHAR* file = m_iniFile.c_str();

    const std::u16string protocol = protocolSection && *protocolSection
        ? std::u16string(protocolSection)
        : readString(kDefaultGps, u"GPS", file, u"NMEA");
    const std::u16string deviceSection = readString(protocol.c_str(), u"Device", file, u"SerialPort");
    GpsProtocolTester tester(file, protocolSection);
    const std::u16string detection = detectionSection && *detectionSection
        ? std::u16string(detectionSection)
        : readString(kDetection, u"Defaults", file, u"SerialPort");

    // A port number is searched alone, kSavedPort becomes the port from the device section, and
    // kScanPorts covers 1 to PortCount, 6 when the key is missing.
    std::int32_t first = port;
    std::int32_t last = port;
    if (port == kSavedPort) {
        m_settings.read(file, deviceSection.c_str());
        first = last = m_settings.port;
    } else if (port == kScanPorts) {
        first = 1;
        last = ProfileReadInt(kDetection, u"PortCount", file, 6);
    }
    const std::int32_t tries = ProfileReadInt(kDetection, u"TestCount", file, 4);
    m_settings.read(file, detection.c_str());

    // A receiver already receiving on the port asked for: confirm it in place.
    if (m_deviceInfo.status == kGpsReceiving && first == m_settings.port && m_port.configure(m_settings)
        && m_port.setTimeouts(m_settings.timeout)
        && tester.test(m_port, static_cast<std::uint32_t>(m_settings.timeout) * 1000u, nullptr)) {
        m_fixData.loadProtocol(file, tester.protocol().c_str());
        return true;
    }

    m_deviceInfo.name = u"Serial Port GPS";
    for (std::int32_t p = first; p <= last; ++p) {
        m_port.close();
        // A port that cannot be opened is skipped without using any tries.
        if (!m_port.open(p))
            continue;
        // The bound is inclusive: a TestCount of 4 gives five tries, the first with the detection
        // section alone, then "SerialPort Try1" to "SerialPort Try4" read on top of it.
        for (std::int32_t t = 0; t <= tries; ++t) {
            if (cancel && cancel->cancelled())
                break;
            m_settings.read(file, detection.c_str());
            if (t > 0) {
                const std::u16string trySection = platform::formatW(u"SerialPort Try%d", static_cast<int>(t));
                m_settings.read(file, trySection.c_str());
            }
            // Reading a section also sets the port, so the one under test is put back afterwards.
            m_settings.port = p;
            publishLocked();
            GpsDeviceInfo info = m_deviceInfo;
            GpsDeviceInfo* arg = &info;
            deviceInfoSignal.fire(arg);

            if (m_port.configure(m_settings) && m_port.setTimeouts(m_settings.timeout)
                && tester.test(m_port, static_cast<std::uint32_t>(m_settings.timeout) * 1000u, nullptr)) {
                publishLocked();
                // Set after publishLocked, which would replace it with the port's own state. The
                // event then ends the wait in run.
                m_deviceInfo.status = kGpsFound;
                SetEvent(m_detectedEvent);
                m_fixData.loadProtocol(file, tester.protocol().c_str());
                (void)ProfileWriteString(tester.protocol().c_str(), u"Device", deviceSection.c_str(), file);
                // A later run finds these settings through the protocol's "Device" key, written
                // just above.
                m_settings.write(file, deviceSection.c_str());
                return true;
            }
        }
    }

    publishLocked();
    m_port.close();
    m_deviceInfo.status = kGpsNotFound;
    // A scan or a request for the saved port keeps the saved port: replacing
    // it with the request would lose the port that worked for good.
    if (port == kScanPorts || port == kSavedPort) {
        // After a failed scan m_settings.port holds the last port tried, say 6. With 3 saved, 3 is
        // put back before the write; without a saved port the detection section's counts, and
        // failing that 1.
        const int defaults = ProfileReadInt(detection.c_str(), u"Port", file, 1);
        m_settings.port = ProfileReadInt(deviceSection.c_str(), u"Port", file, defaults);
    } else {
        m_settings.port = port;
    }
    m_settings.write(file, deviceSection.c_str());
    return false;
}
