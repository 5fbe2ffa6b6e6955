// The setting program's windows as a test finds them while the program runs:
// its frame, its view and its document, and a tap the program's own loop
// handles.
#pragma once

#include "platform/wintypes.h"
#include "setting/mainframe.h"
#include "setting/settingdoc.h"
#include "setting/settingview.h"

#include <string>

namespace testsupport {

setting::CMainFrame* settingFrame();
// Null once the program ended (the views go first).
setting::CSettingView* settingView();
setting::CSettingDoc* settingDoc();

// The middle of a window in screen coordinates.
POINT middleOf(HWND window);
// A stylus tap queued for the program's loop: nothing runs before the caller
// returns to the loop (the close button ends that loop).
void injectTap(POINT at);

} // namespace testsupport
