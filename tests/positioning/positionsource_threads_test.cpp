// The position source on its threads: the fix queue, the position thread, the
// switches between live GPS and the stream receiver, and shutting down.
#include "positioning/positionsource.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/modules/cesfs.h"
#include "positioning/gpsprotocol.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDeviceRoot;
using testsupport::VirtualClock;

// 1 March 2024 12:00 UTC as a file time.
constexpr std::int64_t kNoonFileTime = 133537968000000000LL;

struct Positions : SignalReceiver {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PositionRecord> records;
    int entries = 0;
    void onPosition(PositionRecord* p)
    {
        std::lock_guard lk(lock);
        records.push_back(*p);
        changed.notify_all();
    }
    void onStatistics(MatchEntry*)
    {
        std::lock_guard lk(lock);
        ++entries;
        changed.notify_all();
    }
    // The statistics entry of a batch is emitted after its position.
    bool waitForEntries(int count)
    {
        std::unique_lock lk(lock);
        return changed.wait_for(lk, std::chrono::seconds(10), [&] { return entries >= count; });
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lk(lock);
        return changed.wait_for(lk, std::chrono::seconds(10), [&] { return records.size() >= count; });
    }
    std::vector<PositionRecord> snapshot()
    {
        std::lock_guard lk(lock);
        return records;
    }
};

GpsFix fixAt(std::int32_t time, float lon = 10.101F, float lat = 50.0F)
{
    GpsFix fix;
    fix.Longitude = lon;
    fix.Latitude = lat;
    fix.PositionTolerance = 0;
    fix.HDOP = 1.0F;
    fix.Satellites = 7;
    fix.TimeUTC = time;
    return fix;
}

class PositionSourceThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedProgram = platform::programPath();
        platform::setProgramPath(u"\\Windows\\trekko.exe");
        ASSERT_TRUE(root.writeFile(u"\\Windows\\spgps.ini",
            "[Default GPS]\r\nGPS=NMEA\r\nGPS1=NMEA\r\n"
            "[NMEA]\r\nInput1=GPGGA,utctime,latitude,ns,longitude,ew\r\n"
            "[SerialPort]\r\nPort=2\r\nTimeout=1\r\nBaud Rate=4800\r\n"));
    }
    void TearDown() override
    {
        if (source) {
            source->positionSignal.disconnect(&positions);
            source->statisticsSignal.disconnect(&positions);
        }
        destroy();
        platform::setProgramPath(m_savedProgram);
    }
    void make(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine = {})
    {
        source = CreatePositionSource(engine);
        ASSERT_TRUE(source);
        source->positionSignal.connect(&positions, &Positions::onPosition);
        source->statisticsSignal.connect(&positions, &Positions::onStatistics);
    }
    PositionSource& impl() { return static_cast<PositionSource&>(*source); }
    // Destroys the source on another thread, advancing the virtual clock while
    // a receiver waits; the virtual milliseconds that took.
    std::uint64_t destroy()
    {
        const std::uint64_t start = clock.nowMs();
        auto done = std::async(std::launch::async, [this] { source = {}; });
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (platform::clock().timedWaiters() > 0)
                clock.advance(50);
        return clock.nowMs() - start;
    }
    // The stream receiver with no file idles: the test plays its thread.
    StreamGpsReceiver::Ptr idleStream()
    {
        StreamGpsReceiver::Ptr stream;
        source->streamReceiver(stream);
        return stream;
    }
    static void feed(GpsReceiver& receiver, GpsFix fix)
    {
        GpsFix* p = &fix;
        receiver.fixSignal.fire(p);
    }

    TempDeviceRoot root;
    VirtualClock clock { 10000, kNoonFileTime };
    PositionSourcePtr source;
    Positions positions;

private:
    std::u16string m_savedProgram;
};

TEST_F(PositionSourceThreads, WithoutEngineEveryBatchGivesTheInitialPosition)
{
    make();
    source->startThread();
    StreamGpsReceiver::Ptr stream = idleStream();
    ASSERT_TRUE(stream);
    feed(*stream, fixAt(100));
    ASSERT_TRUE(positions.waitFor(1));
    const PositionRecord p = positions.snapshot()[0];
    EXPECT_EQ(p.linkId, PositionRecord().linkId);
    EXPECT_EQ(p.TimeUTC, 0);
    PositionRecord last;
    last.TimeUTC = 5;
    source->lastPosition(last);
    EXPECT_EQ(last.TimeUTC, 0);
    ASSERT_TRUE(positions.waitForEntries(1));
    std::lock_guard lk(positions.lock);
    EXPECT_EQ(positions.entries, 1);
}

// A status report wakes the thread without a position; a fix then gives one.
TEST_F(PositionSourceThreads, StatusWakesWithoutAPosition)
{
    make();
    source->startThread();
    StreamGpsReceiver::Ptr stream = idleStream();
    for (std::int32_t code : { kGpsTimeout, kGpsNoData }) {
        std::int32_t c = code;
        stream->statusSignal.fire(c);
    }
    feed(*stream, fixAt(100));
    ASSERT_TRUE(positions.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(positions.snapshot().size(), 1u);
}

TEST_F(PositionSourceThreads, StreamReceiverTwiceIsTheSameAndBlocksDetection)
{
    make();
    source->startLive(0);
    ASSERT_TRUE(impl().liveReceiver());
    StreamGpsReceiver::Ptr first = idleStream();
    StreamGpsReceiver::Ptr second = idleStream();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_FALSE(impl().liveReceiver());
    EXPECT_FALSE(source->detectDevice(GpsDevice::kScanPorts));
}

TEST_F(PositionSourceThreads, StopReplayReturnsToLiveWithTheLogFlag)
{
    make();
    source->startLive(1);
    const SerialGpsDevice::Ptr firstLive = impl().liveReceiver();
    ASSERT_TRUE(firstLive);
    source->stopReplay(); // live already: nothing happens
    EXPECT_EQ(impl().liveReceiver().get(), firstLive.get());

    StreamGpsReceiver::Ptr stream = idleStream();
    ASSERT_TRUE(stream);
    clock.advance(3 * 60 * 1000);
    SYSTEMTIME now;
    GetSystemTime(&now);
    const std::u16string logName = gpsLogName(now);
    EXPECT_EQ(GetFileAttributesW(logName.c_str()), INVALID_FILE_ATTRIBUTES);
    source->stopReplay();
    const SerialGpsDevice::Ptr secondLive = impl().liveReceiver();
    ASSERT_TRUE(secondLive);
    EXPECT_NE(secondLive.get(), firstLive.get());
    EXPECT_NE(GetFileAttributesW(logName.c_str()), INVALID_FILE_ATTRIBUTES);

    // The stream receiver the caller still holds no longer reaches the queue.
    // The live receiver finds no port and waits a second of virtual time.
    source->startThread();
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t before = positions.snapshot().size();
    feed(*stream, fixAt(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(positions.snapshot().size(), before);
}

// The serial receiver waits on a port that sends nothing (time-out 1 s).
TEST_F(PositionSourceThreads, DestroyingWhileTheSerialReceiverWaitsReturns)
{
    testsupport::FakeSerialPort com2(2);
    make();
    source->startLive(0);
    source->startThread();
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(500);
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    EXPECT_LE(destroy(), 2000u);
}

// With a map: fixes that arrive while the matcher is busy are one batch.
class PositionSourceMapThreads : public PositionSourceThreads {
protected:
    void SetUp() override
    {
        PositionSourceThreads::SetUp();
        registerMapDisplay({ &m_styles, nullptr, nullptr });
        const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
        ASSERT_TRUE(set.ok()) << set.error();
        ASSERT_TRUE(set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain));
        platform::cesfs::registerModule();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(m_handle);
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(engine->open(testsupport::GeneratedMapSet::kLevelList));
    }
    void TearDown() override
    {
        PositionSourceThreads::TearDown();
        if (engine)
            engine->close();
        m_handle = {};
        registerMapDisplay({});
    }
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> areaQuery()
    {
        return zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(engine));
    }

    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;

private:
    testsupport::FakeStyleLoader m_styles;
    RetrievalEngine::RetrievalEngineHandle m_handle;
};

TEST_F(PositionSourceMapThreads, FixesQueuedWhileMatchingAreOneBatch)
{
    make(areaQuery());
    source->startThread();
    StreamGpsReceiver::Ptr stream = idleStream();
    auto& host = static_cast<GpsMatcherHost&>(*impl().matcherHost());
    {
        ScopedLockGuard busy(host.lock());
        feed(*stream, fixAt(100));
        // The thread takes the first fix and waits for the matcher.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::int32_t t = 101; t <= 104; ++t)
            feed(*stream, fixAt(t));
    }
    ASSERT_TRUE(positions.waitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto records = positions.snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].TimeUTC, 100);
    EXPECT_EQ(records[1].TimeUTC, 104);
    PositionRecord last;
    source->lastPosition(last);
    EXPECT_EQ(last.TimeUTC, 104);
}

} // namespace
