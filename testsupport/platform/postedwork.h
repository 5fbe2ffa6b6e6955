// A hidden window that runs a piece of work when a posted message reaches
// it: work started from a handler of the program's own loop, as a view's
// tap handler starts a popup or a route calculation. Header-only.
#pragma once

#include "platform/mfc/afxwin.h"

#include <functional>
#include <utility>

namespace testsupport {

class PostedWork : public CWnd {
public:
    PostedWork() { CreateEx(0, nullptr, u"PostedWork", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU()); }
    ~PostedWork() override
    {
        if (m_hWnd && IsWindow(m_hWnd))
            DestroyWindow();
    }
    PostedWork(const PostedWork&) = delete;
    PostedWork& operator=(const PostedWork&) = delete;

    void post(std::function<void()> work)
    {
        m_work = std::move(work);
        PostMessage(kRun);
    }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message != kRun)
            return CWnd::OnMessage(message, wParam, lParam, result);
        if (auto work = std::move(m_work))
            work();
        result = 0;
        return true;
    }

private:
    static constexpr UINT kRun = WM_APP + 1;
    std::function<void()> m_work;
};

} // namespace testsupport
