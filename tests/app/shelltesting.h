// What the frame's tests share: the stub views' log taken, a counter of the
// frame's cancel signal, and work posted to the program's own loop.
#pragma once

#include "app/mainframe.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"

#include "testsupport/platform/postedwork.h"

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

using testsupport::PostedWork;

} // namespace
