// The position source on its threads: the fix queue, the position thread, the
// switches between live GPS and the stream receiver, and shutting down.
#include "positioning/positionsource.h"

#include "foundation/geometry.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/modules/cesfs.h"
#include "positioning/gpsprotocol.h"
#include "positioning/nmeasimwriter.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/ptyport.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/platform/waituntil.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/streetroute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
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
    // a receiver waits; the virtual milliseconds that took. The clock moves
    // only while the destroying thread is blocked (waiting for the receiver
    // to end) and a receiver waits with a time-out, so that on a busy machine
    // it does not run on while either has not yet had its turn.
    std::uint64_t destroy()
    {
        const std::uint64_t start = clock.nowMs();
        std::atomic<DWORD> destroyer { 0 };
        auto done = std::async(std::launch::async, [this, &destroyer] {
            destroyer = GetCurrentThreadId();
            source = {};
        });
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            const DWORD id = destroyer.load();
            if (id != 0 && platform::clock().inWait(id) && platform::clock().timedWaiters() > 0)
                clock.advance(50);
        }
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

// The generated unit town opened in a retrieval engine of its own.
class UnitTown {
public:
    ::testing::AssertionResult open(TempDeviceRoot& root)
    {
        registerMapDisplay({ &m_styles, nullptr, nullptr });
        m_registered = true;
        const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
        if (!set.ok())
            return ::testing::AssertionFailure() << set.error();
        if (!set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain))
            return ::testing::AssertionFailure() << "copying the unit town";
        platform::cesfs::registerModule();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        if (!engine || !engine->open(testsupport::GeneratedMapSet::kLevelList))
            return ::testing::AssertionFailure() << "opening the unit town";
        return ::testing::AssertionSuccess();
    }
    void close()
    {
        if (engine)
            engine->close();
        engine = nullptr;
        m_handle = {};
        if (m_registered)
            registerMapDisplay({});
        m_registered = false;
    }
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> areaQuery()
    {
        return zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(engine));
    }
    // The street element whose shape runs from a to b (either way); 0 when none.
    std::uint32_t elementThrough(FloatPoint a, FloatPoint b)
    {
        const FloatBox box { std::min(a.x, b.x) - 1e-4F, std::min(a.y, b.y) - 1e-4F,
            std::max(a.x, b.x) + 1e-4F, std::max(a.y, b.y) + 1e-4F };
        RetrievalEngine::AreaElementIteratorHandle elements;
        engine->elementsInBox(elements, box, 1001, 1101);
        for (bool more = elements && elements->isValid(); more; more = elements->next()) {
            RetrievalEngine::MapElementHandle e;
            elements->current(e);
            std::vector<FloatPoint> shape;
            if (!e || !e->shapePoints(shape) || shape.size() < 2)
                continue;
            const auto near = [](FloatPoint p, FloatPoint q) { return geoDistance(p, q.x, q.y) < 1.0; };
            if ((near(shape.front(), a) && near(shape.back(), b))
                || (near(shape.front(), b) && near(shape.back(), a)))
                return e->id();
        }
        return 0;
    }

    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;

private:
    testsupport::FakeStyleLoader m_styles;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    bool m_registered = false;
};

// With a map: fixes that arrive while the matcher is busy are one batch.
class PositionSourceMapThreads : public PositionSourceThreads {
protected:
    void SetUp() override
    {
        PositionSourceThreads::SetUp();
        ASSERT_TRUE(town.open(root));
        engine = town.engine;
    }
    void TearDown() override
    {
        PositionSourceThreads::TearDown();
        town.close();
    }
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> areaQuery() { return town.areaQuery(); }

    UnitTown town;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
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
        // The position thread takes the first fix alone and blocks on the
        // matcher's lock: no other thread takes that lock here.
        CritSec& matcherLock = host.lock();
        ASSERT_TRUE(testsupport::waitUntil(
            [&matcherLock] { return platform::criticalSectionWaiters(matcherLock.cs) == 1; }));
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

// Counts the fixes the receiver hands on, with the virtual time of each.
struct FixTimes : SignalReceiver {
    VirtualClock* clock = nullptr;
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, GpsFix>> fixes;
    void onFix(GpsFix* fix)
    {
        std::lock_guard lk(lock);
        fixes.emplace_back(clock->nowMs(), *fix);
    }
    std::vector<std::pair<std::uint64_t, GpsFix>> snapshot()
    {
        std::lock_guard lk(lock);
        return fixes;
    }
};

// A simulation file along a route of the south ring, replayed at two sentences
// a second: one fix and one position per virtual second, each matched to the
// route element it was written on.
TEST_F(PositionSourceMapThreads, ReplayAlongARouteGivesOnePositionASecond)
{
    NmeaSimulationWriter::resetPreviousPointForTests();
    std::vector<std::uint32_t> ids;
    std::map<std::uint32_t, std::vector<FloatPoint>> shapes;
    std::vector<FloatPoint> junctions;
    for (int k = 0; k < 4; ++k) {
        ids.push_back(town.elementThrough({ 10.100F + 0.002F * k, 50.0F }, { 10.102F + 0.002F * k, 50.0F }));
        ASSERT_NE(ids.back(), 0u) << k;
        RetrievalEngine::MapElementHandle e;
        engine->elementById(e, ids.back());
        ASSERT_TRUE(e && e->shapePoints(shapes[ids.back()]));
        junctions.push_back(shapes[ids.back()].front());
        junctions.push_back(shapes[ids.back()].back());
    }
    const RouteCursorPtr route = testsupport::routeFromStreets(*engine, ids);
    ASSERT_TRUE(route);
    ASSERT_TRUE(root.writeFile(u"\\Windows\\spgps.ini", std::string(testsupport::shippedSpgpsIni())));
    NmeaSimulationWriter writer(u"\\sim.gps", { route });
    ASSERT_EQ(writer.write(), 0);
    NmeaSimulationWriter::resetPreviousPointForTests();

    make(areaQuery());
    source->setRoute(RouteCalcResult::ok(0, 0, route, RouteCalcResult::kRouteFound, {}, {}));
    StreamGpsReceiver::Ptr stream = idleStream();
    ASSERT_TRUE(stream);
    FixTimes fed;
    fed.clock = &clock;
    stream->fixSignal.connect(&fed, &FixTimes::onFix);
    stream->setRate(2.0F);
    stream->openFile(u"\\sim.gps");
    source->startThread();

    // The clock moves on only once the position thread has caught up, so each
    // fix is a batch of its own.
    const std::uint64_t start = clock.nowMs();
    while (clock.nowMs() - start < 30000) {
        ASSERT_TRUE(clock.waitForTimedWaiters(1));
        ASSERT_TRUE(positions.waitFor(fed.snapshot().size()));
        clock.advance(50);
    }
    stream->fixSignal.disconnect(&fed);
    const auto fixes = fed.snapshot();
    ASSERT_TRUE(positions.waitFor(fixes.size()));
    const auto records = positions.snapshot();
    ASSERT_GE(fixes.size(), 29u);
    ASSERT_LE(fixes.size(), 31u);
    // The last advance may wake the stream once more after the recorder let
    // go of it: that fix reaches the positions alone.
    ASSERT_GE(records.size(), fixes.size());
    ASSERT_LE(records.size(), fixes.size() + 1);

    std::size_t checked = 0;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        const GpsFix& fix = fixes[i].second;
        const PositionRecord& p = records[i];
        if (i > 0) {
            EXPECT_EQ(fixes[i].first - fixes[i - 1].first, 1000u) << i;
        }
        EXPECT_EQ(p.TimeUTC, fix.TimeUTC) << i;
        EXPECT_EQ(p.Longitude, fix.Longitude) << i;
        bool nearJunction = false;
        for (const FloatPoint& j : junctions)
            nearJunction = nearJunction || geoDistance({ fix.Longitude, fix.Latitude }, j.x, j.y) <= 20.0;
        std::int32_t writtenOn = -1;
        for (std::uint32_t id : ids) {
            if (distanceToPolyline({ fix.Longitude, fix.Latitude }, shapes[id]) < 2.0)
                writtenOn = std::int32_t(id);
        }
        if (nearJunction || writtenOn < 0)
            continue;
        ++checked;
        EXPECT_EQ(p.linkId, writtenOn) << i;
        EXPECT_LT(distanceToPolyline(p.matchedPoint, shapes[std::uint32_t(writtenOn)]), 1.0) << i;
    }
    EXPECT_GT(checked, fixes.size() / 2);
}

// A recorded drive in real time: the serial receiver reads it from a
// pseudo-terminal mapped as its port, and the position source emits the fixes
// (far from the unit town, so unmatched) in the order of the drive.
TEST(PositionSourcePtyThreads, RecordedDriveOnATerminalDeliversPositions)
{
    const std::filesystem::path drive
        = std::filesystem::path(TREKKO_SHARED_DATA) / "nmea/drives/regensburg-2010-04-11.nmea";
    if (!std::filesystem::exists(drive))
        GTEST_SKIP() << "no " << drive;
    TempDeviceRoot root;
    struct ProgramPath {
        std::u16string saved = platform::programPath();
        ProgramPath() { platform::setProgramPath(u"\\Windows\\trekko.exe"); }
        ~ProgramPath() { platform::setProgramPath(saved); }
    } programPath;
    ASSERT_TRUE(root.writeFile(u"\\Windows\\spgps.ini",
        "[Default GPS]\r\nGPS=NMEA-RMC\r\n"
        "[NMEA-RMC]\r\nInput1=GPRMC,utctime,,latitude,ns,longitude,ew,speed,course\r\n"
        "Input2=GPGGA,,,,,,quality,satellites,hdop,altitude\r\nspeedMultiplier=1.852\r\n"
        "[SerialPort]\r\nPort=2\r\nTimeout=1\r\nBaud Rate=4800\r\n"));
    struct OpenTown : UnitTown {
        ~OpenTown() { close(); }
    } town;
    ASSERT_TRUE(town.open(root));
    {
        testsupport::PtyPort pty(2);
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.feedFile(drive.string()));
        Positions positions;
        PositionSourcePtr source = CreatePositionSource(town.areaQuery());
        ASSERT_TRUE(source);
        source->positionSignal.connect(&positions, &Positions::onPosition);
        source->startLive(0);
        source->startThread();
        // Reports without a position (the receiver's no-data fixes) give
        // positions at 0/0; the drive's fixes give theirs, a standing car
        // repeating its time.
        const auto timesSeen = [&] {
            std::size_t n = 0;
            std::int32_t previous = 0;
            for (const PositionRecord& p : positions.snapshot()) {
                if (p.Latitude != 0 && p.TimeUTC != previous) {
                    ++n;
                    previous = p.TimeUTC;
                }
            }
            return n;
        };
        testsupport::waitUntil([&] { return timesSeen() >= 5; });
        source->positionSignal.disconnect(&positions);
        source = {};
        std::int32_t previous = 0;
        for (const PositionRecord& p : positions.snapshot()) {
            if (p.Latitude == 0)
                continue;
            EXPECT_NEAR(p.Latitude, 49.0, 0.5);
            EXPECT_NEAR(p.Longitude, 12.1, 0.5);
            EXPECT_EQ(p.linkId, -1);
            EXPECT_GE(p.TimeUTC, previous);
            previous = p.TimeUTC;
        }
        EXPECT_GE(timesSeen(), 5u);
    }
}

} // namespace
