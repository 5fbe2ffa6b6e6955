// The receiver that replays a file of receiver text, or reads the text the
// tuner module passes on (an INmeaSource).
//
// File mode (no source): run reads the file in blocks of 32 bytes and paces
// the fixes to rate() sentences a second (every sentence fed counts; rate 0
// plays unpaced). At the end of the file the replay starts again from its
// first byte; a pass over the whole file that gave no fix waits up to a
// second (or until stop or a change) before the next, so that a file without
// fixes does not keep the thread busy. A receiver told to replay once
// (setReplayOnce) instead closes the file at its end, reports
// kGpsReplayEnded and idles: the fixes end with the file's last one.
// Without a file run idles until openFile, setFileHandle or
// useTunerModule. A file that cannot be opened gives status 3; a read that
// fails gives status 4 and closes the file.
//
// Fixes read from the file carry Replayed 1; those of the tuner module's
// stream are a live receiver's (Replayed 0). Each fix carries the run of the
// input its bytes were read from (GpsFix::Run): opening a file, taking a file
// handle, moving in the file (seek, and the return to the start at its end)
// and switching to the tuner module's stream each begin a new run, numbered
// across all stream receivers of the program.
//
// Stream mode (useTunerModule): run polls the source every 300 ms while it
// has nothing; a lost source gives status 4 and a no-data fix (HDOP -2), and
// is reopened every 3000 ms until that succeeds. useTunerModule without a
// process-wide source (nmeasource.h) closes the file and leaves the receiver
// idle in file mode.
//
// The stream lock guards the file handle and the source; openFile emits
// status 3 with it held, every other signal comes from run without it. Lock
// order: the stream lock, then GpsFixData's locks.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "platform/kernel/handles.h"
#include "positioning/gpsprotocol.h"
#include "positioning/gpsreceiver.h"
#include "positioning/nmeasource.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class StreamGpsReceiver final : public GpsStream {
public:
    using Ptr = zeb::RefCntPtr<StreamGpsReceiver, zeb::MTModel>;

    // A receiver over the protocol of the ini file (its path as given), with
    // no file and no source; empty when it cannot be made.
    static Ptr create(const WCHAR* iniFile);

    ~StreamGpsReceiver() override;
    StreamGpsReceiver(const StreamGpsReceiver&) = delete;
    StreamGpsReceiver& operator=(const StreamGpsReceiver&) = delete;

    void run() override;
    void stop() override;

    void setRate(float rate) override;
    float rate() override;
    void openRawLog(const WCHAR* name) override;
    void closeRawLog() override;

    // Takes an open file handle (null: none), closing the file open before.
    void setFileHandle(HANDLE file) override;
    void openFile(const WCHAR* name) override;
    void useTunerModule() override;
    // Whether a file is replayed once (true) or over and over (false, the
    // default); it holds for the files opened later too.
    void setReplayOnce(bool once) { m_replayOnce.store(once); }
    // The byte offset of the replay from the start of the file; tell gives
    // -1 without a file.
    void seek(std::int32_t position) override;
    std::int32_t tell() override;
    void formatFix(const GpsFix& fix, std::vector<std::u16string>& sentences) override;

    std::u16string protocolName();
    // The protocol's "quality" field of the fix being emitted, -1 without one
    // and for no-data fixes; meant for a fix handler.
    std::int32_t fixQuality() const { return m_fixQuality.load(std::memory_order_relaxed); }

private:
    explicit StreamGpsReceiver(const WCHAR* iniFile);
    void releaseSource();
    void closeFileLocked();
    void emitStatus(std::int32_t code);
    void emitNoData();
    // Feeds the bytes and emits a complete fix when its time has come,
    // marked as replayed when the bytes came from the file; false when stop
    // ended the wait.
    bool process(const std::uint8_t* bytes, std::size_t count, bool replayed, std::uint32_t run, GpsFix& fix,
        DWORD& lastFixTick, bool& fixed);

    CritSec m_streamLock;
    HANDLE m_changedEvent = nullptr;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_file = nullptr;
    // The input's run, under the stream lock.
    std::uint32_t m_run = 0;
    std::u16string m_iniFile;
    GpsFixData m_fixData;
    std::atomic<std::int32_t> m_fixQuality { -1 };
    std::atomic<bool> m_replayOnce { false };
    NmeaSourcePtr m_source;
};
