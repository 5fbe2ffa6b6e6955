// The position source: the positioning front of the route server.
//
// It owns the active receiver (the serial receiver for live GPS, or the
// stream receiver for replays and the tuner), the fix queue that collects what
// the receiver thread parses, the matcher host and the position thread. The
// position thread takes every batch of queued fixes, has the matcher turn it
// into one position record and emits that record on the position signal and
// the matcher's statistics entry on the statistics signal; the slots run on
// the position thread.
//
// The route server holds the source through IPositionSource, so that its
// tests can put a stub in its place; CreatePositionSource makes the real one.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "foundation/threads.h"
#include "mapdata/engine/engineinterfaces.h"
#include "positioning/gpsmatcherhost.h"
#include "positioning/gpsreceiver.h"
#include "positioning/serialgpsdevice.h"
#include "positioning/streamgpsreceiver.h"
#include "positionrecords/positionrecords.h"
#include "routecalc/calc/routecalcresult.h"

#include <cstdint>
#include <list>

class IPositionSource {
public:
    virtual ~IPositionSource() = default;
    // Switches to the stream receiver (stopping live GPS) when it is not
    // active yet, and returns a counted copy of it. Empty when it cannot be made.
    virtual void streamReceiver(StreamGpsReceiver::Ptr& out) = 0;
    // Back from the stream receiver to live GPS, with the log flag of the
    // last startLive; nothing happens while live GPS is active.
    virtual void stopReplay() = 0;
    // Searches the serial ports for a receiver (port: GpsDevice::kSavedPort,
    // kScanPorts or a port number), blocking the caller for the whole search.
    // False while the stream receiver is active.
    virtual bool detectDevice(std::int16_t port) = 0;
    // Starts a new live receiver, writing the raw GPS log when `logFlag` is
    // set. No receiver thread may run.
    virtual void startLive(std::uint8_t logFlag) = 0;
    virtual void lastPosition(PositionRecord& out) = 0;
    // The route the matcher prefers; a result without a route clears it.
    virtual void setRoute(const RouteCalcResult& result) = 0;
    virtual void setDirectionMode(std::uint8_t mode) = 0;
    virtual void startThread() = 0;

    // Fired on the position thread, once for every batch of fixes.
    EventSource<PositionRecord*, zeb::MTModel> positionSignal;
    // The matcher's statistics entry of the same batch.
    EventSource<MatchEntry*, zeb::MTModel> statisticsSignal;
};

using PositionSourcePtr = zeb::RefCntPtr<IPositionSource, zeb::MTModel>;

// The meeting point of one receiver thread and the position thread.
class GpsFixQueue : public SignalReceiver {
public:
    GpsFixQueue();
    // Stops a receiver still running, closes the events and disconnects.
    ~GpsFixQueue();
    GpsFixQueue(const GpsFixQueue&) = delete;
    GpsFixQueue& operator=(const GpsFixQueue&) = delete;

    // While no receiver thread runs: disconnects from the previous receiver
    // and connects to the fix and status signals of `receiver` (not owned;
    // it must outlive the attachment). Ignored while a receiver thread runs.
    void attach(GpsReceiver* receiver);
    // Stops a running receiver, then runs the attached one on a new receiver
    // thread. False when the thread cannot be created.
    bool start();
    // Stops the running receiver and waits until its run has returned, then
    // wakes the position thread.
    void stop();

    void onFix(GpsFix* fix);
    void onStatus(std::int32_t code);

    // Waits without time-out for a fix or a wake-up: true for a fix.
    bool waitForData();
    // Moves every queued fix, in arrival order, to the end of `out`; true
    // when `out` is not empty.
    bool takeAll(std::list<GpsFix>& out);

    // Signalled whenever no receiver thread runs.
    HANDLE idleEvent() const { return m_idleEvent; }
    // Wakes the position thread without a fix.
    void wake();

private:
    static DWORD receiverThread(LPVOID self);
    void stopRunning();

    GpsReceiver* m_receiver = nullptr;
    HANDLE m_idleEvent = nullptr; // manual reset, created signalled
    HANDLE m_dataEvent = nullptr; // auto reset, set for every queued fix
    HANDLE m_wakeEvent = nullptr; // auto reset, status reports and stops
    CritSec m_lock; // guards m_fixes only
    std::list<GpsFix> m_fixes;
};

class PositionSource final : public IPositionSource {
public:
    // `engine` is the factory's clone of the caller's holder; the matcher host
    // takes a clone of its own. An empty holder gives a host without matcher.
    explicit PositionSource(zeb::IntfPtr<RetrievalEngine::IAreaQuery> engine);
    ~PositionSource() override;
    PositionSource(const PositionSource&) = delete;
    PositionSource& operator=(const PositionSource&) = delete;

    void streamReceiver(StreamGpsReceiver::Ptr& out) override;
    void stopReplay() override;
    bool detectDevice(std::int16_t port) override;
    void startLive(std::uint8_t logFlag) override;
    void lastPosition(PositionRecord& out) override;
    void setRoute(const RouteCalcResult& result) override;
    void setDirectionMode(std::uint8_t mode) override;
    void startThread() override;

    // For tests and tools.
    SerialGpsDevice::Ptr liveReceiver();
    GpsMatcherPtr matcherHost() { return m_matcher; }

private:
    static DWORD positionThread(LPVOID self);
    void positionLoop();

    SerialGpsDevice::Ptr m_liveReceiver;
    StreamGpsReceiver::Ptr m_streamReceiver;
    GpsFixQueue m_queue;
    GpsMatcherPtr m_matcher;
    ThreadHolder m_thread;
    std::uint8_t m_logFlag = 0;
};

// A new position source over the engine behind `engine` (an empty holder
// gives a source without map matching). Empty when memory runs out.
PositionSourcePtr CreatePositionSource(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine);
