// The live receiver on a serial port, configured through spgps.ini.
//
// The protocol in use is "Default GPS"/"GPS" (default "NMEA"); that protocol
// section's "Device" names the device section with the serial settings
// (default "SerialPort"), and its "Name" the display name.
//
// detectPort searches for the receiver: for every port of the request (the
// saved port, a scan of ports 1 to "SerialPort Detection"/"PortCount", or one
// number) it tries the detection defaults and then "SerialPort Try1" ...
// "SerialPort Try<TestCount>" laid over them, running the protocol tester on
// each. A receiver found stays open (status 1, detectedEvent set), its
// protocol is loaded, and the device section gets the working settings. A
// receiver that is already receiving on the requested port is confirmed
// without closing it and nothing is written. A failed search closes the port
// (status 3) and writes the settings back into the device section, but a scan
// or a request for the saved port keeps the saved "Port", so that the port
// that worked is not lost while the receiver is unplugged.
//
// The device lock guards the port, the settings, the status and the device
// information. detectPort holds it from start to end (up to PortCount x
// (TestCount + 1) tests of "Timeout" seconds per candidate protocol) and
// takes the profile lock and GpsFixData's locks inside it.
//
// run reads the port in blocks of up to 64 bytes and emits every complete fix,
// its TickCount moved back by the transfer time of the bytes since the last
// fix (10 bit times a byte at the rate the port runs at; no correction when
// that rate is unknown). Trouble is reported as a status code and a no-data
// fix (HDOP -2): 3 while the port cannot be opened (about once a second), 2
// when a read times out, 4 when it fails or gives up early, 5 when bytes
// arrive without a complete fix for longer than the time-out; the port is then
// closed and reopened on the following passes. run holds the device lock only
// while it touches the port (a read can hold it for up to the time-out), never
// emits and never waits with it held, so detectPort can take it between
// passes; detectedEvent makes run take over the port a detection opened.
// stop takes effect at the next wait or test, so ending run can take up to
// the time-out.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "platform/kernel/handles.h"
#include "positioning/gpsprotocol.h"
#include "positioning/gpsreceiver.h"
#include "positioning/serialport.h"

#include <atomic>
#include <cstdint>
#include <string>

class SerialGpsDevice final : public GpsDevice {
public:
    using Ptr = zeb::RefCntPtr<SerialGpsDevice, zeb::MTModel>;

    // A receiver over the ini file (its path as given); empty when it cannot
    // be made.
    static Ptr create(const WCHAR* iniFile);

    ~SerialGpsDevice() override;
    SerialGpsDevice(const SerialGpsDevice&) = delete;
    SerialGpsDevice& operator=(const SerialGpsDevice&) = delete;

    // The receiver loop, on the caller's thread, until stop().
    void run() override;
    void stop() override;

    void setRate(float rate) override;
    float rate() override;
    void openRawLog(const WCHAR* name) override;
    void closeRawLog() override;

    bool detectPort(GpsDetectCancel* cancel, std::int32_t port, const WCHAR* protocolSection,
        const WCHAR* detectionSection) override;

    // Copies the settings' port, time-out, baud rate, parity and stop bits
    // into the device information and sets the status from the port: open
    // and fine 0, closed 3, a read with no byte 2, failed 4; an overrun leaves
    // it. Takes the device lock.
    void publishStatus();

    // Copies under the device lock.
    std::int32_t status();
    SerialPortSettings settings();
    GpsDeviceInfo deviceInfo();
    // The protocol the receiver's fix data reads.
    std::u16string protocolName();
    // The protocol's "quality" field of the fix being emitted, -1 without one
    // and for no-data fixes; meant for a fix handler.
    std::int32_t fixQuality() const { return m_fixQuality.load(std::memory_order_relaxed); }
    // Auto-reset: set when a detection has found the receiver.
    HANDLE detectedEvent() const { return m_detectedEvent; }

private:
    explicit SerialGpsDevice(const WCHAR* iniFile);
    void publishLocked();
    // The parts of run (see serialgpsdevice.cpp).
    struct RunState;
    bool openConfiguredLocked();
    void reinitialiseLocked(RunState& state);
    void readStepLocked(RunState& state);
    void emitStatus(std::int32_t code);
    void emitNoData();

    HANDLE m_detectedEvent = nullptr;
    HANDLE m_stopEvent = nullptr;
    CritSec m_deviceLock;
    SerialPort m_port;
    SerialPortSettings m_settings;
    GpsDeviceInfo m_deviceInfo;
    std::u16string m_iniFile;
    GpsFixData m_fixData;
    std::atomic<std::int32_t> m_fixQuality { -1 };
};
