// The TMC source: the input stage of traffic reception. It reads RDS group
// text from the tuner driver, a file or a handle, feeds it to the RDS-TMC
// decoder and emits every complete message. While the driver is the input
// it can run the station search on a thread of its own.
//
// run() is the reader loop, meant for a WorkerThread (the route server's):
//   - driver input: reads the group queue 8 bytes at a time; an empty queue
//     is polled again after 1000/rate ms, or after 100 ms at rate 0 (so an
//     empty queue never spins); a lost driver gives status 4 and a 5000 ms
//     pause;
//   - file or handle input: read 8 bytes at a time; the end of the file
//     starts it again from the beginning (endless replay), but a pass from
//     the beginning that reads nothing (an empty file) leaves the loop
//     waiting, as without input, until woken or stopped; a failing read
//     closes the handle and gives status 4;
//   - no input: the loop sleeps until an input is chosen or abort is called.
// Messages are paced to at most `rate` a second (rate 0: unpaced). Each is
// emitted on the worker thread with none of the source's locks held; the
// record is valid only during the emission.
//
// Status codes (statusChanged): 0 TMC received (search), 3 the file cannot
// be opened, 4 read error, lost driver or no RDS (search), 5 no or weak TMC
// (search).
//
// attachHandle takes a caller's handle (which stays the caller's), and
// closes a file that openFile opened before. The source lock serialises
// input switching against reads; the rate lock guards the rate.
#pragma once

#include "foundation/critsec.h"
#include "foundation/pooledsharedptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "foundation/threads.h"
#include "platform/kernel/handles.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcreceiverdriver.h"
#include "traffic/tmcstationsearch.h"

// The abstract TMC source.
class ITmcSource : public WorkerTask {
public:
    ~ITmcSource() override = default;
    void run() override = 0;
    void abort() override = 0;
    virtual bool openRawLog(const WCHAR* path) = 0;
    virtual void closeRawLog() = 0;
    // INVALID_HANDLE_VALUE: no input.
    virtual void attachHandle(HANDLE handle) = 0;
    virtual void openFile(const WCHAR* path) = 0;
    virtual void seek(LONG position) = 0;
    virtual LONG tell() = 0;
    virtual void setRate(float messagesPerSecond) = 0;
    virtual float getRate() = 0;
    virtual void useDriver(bool withSearch) = 0;
    virtual bool stationRequest(int mode, bool autoSearch, int value) = 0;

    EventSource<const TmcRawMessage*, zeb::MTModel> messageDecoded;
    EventSource<int, zeb::MTModel> statusChanged;
    EventSource<const TmcHealth&, zeb::MTModel> receptionChanged;
};

using TmcSourcePtr = zeb::RefCntPtr<ITmcSource, zeb::MTModel>;

// A new source without input; empty when it cannot be allocated.
TmcSourcePtr CreateTmcSource();

// The task a WorkerThread runs for a source (the thread takes WorkerTask
// pointers, and a counted source pointer does not convert to one).
class TmcSourceTask final : public WorkerTask {
public:
    explicit TmcSourceTask(const TmcSourcePtr& source)
        : m_source(source)
    {
    }
    void run() override
    {
        if (m_source)
            m_source->run();
    }
    void abort() override
    {
        if (m_source)
            m_source->abort();
    }

    // The task for a WorkerThread; empty when it cannot be allocated.
    static WorkerThread::TaskPtr create(const TmcSourcePtr& source);

private:
    TmcSourcePtr m_source;
};

class TmcSource final : public ITmcSource {
public:
    static constexpr DWORD kLostPauseMs = 5000;
    static constexpr DWORD kIdlePollMs = 100;
    static constexpr int kReadSize = 8;

    TmcSource();
    ~TmcSource() override;
    TmcSource(const TmcSource&) = delete;
    TmcSource& operator=(const TmcSource&) = delete;

    void run() override;
    void abort() override;
    bool openRawLog(const WCHAR* path) override;
    void closeRawLog() override;
    void attachHandle(HANDLE handle) override;
    void openFile(const WCHAR* path) override;
    void seek(LONG position) override;
    LONG tell() override;
    void setRate(float messagesPerSecond) override;
    float getRate() override;
    void useDriver(bool withSearch) override;
    bool stationRequest(int mode, bool autoSearch, int value) override;

    ConnectionList& connectionList() { return m_connections; }
    TmcStationSearch& search() { return m_search; }

private:
    void onSearchHealth(const TmcHealth& health);
    // Under the source lock.
    void stopSearchThread();
    void detachSearch();
    void closeOwnInput();
    static DWORD searchThreadProc(LPVOID self);
    // Feeds n bytes to the decoder and delivers the messages; false when
    // abort ended a pacing wait.
    bool decodeAndDeliver(const std::uint8_t* bytes, std::size_t n, DWORD& lastMessageTick);
    // Waits for the stop event; true when it was set.
    bool stopWithin(DWORD ms);

    ConnectionList m_connections;
    CritSec m_sourceLock;
    CritSec m_rateLock;
    HANDLE m_wakeEvent;
    HANDLE m_stopEvent;
    HANDLE m_inputHandle = INVALID_HANDLE_VALUE;
    bool m_ownsInput = false; // opened by openFile
    // A pass from the start of the file has read nothing yet.
    bool m_atFileStart = true;
    float m_rate = 0;
    RdsTmcDecoder m_decoder;
    TmcStationSearch m_search;
    HANDLE m_searchFinished; // manual reset; set while no search thread runs
    HANDLE m_searchThread = nullptr;
    PooledSharedPtr<TmcReceiverDriver> m_driver;
    bool m_searchConnected = false;
};
