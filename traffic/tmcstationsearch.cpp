/*
 * Decides on a thread of its own whether the tuner stays on its station or seeks another. Requests
 * and driver signals change the shared state under the search lock and set the wake event; the
 * loop in run then calls checkReception, sends any seek command and picks how long to sleep.
 * Without a driver the loop sleeps until setDriver wakes it, and requests are refused.
 */
#include "traffic/tmcstationsearch.h"

#include "platform/kernel/kernel.h"

#include <algorithm>

// Both events are auto-reset and stay signalled until a wait takes them, so a stop or wake sent
// before run starts waiting is not lost.
TmcStationSearch::TmcStationSearch()
    : m_wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_stopEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_lastStationTick(GetTickCount())
{
}

TmcStationSearch::~TmcStationSearch()
{
    // Detaches from the driver first, because its signal handlers set the wake event closed below.
    // This does not end run, which must have returned before destruction since it waits on both
    // handles.
    setDriver(PooledSharedPtr<TmcReceiverDriver>());
    CloseHandle(m_wakeEvent);
    CloseHandle(m_stopEvent);
}

void TmcStationSearch::setDriver(const PooledSharedPtr<TmcReceiverDriver>& driver)
{
    PooledSharedPtr<TmcReceiverDriver> old;
    {
        ScopedLockGuard guard(m_searchLock);
        old = m_driver;
    }
    if (old) {
        old->stationChanged.disconnect(this);
        old->receptionLost.disconnect(this);
    }
    {
        ScopedLockGuard guard(m_searchLock);
        // Everything learned from the old driver is dropped together with the swap, so that the
        // loop never judges the new driver by old samples.
        m_result = kKeep;
        m_goodTmc = false;
        m_weakCount = 0;
        m_history.clear();
        m_driver = driver;
    }
    // Connected outside the search lock: the driver emits under its signal
    // locks and the handlers take the search lock, never the other way round.
    if (driver) {
        driver->stationChanged.connect(this, &TmcStationSearch::onStationChanged);
        driver->receptionLost.connect(this, &TmcStationSearch::onReceptionLost);
        SetEvent(m_wakeEvent);
    }
}

bool TmcStationSearch::request(int mode, bool autoSearch, int value)
{
    ScopedLockGuard guard(m_searchLock);
    if (!m_driver)
        return false;
    m_mode = mode;
    m_autoSearch = autoSearch;
    m_result = kKeep;
    m_history.clear();
    m_weakCount = 0;
    m_seeking = false;
    if (mode == kFindPiMode || mode == kTuneMode) {
        m_goodTmc = true;
        if (mode == kTuneMode)
            m_driver->controlTuner(1, value);
        else
            m_targetPi = m_foundPi != -1 ? m_foundPi : value;
    } else {
        m_goodTmc = false;
    }
    // Sends the next check through the request branch of checkReception instead of judging the
    // reception health.
    m_requestPending = true;
    SetEvent(m_wakeEvent);
    return true;
}

void TmcStationSearch::requestStop() { SetEvent(m_stopEvent); }

void TmcStationSearch::onStationChanged(const TmcStation& station)
{
    if (station.pi == 0 && station.frequency <= 1075)
        return;
    ScopedLockGuard guard(m_searchLock);
    // Ends the seek: the next check judges the health of this station, and the wake below cuts the
    // 60000 ms wait short.
    m_seeking = false;
    m_lastStationTick = GetTickCount();
    m_foundPi = station.pi;
    if (m_autoSearch)
        SetEvent(m_wakeEvent);
}

void TmcStationSearch::onReceptionLost()
{
    ScopedLockGuard guard(m_searchLock);
    m_result = kKeep;
    m_goodTmc = false;
    m_history.clear();
    m_weakCount = 0;
    if (m_autoSearch) {
        // In seek mode the pending flag makes the next check answer kChange at once, without
        // collecting health samples first.
        m_requestPending = true;
        SetEvent(m_wakeEvent);
    }
}

void TmcStationSearch::run()
{
    const HANDLE waits[2] = { m_stopEvent, m_wakeEvent };
    SetEvent(m_wakeEvent);
    // The stop event comes first in the array, so it wins when both events are signalled.
    if (WaitForMultipleObjects(2, waits, FALSE, kCheckMs) == WAIT_OBJECT_0)
        return;
    for (;;) {
        DWORD wait = INFINITE;
        {
            ScopedLockGuard guard(m_searchLock);
            if (m_driver) {
                if (checkReception() == kChange) {
                    m_driver->controlTuner(m_mode == kFindPiMode ? kSeekMode : m_mode, 0);
                    m_history.clear();
                    m_weakCount = 0;
                    m_seeking = true;
                    // Zeroed to match the values fired below, so the first reading that differs
                    // from 0/0 is reported. Listeners are called with the search lock held and
                    // must not wait for a thread that needs it.
                    m_lastRdsHealth = 0;
                    m_lastTmcHealth = 0;
                    const TmcHealth none { 0, 0 };
                    healthChanged.fire(none);
                    wait = m_autoSearch ? kSeekWaitMs : INFINITE;
                } else {
                    // checkReception may just have turned automatic search off (mode 0); the loop
                    // then sleeps until it is woken.
                    wait = m_autoSearch ? kCheckMs : INFINITE;
                }
            }
        }
        if (WaitForMultipleObjects(2, waits, FALSE, wait) == WAIT_OBJECT_0)
            return;
    }
}

int TmcStationSearch::checkReception()
{
    int decision = kKeep;
    if (m_seeking || m_requestPending) {
        m_requestPending = false;
        m_driver->retune();
        if (m_mode == kFindPiMode) {
            decision = kKeep;
        } else if (m_mode == kStopMode) {
            m_autoSearch = false;
        } else if (m_mode != kKeepMode && m_mode != kTuneMode) {
            decision = kChange;
        } else if (m_autoSearch) {
            // The station is kept this once; later checks may seek away from it.
            m_mode = kSeekMode;
        }
        m_result = decision;
        return decision;
    }

    const int rds = m_driver->getRdsHealth();
    const int tmc = m_driver->getTmcHealth();
    if (rds != m_lastRdsHealth || tmc != m_lastTmcHealth) {
        m_lastRdsHealth = rds;
        m_lastTmcHealth = tmc;
        const TmcHealth health { rds, tmc };
        healthChanged.fire(health);
    }
    int bad = 0;
    int bad30 = 0;
    if (tmc == 2) {
        m_history.push_front(rds);
        if (m_history.size() > kHistory)
            m_history.pop_back();
        int index = 0;
        for (int sample : m_history) {
            // An unavailable RDS value (-1) counts as bad too.
            if (sample < 3) {
                ++bad;
                if (index < 30)
                    ++bad30;
            }
            ++index;
        }
    }
    m_goodTmc = false;
    // Thirty bad samples in a row at the new end are enough, or 90 spread over the last 300. With
    // 29 bad and one good among the newest 30, only the second limit can trigger.
    if (tmc == 0 || bad30 >= 30 || bad >= 90) {
        m_history.clear();
        decision = kChange;
    } else if (tmc == 1) {
        if (++m_weakCount >= 7) {
            m_history.clear();
            m_weakCount = 0;
            decision = kChange;
        }
    } else if (tmc == 2) {
        m_weakCount = 0;
        if (m_mode == kFindPiMode) {
            if (m_targetPi != -1 && m_foundPi != -1 && m_targetPi != m_foundPi)
                decision = kChange;
        } else if (!m_driver->hasOtherGroups() && GetTickCount() - m_lastStationTick > kLonelyStationMs) {
            // No other groups and no station report for over 300000 ms. The unsigned tick
            // difference stays right when the tick count wraps.
            decision = kChange;
        } else {
            m_goodTmc = true;
        }
    }
    m_result = decision;
    return decision;
}

int TmcStationSearch::mode()
{
    ScopedLockGuard guard(m_searchLock);
    return m_mode;
}

bool TmcStationSearch::autoSearch()
{
    ScopedLockGuard guard(m_searchLock);
    return m_autoSearch;
}

bool TmcStationSearch::goodTmc()
{
    ScopedLockGuard guard(m_searchLock);
    return m_goodTmc;
}

int TmcStationSearch::result()
{
    ScopedLockGuard guard(m_searchLock);
    return m_result;
}
