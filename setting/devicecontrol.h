// What the setting program changes on the device, besides the backlight
// level (foundation/backlight.h): the suspend time-outs on battery and on
// mains, which the power manager reads from the registry, and the touch
// calibration. User-interface thread only; each call blocks until done.
//
// The time-outs are HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\Power\Timeouts" "BattSuspend" and
// "ACSuspend", REG_DWORD seconds; the program shows them in minutes.
#pragma once

#include "platform/wintypes.h"

class CWnd;

namespace setting {

inline constexpr const char16_t* kTimeoutsKey = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
inline constexpr const char16_t* kReloadTimeoutsEvent = u"PowerManager/ReloadActivityTimeouts";

// The stored seconds divided by 60 (rounded down); 0 when the key or the
// value is missing, or the value is not a REG_DWORD.
DWORD readBatteryTimeout();
DWORD readMainsTimeout();

// Inside the wait cursor: "BattSuspend" and "ACSuspend" (the minutes × 60),
// then "ACUserIdle" and "ACSystemIdle" = 1, each a REG_DWORD, when the key
// opens; then, in any case, the reload event is set so that the power manager
// reads the values again.
void writeSuspendTimeouts(DWORD batteryMinutes, DWORD mainsMinutes);

// The touch calibration (foundation/touchcalibration.h) from the settings
// view: the view is repainted when the calibration screen closes, and says
// in a box ("Error") when the stored calibration cannot be read.
void runTouchCalibration(CWnd& view);

} // namespace setting
