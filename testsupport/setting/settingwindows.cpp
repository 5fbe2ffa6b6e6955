/*
 * Finds the running program's windows from the main window down, each step giving null when the
 * one before it did, and queues stylus input for the program's loop.
 */
#include "testsupport/setting/settingwindows.h"

#include "platform/ui/input.h"

namespace testsupport {

setting::CMainFrame* settingFrame() { return dynamic_cast<setting::CMainFrame*>(AfxGetMainWnd()); }

setting::CSettingView* settingView()
{
    setting::CMainFrame* frame = settingFrame();
    // The frame object can outlast its window, so the handle is checked before the view is asked
    // for.
    return frame && frame->m_hWnd ? dynamic_cast<setting::CSettingView*>(frame->GetActiveView()) : nullptr;
}

setting::CSettingDoc* settingDoc()
{
    setting::CSettingView* view = settingView();
    return view ? view->GetDocument() : nullptr;
}

POINT middleOf(HWND window)
{
    RECT r {};
    ::GetWindowRect(window, &r);
    return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

void injectTap(POINT at)
{
    platform::ui::injectStylusDown(at);
    platform::ui::injectStylusUp(at);
}

} // namespace testsupport
