#include "positioning/serialgpsdevice.h"

#include "foundation/profile.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/text/wprintf.h"
#include "positioning/gpsprotocoltester.h"

#include <new>

namespace {

constexpr const char16_t* kDefaultGps = u"Default GPS";
constexpr const char16_t* kDetection = u"SerialPort Detection";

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
    if (device && (device->m_detectedEvent == nullptr || device->m_stopEvent == nullptr)) {
        delete device;
        return Ptr();
    }
    return zeb::adopt<Ptr>(device);
}

SerialGpsDevice::SerialGpsDevice(const WCHAR* iniFile)
    : m_iniFile(iniFile)
{
    m_detectedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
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

void SerialGpsDevice::run() { WaitForSingleObject(m_stopEvent, INFINITE); }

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
        if (!m_port.open(p))
            continue;
        for (std::int32_t t = 0; t <= tries; ++t) {
            if (cancel && cancel->cancelled())
                break;
            m_settings.read(file, detection.c_str());
            if (t > 0) {
                const std::u16string trySection = platform::formatW(u"SerialPort Try%d", static_cast<int>(t));
                m_settings.read(file, trySection.c_str());
            }
            m_settings.port = p;
            publishLocked();
            GpsDeviceInfo info = m_deviceInfo;
            GpsDeviceInfo* arg = &info;
            deviceInfoSignal.fire(arg);

            if (m_port.configure(m_settings) && m_port.setTimeouts(m_settings.timeout)
                && tester.test(m_port, static_cast<std::uint32_t>(m_settings.timeout) * 1000u, nullptr)) {
                publishLocked();
                m_deviceInfo.status = kGpsFound;
                SetEvent(m_detectedEvent);
                m_fixData.loadProtocol(file, tester.protocol().c_str());
                (void)ProfileWriteString(tester.protocol().c_str(), u"Device", deviceSection.c_str(), file);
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
        const int defaults = ProfileReadInt(detection.c_str(), u"Port", file, 1);
        m_settings.port = ProfileReadInt(deviceSection.c_str(), u"Port", file, defaults);
    } else {
        m_settings.port = port;
    }
    m_settings.write(file, deviceSection.c_str());
    return false;
}
