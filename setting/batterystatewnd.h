// The setting program's battery line: the form's static text 1008, which a
// polling thread (BatteryPoller, every 500 ms) keeps told of the power state.
// It shows the battery's reading in percent or the mains state in the texts of the
// language table (on a device without a battery: that it has none, on
// mains), warns with three sounds and a box when the battery runs
// low, and sends its parent the gauge to show (0x8021).
//
// The thread starts when the view binds the control and stops in the
// destructor. Everything but the thread runs on the user-interface thread.
#pragma once

#include "foundation/batterypoller.h"
#include "platform/mfc/afxwin.h"

#include <array>
#include <string>

namespace setting {

class CBatteryStateWnd : public CStatic {
    DECLARE_DYNAMIC(CBatteryStateWnd)
public:
    CBatteryStateWnd();
    // Stops the polling thread and waits for it.
    ~CBatteryStateWnd() override;

    // Strings 10 to 13 and 18 (at most 127 characters each); false, and
    // nothing loaded, for a null library.
    bool loadTexts(HMODULE library);

    // The polling thread's interval; 0xFFFFFFFF is refused (result 0).
    int setInterval(DWORD ms) { return m_poller.setInterval(ms); }
    DWORD getInterval() const { return m_poller.getInterval(); }

    // What a report of the polling thread does (message 0x82F5).
    void onPowerState(int state, int levelClass);

    int lastPowerState() const { return m_lastPowerState; }
    int lastLevelClass() const { return m_lastLevelClass; }

protected:
    void PreSubclassWindow() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    BatteryPoller m_poller; // the thread, its stop event, the interval and its lock
    DWORD m_rememberedInterval = 0xFFFFFFFF; // the interval before a warning; none
    int m_lastLevelClass = 1;
    int m_lastPowerState = 1;
    int m_lastPercent = -1; // the reading the line shows; -1 for none
    // Strings 10 (the percentage's format), 11 (on mains, charging), 12 (on
    // mains, full), 13 (the low battery's warning) and 18 (on mains, no
    // battery).
    std::array<std::u16string, 5> m_texts;
};

} // namespace setting
