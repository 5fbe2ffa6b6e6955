// Input as it enters the window system (from a backend or a test driver),
// and the read-outs a test driver needs about windows and timers.
//
// Each event is routed the moment it is injected and queued on the target
// window's thread, so PeekMessageW sees pending input at once:
//   - stylus events go to the capture window, otherwise to the top-most
//     visible window under the point, and nowhere when that window or one
//     of its ancestors is disabled, or when a modal loop runs on its thread
//     and the window is neither the modal window's nor one it owns (a tap
//     beside a modal popup neither activates nor raises any window);
//   - keys and characters go to the focus window, otherwise to the active
//     window; a key-down that is a registered hot key becomes WM_HOTKEY.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace platform::ui {

enum class StylusButton { Left, Right };

// Points are screen coordinates.
void injectStylusDown(POINT point, StylusButton button = StylusButton::Left);
void injectStylusMove(POINT point);
void injectStylusUp(POINT point, StylusButton button = StylusButton::Left);
void injectKeyDown(UINT virtualKey);
void injectKeyUp(UINT virtualKey);
// One WM_CHAR, as from an input panel.
void injectCharacter(char16_t unit);

// A modal loop of the calling thread begins or ends for a window. While it
// runs, the thread's other top-level windows take no stylus input (see
// above); nested loops stack, the innermost one counts.
void enterModal(HWND hwnd);
void leaveModal(HWND hwnd);

// While suspended (calls nest), a key that is a registered hot key goes to
// the focus window as an ordinary key instead: a system screen over the
// program (the touch calibration) takes every key.
void suspendHotKeys(bool suspend);

// The longest time between two presses that make a double click.
inline constexpr std::uint32_t kDoubleClickMs = 500;

// The class name of a window (empty when there is none).
std::u16string className(HWND hwnd);
// The children of a window from the top of the z-order down; the top-level
// windows for a null parent.
std::vector<HWND> childWindows(HWND parent);
// The earliest due time (platform clock) of the calling thread's timers;
// false when it has none.
bool nextTimerDue(std::uint64_t& dueMs);

} // namespace platform::ui
