// The traffic-message facade: station, state and stored messages, and the
// announcement of traffic on the route.
#pragma once

#include "foundation/refcntptr.h"
#include "foundation/signals.h"

#include <cstdint>
#include <string>
#include <vector>

struct TmcMessageSummary;
class IProgressCallback;
class IRouting;
class ISoundPlayer;
namespace Onboard {
class IOnboardServer;
}

struct TmcState {
    std::int32_t state = 0;
    std::int32_t messageCount = 0;
};

struct TmcStationInfo {
    std::int32_t frequency = 0; // 100 kHz
    std::int32_t rdsHealth = 0;
    std::u16string name;
};

// The traffic on the route, valid during the emission: the messages the route
// server found on the route (flag 0) followed by the messages that affect the
// route by the on-route mode (flag 1); `flag` is set when there are any of
// the latter.
struct TmcRouteReport {
    const std::vector<TmcMessageSummary>* messages = nullptr;
    const std::vector<std::uint8_t>* flags = nullptr; // one per message
    bool flag = false;
};

class TMCManagerSignals {
public:
    EventSource<const TmcState*, zeb::MTModel> stateChanged;
    EventSource<const TmcStationInfo&, zeb::MTModel> stationInfoChanged;
    EventSource<const TmcRouteReport&, zeb::MTModel> routeTrafficReport;

protected:
    ~TMCManagerSignals() = default;
};

class ITMCManager : public TMCManagerSignals {
public:
    virtual ~ITMCManager() = default;
    virtual void getMessages(std::vector<TmcMessageSummary>& out) = 0;
    virtual void setOnRouteMode(std::int32_t mode) = 0;
    virtual std::int32_t getOnRouteMode() = 0;
    virtual void avoidMessage(std::uint32_t key) = 0;
    virtual void ignoreMessage(std::uint32_t key) = 0;
    virtual void recalculateForTraffic(IProgressCallback* progress) = 0;
    virtual void getState(TmcState& out) = 0;
    virtual void getStation(std::int32_t& frequency, std::int32_t& rdsHealth, std::u16string& name) = 0;
    virtual bool stationRequest(std::int32_t mode, bool autoSearch, std::int32_t value) = 0;
    virtual void startSimulation(const char16_t* path) = 0;
    virtual std::int32_t getComPort() = 0;
    virtual bool isSimulation() = 0;
    virtual bool connect(std::int32_t port) = 0;

    // Used by the core, routing and the GPS manager.
    virtual void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) = 0;
    virtual void setSoundPlayer(ISoundPlayer* player) = 0;
    virtual void setRouting(IRouting* routing) = 0;
    virtual void disconnect() = 0;
    virtual void resetOnRouteState() = 0;
    virtual void applyOnRouteMode() = 0;
    virtual void saveLastKnown() = 0;
};
