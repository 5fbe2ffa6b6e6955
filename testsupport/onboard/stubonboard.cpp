/*
 * Stubs for a position source, an advisor and a traffic source, with the creation functions that
 * hand them out. The stubs record calls under a mutex, and readers such as calls() and advisors()
 * return copies made under the same mutex, so a test thread can look while another thread calls
 * in. The lambdas from factories() capture the StubOnboardFactories object itself, so flags such
 * as noAdvisor take effect when a part is made, not when factories() is called.
 */
#include "testsupport/onboard/stubonboard.h"

namespace testsupport {

void StubPositionSource::stopReplay()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_calls.stopReplay;
}

bool StubPositionSource::detectDevice(std::int16_t port)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.detectDevice.push_back(port);
    return false;
}

void StubPositionSource::startLive(std::uint8_t logFlag)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.startLive.push_back(logFlag);
}

void StubPositionSource::lastPosition(PositionRecord& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    out = m_last;
}

void StubPositionSource::setRoute(const RouteCalcResult& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.routeStatuses.push_back(result.status());
}

void StubPositionSource::setDirectionMode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.directionModes.push_back(mode);
}

void StubPositionSource::startThread()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_calls.startThread;
}

void StubPositionSource::setLastPosition(const PositionRecord& position)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_last = position;
}

void StubPositionSource::deliver(const PositionRecord& position)
{
    // The mutex is taken and released inside this call, so a handler of the signal may call back
    // into lastPosition() or calls() without deadlocking.
    setLastPosition(position);
    // Handlers get a pointer to this local copy, so a change made through it reaches neither the
    // caller's record nor m_last.
    PositionRecord copy = position;
    PositionRecord* value = &copy;
    positionSignal.fire(value);
}

StubPositionSource::Calls StubPositionSource::calls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

AdviceListPtr StubAdvisor::list(bool hasCurrent)
{
    return zeb::adopt<AdviceListPtr>(
        new (std::nothrow) AdviceList(AdviceEntryList(), 0, hasCurrent, AdvisorTablesPtr()));
}

AdviceListPtr StubAdvisor::getAdvices(const PositionRecord&, const RouteCursorPtr& routeCursor, bool request)
{
    // A null or invalid cursor leaves no element, which is recorded below as link -1.
    const RouteElement* element = routeCursor && routeCursor->isValid() ? routeCursor->current() : nullptr;
    Answer answer = Answer::Empty;
    {
        std::lock_guard<std::mutex> lock(m_script->lock);
        m_script->requests.push_back(request);
        m_script->links.push_back(element ? element->link : -1);
        // Each call uses up one scripted answer, then the fallback repeats. With answers { Empty }
        // and the default fallback, the first call returns a null pointer and the later ones a
        // list with a current advice.
        if (m_script->answers.empty()) {
            answer = m_script->fallback;
        } else {
            answer = m_script->answers.front();
            m_script->answers.pop_front();
        }
    }
    if (answer == Answer::Empty) {
        return AdviceListPtr();
    }
    return list(answer == Answer::WithCurrent);
}

void StubTmcSource::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_runs;
    // Wakes waitUntilRunning(), which shares this condition variable with the wait below; that
    // wait lets go of m_lock so that abort() can get in.
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_aborted; });
    // Uses up the abort so that a later run blocks again. An abort that comes before a run stays
    // set and makes that run return at once.
    m_aborted = false;
}

void StubTmcSource::abort()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_aborted = true;
    m_wake.notify_all();
}

bool StubTmcSource::waitUntilRunning()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // m_runs never goes down, so this also succeeds when the run has already ended.
    return m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_runs > 0; });
}

int StubTmcSource::runs()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_runs;
}

std::vector<StubOnboardFactories::MadeAdvisor> StubOnboardFactories::advisors()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_advisors;
}

OnboardFactories StubOnboardFactories::factories()
{
    OnboardFactories made;
    made.positionSource = [this](const zeb::IntfPtr<RetrievalEngine::IAreaQuery>&) {
        if (noPositionSource) {
            return PositionSourcePtr();
        }
        position = new StubPositionSource();
        // The handle keeps the bare pointer in `position` valid; a second call replaces both.
        positionHandle = zeb::adopt<PositionSourcePtr>(static_cast<IPositionSource*>(position));
        return positionHandle;
    };
    made.advisor = [this](const EngineIntfPtr&, const RouteCalcResult& result, const char16_t*,
                       SpeechOptions options) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Recorded before the noAdvisor check, so a refused request is listed as well.
            m_advisors.push_back(MadeAdvisor { result.status(), options });
        }
        if (noAdvisor) {
            return AdvisorPtr();
        }
        // The advisors share one script, so an answer taken by one is gone for the others.
        return zeb::adopt<AdvisorPtr>(static_cast<IAdvisor*>(new StubAdvisor(advices)));
    };
    made.messageManager = [this]() {
        managerHandle = FakeTmcMessageManager::create(manager);
        return managerHandle;
    };
    made.tmcSource = [this]() {
        auto* source = new StubTmcSource();
        tmcSources.push_back(source);
        return zeb::adopt<TmcSourcePtr>(static_cast<ITmcSource*>(source));
    };
    return made;
}

} // namespace testsupport
