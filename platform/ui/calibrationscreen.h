// The device's touch calibration screen, behind TouchCalibrate
// (platform/device/device.h): a window of its own over the whole screen,
// above every other, that shows five crosshairs one at a time (the centre,
// then the corners bottom right, bottom left, top left and top right, each
// an eighth of the screen in from its edges). A tap takes the crosshair
// shown, wherever it lands. The fifth completes the calibration when the
// five taps lie as the crosshairs do; otherwise the screen says so and asks
// again from the centre. The calibration is stored as the touch
// controller's readings of the five taps: "X,Y" per tap, separated by
// blanks, each 0 to 4095 across the screen (a tap at pixel x of a screen w
// wide reads x * 4096 / w).
//
// The screen runs its own message loop on the calling thread until it ends;
// the program's other messages, timers and paints go on meanwhile, but its
// keys and hot keys do not reach it. Escape or the Back key (195), a quit
// message, cancelCalibrationScreen, or 30 s of the platform clock without
// a tap cancel it and leave the stored calibration as it was. A test drives it like any window:
// taps at the targets and keys, through the UI test driver's scripted steps.
#pragma once

#include <string>

#include "platform/ui/winuser.h"

namespace platform::ui {

inline constexpr int kCalibrationTargets = 5;
inline constexpr std::uint32_t kCalibrationTimeoutMs = 30000;
inline constexpr UINT kCalibrationBackKey = 195;
inline constexpr const char16_t* kCalibrationClassName = u"TouchCalibrationScreen";

// The screen point of crosshair `index` (0 to 4) on a screen of that size.
POINT calibrationTarget(int index, int screenWidth, int screenHeight);

// Whether five taps, in the crosshairs' order, lie as the crosshairs do: the
// right-hand ones right of the left-hand ones and the lower ones below the
// upper ones, each by at least half the crosshairs' distance, and the first
// between them all. Five taps on one point, or taps mirrored, are not.
bool calibrationTapsSpanTheScreen(
    const POINT (&taps)[kCalibrationTargets], int screenWidth, int screenHeight);

// The stored text for these five tap points on a screen of that size.
std::u16string calibrationText(const POINT (&taps)[kCalibrationTargets], int screenWidth, int screenHeight);

// Shows the screen and waits for its end: true when five taps completed it
// and the text was stored, false when it was cancelled (or is running
// already on another call).
bool runCalibrationScreen();

// On the user-interface thread, for a program that must not close under
// the screen's loop: whether the screen runs now, and its end as cancelled
// (the loop returns once the message it posts arrives; nothing when no
// screen runs).
bool calibrationScreenRunning();
void cancelCalibrationScreen();

} // namespace platform::ui
