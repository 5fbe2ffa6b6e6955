// Keeps the map window's scroll bars in step with the displayed view model:
// connected to its m_ScrollInfo, it turns each pair of scroll words into
// scroll-bar settings of the window. Owned by the map window; destroying it
// disconnects it. Runs on whatever thread changed the view (SetScrollInfo
// only stores the bar's state).
#pragma once

#include "foundation/signals.h"
#include "mapdisplay/viewmodel.h"
#include "platform/ui/winuser.h"

class ScrollBarUpdater : public SignalReceiver {
public:
    explicit ScrollBarUpdater(HWND window)
        : m_window(window)
    {
    }

    // Each word holds the position in its low 16 bits and the page in its
    // high 16 bits, both signed; a bar whose page is negative is left as it
    // is, and nothing happens once the window is gone.
    void update(ScrollWords words);

    HWND window() const { return m_window; }

private:
    HWND m_window;
};
