/*
 * Runs one background thread per object that turns power status into posted window messages.
 * start() makes the thread; poll() loops there, passing each successful query through classify()
 * with the last reading and posting the outcome. The holder's event is both the pause between
 * polls and the stop signal, and stop() joins the thread before resetting it, so that the next
 * start() finds it clear.
 */
#include "foundation/batterypoller.h"

#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"

BatteryPoller::BatteryPoller(DWORD intervalMs)
    : m_interval(intervalMs)
{
}

BatteryPoller::~BatteryPoller() { stop(); }

int BatteryPoller::setInterval(DWORD ms)
{
    // As a wait time this value is INFINITE: the thread would post once and then sleep until
    // stop().
    if (ms == 0xFFFFFFFFu)
        return 0;
    ScopedLockGuard guard(m_intervalLock);
    m_interval = ms;
    return 1;
}

DWORD BatteryPoller::getInterval() const
{
    ScopedLockGuard guard(m_intervalLock);
    return m_interval;
}

bool BatteryPoller::start(HWND window)
{
    if (!window || m_holder.thread)
        return false;
    // Set before the thread exists, since poll() reads it without a lock.
    m_window = window;
    DWORD id = 0;
    m_holder.thread = CreateThread(nullptr, 0, &BatteryPoller::pollThread, this, 0, &id);
    if (!m_holder.thread)
        return false;
    m_holder.threadId = id;
    return true;
}

void BatteryPoller::stop()
{
    if (!m_holder.thread)
        return;
    SetEvent(m_holder.event);
    m_holder.join();
    m_holder.threadId = 0;
    m_threadId = 0;
    // A stop that came after the thread had ended leaves the event set.
    ResetEvent(m_holder.event);
}

BatteryPoller::PowerReading BatteryPoller::classify(
    const SYSTEM_POWER_STATUS_EX& status, PowerReading previous)
{
    PowerReading next = previous;
    const int percent = status.BatteryLifePercent;
    if (status.ACLineStatus == AC_LINE_OFFLINE)
        next.state = 2;
    else if (status.ACLineStatus == AC_LINE_ONLINE && status.BatteryFlag == BATTERY_FLAG_NO_BATTERY)
        next.state = 5;
    else if (status.ACLineStatus == AC_LINE_ONLINE)
        next.state = percent >= 100 ? 3 : 4;
    if (percent <= 100) {
        if (percent >= 67)
            next.levelClass = 2;
        else if (percent >= 34)
            next.levelClass = 3;
        else if (percent >= 1)
            next.levelClass = 4;
        else
            next.levelClass = 5;
    }
    return next;
}

DWORD BatteryPoller::pollThread(LPVOID self)
{
    static_cast<BatteryPoller*>(self)->poll();
    return 0;
}

void BatteryPoller::poll()
{
    m_threadId = GetCurrentThreadId();
    PowerReading reading;
    for (;;) {
        // Tested before the first query too, so a stop that comes before the thread gets going
        // posts nothing.
        if (WaitForSingleObject(m_holder.event, 0) != WAIT_TIMEOUT)
            break;
        SYSTEM_POWER_STATUS_EX status {};
        // A failed query leaves the last reading in place, and it is posted again; before the
        // first success that is 1 and 1.
        if (GetSystemPowerStatusEx(&status, FALSE))
            reading = classify(status, reading);
        PostMessageW(m_window, WM_BATTERY_POWER_STATE, static_cast<WPARAM>(reading.state),
            static_cast<LPARAM>(reading.levelClass));
        // The wait is the poll's pause: a stop ends it at once.
        if (WaitForSingleObject(m_holder.event, getInterval()) != WAIT_TIMEOUT)
            break;
    }
    m_threadId = 0;
}
