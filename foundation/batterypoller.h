// The battery window's polling thread: it reads the device's power status,
// classifies it and posts the result to a window, then waits for the poll
// interval. The main program's battery window polls every 5000 ms (every
// 1000 ms while the battery is low), the settings program's every 500 ms.
//
// start, stop and the destructor belong to the owner's thread; setInterval
// and getInterval may be called from any thread.
#pragma once

#include "foundation/critsec.h"
#include "foundation/threads.h"
#include "platform/device/device.h"
#include "platform/kernel/threads.h"
#include "platform/ui/winuser.h"

#include <atomic>

// The poller's message to its window: wParam the power state, lParam the
// level class (see BatteryPoller::PowerReading).
inline constexpr UINT WM_BATTERY_POWER_STATE = 0x82F5;

class BatteryPoller {
public:
    // Power states: 1 no reading yet, 2 on battery, 3 on mains with the
    // battery full, 4 on mains and charging, 5 on mains on a device without
    // a battery. Level classes: 1 no reading yet, 2 for 67–100 %, 3 for
    // 34–66 %, 4 for 1–33 %, 5 for 0 %.
    struct PowerReading {
        int state = 1;
        int levelClass = 1;
        bool operator==(const PowerReading&) const = default;
    };

    explicit BatteryPoller(DWORD intervalMs);
    // Stops the thread when it runs.
    ~BatteryPoller();
    BatteryPoller(const BatteryPoller&) = delete;
    BatteryPoller& operator=(const BatteryPoller&) = delete;

    // Refuses 0xFFFFFFFF (result 0); stores anything else (result 1). The
    // thread reads the new interval before its next wait.
    int setInterval(DWORD ms);
    DWORD getInterval() const;

    // Starts the thread posting to `window`; nothing for a null window or
    // while a thread runs. False when no thread could be made.
    bool start(HWND window);
    // Ends the thread at once (also in the middle of a wait) and waits for
    // it; nothing when none runs.
    void stop();
    // The running thread's identifier (set and cleared by the thread
    // itself), 0 while none runs.
    DWORD threadId() const { return m_threadId.load(); }

    // The reading that follows `previous` for this power status: an AC
    // status other than 0 or 1 keeps the state, a percentage above 100 (255
    // is "unknown") keeps the level class. On mains without a battery
    // (BATTERY_FLAG_NO_BATTERY) the state is 5, not a full battery.
    static PowerReading classify(const SYSTEM_POWER_STATUS_EX& status, PowerReading previous);

private:
    static DWORD pollThread(LPVOID self);
    void poll();

    ThreadHolder m_holder;
    std::atomic<DWORD> m_threadId { 0 };
    mutable CritSec m_intervalLock;
    DWORD m_interval;
    HWND m_window;
};
