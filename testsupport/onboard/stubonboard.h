// Stand-ins for the parts the route server makes through its creation
// functions: a position source whose positions the test fires on a thread of
// its own choice, an advice generator with scripted answers, a traffic
// receiver whose run waits for its abort, and the creation functions that
// answer them for the server's test constructor.
#pragma once

#include "guidance/advisor.h"
#include "onboard/server/onboardserver.h"
#include "positioning/positionsource.h"
#include "testsupport/onboard/tmcfakes.h"
#include "traffic/tmcsource.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

class StubPositionSource final : public IPositionSource {
public:
    struct Calls {
        std::vector<std::int32_t> routeStatuses; // setRoute, by result status
        std::vector<std::uint8_t> directionModes;
        std::vector<std::uint8_t> startLive; // the log flags
        int startThread = 0;
        int stopReplay = 0;
        std::vector<std::int16_t> detectDevice;
    };

    void streamReceiver(StreamGpsReceiver::Ptr& out) override { out = StreamGpsReceiver::Ptr(); }
    void stopReplay() override;
    bool detectDevice(std::int16_t port) override;
    void startLive(std::uint8_t logFlag) override;
    void lastPosition(PositionRecord& out) override;
    void setRoute(const RouteCalcResult& result) override;
    void setDirectionMode(std::uint8_t mode) override;
    void startThread() override;

    // What lastPosition answers.
    void setLastPosition(const PositionRecord& position);
    // Makes `position` the last one and fires it on the calling thread.
    void deliver(const PositionRecord& position);
    Calls calls();

private:
    std::mutex m_lock;
    Calls m_calls;
    PositionRecord m_last;
};

class StubAdvisor final : public IAdvisor {
public:
    enum class Answer { Empty, WithCurrent, WithoutCurrent };
    // Shared by the generators one factory makes: the script and the calls.
    struct Script {
        std::mutex lock;
        std::deque<Answer> answers; // taken first
        Answer fallback = Answer::WithCurrent;
        std::vector<bool> requests; // the flag of every getAdvices call
        std::vector<std::int32_t> links; // the link its cursor stood on (-1: none)
    };

    StubAdvisor()
        : m_script(std::make_shared<Script>())
    {
    }
    explicit StubAdvisor(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    AdviceListPtr getAdvices(
        const PositionRecord& position, const RouteCursorPtr& routeCursor, bool request) override;
    AdviceListPtr nextAdvice() override { return AdviceListPtr(); }
    std::int32_t encodeNextAdvice(std::uint8_t*) override { return 0; }
    std::int32_t decodeAdvices(const std::uint8_t*, std::size_t) override { return 1; }

    Script& script() { return *m_script; }
    // An empty list with or without a current advice.
    static AdviceListPtr list(bool hasCurrent);

private:
    std::shared_ptr<Script> m_script;
};

class StubTmcSource final : public ITmcSource {
public:
    void run() override;
    void abort() override;
    bool openRawLog(const WCHAR*) override { return false; }
    void closeRawLog() override { }
    void attachHandle(HANDLE) override { }
    void openFile(const WCHAR*) override { }
    void seek(LONG) override { }
    LONG tell() override { return 0; }
    void setRate(float) override { }
    float getRate() override { return 0.0F; }
    void useDriver(bool) override { }
    bool stationRequest(int, bool, int) override { return false; }

    int runs();
    // Waits in real time (up to 10 s) until a run has begun.
    bool waitUntilRunning();

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_aborted = false;
    int m_runs = 0;
};

// The four creation functions over the stubs. Each made part is kept here,
// so the test reaches it; the object must outlive the servers it made.
class StubOnboardFactories {
public:
    struct MadeAdvisor {
        std::int32_t status = 0;
        SpeechOptions options;
    };

    OnboardFactories factories();

    // Set before building the server: those parts come out empty.
    bool noPositionSource = false;
    bool noAdvisor = false;

    StubPositionSource* position = nullptr;
    FakeTmcMessageManager* manager = nullptr;
    // Counted copies, so that a test may keep the parts beyond the server.
    PositionSourcePtr positionHandle;
    TmcMessageManagerPtr managerHandle;
    std::vector<StubTmcSource*> tmcSources;
    std::shared_ptr<StubAdvisor::Script> advices = std::make_shared<StubAdvisor::Script>();
    std::vector<MadeAdvisor> advisors();

private:
    std::mutex m_lock;
    std::vector<MadeAdvisor> m_advisors;
};

} // namespace testsupport
