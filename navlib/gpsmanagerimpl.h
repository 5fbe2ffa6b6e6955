// The positioning facade of the user interface. It chooses where positions
// come from (a serial receiver, the receiver inside the tuner module, or a
// replayed NMEA file), keeps the last position record the route server
// delivered and turns it into the GpsPositionInfo the screens show, which it
// passes on through positionChanged.
//
// Settings: "spgps.ini" in the program folder. Key "Defaults" of section
// "SerialPort Detection" names the receiver's section (default "SerialPort");
// its keys "Port" (default 1) and "Baud Rate" (default 4800) are read at
// construction, and setMode writes a changed baud rate back. The baud rate is
// kept in 32 bits, so 115200 stays 115200.
//
// Modes of setMode: 0, 3 and 4 use the serial receiver on the given port;
// 1 and 2 the receiver stream of the tuner module; any other mode is only
// stored.
//
// Threads: update runs on the route server's position thread and emits
// positionChanged from there; everything else is called on the user-interface
// thread (getLastData also by routing and the trip log). Two short locks,
// never held together and never held while anything else is called:
// m_GPSCritSec guards the last position record, m_InfoLock the shown info,
// the gradient state and the route server and engine. positionChanged is
// fired with a copy of the info taken under m_InfoLock, after it is left.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "navlib/igpsmanager.h"
#include "onboard/server/ionboardserver.h"
#include "platform/wintypes.h"
#include "positionrecords/positionrecords.h"

#include <cstdint>
#include <string>

class GPSManagerImpl final : public IGPSManager {
public:
    GPSManagerImpl();
    ~GPSManagerImpl() override;
    GPSManagerImpl(const GPSManagerImpl&) = delete;
    GPSManagerImpl& operator=(const GPSManagerImpl&) = delete;

    void getPositionInfo(GpsPositionInfo& out) override;
    void setMode(std::int32_t mode, std::int32_t port, std::int32_t baudRate) override;
    std::int32_t getPort() override;
    std::int32_t getBaudRate() override;
    bool isReplaying() override;
    void startReplay(const char16_t* path) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    void stopReplay() override;
    void setReplaySpeed(float factor) override;
    // 0 without a stream receiver.
    float getReplaySpeed() override;
    void setReplayPosition(std::int32_t offset) override;
    // -1 without a stream receiver or a replayed file.
    std::int32_t getReplayPosition() override;
    bool hasFix() override;

    void getLastData(PositionRecord& out) override;
    // Resets the fix event, replays the file and waits up to timeoutMs for a
    // position with status 2; true when one came.
    bool waitForFix(const char16_t* path, std::uint32_t timeoutMs) override;
    // Also takes the engine from the server, for street and place names.
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) override;
    // Not owned: the core keeps the TMC manager alive longer than this.
    void setTMCManager(ITMCManager* manager) override;
    void update(const PositionRecord& position) override;

    ConnectionList& connectionList() { return m_connections; }

    // The street text before the first position.
    static constexpr const char16_t* kNoStreet = u"<nicht verf\u00fcgbar>";

private:
    using Engine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>;

    OnboardServerPtr server();
    Engine engine();
    StreamGpsReceiver::Ptr streamReceiver();
    // Street, place 1 and place 2 of a street id; empty when unknown.
    void streetNames(std::int32_t streetId, GpsPositionInfo& info);
    // Moves the gradient state on by one record; under m_InfoLock.
    void updateGradient(const PositionRecord& record);
    // Sets the status (clearing the info first when asked) and fires
    // positionChanged with a copy.
    void setStatusAndEmit(std::int32_t status, bool clear);
    void emitPosition(GpsPositionInfo& copy);

    ConnectionList m_connections;
    GpsPositionInfo m_Info;
    OnboardServerPtr m_Server;
    Engine m_Engine;
    bool m_Replaying = false;
    std::int16_t m_Port = 1;
    std::int32_t m_BaudRate = 4800;
    bool m_Enabled = true;
    std::int32_t m_Gradient = 0;
    std::int32_t m_RefAltitude = 0;
    float m_RefX = 0.0f;
    float m_RefY = 0.0f;
    PositionRecord m_LastData;
    // The last record with a fix, and the one that was last when waitForFix
    // started its replay, while no fix of the replay has come: the map
    // matcher holds its last matched position back when the first fix of the
    // replay lies far from it (a jump), and that record is no fix of the
    // replay. All three under m_GPSCritSec.
    PositionRecord m_LastFix;
    PositionRecord m_BeforeReplay;
    bool m_AwaitingReplayFix = false;
    CritSec m_GPSCritSec;
    ITMCManager* m_TMCManager = nullptr;
    std::int32_t m_Mode = 2;
    HANDLE m_FixEvent = nullptr;
    CritSec m_InfoLock;
};
