// The battery window "win", one of the four controls of every screen: a
// colour button that shows the power state as a glyph of the skin's symbol
// font (on battery "L" to "O" by level, "P" charging, "Q" full on mains or
// on mains without a battery; none before the first reading, so that a power
// status that cannot be read never looks like a full battery) in green, or
// red while the battery is low. Its polling thread reports the
// power status every 5000 ms; while the battery is low on battery power it
// warns (three sounds and a message box), polls every 1000 ms, and on each
// change sets the backlight to the day level on battery and the night level
// on mains. A tap opens the GPS start popup.
//
// User-interface thread, except the poller's own thread (foundation).
#pragma once

#include "controls/linkedbutton.h"
#include "foundation/batterypoller.h"

#include <memory>
#include <string>

class CBatteryMonitorWnd : public CColorButton {
public:
    explicit CBatteryMonitorWnd(std::u16string key = u"win");
    ~CBatteryMonitorWnd() override;

    // The poll interval; 0xFFFFFFFF is refused (result 0).
    int setInterval(DWORD ms) { return m_poller.setInterval(ms); }
    DWORD getInterval() const { return m_poller.getInterval(); }
    // Whether each change sets the backlight (the brightness page clears it
    // while it is open).
    void setBacklightSwitch(bool on) { m_backlightSwitch = on; }
    bool backlightSwitch() const { return m_backlightSwitch; }
    const std::u16string& glyph() const { return m_glyph; }

    // Handles one report of the poller: power state and level class.
    void onPowerState(int state, int levelClass);

    // The factory the shell registers for the shared "win".
    static std::unique_ptr<CColorButton> create();

protected:
    // Starts the polling thread once the window exists; clears the caption
    // it was made with until the first reading.
    void PreSubclassWindow() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void setBacklightFromDocument(bool onBattery);

    BatteryPoller m_poller;
    // The interval before the first warning of a battery period; 0xFFFFFFFF
    // while none is remembered.
    DWORD m_rememberedInterval = 0xFFFFFFFFu;
    int m_lastState = 1;
    int m_lastLevel = 1;
    bool m_backlightSwitch = true;
    std::u16string m_glyph;
};
