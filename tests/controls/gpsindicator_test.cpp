// The GPS indicator: its colour and caption for each receiver state, the
// device clock it sets from GPS time, and the popups a tap opens.
#include "controls/gpsdlgs.h"
#include "controls/gpsindicator.h"
#include "controls/msgboxmin.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/afxwin.h"
#include "tests/controls/chainedsteps.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Values are stored unchecked, which lets a test build an impossible date such as month 13, day
// 40. The day of the week stays 0; timeText leaves it out, so it does not affect a comparison.
SYSTEMTIME makeTime(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    SYSTEMTIME t {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

// Times are compared as text so that a failed check prints both in readable form.
std::string timeText(const SYSTEMTIME& t)
{
    // Seven fields of up to five digits, six separators and the terminator need 42 characters.
    char text[48]; // room for the largest WORD in every field
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
        t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

// Seconds since midnight without a date, as a record's time carries them: utc(23, 30, 0) is 84600.
std::uint32_t utc(int hour, int minute, int second)
{
    return static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second);
}

// GPS gives a time of day only, so the date has to come from the device clock: the result is the
// moment with that time of day which lies nearest to the device's time. With the device at
// 23:59:50 and GPS at 00:00:05 local, going 15 seconds forward into the next day beats going back
// 23:59:45.
TEST(GpsClock, MovesTheDeviceClockByTheShortestWayToGpsTime)
{
    TimeZoneRecord east; // one hour east of UTC
    east.Bias = -60;
    TimeZoneRecord west; // five hours west
    west.Bias = 300;
    TimeZoneRecord summer; // one hour east with daylight time in force
    // Both biases add up to -120 minutes, so 10:00 UTC becomes 12:00 local.
    summer.Bias = -60;
    summer.DaylightBias = -60;
    summer.StandardBias = 0;
    summer.UseDaylight = true;
    // The daylight bias of -60 is copied along and has to be ignored once UseDaylight is off. What
    // counts is -60 + 15 = -45 minutes, so 11:00 UTC becomes 11:45; with the daylight bias it
    // would be 13:00.
    TimeZoneRecord winter = summer;
    winter.UseDaylight = false;
    winter.StandardBias = 15;

    // The milliseconds of the device time are carried over, as 250 and 7 show. GPS seconds are
    // taken modulo a day: three days plus 9:00 UTC reads as 9:00, which is 10:00 in the eastern
    // zone. At exactly twelve hours both ways are equally long, and the way back is taken.
    const struct {
        const char* what;
        SYSTEMTIME device;
        std::uint32_t gps;
        TimeZoneRecord zone;
        SYSTEMTIME expected;
    } cases[] = {
        { "east of UTC past midnight", makeTime(2026, 5, 5, 0, 20, 0, 250), utc(23, 30, 0), east,
            makeTime(2026, 5, 5, 0, 30, 0, 250) },
        { "west of UTC", makeTime(2026, 5, 5, 20, 58, 30), utc(2, 0, 0), west,
            makeTime(2026, 5, 5, 21, 0, 0) },
        { "device before midnight, GPS after", makeTime(2026, 5, 5, 23, 59, 50, 7), utc(23, 0, 5), east,
            makeTime(2026, 5, 6, 0, 0, 5, 7) },
        { "device after midnight, GPS before", makeTime(2026, 1, 1, 0, 0, 3), utc(22, 59, 58), east,
            makeTime(2025, 12, 31, 23, 59, 58) },
        { "daylight bias in force", makeTime(2026, 7, 1, 12, 0, 0), utc(10, 0, 0), summer,
            makeTime(2026, 7, 1, 12, 0, 0) },
        { "standard bias otherwise", makeTime(2026, 1, 1, 12, 0, 0), utc(11, 0, 0), winter,
            makeTime(2026, 1, 1, 11, 45, 0) },
        { "UTC seconds beyond a day", makeTime(2026, 5, 5, 10, 0, 0), 86400u * 3 + utc(9, 0, 0), east,
            makeTime(2026, 5, 5, 10, 0, 0) },
        { "twelve hours off goes back", makeTime(2026, 5, 5, 12, 0, 0), utc(0, 0, 0), TimeZoneRecord {},
            makeTime(2026, 5, 5, 0, 0, 0) },
    };
    for (const auto& c : cases) {
        SYSTEMTIME result {};
        ASSERT_TRUE(gpsClockTime(c.device, c.gps, c.zone, result)) << c.what;
        EXPECT_EQ(timeText(result), timeText(c.expected)) << c.what;
    }

    SYSTEMTIME result {};
    // Month 13 and day 40 cannot be converted, so the function reports failure instead of
    // delivering a time.
    EXPECT_FALSE(gpsClockTime(makeTime(2026, 13, 40, 0, 0, 0), utc(1, 0, 0), east, result));
}

// The time defaults to midnight UTC for tests that look at colours, captions or popups and not at
// the clock.
GpsPositionInfo record(int status, int satellites, std::uint32_t time = 0)
{
    GpsPositionInfo info;
    info.status = status;
    info.satellites = satellites;
    info.time = time;
    return info;
}

class GpsIndicatorTest : public ::testing::TestWithParam<testsupport::ControlsScreenSize> {
protected:
    // A fatal failure here makes googletest skip the test body but still run TearDown; the manager
    // pointer is then null, and deleting null does nothing.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok()) << fixture.error();
        parent.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, 0, 0, fixture.screen().width(),
            fixture.screen().height(), HWND(), HMENU());
        // The same object is kept twice: as a plain pointer through which tests emit records, and
        // in holder as the interface pointer that the indicator takes.
        manager = new FakeGPSManager;
        holder = zeb::IntfPtr<IGPSManager>(manager);
    }
    void TearDown() override
    {
        // The indicator goes first because it was given a pointer to the manager that is deleted
        // next.
        indicator.reset();
        delete manager;
    }

    // Called by each test rather than by SetUp, so that a test can first set the zone, the device
    // clock or the controls host. The window gets the id 4, which tapControl(4) uses later.
    void createIndicator()
    {
        indicator = std::make_unique<CGpsIndicatorButton>(u"gps");
        ASSERT_TRUE(indicator->Create(u"D", WS_CHILD | WS_VISIBLE, RECT { 180, 4, 236, 44 }, &parent, 4));
        indicator->setGpsManager(holder);
        indicator->connect();
        driver.runUntilIdle();
    }

    // Tests compare this down to the millisecond, so they rely on the device clock standing still
    // between a record and the reading.
    static SYSTEMTIME deviceTime()
    {
        SYSTEMTIME t {};
        GetLocalTime(&t);
        return t;
    }

    // The driver is built from the fixture's ui(), so the fixture has to be declared before it.
    testsupport::ControlsFixture fixture { GetParam() };
    testsupport::UiDriver driver { fixture.ui() };
    CWnd parent;
    FakeGPSManager* manager = nullptr;
    zeb::IntfPtr<IGPSManager> holder;
    std::unique_ptr<CGpsIndicatorButton> indicator;
};

TEST_P(GpsIndicatorTest, ColourAndCaptionFollowTheReceiver)
{
    createIndicator();
    const bool landscape = GetParam() == testsupport::ControlsScreenSize::Landscape;
    EXPECT_EQ(indicator->scheme(), 0);
    EXPECT_EQ(indicator->text(), u"D");
    // Landscape wraps the caption over two lines. Portrait keeps one line, which DT_VCENTER needs,
    // as it works only together with DT_SINGLELINE.
    EXPECT_EQ(indicator->textFormat(),
        landscape ? UINT(DT_CENTER | DT_WORDBREAK | DT_NOPREFIX)
                  : UINT(DT_CENTER | DT_VCENTER | DT_SINGLELINE));

    // Status 3 shows the same scheme as 2. A count appears only when it is above zero, so -1
    // satellites give a bare "D" even though status 1 otherwise shows its number. In landscape the
    // count stands on a second line after a space.
    const struct {
        int status;
        int satellites;
        int scheme;
        std::u16string portrait;
        std::u16string landscape;
    } steps[] = {
        { 2, 7, 2, u"D7", u"D\r\n 7" },
        { 1, 3, 1, u"D3", u"D\r\n 3" },
        { 0, 0, 0, u"D", u"D" },
        { 1, -1, 1, u"D", u"D" },
        { 3, 12, 2, u"D12", u"D\r\n 12" },
    };
    for (const auto& s : steps) {
        manager->emitPosition(record(s.status, s.satellites));
        driver.runUntilIdle();
        EXPECT_EQ(indicator->scheme(), s.scheme) << s.status << "/" << s.satellites;
        const std::u16string& expected = landscape ? s.landscape : s.portrait;
        EXPECT_EQ(indicator->text(), expected);
        // The window's own text is read as well, so a caption that changed in the object but not
        // on the screen would be noticed.
        EXPECT_EQ(testsupport::UiDriver::text(indicator->m_hWnd), expected);
    }
}

// The clock is read right after each emission without running the message loop, so it has to be
// set within the call to emitPosition.
TEST_P(GpsIndicatorTest, SetsTheClockWhenAFixBeginsAndThenOnceAMinute)
{
    fixture.host().zone.Bias = -60;
    // Ten seconds before midnight, so that the first fix must move the date as well as the time.
    SYSTEMTIME start = makeTime(2026, 5, 5, 23, 59, 50);
    ASSERT_TRUE(SetLocalTime(&start));
    createIndicator();

    // A fix begins: GPS 23:00:05 UTC is 00:00:05 local on the next day.
    manager->emitPosition(record(2, 7, utc(23, 0, 5)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 00:00:05.000");

    // Ten seconds later the fix lasts: the clock is left alone.
    fixture.ui().clock().advance(10000);
    // A time that none of the fixes would give, so a clock left alone can be told from one that
    // was set. Had the next record been used, the clock would read 00:00:15.
    SYSTEMTIME marker = makeTime(2026, 5, 6, 8, 0, 0);
    ASSERT_TRUE(SetLocalTime(&marker));
    manager->emitPosition(record(2, 7, utc(23, 0, 15)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 08:00:00.000");

    // The fix is lost and comes back: set again at once.
    manager->emitPosition(record(1, 2, utc(23, 0, 16)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 08:00:00.000");
    // The record with status 1 ended the fix, so this one begins a new fix and need not wait for
    // the minute. From 08:00 the way back to 00:00:17 is the shorter one, which keeps the date at
    // 6 May.
    manager->emitPosition(record(2, 7, utc(23, 0, 17)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 00:00:17.000");

    // A minute on, a lasting fix sets it again.
    fixture.ui().clock().advance(61000);
    ASSERT_TRUE(SetLocalTime(&marker));
    manager->emitPosition(record(2, 7, utc(23, 2, 0)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 00:02:00.000");
}

// A simulated drive or a replayed GPS log carries the time of its file: its
// fixes show as fixes but leave the clock alone; a receiver's first fix after
// them sets it at once.
TEST_P(GpsIndicatorTest, ReplayedFixesLeaveTheClockAlone)
{
    SYSTEMTIME marker = makeTime(2026, 12, 16, 18, 43, 6);
    ASSERT_TRUE(SetLocalTime(&marker));
    createIndicator();
    // If this time were used, the clock would jump to 00:00:01 on 17 December, far from the
    // marker.
    GpsPositionInfo replayed = record(2, 8, utc(0, 0, 1));
    replayed.replayed = true;
    // At the first fix and a minute on, when a receiver's fix would set it.
    manager->emitPosition(replayed);
    fixture.ui().clock().advance(61000);
    // Set again because time has been advanced; the second replayed record then meets the same
    // starting time as the first.
    ASSERT_TRUE(SetLocalTime(&marker));
    manager->emitPosition(replayed);
    driver.runUntilIdle();
    EXPECT_EQ(indicator->scheme(), 2);
    EXPECT_EQ(timeText(deviceTime()), "2026-12-16 18:43:06.000");

    // No zone is set in this test, unlike the one before, so 18:50:00 UTC is expected unchanged as
    // the local time.
    manager->emitPosition(record(2, 7, utc(18, 50, 0)));
    EXPECT_EQ(timeText(deviceTime()), "2026-12-16 18:50:00.000");
}

TEST_P(GpsIndicatorTest, WithoutADocumentOrAWindowTheClockStays)
{
    SYSTEMTIME marker = makeTime(2026, 5, 6, 8, 0, 0);
    ASSERT_TRUE(SetLocalTime(&marker));
    // No window yet: nothing happens at all.
    CGpsIndicatorButton windowless(u"gps");
    windowless.setGpsManager(holder);
    windowless.connect();
    manager->emitPosition(record(2, 7, utc(12, 0, 0)));
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 08:00:00.000");
    // Released while both the button and the manager still exist.
    windowless.release();

    // A window but no document known.
    setControlsHost(nullptr);
    createIndicator();
    manager->emitPosition(record(2, 7, utc(12, 0, 0)));
    driver.runUntilIdle();
    // The colour shows that the record did arrive, so the unchanged clock is not due to a lost
    // record.
    EXPECT_EQ(indicator->scheme(), 2);
    EXPECT_EQ(timeText(deviceTime()), "2026-05-06 08:00:00.000");
    // Put back so that the rest of the test's teardown finds the host again.
    setControlsHost(&fixture.host());
}

// Counters instead of flags, so a signal fired twice would be noticed too.
struct StatusSignals : SignalReceiver {
    int opening = 0;
    int closed = 0;
    void onOpening() { ++opening; }
    void onClosed() { ++closed; }
};

TEST_P(GpsIndicatorTest, TapWithAFixOpensTheStatusPopupBetweenTheSignals)
{
    createIndicator();
    StatusSignals signals;
    indicator->statusDialogOpening.connect(&signals, &StatusSignals::onOpening);
    indicator->statusDialogClosed.connect(&signals, &StatusSignals::onClosed);
    manager->emitPosition(record(2, 7, utc(12, 0, 0)));
    driver.runUntilIdle();

    // Filled in by the first step and read by the second, so it lives outside both.
    CGpsStatusDlg* status = nullptr;
    // The steps are set up before the tap because tapControl(4) comes back only after the popup
    // has closed; the checks that follow it rely on that.
    driver.onModal(kPopupTemplateId,
        controlstest::chained(driver,
            { [&] {
                 EXPECT_EQ(signals.opening, 1);
                 EXPECT_EQ(signals.closed, 0);
                 // The wait popup uses the same template id, so the cast is what proves that the
                 // status popup opened.
                 status = dynamic_cast<CGpsStatusDlg*>(testsupport::UiDriver::modal());
                 ASSERT_NE(status, nullptr);
                 // Connected while it is open.
                 manager->emitPosition(record(2, 9, utc(12, 0, 1)));
             },
                [&] {
                    // A failed ASSERT in the first step leaves that lambda alone and not the test,
                    // so the pointer is checked again here.
                    ASSERT_NE(status, nullptr);
                    // The record before the tap had 7 satellites; 9 can only come from the one
                    // emitted while the popup was open.
                    EXPECT_EQ(status->label(CGpsStatusDlg::kSatellites).text(), u"Satellites: 9");
                    EXPECT_TRUE(driver.tapControl(1));
                } }));
    ASSERT_TRUE(driver.tapControl(4));
    EXPECT_EQ(signals.opening, 1);
    EXPECT_EQ(signals.closed, 1);
    EXPECT_EQ(testsupport::UiDriver::modal(), nullptr);
    // The popup has gone and is no longer connected.
    manager->emitPosition(record(2, 8, utc(12, 0, 2)));
    driver.runUntilIdle();
    EXPECT_EQ(
        indicator->text(), GetParam() == testsupport::ControlsScreenSize::Landscape ? u"D\r\n 8" : u"D8");
}

TEST_P(GpsIndicatorTest, TapWithoutAFixSaysWhy)
{
    createIndicator();
    StatusSignals signals;
    indicator->statusDialogOpening.connect(&signals, &StatusSignals::onOpening);
    // Both records are sent with 3 satellites, so the status alone decides which message appears.
    const struct {
        int status;
        std::u16string message;
    } cases[] = {
        { 1, u"No GPS position yet. Please wait until enough satellites are received." },
        { 0, u"No GPS receiver found. Please check that the receiver is connected and switched on." },
    };
    for (const auto& c : cases) {
        manager->emitPosition(record(c.status, 3));
        driver.runUntilIdle();
        std::u16string shown;
        driver.onModal(RUNTIME_CLASS(CMsgBoxMin), controlstest::chained(driver, { [&] {
            auto* box = dynamic_cast<CMsgBoxMin*>(testsupport::UiDriver::modal());
            ASSERT_NE(box, nullptr);
            // Copied out because the box is closed by the tap below, before the text is compared.
            shown = box->message();
            EXPECT_EQ(box->flags(), 0u);
            EXPECT_TRUE(driver.tapControl(2));
        } }));
        ASSERT_TRUE(driver.tapControl(4));
        EXPECT_EQ(shown, c.message) << c.status;
        EXPECT_EQ(testsupport::UiDriver::modal(), nullptr);
    }
    // The message box is not the status popup, so neither tap may fire the opening signal.
    EXPECT_EQ(signals.opening, 0);
}

INSTANTIATE_TEST_SUITE_P(Orientations, GpsIndicatorTest,
    ::testing::Values(testsupport::ControlsScreenSize::Portrait, testsupport::ControlsScreenSize::Landscape));

} // namespace
