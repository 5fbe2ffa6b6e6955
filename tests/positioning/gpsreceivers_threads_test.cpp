#include "positioning/serialgpsdevice.h"
#include "positioning/streamgpsreceiver.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/clock.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/ptyport.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/platform/waituntil.h"
#include "testsupport/positioning/fakenmeasource.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeSerialPort;
using testsupport::NmeaWriter;
using testsupport::TempDeviceRoot;
using testsupport::VirtualClock;

constexpr const WCHAR* kIni = u"\\Windows\\spgps.ini";
const std::string kGgaBody = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

std::string gga() { return NmeaWriter().sentence(kGgaBody).bytes(); }

// One event a receiver emitted, with the virtual time of its emission.
struct Event {
    bool isFix = false;
    std::int32_t status = 0;
    GpsFix fix;
    std::uint64_t atMs = 0;
};

struct Recorder : SignalReceiver {
    mutable std::mutex lock;
    std::vector<Event> events;
    void onFix(GpsFix* fix)
    {
        std::lock_guard lk(lock);
        events.push_back({ true, 0, *fix, platform::clock().nowMs() });
    }
    void onStatus(std::int32_t code)
    {
        std::lock_guard lk(lock);
        events.push_back({ false, code, {}, platform::clock().nowMs() });
    }
    std::vector<Event> snapshot() const
    {
        std::lock_guard lk(lock);
        return events;
    }
    std::vector<Event> fixes(bool noData) const
    {
        std::vector<Event> out;
        for (const Event& e : snapshot())
            if (e.isFix && (e.fix.HDOP == gpsmarkers::hdopNoData) == noData)
                out.push_back(e);
        return out;
    }
    std::vector<Event> statuses(std::int32_t code) const
    {
        std::vector<Event> out;
        for (const Event& e : snapshot())
            if (!e.isFix && e.status == code)
                out.push_back(e);
        return out;
    }
};

// Runs a receiver's loop on its own thread under the virtual clock.
template <class Receiver> struct Running {
    VirtualClock& clock;
    Receiver& receiver;
    Recorder recorder;
    std::atomic<DWORD> runId { 0 };
    std::future<void> done;

    Running(VirtualClock& c, Receiver& r)
        : clock(c)
        , receiver(r)
    {
        receiver.fixSignal.connect(&recorder, &Recorder::onFix);
        receiver.statusSignal.connect(&recorder, &Recorder::onStatus);
        done = std::async(std::launch::async, [this] {
            runId = GetCurrentThreadId();
            receiver.run();
        });
    }
    ~Running()
    {
        receiver.stop();
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (platform::clock().timedWaiters() > 0)
                clock.advance(100);
        receiver.fixSignal.disconnect(&recorder);
        receiver.statusSignal.disconnect(&recorder);
    }
    // Advances in steps while the receiver waits, until `until` holds or
    // `limitMs` of virtual time have passed.
    bool drive(std::uint64_t limitMs, const std::function<bool()>& until = nullptr, std::uint64_t step = 50)
    {
        const std::uint64_t end = clock.nowMs() + limitMs;
        for (;;) {
            if (!clock.waitForTimedWaiters(1))
                return until && until();
            if (until && until())
                return true;
            if (clock.nowMs() >= end)
                return !until;
            clock.advance(step);
        }
    }
    // True once the loop waits (with a time-out or without).
    bool waits()
    {
        return testsupport::waitUntil([this] { return runId != 0 && platform::clock().inWait(runId); });
    }
    // True once the loop has returned. The test leaves the virtual clock
    // alone meanwhile, so only a loop that waits for nothing but its stop
    // ends: a wait for its time-out would last until the hang's bound.
    bool ended() { return done.wait_for(testsupport::kHangBound) == std::future_status::ready; }
};

// ---- the serial receiver

std::string serialIni(const std::string& baud)
{
    return "[Default GPS]\r\nGPS=NMEA\r\nGPS1=NMEA\r\n"
           "[NMEA]\r\nInput1=GPGGA,utctime,latitude,ns,longitude,ew\r\n"
           "[SerialPort]\r\nPort=2\r\nTimeout=1\r\nBaud Rate="
        + baud + "\r\n";
}

struct SerialReceiverThreads : ::testing::Test {
    TempDeviceRoot root;
    VirtualClock clock { 10000 };
    SerialGpsDevice::Ptr device;

    void make(const std::string& baud = "4800")
    {
        ASSERT_TRUE(root.writeFile(kIni, serialIni(baud)));
        device = SerialGpsDevice::create(kIni);
        ASSERT_TRUE(device);
    }
    // The status, read while run may hold the device lock through a read
    // that only the clock ends. The recorder stays locked meanwhile: once
    // its read ends, run stops at its next signal instead of taking the
    // device lock straight back, so on a busy machine the reader still gets
    // its turn before the clock has run past the data queued for the port.
    std::int32_t status(Recorder& recorder)
    {
        std::lock_guard gate(recorder.lock);
        auto f = std::async(std::launch::async, [this] { return device->status(); });
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (platform::clock().timedWaiters() > 0)
                clock.advance(10);
        return f.get();
    }
    // One sentence every 200 ms from `from` for `ms`.
    static void talk(FakeSerialPort& port, std::uint64_t from, std::uint64_t ms)
    {
        for (std::uint64_t t = from; t < from + ms; t += 200)
            port.queueAt(t, gga());
    }
};

TEST_F(SerialReceiverThreads, MissingPortReportsEverySecondUntilItAppears)
{
    make();
    Running run(clock, *device);
    ASSERT_TRUE(run.drive(3500));
    const auto notFound = run.recorder.statuses(kGpsNotFound);
    ASSERT_GE(notFound.size(), 3u);
    ASSERT_LE(notFound.size(), 5u);
    for (std::size_t i = 1; i < notFound.size(); ++i)
        EXPECT_EQ(notFound[i].atMs - notFound[i - 1].atMs, 1000u);
    EXPECT_EQ(run.recorder.fixes(true).size(), notFound.size());
    EXPECT_TRUE(run.recorder.fixes(false).empty());
    EXPECT_EQ(status(run.recorder), kGpsNotFound);

    testsupport::FakeSerialPort com2(2);
    talk(com2, clock.nowMs(), 10000);
    ASSERT_TRUE(run.drive(5000, [&] { return run.recorder.fixes(false).size() >= 3; }));
    EXPECT_EQ(status(run.recorder), kGpsReceiving);
    const GpsFix fix = run.recorder.fixes(false).back().fix;
    EXPECT_NEAR(fix.Latitude, 48.1173, 1e-3);
    EXPECT_NEAR(fix.Longitude, 11.5167, 1e-3);
}

// Quiet after two seconds: the read at the time-out gives 2, the port closes
// and the next passes open it again. Unplugged: the failed read gives 4, and
// the receiver reads again once replugged.
TEST_F(SerialReceiverThreads, TimeOutAndUnplugReopenThePort)
{
    make();
    FakeSerialPort com2(2);
    talk(com2, 0, clock.nowMs() + 2000);
    Running run(clock, *device);
    ASSERT_TRUE(run.drive(4000, [&] { return !run.recorder.statuses(kGpsTimeout).empty(); }));
    EXPECT_TRUE(run.recorder.statuses(kGpsError).empty());
    const auto events = run.recorder.snapshot();
    std::size_t at = 0;
    while (events[at].isFix == false || events[at].fix.HDOP == gpsmarkers::hdopNoData || events[at + 1].isFix)
        ++at; // the last real fix before the status
    EXPECT_GE(events[at + 1].atMs - events[at].atMs, 1000u);
    ASSERT_LT(at + 2, events.size());
    EXPECT_EQ(events[at + 2].fix.HDOP, gpsmarkers::hdopNoData);

    // Talk long enough that a busy machine, on which the clock may run ahead
    // of the receiver's thread, still finds it receiving after the reopen.
    talk(com2, clock.nowMs(), 10000);
    ASSERT_TRUE(run.drive(10000, [&] { return com2.opens() >= 2 && status(run.recorder) == kGpsReceiving; }));

    com2.unplug();
    ASSERT_TRUE(run.drive(3000, [&] { return !run.recorder.statuses(kGpsError).empty(); }));
    EXPECT_FALSE(com2.isOpen());
    const std::size_t before = run.recorder.fixes(false).size();
    com2.replug();
    talk(com2, clock.nowMs(), 5000);
    ASSERT_TRUE(run.drive(5000, [&] { return run.recorder.fixes(false).size() > before + 2; }));
}

// Text that never completes a fix: a no-data fix, then 5, at the first read
// after the time-out since the last fix.
TEST_F(SerialReceiverThreads, BytesWithoutFixGiveNoData)
{
    make();
    FakeSerialPort com2(2);
    const std::uint64_t start = clock.nowMs();
    talk(com2, 0, start + 1000);
    for (std::uint64_t t = start + 1000; t < start + 5000; t += 100)
        com2.queueAt(t, "$GPXXX,no fix here,,,,,,,,,,*00\r\n"); // 33 bytes
    Running run(clock, *device);
    ASSERT_TRUE(run.drive(5000, [&] { return !run.recorder.statuses(kGpsNoData).empty(); }));
    const auto lastFix = run.recorder.fixes(false).back();
    const auto noData = run.recorder.statuses(kGpsNoData).front();
    EXPECT_GT(noData.atMs, lastFix.atMs + 1000);
    EXPECT_LE(noData.atMs, lastFix.atMs + 1100);
    EXPECT_EQ(run.recorder.fixes(true).back().atMs, noData.atMs);
    EXPECT_FALSE(com2.isOpen() && status(run.recorder) == kGpsNoData);
}

// The fix's TickCount goes back by the transfer time of its bytes at the rate
// the port runs at; "Baud Rate" 0 and the unlisted 14400 leave 4800 in force.
TEST_F(SerialReceiverThreads, TransferTimeCorrection)
{
    const struct {
        const char* baud;
        DWORD inForce;
        std::uint32_t correction;
    } cases[] = { { "9600", 9600, 209 }, { "4800", 4800, 417 }, { "0", 4800, 417 }, { "14400", 4800, 417 } };
    std::string body = kGgaBody + std::string(194 - kGgaBody.size(), '0');
    const std::string big = NmeaWriter().sentence(body).bytes();
    ASSERT_EQ(big.size(), 200u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        make(c.baud);
        FakeSerialPort com2(2);
        const std::uint64_t start = clock.nowMs();
        talk(com2, start, 1900); // for the protocol tester
        const std::uint64_t at = start + 2000;
        com2.queueAt(at, big);
        {
            Running run(clock, *device);
            ASSERT_TRUE(run.drive(3000, [&] { return clock.nowMs() >= at + 100; }));
            ASSERT_EQ(com2.currentState().BaudRate, c.inForce);
            bool seen = false;
            for (const Event& e : run.recorder.fixes(false))
                if (e.atMs == at) {
                    EXPECT_EQ(e.fix.TickCount, static_cast<std::uint32_t>(at) - c.correction);
                    seen = true;
                }
            EXPECT_TRUE(seen);
        }
        device = SerialGpsDevice::Ptr();
    }
}

// A detection while run waits for the missing port: run takes over the port
// it opened at once, without opening it again.
TEST_F(SerialReceiverThreads, DetectionHandsThePortToRun)
{
    make();
    Running run(clock, *device);
    ASSERT_TRUE(run.drive(1500));
    FakeSerialPort com2(2);
    talk(com2, clock.nowMs(), 10000);
    auto found
        = std::async(std::launch::async, [&] { return device->detectPort(nullptr, 2, nullptr, nullptr); });
    while (found.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        if (platform::clock().timedWaiters() > 1)
            clock.advance(50);
    ASSERT_TRUE(found.get());
    const std::size_t notFound = run.recorder.statuses(kGpsNotFound).size();
    const std::uint64_t detected = clock.nowMs();
    ASSERT_TRUE(run.drive(2000, [&] { return !run.recorder.fixes(false).empty(); }));
    EXPECT_LE(run.recorder.fixes(false).front().atMs, detected + 250);
    EXPECT_EQ(com2.opens(), 1);
    EXPECT_EQ(run.recorder.statuses(kGpsNotFound).size(), notFound);
    EXPECT_EQ(status(run.recorder), kGpsReceiving);
}

TEST_F(SerialReceiverThreads, StopEndsTheWaitAtOnce)
{
    make();
    Running run(clock, *device);
    ASSERT_TRUE(run.drive(300));
    const std::uint64_t at = clock.nowMs();
    device->stop();
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(clock.nowMs(), at);
    EXPECT_EQ(run.recorder.snapshot().back().fix.HDOP, gpsmarkers::hdopNoData);
}

TEST_F(SerialReceiverThreads, RawLogGetsEveryByteRead)
{
    make();
    ASSERT_TRUE(root.makeDir(u"\\Logs"));
    FakeSerialPort com2(2);
    std::string sent;
    const std::uint64_t start = clock.nowMs();
    for (int i = 0; i < 10; ++i) {
        const std::string s = i % 3 == 2 ? std::string("garbage\r\n") : gga();
        com2.queueAt(start + 2000 + 200 * i, s);
        sent += s;
    }
    talk(com2, start, 1900);
    device->openRawLog(u"\\Logs\\raw.txt");
    {
        Running run(clock, *device);
        ASSERT_TRUE(run.drive(5000, [&] { return clock.nowMs() >= start + 4000; }));
    }
    device->closeRawLog();
    const std::string log = root.readFile(u"\\Logs\\raw.txt").value_or("");
    ASSERT_GE(log.size(), sent.size());
    EXPECT_EQ(log.substr(log.size() - sent.size()), sent);
}

// ---- the stream receiver

const char kStreamIni[]
    = "[Default GPS]\r\nGPS=TWO\r\n"
      "[TWO]\r\nInput1=GPGGA,utctime,latitude,ns,longitude,ew\r\nInput2=GPVTG,course,,,,,,speed\r\n";

// Fix i at latitude 48 + i/100.
std::string twoSentenceFixes(int count)
{
    NmeaWriter w;
    for (int i = 0; i < count; ++i) {
        char lat[32];
        std::snprintf(lat, sizeof lat, "48%02d.000", i);
        w.sentence(
             "GPGGA,1200" + std::to_string(10 + i) + "," + lat + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
            .sentence("GPVTG,054.7,T,,,,,010.2,K");
    }
    return w.bytes();
}

struct StreamReceiverThreads : ::testing::Test {
    TempDeviceRoot root;
    VirtualClock clock { 10000 };
    StreamGpsReceiver::Ptr receiver;

    void SetUp() override
    {
        ASSERT_TRUE(root.writeFile(kIni, kStreamIni));
        receiver = StreamGpsReceiver::create(kIni);
        ASSERT_TRUE(receiver);
        EXPECT_EQ(receiver->rate(), 2.0f); // the protocol's two input sentences
    }
};

TEST_F(StreamReceiverThreads, PacedReplayLoopsOverTheFile)
{
    ASSERT_TRUE(root.writeFile(u"\\drive.nmea", twoSentenceFixes(3)));
    Running run(clock, *receiver);
    receiver->openFile(u"\\drive.nmea");
    EXPECT_EQ(receiver->rate(), 2.0f);
    ASSERT_TRUE(run.drive(10000, [&] { return run.recorder.fixes(false).size() >= 7; }));
    const auto fixes = run.recorder.fixes(false);
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_NEAR(fixes[i].fix.Latitude, 48.0 + static_cast<double>(i % 3) / 60.0, 1e-4) << i;
        EXPECT_EQ(fixes[i].fix.Replayed, 1) << i; // a file's fixes are no receiver's
        if (i > 0) {
            EXPECT_EQ(fixes[i].atMs - fixes[i - 1].atMs, 1000u) << i;
            // Each pass over the file is a run of its own: nothing drove
            // from the file's last fix back to its first.
            EXPECT_EQ(fixes[i].fix.Run == fixes[i - 1].fix.Run, i % 3 != 0) << i;
        }
    }
    EXPECT_TRUE(run.recorder.statuses(kGpsError).empty());
}

// A replay played once gives each fix of the file once, then closes the file
// and reports its end, also for a file without a fix or one cut in a sentence.
TEST_F(StreamReceiverThreads, ReplayOnceEndsWithTheFile)
{
    const std::string three = twoSentenceFixes(3);
    const struct {
        const char* name;
        std::string bytes;
        std::size_t fixes;
    } cases[] = {
        { "three fixes", three, 3 },
        { "empty", "", 0 },
        { "cut in its last sentence", three.substr(0, three.size() - 12), 2 },
        { "garbage around the fixes", "junk\r\n" + three + "\r\n$GP,,\r\n\x01\x02", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(root.writeFile(u"\\once.nmea", c.bytes));
        receiver = StreamGpsReceiver::create(kIni);
        receiver->setReplayOnce(true);
        Running run(clock, *receiver);
        receiver->openFile(u"\\once.nmea");
        // The clock moves on whenever the replay waits for a fix's time.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            if (!run.recorder.statuses(kGpsReplayEnded).empty())
                return true;
            if (platform::clock().inTimedWait(run.runId))
                clock.advance(100);
            return false;
        }));
        // Then it idles for good: no wait with a time-out, and nothing comes
        // however far the clock moves (no second pass, no second end).
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return run.runId != 0 && platform::clock().inWait(run.runId)
                && !platform::clock().inTimedWait(run.runId);
        }));
        clock.advance(5000);
        EXPECT_EQ(run.recorder.fixes(false).size(), c.fixes);
        EXPECT_EQ(run.recorder.statuses(kGpsReplayEnded).size(), 1u);
        const std::vector<Event> events = run.recorder.snapshot();
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(events.back().isFix); // the end comes after the last fix
        EXPECT_EQ(receiver->tell(), -1);
        EXPECT_TRUE(run.recorder.statuses(kGpsError).empty());
    }
}

TEST_F(StreamReceiverThreads, RateZeroIsUnpaced)
{
    ASSERT_TRUE(root.writeFile(u"\\drive.nmea", twoSentenceFixes(5)));
    receiver->setRate(0);
    receiver->setFileHandle(CreateFileW(u"\\drive.nmea", GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    receiver->setRate(0);
    Recorder recorder;
    receiver->fixSignal.connect(&recorder, &Recorder::onFix);
    const std::uint64_t start = clock.nowMs();
    auto done = std::async(std::launch::async, [&] { receiver->run(); });
    while (recorder.fixes(false).size() < 12)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    receiver->stop();
    done.get();
    receiver->fixSignal.disconnect(&recorder);
    EXPECT_EQ(clock.nowMs(), start);
}

TEST_F(StreamReceiverThreads, SeekAndTell)
{
    const std::string bytes = twoSentenceFixes(3);
    ASSERT_TRUE(root.writeFile(u"\\drive.nmea", bytes));
    EXPECT_EQ(receiver->tell(), -1);
    receiver->openFile(u"\\drive.nmea");
    EXPECT_EQ(receiver->tell(), 0);
    const auto second = static_cast<std::int32_t>(bytes.find("$GPGGA", 1));
    receiver->seek(second);
    EXPECT_EQ(receiver->tell(), second);
    Running run(clock, *receiver);
    ASSERT_TRUE(run.drive(3000, [&] { return !run.recorder.fixes(false).empty(); }));
    EXPECT_NEAR(run.recorder.fixes(false).front().fix.Latitude, 48.0 + 1.0 / 60.0, 1e-4);
}

// A file that is missing gives 3 and the receiver idles; one whose read fails
// gives 4 and is closed.
TEST_F(StreamReceiverThreads, MissingFileAndFailedRead)
{
    Running run(clock, *receiver);
    receiver->openFile(u"\\missing.nmea");
    EXPECT_EQ(run.recorder.statuses(kGpsNotFound).size(), 1u);
    EXPECT_EQ(receiver->tell(), -1);

    ASSERT_TRUE(root.makeDir(u"\\folder"));
    HANDLE write = CreateFileW(
        u"\\w.nmea", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(write, INVALID_HANDLE_VALUE);
    receiver->setFileHandle(write); // a handle open for writing only: reads fail
    testsupport::waitUntil([&] { return !run.recorder.statuses(kGpsError).empty(); });
    // A second 4 when run was woken only after the handle had come: the
    // change is still signalled, and the absent file is read once more.
    EXPECT_GE(run.recorder.statuses(kGpsError).size(), 1u);
    EXPECT_LE(run.recorder.statuses(kGpsError).size(), 2u);
    EXPECT_EQ(receiver->tell(), -1);
}

// A file without a fix is read once a second, not over and over; stop still
// ends run at once.
TEST_F(StreamReceiverThreads, FileWithoutFixPausesBetweenPasses)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = { { "empty", "" }, { "other protocol", NmeaWriter().sentence("GPRMC,1,2,3").bytes() } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(root.writeFile(u"\\nofix.nmea", c.bytes));
        receiver = StreamGpsReceiver::create(kIni);
        Running run(clock, *receiver);
        receiver->openFile(u"\\nofix.nmea");
        ASSERT_TRUE(run.drive(3000, nullptr, 100));
        ASSERT_TRUE(clock.waitForTimedWaiters(1));
        const std::uint64_t at = clock.nowMs();
        receiver->stop();
        EXPECT_TRUE(run.ended());
        EXPECT_EQ(clock.nowMs(), at);
        EXPECT_TRUE(run.recorder.snapshot().empty());
    }
}

TEST_F(StreamReceiverThreads, TunerSourcePollsAndReopens)
{
    auto* fake = new testsupport::FakeNmeaSource;
    const NmeaSourcePtr source(fake);
    testsupport::NmeaSourceInstall install(source);
    fake->queueNothing();
    fake->queueBytes(twoSentenceFixes(1));
    fake->queueLost();
    fake->queueReopen(false);
    fake->queueReopen(true);
    fake->queueBytes(twoSentenceFixes(2));

    Running run(clock, *receiver);
    ASSERT_TRUE(run.waits()); // run idles without a file
    receiver->useTunerModule();
    EXPECT_EQ(receiver->rate(), 0.0f);
    ASSERT_TRUE(run.drive(10000, [&] { return run.recorder.fixes(false).size() >= 3; }));
    // Woken in file mode without a file: one 4 for the absent file, then the source.
    const auto events = run.recorder.snapshot();
    ASSERT_GE(events.size(), 6u);
    EXPECT_FALSE(events[0].isFix);
    EXPECT_EQ(events[0].status, kGpsError);
    EXPECT_TRUE(events[1].isFix);
    EXPECT_EQ(events[1].fix.Replayed, 0); // the module's stream is a receiver's
    EXPECT_FALSE(events[2].isFix);
    EXPECT_EQ(events[2].status, kGpsError);
    EXPECT_EQ(events[3].fix.HDOP, gpsmarkers::hdopNoData);

    std::vector<std::pair<bool, long>> calls;
    std::vector<std::uint64_t> times;
    for (const auto& c : fake->calls()) {
        if (calls.empty() || c.reopen || c.result != 0 || calls.back() != std::make_pair(false, 0L)) {
            calls.emplace_back(c.reopen, c.result);
            times.push_back(c.atMs);
        }
    }
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], std::make_pair(false, 0L));
    EXPECT_EQ(calls[1], std::make_pair(false, 32L));
    EXPECT_EQ(times[1] - times[0], 300u); // polled again after 300 ms
    const auto lost = std::find(calls.begin(), calls.end(), std::make_pair(false, -1L)) - calls.begin();
    ASSERT_LT(lost + 2, static_cast<long>(calls.size()));
    EXPECT_EQ(calls[lost + 1], std::make_pair(true, 0L));
    EXPECT_EQ(calls[lost + 2], std::make_pair(true, 1L));
    EXPECT_EQ(times[lost + 1] - times[lost], 3000u);
    EXPECT_EQ(times[lost + 2] - times[lost + 1], 3000u);
}

TEST_F(StreamReceiverThreads, NoSourceLeavesTheReceiverIdle)
{
    ASSERT_TRUE(root.writeFile(u"\\drive.nmea", twoSentenceFixes(2)));
    receiver->openFile(u"\\drive.nmea");
    setNmeaSourceProvider([] { return NmeaSourcePtr(); });
    receiver->useTunerModule(); // a provider without a source
    resetNmeaSourceProviderForTests();
    EXPECT_EQ(receiver->tell(), -1);
    EXPECT_EQ(receiver->rate(), 2.0f);
    Running run(clock, *receiver);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(run.recorder.snapshot().size() <= 1u); // at most the 4 of the file closed under it
    EXPECT_TRUE(run.recorder.fixes(false).empty());
}

// ---- the serial receiver in real time, on a pseudo-terminal

const std::string kDrive = std::string(TREKKO_SHARED_DATA) + "/nmea/drives/regensburg-2010-04-11.nmea";

// The recorded drive needs the RMC protocol; it is the only candidate.
const char kDriveIni[] = "[Default GPS]\r\nGPS=NMEA-RMC\r\nGPS1=NMEA-RMC\r\n"
                         "[NMEA-RMC]\r\nInput1=GPRMC,utctime,,latitude,ns,longitude,ew,speed,course\r\n"
                         "Input2=GPGGA,,,,,,quality,satellites,hdop,altitude\r\nspeedMultiplier=1.852\r\n"
                         "[SerialPort]\r\nPort=1\r\nTimeout=1\r\nBaud Rate=4800\r\n";

// The fixes of a receiver with the quality field each had when it was emitted.
struct QualityRecorder : SignalReceiver {
    SerialGpsDevice* device = nullptr;
    std::mutex lock;
    std::vector<GpsFix> fixes;
    std::vector<int> qualities;
    void onFix(GpsFix* fix)
    {
        if (fix->HDOP == gpsmarkers::hdopNoData)
            return;
        std::lock_guard lk(lock);
        fixes.push_back(*fix);
        qualities.push_back(device->fixQuality());
    }
    std::size_t count()
    {
        std::lock_guard lk(lock);
        return fixes.size();
    }
};

// The first minutes of a recorded drive, written unpaced into COM1:, give the
// parser's fixes of the same file, apart from the arrival tick; the protocol
// tester takes the first bytes, so the receiver starts a few fixes later.
TEST(SerialReceiverPtyThreads, RecordedDriveGivesTheParsersFixes)
{
    std::ifstream in(kDrive, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "no recorded drive at " << kDrive;
    std::string drive(60000, '\0');
    in.read(drive.data(), static_cast<std::streamsize>(drive.size()));
    drive.resize(static_cast<std::size_t>(in.gcount()));

    TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(kIni, kDriveIni));
    GpsFixData parser;
    parser.loadProtocol(kIni, u"NMEA-RMC");
    const testsupport::NmeaRun expected = testsupport::runNmea(parser, drive, 32);
    ASSERT_GT(expected.fixes.size(), 50u);

    SerialGpsDevice::Ptr device = SerialGpsDevice::create(kIni);
    ASSERT_TRUE(device);
    testsupport::PtyPort pty(1);
    ASSERT_TRUE(pty.ok());
    QualityRecorder recorder;
    recorder.device = device.get();
    device->fixSignal.connect(&recorder, &QualityRecorder::onFix);
    pty.feed(drive);
    std::thread thread([&] { device->run(); });
    testsupport::waitUntil([&] { return recorder.count() + 10 >= expected.fixes.size(); });
    device->stop();
    thread.join();
    device->fixSignal.disconnect(&recorder);

    ASSERT_GE(recorder.fixes.size() + 10, expected.fixes.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < recorder.fixes.size(); ++i) {
        const GpsFix& got = recorder.fixes[i];
        while (at < expected.fixes.size() && expected.fixes[at].TimeUTC != got.TimeUTC)
            ++at;
        ASSERT_LT(at, expected.fixes.size())
            << "fix " << i << " at " << got.TimeUTC << " is not the parser's";
        const GpsFix& want = expected.fixes[at];
        SCOPED_TRACE(got.TimeUTC);
        EXPECT_EQ(got.Longitude, want.Longitude);
        EXPECT_EQ(got.Latitude, want.Latitude);
        EXPECT_EQ(got.PositionTolerance, want.PositionTolerance);
        EXPECT_EQ(got.Altitude, want.Altitude);
        EXPECT_EQ(got.MaxStatError, want.MaxStatError);
        EXPECT_EQ(got.Satellites, want.Satellites);
        EXPECT_EQ(got.Course, want.Course);
        EXPECT_EQ(got.CourseTolerance, want.CourseTolerance);
        EXPECT_EQ(got.Speed, want.Speed);
        EXPECT_EQ(got.SpeedTolerance, want.SpeedTolerance);
        EXPECT_EQ(got.HDOP, want.HDOP);
        EXPECT_EQ(recorder.qualities[i], expected.qualities[at]);
        ++at;
    }
}

} // namespace
