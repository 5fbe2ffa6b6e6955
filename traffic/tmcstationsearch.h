// The station search: while the tuner driver is the TMC source's input, it
// runs on a thread of its own, watches the RDS and TMC reception health the
// module reports and seeks another station when the current one carries no
// usable TMC service.
//
// Modes (request): 48 seek (the default), 80 find the station of a PI code
// (seeking with 48), 81 keep the station, 1 tune to a frequency, 0 stop
// searching; any other number is sent to the tuner as the seek command.
// With automatic search the station is checked every 1000 ms and a seek is
// given 60000 ms; without it the search only acts when woken.
//
// The search lock serialises the loop, requests and the driver's signals
// (which arrive on the user-interface thread). The tuner commands are made
// with it held; this is safe only because the module posts its messages.
// setDriver disconnects from the old driver's signals before it takes the
// lock, since a disconnect waits for a running emission whose handler takes
// the lock.
#pragma once

#include "foundation/critsec.h"
#include "foundation/pooledsharedptr.h"
#include "foundation/signals.h"
#include "platform/kernel/handles.h"
#include "traffic/tmcreceiverdriver.h"

#include <cstdint>
#include <deque>

// A pair of reception health values (RDS -1 = not available; TMC 0 none,
// 1 weak, 2 received).
struct TmcHealth {
    int rds = 0;
    int tmc = 0;
};

class TmcStationSearch {
public:
    static constexpr int kSeekMode = 48;
    static constexpr int kFindPiMode = 80;
    static constexpr int kKeepMode = 81;
    static constexpr int kTuneMode = 1;
    static constexpr int kStopMode = 0;

    static constexpr std::size_t kHistory = 300;
    static constexpr DWORD kCheckMs = 1000;
    static constexpr DWORD kSeekWaitMs = 60000;
    static constexpr DWORD kLonelyStationMs = 300000;

    enum Decision { kKeep = 0, kChange = 2 };

    TmcStationSearch();
    ~TmcStationSearch();
    TmcStationSearch(const TmcStationSearch&) = delete;
    TmcStationSearch& operator=(const TmcStationSearch&) = delete;

    void setDriver(const PooledSharedPtr<TmcReceiverDriver>& driver);
    bool request(int mode, bool autoSearch, int value);
    // The loop; returns when requestStop was called.
    void run();
    void requestStop();

    EventSource<const TmcHealth&, zeb::MTModel> healthChanged;

    ConnectionList& connectionList() { return m_connections; }

    // Read-outs for tests.
    int mode();
    bool autoSearch();
    bool goodTmc();
    int result();

private:
    void onStationChanged(const TmcStation& station);
    void onReceptionLost();
    // Under the search lock.
    int checkReception();

    ConnectionList m_connections;
    PooledSharedPtr<TmcReceiverDriver> m_driver;
    CritSec m_searchLock;
    HANDLE m_wakeEvent;
    HANDLE m_stopEvent;
    std::deque<int> m_history; // newest first
    int m_result = kKeep;
    bool m_goodTmc = false;
    bool m_seeking = false;
    bool m_requestPending = false;
    DWORD m_lastStationTick = 0;
    int m_weakCount = 0;
    int m_mode = kSeekMode;
    bool m_autoSearch = true;
    int m_foundPi = -1;
    int m_targetPi = -1;
    int m_lastRdsHealth = 0;
    int m_lastTmcHealth = 0;
};
