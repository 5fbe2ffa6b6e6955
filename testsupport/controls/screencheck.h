// Checks of a screen as the user sees it, for the walks over the screens:
//
// - ghostFaults: every translucent control (skinned button or widget) shows
//   over the picture just painted under it, not over what an earlier screen
//   left there. The pixels under each are taken, then the screen is wiped and
//   every window painted again from scratch and the pixels taken again; a control whose
//   pixels differ by more than the blend's rounding shows a ghost (more than
//   a twentieth of them: the map may place a label differently each time).
// - coverFaults: no visible control covers a place that must stay in sight.
// - layoutFaults: no two visible controls overlap (unless the caller names
//   the pair as layered), each lies inside its parent, and every caption fits
//   its box: a skinned button's shown text (shortened with dots where the
//   button shortens) measured with its font and format fits the text area,
//   and a layout label's text fits its rectangle, each with its whole height
//   as DrawText places it (a single line down to its descenders); labels
//   side by side stand apart, each over its own field. When the
//   root is a message box, its message fits its message area likewise.
//
// Each returns one line per fault naming the control; empty when the screen
// holds. User-interface thread only.
#pragma once

#include "platform/ui/winuser.h"
#include "testsupport/platform/uidriver.h"

#include <string>
#include <utility>
#include <vector>

class CLayoutLabel;

namespace testsupport {

// The visible skinned buttons and widgets under `root`, children before
// grandchildren, each with its layout key.
std::vector<std::pair<HWND, std::u16string>> shownControls(HWND root);

// `tolerance` is the largest difference per colour channel that counts as
// the same pixel (the 5-6-5 screen and the blend round).
std::vector<std::string> ghostFaults(HWND root, UiDriver& driver, int tolerance = 16);

// `layered`: pairs of keys that a screen shows one over the other on
// purpose (either order). `labels`: window-less labels that `labelWindow`
// (by default `root`) paints, in its client coordinates: each text fits its
// rectangle, keeps clear of the other labels' texts beside it and starts
// within the columns of the field below it.
std::vector<std::string> layoutFaults(HWND root,
    const std::vector<std::pair<std::u16string, std::u16string>>& layered = {},
    const std::vector<const CLayoutLabel*>& labels = {}, HWND labelWindow = HWND());

// One line per visible control under `root` that covers `area` (screen
// coordinates), a place of the screen that must stay in sight, named `what`
// in the lines (the vehicle arrow on the map, say).
std::vector<std::string> coverFaults(HWND root, const RECT& area, const std::string& what);

} // namespace testsupport
