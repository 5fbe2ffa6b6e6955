// The positioning facade: where positions come from (receiver, tuner module
// or a replayed file) and the last position as the screens show it.
#pragma once

#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "navlib/navrecords.h"

#include <cstdint>

struct PositionRecord;
class ITMCManager;
namespace Onboard {
class IOnboardServer;
}

class GPSManagerSignals {
public:
    // Fired on the route server's position thread.
    EventSource<const GpsPositionInfo&, zeb::MTModel> positionChanged;

protected:
    ~GPSManagerSignals() = default;
};

class IGPSManager : public GPSManagerSignals {
public:
    virtual ~IGPSManager() = default;
    virtual void getPositionInfo(GpsPositionInfo& out) = 0;
    virtual void setMode(std::int32_t mode, std::int32_t port, std::int32_t baudRate) = 0;
    virtual std::int32_t getPort() = 0;
    virtual std::int32_t getBaudRate() = 0;
    virtual bool isReplaying() = 0;
    virtual void startReplay(const char16_t* path) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() = 0;
    virtual void stopReplay() = 0;
    virtual void setReplaySpeed(float factor) = 0;
    virtual float getReplaySpeed() = 0;
    virtual void setReplayPosition(std::int32_t offset) = 0;
    virtual std::int32_t getReplayPosition() = 0;
    virtual bool hasFix() = 0;

    // Used by the core and routing.
    virtual void getLastData(PositionRecord& out) = 0;
    // Starts replaying the file and waits up to timeoutMs for a fix.
    virtual bool waitForFix(const char16_t* path, std::uint32_t timeoutMs) = 0;
    virtual void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) = 0;
    virtual void setTMCManager(ITMCManager* manager) = 0;
    // Handler of the route server's position signal.
    virtual void update(const PositionRecord& position) = 0;
};
