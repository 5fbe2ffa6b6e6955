// The GPS indicator "gps" of every screen: a colour button showing the
// receiver's state (red: no data, amber: no fix, green: fix) and the number
// of satellites, which also sets the device clock from a receiver's GPS time
// (never from a replayed file's) and opens the GPS status popup when tapped.
//
// Threads: the GPS manager fires positionChanged on the position thread.
// The handler there only posts the state to the button's window (whose
// handle it reads atomically: set once the window exists, cleared before it
// goes), reads the host's time-zone copy and sets the device clock; the
// caption and colour change on the user-interface thread. Everything else is
// user-interface thread only. Disconnect (release) on the user-interface
// thread holding no lock; the destructor does it too.
#pragma once

#include "controls/linkedbutton.h"
#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "foundation/timezone.h"
#include "navlib/igpsmanager.h"

#include <atomic>
#include <cstdint>
#include <string>

class IControlsHost;

// The private message carrying a state to the indicator: wParam the GPS
// status, lParam the satellite count.
inline constexpr UINT kGpsIndicatorStateMessage = 0x413;

// The device's new local time when GPS reports `gpsUtcSeconds` (seconds of
// the UTC day; taken modulo 86400) to a device clock that shows `device`, in
// `zone` (UTC = local + Bias + DaylightBias with daylight time, + StandardBias
// without). The clock moves by the signed difference between the two times
// of day, brought into -43200 .. 43199 s, so a fix across midnight moves the
// date with it; the milliseconds stay. False when `device` is no valid date.
bool gpsClockTime(
    const SYSTEMTIME& device, std::uint32_t gpsUtcSeconds, const TimeZoneRecord& zone, SYSTEMTIME& result);

class CGpsIndicatorButton : public CColorButton, public SignalReceiver {
public:
    explicit CGpsIndicatorButton(std::u16string key);
    ~CGpsIndicatorButton() override;

    // Fired just before the status popup opens and just after it closed.
    EventSource<void, STModel> statusDialogOpening;
    EventSource<void, STModel> statusDialogClosed;

    // Keeps the manager and shows its current state at once.
    void setGpsManager(const zeb::IntfPtr<IGPSManager>& manager);
    // Connects to the manager's positionChanged.
    void connect();
    // Disconnects and lets go of the manager.
    void release();

    // The caption last set ("D" until a state arrives).
    const std::u16string& text() const { return m_text; }

    // The handler of positionChanged (any thread).
    void onPositionInfo(const GpsPositionInfo& info);

protected:
    void PreSubclassWindow() override;
    void OnDestroy() override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // The symbol and the count below it (landscape) fit the button: in a
    // smaller cut of the button's font when they do not fit in it.
    void drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled) override;

private:
    void applyOrientation();
    void showState(int status, int satellites);
    void openStatus();

    zeb::IntfPtr<IGPSManager> m_gpsManager;
    std::u16string m_text = u"D";
    // The smaller cut of the font, made for a height of the text area and
    // the font it was made from (user-interface thread).
    HFONT m_fittedFont {};
    HFONT m_fittedFrom {};
    int m_fittedHeight = 0;
    // The clock state of the position thread.
    CritSec m_clockLock;
    int m_lastStatus = 0;
    std::uint32_t m_lastClockTick = 0;
    std::atomic<IControlsHost*> m_document { nullptr };
    std::atomic<HWND> m_window {};
    bool m_connected = false;
};
