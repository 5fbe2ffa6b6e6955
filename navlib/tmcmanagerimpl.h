// The traffic facade: connects the tuner through the driver wrapper, selects
// the input and the station search of the route server's TMC source, keeps a
// sorted summary copy of the current messages, reports the reception state
// and the tuned station, starts RDS simulations, lets the driver avoid or
// ignore a message, recalculates around traffic and announces traffic on the
// route 60 s after the last on-route notification.
//
// Threads: views call on the user-interface thread; the handlers run on the
// threads that emit (driver signals on the user-interface thread, message
// manager signals on the route server's worker and expiry threads, the
// server's traffic notifications on its calculation threads, reception
// changes on the station-search thread); announce runs on the scheduler's
// thread.
//
// Locks: the facade lock guards the station fields, the state record, the
// announcement sets and the pending job; under it only the store's lock and
// the scheduler's queue lock are taken (the scheduler never waits for its
// thread). Signals are emitted, the sound player, the driver, the source and
// the route server are called with the facade lock released. The announce
// lock is held while an announcement speaks and reports, so that the
// collaborators can be released once it is free.
#pragma once

#include "foundation/critsec.h"
#include "foundation/pooledsharedptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "navlib/itmcmanager.h"
#include "platform/wintypes.h"
#include "traffic/tmcmessagemanager.h"
#include "traffic/tmcmessagestore.h"
#include "traffic/tmcreceiverdriver.h"
#include "traffic/tmcsource.h"
#include "traffic/tmctimerqueue.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TMCManagerImpl final : public ITMCManager {
public:
    // The delay of the announcement after the last on-route notification.
    static constexpr std::uint32_t kAnnounceDelayMs = 60000;

    // Reads [GPS] AutoLog, [TMC] LastKnownFreq and LastKnownPiCode of iniPath.
    explicit TMCManagerImpl(const std::u16string& iniPath);
    ~TMCManagerImpl() override;
    TMCManagerImpl(const TMCManagerImpl&) = delete;
    TMCManagerImpl& operator=(const TMCManagerImpl&) = delete;

    void getMessages(std::vector<TmcMessageSummary>& out) override;
    void setOnRouteMode(std::int32_t mode) override;
    std::int32_t getOnRouteMode() override;
    void avoidMessage(std::uint32_t key) override;
    void ignoreMessage(std::uint32_t key) override;
    void recalculateForTraffic(IProgressCallback* progress) override;
    void getState(TmcState& out) override;
    void getStation(std::int32_t& frequency, std::int32_t& rdsHealth, std::u16string& name) override;
    bool stationRequest(std::int32_t mode, bool autoSearch, std::int32_t value) override;
    void startSimulation(const char16_t* path) override;
    std::int32_t getComPort() override;
    bool isSimulation() override;
    bool connect(std::int32_t port) override;

    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) override;
    void setSoundPlayer(ISoundPlayer* player) override;
    void setRouting(IRouting* routing) override;
    void disconnect() override;
    void resetOnRouteState() override;
    void applyOnRouteMode() override;
    void saveLastKnown() override;

    ConnectionList& connectionList() { return m_connections; }

private:
    using ServerPtr = zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>;

    // The state rule: nothing when the state and the number of summaries are
    // unchanged; otherwise the record is updated and stateChanged emitted.
    void setState(std::int32_t state);
    void emitStationInfo();

    // Handlers.
    void onStatusChanged(int status);
    void onReceptionChanged(const TmcHealth& health);
    void onMessageAdded(const TmcMessagePtr& message);
    void onMessageRemoved(const TmcMessagePtr& message);
    void onMessageReplaced(const TmcMessageReplacement& replacement);
    void onReceptionLost();
    void onStationChanged(const TmcStation& station);
    void onFrequencyChanged(int frequency);
    void onMessageOnRoute(std::uint32_t key);
    void onMessageOffRoute(std::uint32_t key);
    void onNavigationStateChanged(bool navigating);

    // Under the facade lock: schedules the announcement 60 s from now.
    void scheduleLocked(BYTE flag);
    // The scheduler's job.
    void announce(BYTE flag);
    // Removes every connection this facade made; no lock held.
    void disconnectAll();

    ConnectionList m_connections;
    TmcState m_state;
    std::int32_t m_frequency = 876;
    std::int32_t m_rdsHealth = 0;
    std::int32_t m_piCode = -1;
    std::u16string m_stationName;
    IRouting* m_routing = nullptr;
    ISoundPlayer* m_soundPlayer = nullptr;
    ServerPtr m_server;
    TmcMessageManagerPtr m_manager;
    TmcSourcePtr m_source;
    PooledSharedPtr<TmcReceiverDriver> m_driver;
    TmcMessageStore m_store;
    bool m_simulation = false;
    std::int32_t m_onRouteMode = 0;
    // The queued announcement's job number; 0 when none is scheduled (the
    // scheduler numbers jobs from 1).
    std::uint32_t m_pendingJob = 0;
    // Announcement jobs queued and not yet run: only the last one announces.
    int m_jobsQueued = 0;
    CritSec m_lock;
    CritSec m_announceLock;
    std::vector<TmcMessageSummary> m_affectedMessages;
    std::set<std::uint32_t> m_reportedKeys;
    std::vector<TmcOnRouteEntry> m_report;
    std::u16string m_iniPath;
    bool m_autoLog = false;
    // Whether the ten traffic connections are made.
    bool m_wired = false;
    // Last, so that it goes first: its destruction waits for a running job,
    // which uses the members above.
    TmcJobScheduler m_scheduler;
};
