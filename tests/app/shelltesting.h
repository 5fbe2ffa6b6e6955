// What the frame's tests share: the stub views' log taken, a counter of the
// frame's cancel signal, and work posted to the program's own loop.
#pragma once

#include "app/mainframe.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The stub views' calls since the last time, and a fresh log.
std::vector<std::string> takeLog()
{
    std::vector<std::string> log = testsupport::stubViewLog();
    testsupport::stubViewLog().clear();
    return log;
}

// Counts the emissions of the frame's cancel signal while it is connected.
class FrameCancelCount : public SignalReceiver {
public:
    explicit FrameCancelCount(CMainFrame& frame)
        : m_signal(&frame.cancelSignal())
    {
        m_signal->connect(this, &FrameCancelCount::cancelled);
    }
    ~FrameCancelCount() { disconnect(); }
    FrameCancelCount(const FrameCancelCount&) = delete;
    FrameCancelCount& operator=(const FrameCancelCount&) = delete;

    // Before the frame goes.
    void disconnect()
    {
        if (m_signal)
            m_signal->disconnect(this);
        m_signal = nullptr;
    }
    int count = 0;

private:
    void cancelled() { ++count; }
    CMainFrame::CancelSignal* m_signal;
};

// A hidden window that runs a piece of work when a posted message reaches
// it: work started from a handler of the program's own loop, as a view's
// tap handler starts a popup or a route calculation.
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

} // namespace
