/*
 * Carries fixes from a receiver thread to the position thread and switches between the live and
 * the stream receiver. The receiver's run fires fixSignal, onFix queues a copy and sets the data
 * event, and positionLoop wakes, takes the batch, has it matched and fires the two result signals.
 * A switch has a fixed order: stop the queue, attach the new receiver, release the old one, start.
 */
#include "positioning/positionsource.h"

#include "foundation/profile.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"
#include "positioning/gpsprotocol.h"

#include <cassert>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

std::u16string iniPath() { return resolveProgramPath(u"spgps.ini"); }

// A time-out of 0 only polls. Polling an auto-reset event would also consume its signal; the idle
// event is manual reset and keeps its state.
bool isSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

} // namespace

// ---- the fix queue

GpsFixQueue::GpsFixQueue()
    : m_idleEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    , m_dataEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

GpsFixQueue::~GpsFixQueue()
{
    // The receiver thread uses the queue until it sets the idle event, and onFix and onStatus use
    // the other two events. So the thread ends first, then the signals are disconnected, and the
    // handles are closed last.
    stopRunning();
    if (m_receiver) {
        m_receiver->fixSignal.disconnect(this);
        m_receiver->statusSignal.disconnect(this);
        m_receiver = nullptr;
    }
    CloseHandle(m_wakeEvent);
    CloseHandle(m_dataEvent);
    CloseHandle(m_idleEvent);
}

void GpsFixQueue::attach(GpsReceiver* receiver)
{
    if (!isSignalled(m_idleEvent))
        return;
    // The receivers fire their signals without our lock, and disconnecting
    // waits for an emission in progress: never hold m_lock here.
    if (m_receiver) {
        m_receiver->fixSignal.disconnect(this);
        m_receiver->statusSignal.disconnect(this);
    }
    m_receiver = receiver;
    if (m_receiver) {
        m_receiver->fixSignal.connect(this, &GpsFixQueue::onFix);
        m_receiver->statusSignal.connect(this, &GpsFixQueue::onStatus);
    }
}

bool GpsFixQueue::start()
{
    stopRunning();
    if (!m_receiver)
        return false;
    // Reset before the thread exists: a receiver that returned at once would otherwise have its
    // idle signal wiped out, and the next stop would wait forever.
    ResetEvent(m_idleEvent);
    HANDLE thread = CreateThread(nullptr, 0, &GpsFixQueue::receiverThread, this, 0, nullptr);
    if (!thread) {
        SetEvent(m_idleEvent);
        return false;
    }
    // The queue waits on idleEvent, never on the thread.
    CloseHandle(thread);
    return true;
}

DWORD GpsFixQueue::receiverThread(LPVOID self)
{
    auto* queue = static_cast<GpsFixQueue*>(self);
    queue->m_receiver->run();
    // The last touch of the queue: a stop waiting for it may destroy it next.
    SetEvent(queue->m_idleEvent);
    return 0;
}

void GpsFixQueue::stopRunning()
{
    // While the event is not signalled m_receiver is set, because start refuses to run without a
    // receiver and attach changes nothing during a run. Must not be called from a slot on the
    // receiver thread, which would wait for its own end.
    if (isSignalled(m_idleEvent))
        return;
    m_receiver->stop();
    WaitForSingleObject(m_idleEvent, INFINITE);
}

void GpsFixQueue::stop()
{
    stopRunning();
    wake();
}

void GpsFixQueue::wake() { SetEvent(m_wakeEvent); }

void GpsFixQueue::onFix(GpsFix* fix)
{
    ScopedLockGuard guard(m_lock);
    // A copy, since the emitter may reuse its fix after the call. Several fixes may leave just one
    // signal on the auto-reset event, which is why the reader takes the whole list.
    m_fixes.push_back(*fix);
    SetEvent(m_dataEvent);
}

void GpsFixQueue::onStatus(std::int32_t)
{
    // The code is not passed on; the wake-up makes waitForData return false, and positionLoop
    // checks its stop event again.
    ScopedLockGuard guard(m_lock);
    SetEvent(m_wakeEvent);
}

bool GpsFixQueue::waitForData()
{
    // With both events set the lower index wins and only that event is reset, so fixes go first
    // and the wake-up stays for the next call.
    const HANDLE events[2] = { m_dataEvent, m_wakeEvent };
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;
}

bool GpsFixQueue::takeAll(std::list<GpsFix>& out)
{
    ScopedLockGuard guard(m_lock);
    // splice relinks the nodes without copying a fix, so the lock is held briefly, and m_fixes is
    // left empty.
    out.splice(out.end(), m_fixes);
    return !out.empty();
}

// ---- the position source

PositionSourcePtr CreatePositionSource(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine)
{
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> clone(engine);
    // An empty copy of a holder that was not empty means that the cloning failed.
    if (!engine.isEmpty() && clone.isEmpty())
        return {};
    auto* source = new (std::nothrow) PositionSource(std::move(clone));
    if (source && !source->matcherHost()) {
        delete source;
        source = nullptr;
    }
    return zeb::adopt<PositionSourcePtr>(source);
}

PositionSource::PositionSource(zeb::IntfPtr<RetrievalEngine::IAreaQuery> engine)
    : m_matcher(GpsMatcherHost::create(engine))
{
}

PositionSource::~PositionSource()
{
    SetEvent(m_thread.event);
    // Stops the receiver, then wakes the position thread, which sees the
    // stop event on its next turn.
    m_queue.stop();
    m_thread.join();
    m_thread.threadId = 0;
    // The rest goes in reverse order of the members: the matcher host, the
    // queue (disconnecting from its receiver), then the receivers.
}

void PositionSource::streamReceiver(StreamGpsReceiver::Ptr& out)
{
    if (!m_streamReceiver) {
        // attach does nothing while a receiver thread runs, so the stop comes first. The live
        // receiver is released only after attach has disconnected from it. If the stream receiver
        // cannot be made, the queue stays without a receiver and out is empty.
        m_queue.stop();
        StreamGpsReceiver::Ptr stream = StreamGpsReceiver::create(iniPath().c_str());
        m_queue.attach(stream.get());
        m_liveReceiver = {};
        m_streamReceiver = stream;
        if (m_streamReceiver)
            m_queue.start();
    }
    out = m_streamReceiver;
}

void PositionSource::stopReplay()
{
    if (!m_streamReceiver)
        return;
    m_queue.stop();
    // Whoever still holds the stream receiver can no longer reach the queue.
    m_queue.attach(nullptr);
    m_streamReceiver = {};
    startLive(m_logFlag);
}

bool PositionSource::detectDevice(std::int16_t port)
{
    if (m_streamReceiver || !m_liveReceiver)
        return false;
    return m_liveReceiver->detectPort(nullptr, port, nullptr, nullptr);
}

void PositionSource::startLive(std::uint8_t logFlag)
{
    assert(isSignalled(m_queue.idleEvent()) && "startLive with a receiver thread running");
    m_logFlag = logFlag;
    SerialGpsDevice::Ptr device = SerialGpsDevice::create(iniPath().c_str());
    // Attached before the assignment below, which may destroy the old device while the queue still
    // points to it.
    m_queue.attach(device.get());
    m_liveReceiver = device;
    if (!m_liveReceiver)
        return;
    m_queue.start();
    if (m_logFlag) {
        SYSTEMTIME now;
        GetSystemTime(&now);
        m_liveReceiver->openRawLog(gpsLogName(now).c_str());
    }
}

void PositionSource::lastPosition(PositionRecord& out) { out = m_matcher->position(); }

void PositionSource::setRoute(const RouteCalcResult& result) { m_matcher->setRoute(result.route()); }

void PositionSource::setDirectionMode(std::uint8_t mode) { m_matcher->setDirectionMode(mode); }

void PositionSource::startThread()
{
    // A second call does nothing. After a failed CreateThread the handle is null, so a later call
    // tries again.
    if (m_thread.thread)
        return;
    m_thread.thread = CreateThread(nullptr, 0, &PositionSource::positionThread, this, 0, &m_thread.threadId);
}

SerialGpsDevice::Ptr PositionSource::liveReceiver() { return m_liveReceiver; }

DWORD PositionSource::positionThread(LPVOID self)
{
    static_cast<PositionSource*>(self)->positionLoop();
    return 0;
}

void PositionSource::positionLoop()
{
    while (!isSignalled(m_thread.event)) {
        if (!m_queue.waitForData())
            continue;
        std::list<GpsFix> batch;
        // A fix that arrives between the wait and this call joins the batch but leaves the data
        // event set, so the next batch may be empty.
        m_queue.takeAll(batch);
        const std::vector<GpsFix> fixes(batch.begin(), batch.end());
        m_matcher->match(fixes);

        PositionRecord position = m_matcher->position();
        // The slots get pointers to locals of this pass and must copy what they want to keep.
        PositionRecord* positionArg = &position;
        positionSignal.fire(positionArg);

        MatchEntry entry;
        m_matcher->statistics(entry);
        MatchEntry* entryArg = &entry;
        statisticsSignal.fire(entryArg);
    }
    m_thread.threadId = 0;
}
