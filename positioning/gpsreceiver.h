// The GPS receivers' class tree.
//
// A receiver reads a GPS source on its own thread (run, until stop), emits
// every complete fix on its fix signal (a pointer to a GpsFix valid for the
// emission) and reports trouble on its status signal (a GpsStatus code).
// Each signal has its own emission and list locks. GpsDataReceiver adds the
// replay rate and the raw log, which the concrete receivers forward to their
// GpsFixData; GpsDevice adds the search for a receiver on the serial ports
// and its device information signal.
#pragma once

#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "platform/wintypes.h"
#include "positionrecords/positionrecords.h"

#include <cstdint>
#include <string>
#include <vector>

// The status codes of a receiver.
enum GpsStatus : std::int32_t {
    kGpsReceiving = 0, // the port is open and the last port operation succeeded
    kGpsFound = 1, // detection has just found the receiver and opened the port
    kGpsTimeout = 2, // nothing arrived within the port's time-out
    kGpsNotFound = 3, // the port is closed or cannot be opened (the stream: no file)
    kGpsError = 4, // a read failed, or the port returned nothing before its time-out
    kGpsNoData = 5, // bytes arrive, but no complete fix for longer than the time-out
    kGpsReplayEnded = 6, // a file replayed once has been read to its end and closed
};

class GpsReceiver {
public:
    virtual ~GpsReceiver() = default;
    // The receiver loop; returns once stop() was called.
    virtual void run() = 0;
    virtual void stop() = 0;

    EventSource<GpsFix*, zeb::MTModel> fixSignal;
    EventSource<std::int32_t, zeb::MTModel> statusSignal;
};

class GpsDataReceiver : public GpsReceiver {
public:
    // Sentences a second a replay plays.
    virtual void setRate(float rate) = 0;
    virtual float rate() = 0;
    virtual void openRawLog(const WCHAR* name) = 0;
    virtual void closeRawLog() = 0;
};

// What a detection reports before every try.
struct GpsDeviceInfo {
    std::int32_t port = 0;
    std::int32_t timeout = 0; // seconds
    std::int32_t baudRate = 0;
    std::u16string parity;
    std::u16string stopBits;
    std::u16string name;
    std::int32_t status = kGpsNotFound;
};

// Asked before the tries of every port: true ends the detection.
class GpsDetectCancel {
public:
    virtual bool cancelled() = 0;

protected:
    ~GpsDetectCancel() = default;
};

class GpsDevice : public GpsDataReceiver {
public:
    // Port requests of detectPort besides a port number.
    static constexpr std::int32_t kScanPorts = -1;
    static constexpr std::int32_t kSavedPort = -2;

    // Searches the ports for a receiver (see SerialGpsDevice). `cancel`, the
    // sections may be null.
    virtual bool detectPort(GpsDetectCancel* cancel, std::int32_t port, const WCHAR* protocolSection,
        const WCHAR* detectionSection)
        = 0;

    // Fired by detectPort on the caller's thread, with the device lock held
    // and no lock of its own: connect and disconnect on that thread, and
    // never call back into the device from a handler.
    EventSource<GpsDeviceInfo*, STModel> deviceInfoSignal;
};

// A receiver that replays a file or reads a stream of receiver text.
class GpsStream : public GpsDataReceiver {
public:
    virtual void setFileHandle(HANDLE file) = 0;
    virtual void openFile(const WCHAR* name) = 0;
    virtual void useTunerModule() = 0;
    virtual void seek(std::int32_t position) = 0;
    virtual std::int32_t tell() = 0;
    virtual void formatFix(const GpsFix& fix, std::vector<std::u16string>& sentences) = 0;
};
