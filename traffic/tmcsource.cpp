/*
 * Reads traffic group text from a tuner driver or a file handle, decodes it and delivers the
 * messages at a limited rate. run is the worker loop: it takes a few bytes under the source lock,
 * releases it, then decodes and fires signals. Other threads change the input with attachHandle,
 * openFile or useDriver, which swap it under the same lock and set the wake event for a loop that
 * sleeps without input. useDriver can also start a search thread, which is stopped and joined
 * before the input changes or the object goes. abort sets a stop event that the loop checks at its
 * waits.
 */
#include "traffic/tmcsource.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/kernel.h"

#include <new>

TmcSourcePtr CreateTmcSource() { return zeb::adopt<TmcSourcePtr>(new (std::nothrow) TmcSource()); }

WorkerThread::TaskPtr TmcSourceTask::create(const TmcSourcePtr& source)
{
    return zeb::adopt<WorkerThread::TaskPtr>(new (std::nothrow) TmcSourceTask(source));
}

// The wake and stop events reset themselves when a wait takes them, and stay set until then, so a
// signal given while the loop is busy is not lost. The search event needs a manual reset and
// starts set, because no search is running yet.
TmcSource::TmcSource()
    : m_wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_stopEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_searchFinished(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

// The search thread uses m_search and sets m_searchFinished as it ends, so it is joined before
// either goes away. run must have returned already, since it waits on the events closed here.
TmcSource::~TmcSource()
{
    {
        ScopedLockGuard guard(m_sourceLock);
        closeOwnInput();
        stopSearchThread();
        detachSearch();
        m_driver = PooledSharedPtr<TmcReceiverDriver>();
    }
    CloseHandle(m_searchFinished);
    CloseHandle(m_wakeEvent);
    CloseHandle(m_stopEvent);
}

// The event stays set until a wait takes it, so an abort made before run starts still ends it.
void TmcSource::abort() { SetEvent(m_stopEvent); }

bool TmcSource::openRawLog(const WCHAR* path) { return m_decoder.openRawLog(path); }

void TmcSource::closeRawLog() { m_decoder.closeRawLog(); }

void TmcSource::closeOwnInput()
{
    // A handle passed in by a caller is neither closed nor forgotten here; attachHandle overwrites
    // it afterwards.
    if (m_ownsInput && m_inputHandle != INVALID_HANDLE_VALUE)
        CloseHandle(m_inputHandle);
    if (m_ownsInput)
        m_inputHandle = INVALID_HANDLE_VALUE;
    m_ownsInput = false;
}

DWORD TmcSource::searchThreadProc(LPVOID self)
{
    auto* source = static_cast<TmcSource*>(self);
    source->m_search.run();
    SetEvent(source->m_searchFinished);
    return 0;
}

// The source lock is held during these waits, so the search thread must be able to finish without
// taking it. The first wait, with time 0, only tests whether a search is running.
void TmcSource::stopSearchThread()
{
    if (WaitForSingleObject(m_searchFinished, 0) != WAIT_OBJECT_0) {
        m_search.requestStop();
        WaitForSingleObject(m_searchFinished, INFINITE);
    }
    if (m_searchThread) {
        // The event is set just before the thread returns. Waiting for the thread itself ensures
        // it no longer touches this object.
        WaitForSingleObject(m_searchThread, INFINITE);
        CloseHandle(m_searchThread);
        m_searchThread = nullptr;
    }
}

// Called only after stopSearchThread, so the search is not running when it loses its driver.
// Passing an empty pointer drops the reference the search was given.
void TmcSource::detachSearch()
{
    if (m_searchConnected) {
        m_search.healthChanged.disconnect(this);
        m_searchConnected = false;
    }
    m_search.setDriver(PooledSharedPtr<TmcReceiverDriver>());
}

void TmcSource::attachHandle(HANDLE handle)
{
    ScopedLockGuard guard(m_sourceLock);
    stopSearchThread();
    detachSearch();
    m_driver = PooledSharedPtr<TmcReceiverDriver>();
    // A file this source opened is its own to close; a caller's handle stays
    // the caller's.
    closeOwnInput();
    m_inputHandle = handle;
    m_atFileStart = true;
    // Wakes a loop that sleeps without input. If the loop is not asleep, the event stays set and
    // its next idle wait returns at once.
    SetEvent(m_wakeEvent);
}

void TmcSource::openFile(const WCHAR* path)
{
    bool failed = false;
    {
        ScopedLockGuard guard(m_sourceLock);
        stopSearchThread();
        detachSearch();
        m_driver = PooledSharedPtr<TmcReceiverDriver>();
        if (m_inputHandle != INVALID_HANDLE_VALUE)
            CloseHandle(m_inputHandle);
        m_ownsInput = false;
        m_atFileStart = true;
        m_inputHandle = CreateFileW(
            path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, HANDLE());
        if (m_inputHandle == INVALID_HANDLE_VALUE || !m_inputHandle) {
            // A null handle is turned into INVALID_HANDLE_VALUE, so the rest of the class has a
            // single value to test for no input.
            m_inputHandle = INVALID_HANDLE_VALUE;
            failed = true;
        } else {
            m_ownsInput = true;
            SetEvent(m_wakeEvent);
        }
    }
    // Fired after the lock is released, so a listener may call back into the source.
    if (failed)
        statusChanged.fire(3);
}

void TmcSource::seek(LONG position)
{
    ScopedLockGuard guard(m_sourceLock);
    if (m_inputHandle != INVALID_HANDLE_VALUE) {
        SetFilePointer(m_inputHandle, position, nullptr, FILE_BEGIN);
        // Decides what an empty read means to run. After a seek to 0 it means an empty file, and
        // the loop goes idle; after a seek past the end it means the end of a pass, and the file
        // starts again.
        m_atFileStart = position == 0;
    }
}

LONG TmcSource::tell()
{
    ScopedLockGuard guard(m_sourceLock);
    if (m_inputHandle == INVALID_HANDLE_VALUE)
        return -1;
    return LONG(SetFilePointer(m_inputHandle, 0, nullptr, FILE_CURRENT));
}

void TmcSource::setRate(float messagesPerSecond)
{
    // The rate has its own lock, so setting it need not wait for a read that holds the source
    // lock.
    ScopedLockGuard guard(m_rateLock);
    m_rate = messagesPerSecond;
}

float TmcSource::getRate()
{
    ScopedLockGuard guard(m_rateLock);
    return m_rate;
}

void TmcSource::useDriver(bool withSearch)
{
    {
        ScopedLockGuard guard(m_sourceLock);
        if (m_inputHandle != INVALID_HANDLE_VALUE)
            CloseHandle(m_inputHandle);
        m_inputHandle = INVALID_HANDLE_VALUE;
        m_ownsInput = false;
    }
    ScopedLockGuard guard(m_sourceLock);
    // The first call anywhere creates the driver and its window on the calling thread, which must
    // then dispatch the window's messages.
    m_driver = GetTmcReceiverDriver();
    if (withSearch) {
        if (!m_searchConnected) {
            m_search.healthChanged.connect(this, &TmcSource::onSearchHealth);
            m_searchConnected = true;
        }
        m_search.setDriver(m_driver);
        stopSearchThread();
        // Must come before CreateThread. A search that finished quickly would otherwise have its
        // signal wiped out, and stopSearchThread would wait forever.
        ResetEvent(m_searchFinished);
        m_searchThread = CreateThread(nullptr, 0, &TmcSource::searchThreadProc, this, 0, nullptr);
        // Without a thread nobody else would set the event, and the next stopSearchThread would
        // never return.
        if (!m_searchThread)
            SetEvent(m_searchFinished);
    } else {
        stopSearchThread();
        detachSearch();
    }
    SetEvent(m_wakeEvent);
}

bool TmcSource::stationRequest(int mode, bool autoSearch, int value)
{
    return m_search.request(mode, autoSearch, value);
}

// A tmc value of 2 gives status 0 and a lower one status 5, each followed by receptionChanged. An
// rds value of -1 gives status 4 alone.
void TmcSource::onSearchHealth(const TmcHealth& health)
{
    int status = 0;
    if (health.rds == -1)
        status = 4;
    else
        status = health.tmc < 2 ? 5 : 0;
    statusChanged.fire(status);
    if (health.rds != -1)
        receptionChanged.fire(health);
}

// A successful wait also resets the event, so a caller that gets true must end the loop; a second
// check would not see the stop.
bool TmcSource::stopWithin(DWORD ms) { return WaitForSingleObject(m_stopEvent, ms) == WAIT_OBJECT_0; }

bool TmcSource::decodeAndDeliver(const std::uint8_t* bytes, std::size_t n, DWORD& lastMessageTick)
{
    m_decoder.logRaw(bytes, n);
    std::size_t offset = 0;
    while (offset < n) {
        // decode may stop early once a message is complete, so the loop carries on from the bytes
        // it reports as used.
        offset += m_decoder.decode(bytes + offset, n - offset);
        if (!m_decoder.hasMessage())
            continue;
        const float rate = getRate();
        DWORD wait = 0;
        if (rate != 0) {
            // At rate 2 messages are 500 ms apart: if the last went out 120 ms ago the wait is 380
            // ms, and after 700 ms the result is negative and becomes 0.
            const int ms = int(1000.0f / rate - float(GetTickCount() - lastMessageTick));
            wait = ms < 1 ? 0 : DWORD(ms);
        }
        if (stopWithin(wait))
            return false;
        lastMessageTick = GetTickCount();
        const TmcRawMessage* message = m_decoder.takeMessage();
        messageDecoded.fire(message);
    }
    return true;
}

void TmcSource::run()
{
    m_decoder.reset();
    DWORD lastMessageTick = GetTickCount();
    const HANDLE waits[2] = { m_stopEvent, m_wakeEvent };
    for (;;) {
        std::uint8_t buffer[kReadSize];
        int n = 0;
        bool fromDriver = false;
        {
            ScopedLockGuard guard(m_sourceLock);
            if (m_driver) {
                fromDriver = true;
                n = m_driver->readRdsGroups(buffer, kReadSize);
            }
        }
        if (fromDriver) {
            if (n == 0) {
                const float rate = getRate();
                DWORD wait = kIdlePollMs; // rate 0: never poll an empty queue in a tight loop
                if (rate != 0) {
                    const int ms = int(1000.0f / rate);
                    wait = ms < 1 ? 0 : DWORD(ms);
                }
                if (stopWithin(wait))
                    return;
                continue;
            }
            if (n < 0) {
                statusChanged.fire(4);
                if (stopWithin(kLostPauseMs))
                    return;
                continue;
            }
        } else {
            // File input has no other wait while no message completes, so the stop event is
            // checked on each pass.
            if (stopWithin(0))
                return;
            bool idle = false;
            bool failed = false;
            {
                ScopedLockGuard guard(m_sourceLock);
                if (m_inputHandle == INVALID_HANDLE_VALUE) {
                    idle = true;
                } else {
                    DWORD got = 0;
                    if (!ReadFile(m_inputHandle, buffer, kReadSize, &got, nullptr)) {
                        failed = true;
                        if (m_ownsInput)
                            CloseHandle(m_inputHandle);
                        // With the handle dropped, the next pass finds no input and sleeps, so a
                        // bad handle reports its error once.
                        m_inputHandle = INVALID_HANDLE_VALUE;
                        m_ownsInput = false;
                    } else if (got == 0) {
                        // Nothing read since the start means there is nothing to replay; rewinding
                        // here would loop without end.
                        if (m_atFileStart) {
                            idle = true; // nothing to replay: wait as without input
                        } else {
                            SetFilePointer(m_inputHandle, 0, nullptr, FILE_BEGIN);
                            m_atFileStart = true;
                            // A line cut off at the end of the file must not be joined to the
                            // first line of the next pass.
                            m_decoder.reset();
                            continue;
                        }
                    } else {
                        m_atFileStart = false;
                        n = int(got);
                    }
                }
            }
            if (failed) {
                statusChanged.fire(4);
                continue;
            }
            if (idle) {
                // If both events are set, the lower index is reported, so a stop wins over a wake.
                // Any result other than the wake event, a failed wait included, ends the loop.
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                    return;
                m_decoder.reset();
                continue;
            }
        }
        if (!decodeAndDeliver(buffer, std::size_t(n), lastMessageTick))
            return;
    }
}
