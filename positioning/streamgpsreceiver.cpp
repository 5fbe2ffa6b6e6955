/*
 * Turns bytes from a replayed file or from the process-wide NMEA source into fixes and status
 * codes, sent out through signals. One thread stays in run, which reads a block under the stream
 * lock and passes it on to process with the lock left. Callers on other threads switch the input
 * under the same lock, give it a new run number and set the change event to wake an idle loop. A
 * second event carries the stop request, and each wait in the loop watches it.
 */
#include "positioning/streamgpsreceiver.h"

#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"

#include <algorithm>
#include <new>

namespace {

// A complete fix is looked for once per block, after all its bytes are fed, so this size also
// bounds how far the input runs on before a fix is noticed.
constexpr std::size_t kStreamReadSize = 32;
constexpr DWORD kPollMs = 300;
constexpr DWORD kReopenMs = 3000;
// The pause before another pass over a file that gave no fix.
constexpr DWORD kIdlePassMs = 1000;
// releaseSource sets this whenever a file or handle is about to take over, so a rate chosen
// earlier is lost: call setRate after opening.
constexpr float kFileRate = 2.0f;

// Runs are numbered across every stream receiver of the program, from 1 (the
// serial receiver's fixes keep 0): a replay on a receiver made afresh is no
// continuation of one on an earlier receiver.
std::uint32_t nextRun()
{
    static std::atomic<std::uint32_t> runs { 0 };
    // fetch_add returns the old value, so the first run is 1. Relaxed order is enough because only
    // distinct numbers matter.
    return runs.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

StreamGpsReceiver::Ptr StreamGpsReceiver::create(const WCHAR* iniFile)
{
    StreamGpsReceiver* receiver = new (std::nothrow) StreamGpsReceiver(iniFile);
    // The destructor closes whichever event was made, so one failed event leaks nothing.
    if (receiver && (receiver->m_changedEvent == nullptr || receiver->m_stopEvent == nullptr)) {
        delete receiver;
        return Ptr();
    }
    return zeb::adopt<Ptr>(receiver);
}

StreamGpsReceiver::StreamGpsReceiver(const WCHAR* iniFile)
    : m_iniFile(iniFile)
{
    // Both events reset themselves: the wait that sees one also uses it up, and several sets
    // before a wait count as one.
    m_changedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::u16string protocol;
    ProfileReadString(protocol, u"Default GPS", u"GPS", m_iniFile.c_str(), u"NMEA");
    m_fixData.loadProtocol(m_iniFile.c_str(), protocol.c_str());
}

StreamGpsReceiver::~StreamGpsReceiver()
{
    {
        // run must have returned by now, since it waits on the events closed below.
        ScopedLockGuard stream(m_streamLock);
        closeFileLocked();
        m_source = NmeaSourcePtr();
    }
    if (m_changedEvent)
        CloseHandle(m_changedEvent);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

// The event stays set until a wait takes it, so a stop made while the loop reads or fires is not
// lost. Each wait that takes it must leave run, or the request would vanish.
void StreamGpsReceiver::stop() { SetEvent(m_stopEvent); }

void StreamGpsReceiver::setRate(float rate) { m_fixData.setRate(rate); }

float StreamGpsReceiver::rate() { return m_fixData.rate(); }

void StreamGpsReceiver::openRawLog(const WCHAR* name) { m_fixData.openRawLog(name); }

void StreamGpsReceiver::closeRawLog() { m_fixData.closeRawLog(); }

void StreamGpsReceiver::formatFix(const GpsFix& fix, std::vector<std::u16string>& sentences)
{
    m_fixData.formatFix(fix, sentences);
}

std::u16string StreamGpsReceiver::protocolName() { return m_fixData.protocolName(); }

void StreamGpsReceiver::emitStatus(std::int32_t code) { statusSignal.fire(code); }

void StreamGpsReceiver::emitNoData()
{
    // Stored before the signal, so that a handler asking fixQuality does not get the previous
    // fix's value.
    m_fixQuality.store(-1, std::memory_order_relaxed);
    GpsFix fix;
    fix.HDOP = gpsmarkers::hdopNoData;
    GpsFix* arg = &fix;
    fixSignal.fire(arg);
}

// The caller holds the stream lock. The handle is cleared so that a second call does nothing and
// run sees that there is no file.
void StreamGpsReceiver::closeFileLocked()
{
    if (m_file)
        CloseHandle(m_file);
    m_file = nullptr;
}

void StreamGpsReceiver::releaseSource()
{
    // Declared before the guard and so destroyed after it: if this is the last reference, the
    // source is torn down with the lock already left.
    NmeaSourcePtr released;
    ScopedLockGuard stream(m_streamLock);
    released = m_source;
    m_source = NmeaSourcePtr();
    m_fixData.setRate(kFileRate);
}

void StreamGpsReceiver::setFileHandle(HANDLE file)
{
    // Has a locked section of its own, so the loop may find no input for a moment and go idle; the
    // event set at the end wakes it.
    releaseSource();
    ScopedLockGuard stream(m_streamLock);
    // Handing in the handle already held must not close it.
    if (file != m_file)
        closeFileLocked();
    m_file = file == INVALID_HANDLE_VALUE ? nullptr : file;
    m_run = nextRun();
    SetEvent(m_changedEvent);
}

void StreamGpsReceiver::openFile(const WCHAR* name)
{
    releaseSource();
    ScopedLockGuard stream(m_streamLock);
    closeFileLocked();
    m_run = nextRun();
    HANDLE file = CreateFileW(
        name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The old file is closed by now, so a failed open leaves the receiver without input and the
    // event unset.
    if (file == INVALID_HANDLE_VALUE) {
        emitStatus(kGpsNotFound);
        return;
    }
    m_file = file;
    SetEvent(m_changedEvent);
}

void StreamGpsReceiver::useTunerModule()
{
    // Fetched before the lock is taken, so that making a source does not hold up the loop.
    NmeaSourcePtr source = processNmeaSource();
    ScopedLockGuard stream(m_streamLock);
    closeFileLocked();
    if (!source)
        return;
    m_source = source;
    m_run = nextRun();
    // Live text comes at its own pace, so the fixes are not delayed.
    m_fixData.setRate(0.0f);
    SetEvent(m_changedEvent);
}

void StreamGpsReceiver::seek(std::int32_t position)
{
    ScopedLockGuard stream(m_streamLock);
    if (m_file) {
        (void)SetFilePointer(m_file, position, nullptr, FILE_BEGIN);
        m_run = nextRun();
    }
}

std::int32_t StreamGpsReceiver::tell()
{
    ScopedLockGuard stream(m_streamLock);
    if (!m_file)
        return -1;
    // A move by 0 only reports the offset. It is how far run has read, which can lie past the
    // bytes of the last fix fired.
    const DWORD at = SetFilePointer(m_file, 0, nullptr, FILE_CURRENT);
    return at == INVALID_SET_FILE_POINTER ? -1 : static_cast<std::int32_t>(at);
}

bool StreamGpsReceiver::process(const std::uint8_t* bytes, std::size_t count, bool replayed,
    std::uint32_t run, GpsFix& fix, DWORD& lastFixTick, bool& fixed)
{
    m_fixData.writeRaw(bytes, count);
    m_fixData.feed(bytes, count);
    if (!m_fixData.isComplete())
        return true;
    const std::int64_t interval = m_fixData.replayInterval();
    // The tick difference is taken in 32 bits, so it stays right when GetTickCount wraps; the
    // 64-bit result may go negative when the fix is late. With an interval of 500 ms and 120 ms
    // gone, 380 ms are left.
    const std::int64_t wait
        = interval - static_cast<std::int64_t>(static_cast<DWORD>(GetTickCount() - lastFixTick));
    if (wait > 0) {
        // Kept below INFINITE, which would wait for ever.
        const DWORD ms = static_cast<DWORD>(std::min<std::int64_t>(wait, INFINITE - 1));
        if (WaitForSingleObject(m_stopEvent, ms) == WAIT_OBJECT_0)
            return false;
    }
    // Counted from the actual moment, so a late fix delays those after it instead of making them
    // bunch up.
    lastFixTick = GetTickCount();
    m_fixData.parseFix(fix);
    std::int32_t quality = -1;
    m_fixQuality.store(m_fixData.fieldInt(u"quality", quality) ? quality : -1, std::memory_order_relaxed);
    // The fix and its quality are taken out before this clears the parser for the next block.
    m_fixData.reset();
    fix.Replayed = replayed ? 1 : 0;
    fix.Run = run;
    // Only ever set here; the caller clears it when a new pass begins.
    fixed = true;
    GpsFix* arg = &fix;
    fixSignal.fire(arg);
    return true;
}

void StreamGpsReceiver::run()
{
    // Stop comes first because the wait reports the lowest index when both are set.
    const HANDLE waits[2] = { m_stopEvent, m_changedEvent };
    GpsFix fix;
    DWORD lastFixTick = GetTickCount();
    bool passFixed = false; // the current pass over the file gave a fix
    std::uint8_t buffer[kStreamReadSize];

    for (;;) {
        // A file played without pacing never waits in process, so stop has to be polled here.
        if (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0)
            return;
        m_streamLock.enter();
        if (!m_source) {
            if (!m_file) {
                m_streamLock.leave();
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                    return;
                // Drops text half fed from the former input, which must not join the new one's.
                m_fixData.reset();
                passFixed = false;
                m_streamLock.enter();
            }
            long n = -1;
            bool atEnd = false;
            // Taken under the same lock as the read, so bytes already read keep their run even if
            // the input is switched while process waits.
            const std::uint32_t run = m_run;
            if (m_file) {
                DWORD got = 0;
                if (ReadFile(m_file, buffer, sizeof buffer, &got, nullptr))
                    n = static_cast<long>(got);
                if (n == 0) {
                    // An empty read counts as the end only when the position equals the file size;
                    // otherwise it is handled as a failed read.
                    const DWORD at = SetFilePointer(m_file, 0, nullptr, FILE_CURRENT);
                    atEnd = at != INVALID_SET_FILE_POINTER && at == GetFileSize(m_file, nullptr);
                }
            }
            if (n > 0) {
                m_streamLock.leave();
                if (!process(buffer, static_cast<std::size_t>(n), true, run, fix, lastFixTick, passFixed))
                    return;
                continue;
            }
            if (!atEnd) {
                closeFileLocked();
                m_streamLock.leave();
                emitStatus(kGpsError);
                continue;
            }
            if (m_replayOnce.load()) {
                // The replay ends with the file: nothing starts again. A
                // change signalled before is spent (the lock has been held
                // since this file was taken up): only a change made after
                // this wakes the loop again.
                closeFileLocked();
                ResetEvent(m_changedEvent);
                m_streamLock.leave();
                emitStatus(kGpsReplayEnded);
                continue;
            }
            m_streamLock.leave();
            // A pass that gave no fix would otherwise start the next at once,
            // again and again, for as long as the file is replayed.
            if (!passFixed) {
                const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kIdlePassMs);
                if (woken == WAIT_OBJECT_0)
                    return;
                // The input changed during the pause, so the rewind below is skipped: it would
                // move the new file away from its own starting place.
                if (woken == WAIT_OBJECT_0 + 1) {
                    m_fixData.reset();
                    continue;
                }
            }
            // seek takes the lock itself, so it is called with the lock left; if the file has gone
            // by now it does nothing.
            seek(0);
            m_fixData.reset();
            passFixed = false;
            continue;
        }

        // Read with the lock held, so the source cannot be released during the call.
        const long n = m_source->readNmea(buffer, sizeof buffer);
        const std::uint32_t run = m_run;
        m_streamLock.leave();
        if (n > 0) {
            bool fixed = false;
            if (!process(buffer, static_cast<std::size_t>(std::min<long>(n, sizeof buffer)), false, run, fix,
                    lastFixTick, fixed))
                return;
            continue;
        }
        if (n == 0) {
            // Watches stop only; a change of input is noticed in the next round, at most one poll
            // later.
            if (WaitForSingleObject(m_stopEvent, kPollMs) == WAIT_OBJECT_0)
                return;
            continue;
        }
        emitStatus(kGpsError);
        emitNoData();
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kReopenMs);
            if (woken != WAIT_TIMEOUT) {
                if (woken == WAIT_OBJECT_0 + 1)
                    break;
                return;
            }
            ScopedLockGuard stream(m_streamLock);
            // A source released during the wait also ends the retries, and the outer loop then
            // turns to the file or idles.
            if (!m_source || m_source->reopen())
                break;
        }
    }
}
