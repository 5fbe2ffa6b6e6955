/*
 * Drives the GPS manager against a fake onboard server, a fake TMC manager and a settings file in
 * a temporary device root. Position records go in through update(), and the tests compare the info
 * copied out, the info fired by positionChanged and the last record kept. Mode changes, replay and
 * enabling are judged by the calls the fakes record and by the ini file. The waiting tests run
 * waitForFix on a second thread while the test thread moves a virtual clock and delivers the
 * records. Further tests add a generated map for street names, and the last one reaches the
 * manager through the core.
 */
#include "navlib/gpsmanagerimpl.h"

#include "foundation/geometry.h"
#include "foundation/profile.h"
#include "navlib/inavlibcore.h"
#include "testsupport/navlib/fakebackend.h"
#include "testsupport/navlib/faketmcmanager.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/positioning/fakenmeasource.h"
#include "testsupport/positioning/nmeawriter.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::u16string kGpsIni = resolveProgramPath(u"spgps.ini");
constexpr const char16_t* kReplay = u"\\drive.nmea";

// An ini text of the receiver settings: section `defaults` named by the
// detection section, with the given keys.
std::string settingsIni(const std::string& defaults, const std::string& section, const std::string& keys)
{
    // The two names are separate parameters so that a test can let Defaults point to a section the
    // file does not have.
    return "[SerialPort Detection]\r\nDefaults=" + defaults + "\r\n\r\n[" + section + "]\r\n" + keys;
}

// Every info fired by a GPS manager.
struct InfoRecorder : SignalReceiver {
    std::vector<GpsPositionInfo> infos;
    void onPosition(const GpsPositionInfo& info) { infos.push_back(info); }
};

// A record with a fix at the point, matched to the same point.
PositionRecord fixAt(float x, float y, float altitude, float hdop = 1.0f)
{
    // The HDOP doubles as a state code in these tests: -1 is no fix, -2 is no data, and -3 is a
    // fix whose HDOP was not given. A positive value is a fix, unless the position is 0/0.
    PositionRecord r;
    r.Longitude = x;
    r.Latitude = y;
    r.matchedPoint = FloatPoint { x, y };
    r.Altitude = altitude;
    r.HDOP = hdop;
    return r;
}

// Metres north as degrees of latitude, as geoDistance measures them.
float north(double metres) { return static_cast<float>(metres / (0.017453292519944444 * 6367444.0)); }

// The order of the members matters. They are made from top to bottom, so the ini file exists
// before the manager reads it, and destroyed from bottom to top, so the fakes and the device root
// outlive the manager that uses them.
class GpsManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.ok);
        // 3 and 19200 can only come from the ini file, as the manager falls back to 1 and 4800
        // without one. This proves that the file was in place when the manager was made.
        ASSERT_EQ(gps.getPort(), 3);
        ASSERT_EQ(gps.getBaudRate(), 19200);
        made = FakeOnboardServer::make();
        ASSERT_TRUE(made.server);
        gps.setOnboardServer(made.server);
        gps.setTMCManager(&tmc);
        gps.positionChanged.connect(&recorder, &InfoRecorder::onPosition);
    }
    // The recorder is declared after the manager and so is destroyed before it; the connection
    // must be gone by then.
    void TearDown() override { gps.positionChanged.disconnect(&recorder); }

    int iniInt(const char16_t* section, const char16_t* key)
    {
        // The default of -1 keeps a missing section or key apart from a baud rate that was really
        // stored.
        return ProfileReadInt(section, key, kGpsIni.c_str(), -1);
    }

    testsupport::TempDeviceRoot root;
    // Written before the manager is made, which reads it.
    struct Settings {
        explicit Settings(testsupport::TempDeviceRoot& root)
        {
            ok = root.writeFile(kGpsIni, settingsIni("MyPort", "MyPort", "Port=3\r\nBaud Rate=19200\r\n"));
        }
        // The result is kept for SetUp to check, because the ASSERT macros of googletest cannot be
        // used in a constructor.
        bool ok;
    } settings { root };
    // The tuner modes find no tuner unless a test installs one.
    testsupport::NmeaSourceInstall noTuner { NmeaSourcePtr() };
    FakeOnboardServer::Made made;
    FakeTMCManager tmc;
    GPSManagerImpl gps;
    InfoRecorder recorder;
};

TEST(GpsManagerSettings, ConstructionReadsTheNamedSectionAndTraces)
{
    // The last two cases differ in where the lookup ends. A Defaults entry that names a missing
    // section gives the built-in 1 and 4800, even though a SerialPort section with port 5 is
    // there. Without a Defaults key the SerialPort section itself is read, which gives 2 and 9600.
    struct Case {
        const char* what;
        std::string ini; // empty: no file
        std::int32_t port, baud;
    } cases[] = {
        { "no file", "", 1, 4800 },
        { "the shipped file", std::string(testsupport::shippedSpgpsIni()), 1, 4800 },
        { "a section of its own, fast", settingsIni("MyPort", "MyPort", "Port=3\r\nBaud Rate=115200\r\n"), 3,
            115200 },
        { "named section missing", settingsIni("Elsewhere", "SerialPort", "Port=5\r\n"), 1, 4800 },
        { "no Defaults key", "[SerialPort]\r\nPort=2\r\nBaud Rate=9600\r\n", 2, 9600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case, so that the "no file" case and the others never see the ini
        // file of another case.
        testsupport::TempDeviceRoot root;
        if (!c.ini.empty()) {
            ASSERT_TRUE(root.writeFile(kGpsIni, c.ini));
        }
        // The capture is made before the manager and lives on after the inner block, so it
        // receives both the constructor's and the destructor's trace.
        testsupport::DebugCapture capture;
        {
            GPSManagerImpl gps;
            EXPECT_TRUE(capture.contains(u"Constructor GPSManagerImpl\n"));
            EXPECT_EQ(gps.getPort(), c.port);
            EXPECT_EQ(gps.getBaudRate(), c.baud);
            EXPECT_TRUE(gps.isEnabled());
            EXPECT_FALSE(gps.isReplaying());
            EXPECT_FALSE(gps.hasFix());
            GpsPositionInfo info;
            gps.getPositionInfo(info);
            EXPECT_EQ(info.status, 0);
            // This placeholder stands only until the first update, which replaces it even when no
            // street is known.
            EXPECT_EQ(info.street, u"<nicht verfügbar>");
            // No server: the replay calls reach nothing.
            EXPECT_EQ(gps.getReplayPosition(), -1);
            EXPECT_EQ(gps.getReplaySpeed(), 0.0f);
        }
        EXPECT_TRUE(capture.contains(u"Destructor GPSManagerImpl\n"));
    }
}

// One drive through the position rules: status from the HDOP, the no-fix at
// 0/0, and the gradient's reference that moves only at 50 m or more.
TEST_F(GpsManager, UpdateTurnsRecordsIntoInfos)
{
    // The latitudes form a chain: 49 m and 59.9 m are both measured from y0, yFar lies 600 m past
    // yA, and yB and yC follow in steps of 59.9 m. The distances are checked again below because
    // storing the latitudes as floats shifts each point a little, and the 49 m step must stay
    // under the 50 m limit.
    const float x = 10.1f, y0 = 50.0f;
    const float y49 = y0 + north(49.0);
    const float yA = y0 + north(59.9); // first reference move
    const float yFar = yA + north(600.0);
    const float yB = yFar + north(59.9);
    const float yC = yB + north(59.9);
    // Float latitudes near 50 degrees are 0.4 m apart.
    ASSERT_LT(geoDistance(FloatPoint { x, y0 }, x, y49), 50.0);
    ASSERT_NEAR(geoDistance(FloatPoint { x, y0 }, x, yA), 59.9, 0.5);
    ASSERT_NEAR(geoDistance(FloatPoint { x, yFar }, x, yB), 59.9, 0.5);
    ASSERT_NEAR(geoDistance(FloatPoint { x, yB }, x, yC), 59.9, 0.5);

    // The gradient is the climb from the reference in percent of the distance: 3 m over 59.9 m is
    // 5.008, shown as 5. The 49 m step climbs 10 m, about 20 %, yet still shows 0 because it is
    // too close to the reference. The step without data must not move the reference to its 200 m
    // altitude: the step after it lies at the same point, and its 0 is only reached by measuring
    // 0.3 m over 59.9 m from yB.
    struct Step {
        const char* what;
        PositionRecord record;
        std::int32_t status;
        float hdop;
        std::int32_t gradient;
    } steps[] = {
        { "first fix sets the reference", fixAt(x, y0, 100.0f), 2, 1.0f, 0 },
        { "49 m on: reference stays", fixAt(x, y49, 110.0f), 2, 1.0f, 0 },
        { "59.9 m from it, 3 m up: 5 %", fixAt(x, yA, 103.0f), 2, 1.0f, 5 },
        { "600 m on: reference moves, gradient kept", fixAt(x, yFar, 113.0f), 2, 1.0f, 5 },
        { "59.9 m from the moved reference, 3 m down", fixAt(x, yB, 110.0f), 2, 1.0f, -5 },
        { "no data: status 0, nothing moves", fixAt(x, yC, 200.0f, -2.0f), 0, -2.0f, -5 },
        { "59.9 m from the reference, 0.3 m up: 0", fixAt(x, yC, 110.3f), 2, 1.0f, 0 },
        { "no fix", fixAt(x, yC, 110.0f, -1.0f), 1, -1.0f, 0 },
        { "HDOP not given is a fix", fixAt(x, yC, 110.0f, -3.0f), 2, -3.0f, 0 },
        { "a fix at 0/0 is no fix", fixAt(0.0f, 0.0f, 110.0f, 1.2f), 1, -1.0f, 0 },
    };
    // The 0/0 record is matched where the drive was, so that its gradient
    // step changes nothing.
    steps[9].record.matchedPoint = FloatPoint { x, yC };

    // The steps build on each other through the manager's reference point and last gradient, so
    // they cannot be reordered or run alone.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        recorder.infos.clear();
        gps.update(s.record);
        GpsPositionInfo info;
        gps.getPositionInfo(info);
        EXPECT_EQ(info.status, s.status);
        EXPECT_EQ(info.hdop, s.hdop);
        EXPECT_EQ(info.gradient, s.gradient);
        EXPECT_EQ(gps.hasFix(), s.status == 2);
        // One update fires exactly one info, also when the record brings no fix or no data, and
        // the signal has been delivered by the time update() returns.
        ASSERT_EQ(recorder.infos.size(), 1u);
        EXPECT_EQ(recorder.infos[0].status, s.status);
        EXPECT_EQ(recorder.infos[0].gradient, s.gradient);
        PositionRecord last;
        gps.getLastData(last);
        // The kept record is not a plain copy of the one passed in. For the fix at 0/0 its HDOP of
        // 1.2 is replaced by -1, while the latitude stays as it came.
        EXPECT_EQ(last.HDOP, s.hdop);
        EXPECT_EQ(last.Latitude, s.record.Latitude);
    }
}

TEST_F(GpsManager, InfoFieldsComeFromTheMatchedRecord)
{
    PositionRecord r = fixAt(10.0f, 50.0f, 345.9f);
    // The matched point differs from the raw position of 10/50, so the checks of x and y below
    // tell which of the two is shown.
    r.matchedPoint = FloatPoint { 10.5f, 50.5f };
    r.Satellites = 7;
    r.TimeUTC = 123456;
    r.Speed = 99; // the raw speed is not shown
    r.matchedSpeed = 42;
    // The heading is 360 minus the matched course, so it runs the opposite way round. A course of
    // 0 gives 360 and not 0, and 359 gives 1.
    struct Case {
        std::int16_t course;
        std::int32_t heading;
    } cases[] = { { 0, 360 }, { 90, 270 }, { 359, 1 } };
    for (const Case& c : cases) {
        r.matchedCourse = c.course;
        gps.update(r);
        GpsPositionInfo info;
        gps.getPositionInfo(info);
        EXPECT_EQ(info.heading, c.heading);
        EXPECT_EQ(info.x, 10.5f);
        EXPECT_EQ(info.y, 50.5f);
        EXPECT_EQ(info.satellites, 7);
        EXPECT_EQ(info.time, 123456u);
        // The altitude of 345.9 loses its fraction; it is not rounded up to 346.
        EXPECT_EQ(info.altitude, 345);
        EXPECT_EQ(info.speed, 42);
        // Without an engine the texts are empty, the first placeholder gone.
        EXPECT_EQ(info.street, u"");
        EXPECT_FALSE(info.replayed);
    }
    // The flag is set on the same record after three updates without it, so the info must take it
    // from each record anew.
    r.Replayed = 1;
    gps.update(r);
    GpsPositionInfo info;
    gps.getPositionInfo(info);
    EXPECT_TRUE(info.replayed);
}

TEST_F(GpsManager, SerialModeWritesAChangedBaudRateOnceAndDetects)
{
    for (const bool detected : { true, false }) {
        SCOPED_TRACE(detected ? "receiver found" : "no receiver");
        made.fake->detectAnswer = detected;
        made.fake->clearCalls();
        tmc.calls.clear();
        recorder.infos.clear();
        gps.update(fixAt(10.0f, 50.0f, 1.0f)); // a fix the mode change clears

        gps.setMode(0, 4, 9600);
        EXPECT_EQ(gps.getPort(), 4);
        EXPECT_EQ(gps.getBaudRate(), 9600);
        // The rate goes to the section that Defaults names, here MyPort, and not to a fixed one.
        EXPECT_EQ(iniInt(u"MyPort", u"Baud Rate"), 9600);
        EXPECT_EQ(tmc.calls, std::vector<std::string> { "disconnect" });
        const std::vector<std::string> calls = made.fake->calls();
        ASSERT_EQ(calls.size(), 2u);
        // The order is part of the check: the stream receiver is stopped before the serial port is
        // searched for a device.
        EXPECT_EQ(calls[0], "stopStreamReceiver");
        EXPECT_EQ(calls[1], "detectDevice 4");
        // The first info comes from the update above and the second from the mode change. The
        // second has status 1 when a receiver answered but has no fix yet, and 0 when none was
        // found; in both cases the old position is cleared.
        ASSERT_EQ(recorder.infos.size(), 2u);
        EXPECT_EQ(recorder.infos[1].status, detected ? 1 : 0);
        EXPECT_EQ(recorder.infos[1].x, 0.0f);
        EXPECT_FALSE(gps.hasFix());

        // The same rate again writes nothing: a value changed behind the
        // manager's back stays.
        ASSERT_TRUE(root.writeFile(kGpsIni, settingsIni("MyPort", "MyPort", "Port=3\r\nBaud Rate=1234\r\n")));
        gps.setMode(3, 4, 9600);
        EXPECT_EQ(iniInt(u"MyPort", u"Baud Rate"), 1234);
        ASSERT_TRUE(
            root.writeFile(kGpsIni, settingsIni("MyPort", "MyPort", "Port=3\r\nBaud Rate=19200\r\n")));
        // The next round expects 9600 to be written again. That happens only if the manager holds
        // another rate by then, so its rate has to be set back as well as the file.
        gps.setMode(4, 3, 19200); // back to the start for the next round
    }
}

TEST_F(GpsManager, BaudRatesAboveSixteenBitsAreKeptWhole)
{
    // 115200 minus 65536 is 49664. If the rates were compared in 16 bits, the second call would
    // look like no change and leave the old rate in the file.
    gps.setMode(0, 1, 115200);
    EXPECT_EQ(gps.getBaudRate(), 115200);
    EXPECT_EQ(iniInt(u"MyPort", u"Baud Rate"), 115200);
    // 115200 and 49664 share their low 16 bits; they are still different.
    gps.setMode(0, 1, 49664);
    EXPECT_EQ(gps.getBaudRate(), 49664);
    EXPECT_EQ(iniInt(u"MyPort", u"Baud Rate"), 49664);
}

TEST_F(GpsManager, TunerModesAttachTheStreamAndConnectTheTmcManager)
{
    // The fake gets a stream receiver first, because the replay speed read below is the speed of
    // that stream.
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    auto source = zeb::adopt<NmeaSourcePtr>(
        static_cast<INmeaSource*>(new (std::nothrow) testsupport::FakeNmeaSource));
    // Modes 1 and 2 are expected to behave alike, so one loop covers both. The port changes from 5
    // to 6 within a round to show that the TMC manager follows the latest call.
    for (const std::int32_t mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        made.fake->clearCalls();
        recorder.infos.clear();
        {
            // Without a tuner source the stream keeps the pace it was given.
            testsupport::NmeaSourceInstall none { NmeaSourcePtr() };
            // The rate of 38400 is passed on purpose: these modes take over the port but ignore
            // the rate, so 19200 remains in the manager and in the ini file.
            gps.setMode(mode, 5, 38400);
            EXPECT_EQ(gps.getReplaySpeed(), 6.0f);
        }
        {
            testsupport::NmeaSourceInstall tuner(source);
            gps.setMode(mode, 6, 38400);
            // With a tuner as its source the stream runs at speed 0, no longer at the 6 of the
            // replay.
            EXPECT_EQ(gps.getReplaySpeed(), 0.0f);
        }
        EXPECT_EQ(tmc.comPort, 6);
        EXPECT_EQ(gps.getPort(), 6);
        // No status change, no signal, no serial detection, no ini write.
        EXPECT_TRUE(recorder.infos.empty());
        EXPECT_FALSE(made.fake->called("detectDevice 6"));
        EXPECT_EQ(gps.getBaudRate(), 19200);
        EXPECT_EQ(iniInt(u"MyPort", u"Baud Rate"), 19200);
    }
    // The list has not been cleared since SetUp, so this covers both modes: neither of them
    // disconnects the TMC manager.
    EXPECT_EQ(tmc.calls, std::vector<std::string> {});

    // Any other mode is only stored.
    made.fake->clearCalls();
    // An unlisted mode still takes over the port, but it makes no call to the server and fires no
    // info.
    gps.setMode(7, 2, 9600);
    EXPECT_EQ(gps.getPort(), 2);
    EXPECT_TRUE(made.fake->calls().empty());
    EXPECT_TRUE(recorder.infos.empty());
}

TEST_F(GpsManager, ReplayDisconnectsTheTmcManagerAndDrivesTheStreamReceiver)
{
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    gps.startReplay(kReplay);
    EXPECT_TRUE(gps.isReplaying());
    // Starting a replay gives up the TMC connection; stopping it connects again when the stored
    // mode is a tuner mode.
    EXPECT_EQ(tmc.calls, std::vector<std::string> { "disconnect" });
    EXPECT_EQ(gps.getReplayPosition(), 0);
    gps.setReplayPosition(20);
    EXPECT_EQ(gps.getReplayPosition(), 20);
    gps.setReplaySpeed(2.0f);
    EXPECT_EQ(gps.getReplaySpeed(), 2.0f);

    // A file that is not there leaves the receiver without input.
    gps.startReplay(u"\\missing.nmea");
    // A position of -1 means that no stream is open. The manager still counts as replaying, since
    // that state follows the request and not the success of opening the file.
    EXPECT_EQ(gps.getReplayPosition(), -1);
    EXPECT_TRUE(gps.isReplaying());

    // Stopping goes back to the stored mode (2 since construction: the tuner).
    made.fake->clearCalls();
    tmc.calls.clear();
    gps.stopReplay();
    EXPECT_FALSE(gps.isReplaying());
    // Port 3 is the one read from the ini file at construction, so the replay has left the stored
    // settings alone.
    EXPECT_EQ(tmc.comPort, 3);
    EXPECT_FALSE(made.fake->called("stopStreamReceiver"));
}

TEST_F(GpsManager, DisablingStopsInputOnceAndEnablingRestoresTheMode)
{
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    // Mode 0 is stored before the replay starts. It is what enabling has to return to at the end
    // of the test, not the replay.
    gps.setMode(0, 3, 19200);
    gps.startReplay(kReplay);
    ASSERT_EQ(gps.getReplayPosition(), 0);
    gps.update(fixAt(10.0f, 50.0f, 1.0f));
    recorder.infos.clear();
    tmc.calls.clear();

    // The second call must do nothing. If it ran the steps again, there would be two infos and two
    // disconnects below.
    gps.setEnabled(false);
    gps.setEnabled(false);
    EXPECT_FALSE(gps.isEnabled());
    EXPECT_FALSE(gps.isReplaying());
    EXPECT_FALSE(gps.hasFix());
    EXPECT_EQ(gps.getReplayPosition(), -1); // the replay of nothing
    ASSERT_EQ(recorder.infos.size(), 1u);
    EXPECT_EQ(recorder.infos[0].status, 0);
    EXPECT_EQ(tmc.calls, std::vector<std::string> { "disconnect" });

    made.fake->clearCalls();
    gps.setEnabled(true);
    gps.setEnabled(true);
    EXPECT_TRUE(gps.isEnabled());
    // Two calls again do the work of one, and they are the calls of mode 0 with port 3. The
    // interrupted replay is not taken up again.
    EXPECT_EQ(made.fake->calls(), (std::vector<std::string> { "stopStreamReceiver", "detectDevice 3" }));
}

TEST_F(GpsManager, WaitForFixReturnsWithTheFirstFix)
{
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    // The clock is made before the waiting thread starts, so that the thread's timeout runs in
    // virtual time and passes only by advance().
    testsupport::VirtualClock clock;
    bool result = false;
    std::thread waiter([&] { result = gps.waitForFix(kReplay, 10000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(5000);
    gps.update(fixAt(10.0f, 50.0f, 1.0f, -1.0f)); // no fix yet
    // The record without a fix may wake the waiting thread, but must not end its wait. The test
    // goes on only when the thread is waiting with a timeout again.
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    gps.update(fixAt(10.0f, 50.0f, 1.0f));
    waiter.join();
    // The result is a plain bool written by the other thread; join() is what makes it valid to
    // read here.
    EXPECT_TRUE(result);
    EXPECT_TRUE(gps.isReplaying());
    // The clock still shows the 5000 ms of the single advance, so the fix itself ended the wait
    // and not the timeout of 10000 ms.
    EXPECT_EQ(clock.nowMs(), 5000u);
}

TEST_F(GpsManager, WaitForFixTimesOutAndForgetsAnEarlierFix)
{
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    // If this fix counted, the wait would end at once with true instead of running into its
    // timeout.
    gps.update(fixAt(10.0f, 50.0f, 1.0f)); // before the wait: does not count
    testsupport::VirtualClock clock;
    bool result = true;
    bool done = false;
    std::thread waiter([&] {
        result = gps.waitForFix(kReplay, 10000);
        done = true;
    });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // The limit is tested from both sides: after 9999 ms the thread is still waiting, and one more
    // millisecond makes the 10000 and ends the wait with false.
    clock.advance(9999);
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(1);
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
}

// A second drive starts far from where the first one ended: the matcher
// holds its last position back once (a jump), and that record, left from
// before the replay, is no fix of it; the route must not start there.
TEST_F(GpsManager, WaitForFixSkipsThePositionHeldFromBeforeTheReplay)
{
    ASSERT_TRUE(made.fake->useStreamReceiver(kReplay));
    PositionRecord before = fixAt(8.5f, 49.5f, 1.0f);
    before.TimeUTC = 1000;
    gps.update(before);
    testsupport::VirtualClock clock;
    bool result = false;
    std::thread waiter([&] { result = gps.waitForFix(kReplay, 10000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // This is the very record that was last before the wait. It carries a valid fix, so only the
    // comparison with that earlier record can keep it from ending the wait.
    gps.update(before); // held back by the matcher
    clock.advance(500);
    EXPECT_TRUE(clock.waitForTimedWaiters(1)); // still waiting
    PositionRecord first = fixAt(8.4f, 49.4f, 1.0f);
    // The new time of 2 is smaller than the held 1000. A replayed drive may lie earlier than the
    // last one, so a record counts as new by being different and not by being later.
    first.TimeUTC = 2;
    gps.update(first);
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(clock.nowMs(), 500u);
    PositionRecord last;
    gps.getLastData(last);
    EXPECT_EQ(last.Longitude, 8.4f);

    // The next wait holds back only what was last before it.
    std::thread again([&] { result = gps.waitForFix(kReplay, 10000); });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    // The last record before this wait is the one at 8.4, so the older one now counts as a fix. If
    // it were still held back, join() would not return, because nobody advances the clock any
    // more.
    gps.update(before);
    again.join();
    EXPECT_TRUE(result);
}

// Street and place names from the generated town's engine.
class GpsManagerMap : public GpsManager {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(map.open()) << map.error();
        GpsManager::SetUp();
        // The base SetUp has already passed the server on, but at that time it had no engine. It
        // is passed on again once the engine is set.
        made.fake->engine = map.core.retrievalEngine;
        gps.setOnboardServer(made.server);
    }

    // The first element of a street of Mühlhausen.
    std::int32_t elementOf(const std::u16string& street)
    {
        // The result is -1 when the street is not found or has no elements, and the caller has to
        // check for it.
        RetrievalEngine::MoleculeHandle molecule;
        map.engine->moleculeById(molecule, map.streetId(u"Mühlhausen", street), NavMapFixture::kLanguage);
        if (!molecule || molecule->getElements().empty())
            return -1;
        return static_cast<std::int32_t>(molecule->getElements().front());
    }

    NavMapFixture map;
};

TEST_F(GpsManagerMap, StreetAndPlacesOfTheMatchedStreet)
{
    const std::int32_t element = elementOf(u"Hauptstraße");
    ASSERT_NE(element, -1);
    RetrievalEngine::MapElementHandle handle;
    map.engine->elementById(handle, static_cast<std::uint32_t>(element));
    ASSERT_TRUE(handle);
    // The generated towns keep their cities on level 2.
    ASSERT_NE(handle->areaCookie(2), 0xFFFFFFFFu);

    PositionRecord r = fixAt(10.101f, 50.006f, 300.0f);
    r.streetId = element;
    gps.update(r);
    GpsPositionInfo info;
    gps.getPositionInfo(info);
    EXPECT_EQ(info.street, u"Hauptstraße");
    EXPECT_EQ(info.place1, u"Mühlhausen");
    EXPECT_EQ(info.place2, u"Deutschland");

    // Both values stand for a street the map does not know, one negative and one a large positive
    // id. The info still holds the names of the update before, so all three texts must be emptied
    // and not just left alone.
    for (const std::int32_t unknown : { -1, 0x0FFFFFF0 }) {
        SCOPED_TRACE(unknown);
        r.streetId = unknown;
        gps.update(r);
        gps.getPositionInfo(info);
        EXPECT_EQ(info.street, u"");
        EXPECT_EQ(info.place1, u"");
        EXPECT_EQ(info.place2, u"");
    }
}

TEST_F(GpsManagerMap, StreetNamesAreCutBeforeTheirMarks)
{
    // This replaces the map opened in SetUp. The fake's engine and the manager's server therefore
    // have to be set again afterwards.
    ASSERT_TRUE(
        map.openDescribed("dataset \"cut\"\n"
                          "country 17 \"Deutschland\"\n"
                          "state 9 \"Bayern\"\n"
                          "city \"Tal\" box 10.0 50.0 10.01 50.01\n"
                          "street \"Talweg~B/UAlt\" class residential : 10.001 50.001, 10.002 50.001\n"
                          "street \"Bergweg/Uoben~x\" class residential : 10.001 50.002, 10.002 50.002\n",
            "cut"))
        << map.error();
    made.fake->engine = map.core.retrievalEngine;
    gps.setOnboardServer(made.server);
    // The name ends at whichever mark comes first. "Talweg~B/UAlt" is cut at the tilde, and
    // "Bergweg/Uoben~x" at the "/U" that stands before its tilde.
    struct Case {
        const char16_t* street;
        const char16_t* shown;
    } cases[] = { { u"Talweg", u"Talweg" }, { u"Bergweg", u"Bergweg" } };
    for (const Case& c : cases) {
        RetrievalEngine::MoleculeHandle molecule;
        map.engine->moleculeById(molecule, map.streetId(u"Tal", c.street), NavMapFixture::kLanguage);
        ASSERT_TRUE(molecule && !molecule->getElements().empty());
        RetrievalEngine::MapElementHandle element;
        map.engine->elementById(element, molecule->getElements().front());
        ASSERT_TRUE(element);
        // Without this check the test would also pass on a map that had already dropped the marks
        // from its names.
        ASSERT_NE(element->name().find(u'~'), std::u16string::npos); // the marks are there
        PositionRecord r = fixAt(10.0015f, 50.001f, 1.0f);
        r.streetId = static_cast<std::int32_t>(molecule->getElements().front());
        gps.update(r);
        GpsPositionInfo info;
        gps.getPositionInfo(info);
        EXPECT_EQ(info.street, c.shown);
    }
}

TEST(GpsManagerCore, TheCoreFeedsTheServersPositionsToTheManager)
{
    testsupport::TempDeviceRoot root;
    auto fake = fakeBackend();
    FakeBackend* f = fake.get();
    GPSManagerImpl* made = nullptr;
    // The factory records its call, keeps a plain pointer for the comparison below and gives the
    // ownership to the returned interface pointer. The plain pointer therefore must not be deleted
    // here.
    fake->backend.makeGPSManager = [&made, f] {
        f->made.push_back("gps");
        made = new (std::nothrow) GPSManagerImpl;
        return zeb::adopt<GPSManagerPtr>(static_cast<IGPSManager*>(made));
    };
    auto core = createNavLib(4096, fake->backend);
    ASSERT_TRUE(core);
    zeb::IntfPtr<IGPSManager> gps;
    core->getGPSManager(gps, true);
    ASSERT_TRUE(gps);
    ASSERT_EQ(gps.get(), static_cast<IGPSManager*>(made));

    PositionRecord r = fixAt(10.0f, 50.0f, 12.0f);
    r.matchedCourse = 30;
    // The record is fired by the server and not passed to update(), so it arrives only if the core
    // has joined the two. The course of 30 then shows as 360 - 30 = 330.
    fake->server->firePosition(r);
    GpsPositionInfo info;
    gps->getPositionInfo(info);
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.heading, 330);
    gps = {};
    core = {};
}

} // namespace
